/*
 * Shows the program's log tree in a Qt tree view and builds a printable copy of it. LogItemModel
 * exposes the tree's nodes as one-column indexes whose internal pointer is the node. It listens to
 * the tree, so insertions, changes and resets reach the view through the matching model signals.
 * LogItemDelegate draws nodes that have coloured segments, and LogDocument turns the same tree
 * into a rich text document. LogWindow wires the view, the shared menu actions and the closing
 * rules together, while LogWindowHost owns at most one LogWindow and registers itself with
 * SetLogWindow for its lifetime.
 */
#include "logging/ui/LogWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include "logging/ui/MessageBoxDialog.h"

namespace quorix {

// ---- LogItemModel ------------------------------------------------------------------------------

LogItemModel::LogItemModel(LogTree& tree, QObject* parent) : QAbstractItemModel(parent), tree_(tree) {
  // Registers as listener at once so that no insertion or reset of the tree is missed; the
  // destructor removes it again, so the tree must outlive the model.
  tree_.AddListener(this);
}

LogItemModel::~LogItemModel() {
  tree_.RemoveListener(this);
}

// Each valid index carries its LogNode in the internal pointer (set by index() and IndexOf()), so
// the node comes back with a cast; the invalid root index gives nullptr.
const LogNode* LogItemModel::NodeOf(const QModelIndex& index) {
  return index.isValid() ? static_cast<const LogNode*>(index.internalPointer()) : nullptr;
}

QModelIndex LogItemModel::IndexOf(const LogNode* node) const {
  // The row is the node's own Row() among its siblings; a null node maps to the invalid index,
  // which stands for the root, so parent() of a node without parent returns the root.
  return node ? createIndex(node->Row(), 0, const_cast<LogNode*>(node)) : QModelIndex();
}

QModelIndex LogItemModel::index(int row, int column, const QModelIndex& parent) const {
  // Only column 0 exists and negative rows are rejected; an invalid parent means the top level of
  // the tree.
  if (column != 0 || row < 0) return {};
  const LogNode* node = NodeOf(parent);
  const auto& children = node ? node->Children() : tree_.TopLevel();
  // A row past the end, e.g. row 3 when the parent has 3 children, gives the invalid index instead
  // of reading out of range.
  if (row >= static_cast<int>(children.size())) return {};
  return createIndex(row, 0, children[row].get());
}

QModelIndex LogItemModel::parent(const QModelIndex& index) const {
  const LogNode* node = NodeOf(index);
  return node ? IndexOf(node->Parent()) : QModelIndex();
}

int LogItemModel::rowCount(const QModelIndex& parent) const {
  // By the item-model rule only column 0 items have children; the root index has column -1 and
  // passes.
  if (parent.column() > 0) return 0;
  const LogNode* node = NodeOf(parent);
  return static_cast<int>(node ? node->Children().size() : tree_.TopLevel().size());
}

int LogItemModel::columnCount(const QModelIndex&) const {
  return 1;
}

QVariant LogItemModel::data(const QModelIndex& index, int role) const {
  const LogNode* node = NodeOf(index);
  if (!node) return {};
  // The tool tip is the same text as the line, so hovering over a row shows its text as a tip.
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return node->Text();
  return {};
}

Qt::ItemFlags LogItemModel::flags(const QModelIndex& index) const {
  // Lines can be seen, not selected.
  return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// The tree calls this before adding one node at `row` under `parent` and LogNodeAdded afterwards;
// the two calls must come in pairs to keep beginInsertRows and endInsertRows balanced.
void LogItemModel::LogNodeAboutToBeAdded(const LogNode* parent, int row) {
  beginInsertRows(IndexOf(parent), row, row);
}

void LogItemModel::LogNodeAdded(const LogNode*) {
  endInsertRows();
}

// Only this node's own row is reported as changed; its children are not.
void LogItemModel::LogNodeChanged(const LogNode* node) {
  const QModelIndex index = IndexOf(node);
  emit dataChanged(index, index);
}

// A reset of the tree is bracketed by beginResetModel and endResetModel, after which the view asks
// again for every row.
void LogItemModel::LogAboutToReset() {
  beginResetModel();
}

void LogItemModel::LogReset() {
  endResetModel();
}

// ---- Drawing ------------------------------------------------------------------------------------

QColor LogQColor(LogColorValue color) {
  // The value is laid out as 0x00BBGGRR with red in the low byte: 0x0000FF00 gives QColor(0, 255,
  // 0) and 0x000000FF gives QColor(255, 0, 0).
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

namespace {
// The segments as drawn: four blanks after the last one.
ColoredTextList DrawnSegments(const LogNode& node) {
  ColoredTextList segments = node.Segments();
  // Both paint() and sizeHint() use this, so the measured width includes the trailing blanks and a
  // column sized to its contents leaves room after the text.
  if (!segments.isEmpty()) segments.last().text += QLatin1String("    ");
  return segments;
}

// Pixels between the cell's left edge and the text, also added on both sides of the width and
// height in sizeHint().
constexpr int kTextOffset = 2;
}  // namespace

void LogItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  const LogNode* node = LogItemModel::NodeOf(index);
  // Nodes without coloured segments, and the invalid index, fall back to the standard drawing of
  // the display text.
  if (!node || !node->HasSegments()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // Pen and font changes made for this cell are undone by restore() at the end, so other cells are
  // drawn with the view's own settings.
  painter->save();
  const QColor background =
      option.widget ? option.widget->palette().color(QPalette::Base) : option.palette.color(QPalette::Base);
  painter->fillRect(option.rect, background);
  painter->setFont(option.font);
  const QFontMetrics metrics(option.font);
  int x = option.rect.left() + kTextOffset;
  // Centres the text vertically: for a 21 pixel high cell at top 0 and a font 17 high with ascent
  // 13, the baseline is 0 + (21 - 17) / 2 + 13 = 15.
  const int baseline = option.rect.top() + (option.rect.height() - metrics.height()) / 2 + metrics.ascent();
  for (const ColoredText& segment : DrawnSegments(*node)) {
    QString text = segment.text;
    // CR LF inside a segment is drawn as one space, so the node stays on one line.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    painter->setPen(LogQColor(segment.color));
    painter->drawText(QPoint(x, baseline), text);
    x += metrics.horizontalAdvance(text);
  }
  painter->restore();
}

QSize LogItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const LogNode* node = LogItemModel::NodeOf(index);
  if (!node || !node->HasSegments()) return QStyledItemDelegate::sizeHint(option, index);
  const QFontMetrics metrics(option.font);
  // Starts from the offset on both sides and adds each drawn segment's width; the height is the
  // font height plus the offset above and below.
  int width = 2 * kTextOffset;
  for (const ColoredText& segment : DrawnSegments(*node)) width += metrics.horizontalAdvance(segment.text);
  return {width, metrics.height() + 2 * kTextOffset};
}

std::unique_ptr<QTextDocument> LogDocument(const LogTree& tree) {
  auto document = std::make_unique<QTextDocument>();
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::TypeWriter);
  font.setPointSize(10);
  document->setDefaultFont(font);
  QTextOption option = document->defaultTextOption();
  QList<QTextOption::Tab> tabs;
  // Tab stops at 15, 20, 30, 45 ... 135 points.
  for (int points : {15, 20, 30, 45, 60, 75, 90, 105, 120, 135})
    tabs << QTextOption::Tab(points * 96.0 / 72.0, QTextOption::LeftTab);
  // The stops are converted from points to pixels at 96 per inch: 15 points is 15 * 96 / 72 = 20
  // pixels, 135 points is 180.
  option.setTabs(tabs);
  document->setDefaultTextOption(option);

  QTextCursor cursor(document.get());
  bool first = true;
  // A new document already holds one empty block, so the first call only clears the flag and every
  // later call starts a new block.
  const auto newLine = [&] {
    if (!first) cursor.insertBlock();
    first = false;
  };
  tree.ForEach([&](const LogNode& node) {
    // A top-level node calls newLine twice, leaving an empty line above it; for the very first
    // node this means one empty line at the top of the document.
    if (node.Level() == 0) newLine();
    newLine();
    QTextCharFormat format;
    // Indentation is one tab per level, so a node at level 2 starts at the second tab stop, 20
    // points.
    cursor.insertText(QString(node.Level(), QLatin1Char('\t')), format);
    if (!node.HasSegments()) {
      cursor.insertText(node.Text(), format);
      return;
    }
    for (const ColoredText& segment : node.Segments()) {
      format.setForeground(LogQColor(segment.color));
      QString text = segment.text;
      // CR LF becomes a line separator, which breaks the line inside the same block instead of
      // starting a new paragraph.
      cursor.insertText(text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator)), format);
    }
  });
  return document;
}

// ---- LogWindow --------------------------------------------------------------------------------

LogWindow::LogWindow(QWidget* parent)
    : QMainWindow(parent), trvLog_(new QTreeView(this)), model_(new LogItemModel(ProgramLog(), this)) {
  setObjectName(QStringLiteral("frmLogForm"));
  setWindowTitle(QStringLiteral("Logged Messages"));

  trvLog_->setObjectName(QStringLiteral("trvLog"));
  trvLog_->setModel(model_);
  trvLog_->setItemDelegate(new LogItemDelegate(trvLog_));
  trvLog_->setHeaderHidden(true);
  // Every row is one text line high, so the view can take one row's height for all rows instead of
  // measuring each.
  trvLog_->setUniformRowHeights(true);
  // Rows cannot be selected, edited or focused; together with the model's flags the view only
  // displays.
  trvLog_->setSelectionMode(QAbstractItemView::NoSelection);
  trvLog_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  trvLog_->setFocusPolicy(Qt::NoFocus);
  trvLog_->setIndentation(19);
  trvLog_->setMouseTracking(true);  // hot tracking
  // The single column grows to its widest row instead of stretching to the view, so long lines
  // scroll sideways.
  trvLog_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  trvLog_->header()->setStretchLastSection(false);
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::TypeWriter);
  font.setPixelSize(13);
  trvLog_->setFont(font);
  QPalette palette = trvLog_->palette();
  // Base and Text take the tool tip colours; the delegate fills segment rows with this Base colour
  // too.
  palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
  palette.setColor(QPalette::Text, palette.color(QPalette::ToolTipText));
  trvLog_->setPalette(palette);
  setCentralWidget(trvLog_);

  // New lines open their parent and scroll into view.
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int, int) {
    // A top-level insert has the invalid root as parent, which needs no expanding.
    if (parent.isValid()) trvLog_->expand(parent);
    ScrollToNewest();
  });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    // After a reset nothing is expanded, so every row is opened again.
    trvLog_->expandAll();
    ScrollToNewest();
  });

  // An action of the window, named for tests and the menus alike.
  const auto newAction = [this](const QString& name, const QString& text) {
    auto* action = new QAction(text, this);
    action->setObjectName(name);
    return action;
  };
  actStayOnTop_ = newAction(QStringLiteral("actStayOnTop"), QStringLiteral("Stay On Top"));
  actStayOnTop_->setCheckable(true);
  connect(actStayOnTop_, &QAction::triggered, this, &LogWindow::SetStayOnTop);
  actSuspend_ = newAction(QStringLiteral("actSuspend"), QStringLiteral("Suspend"));
  actSuspend_->setCheckable(true);
  // The action's own toggled state is not used: logging is switched from the log's real state, and
  // UpdateActions then sets the check mark to match.
  connect(actSuspend_, &QAction::triggered, this, [this] {
    if (LogSuspended())
      ResumeLogging();
    else
      SuspendLogging();
    UpdateActions();
  });
  grpLevel_ = new QActionGroup(this);
  grpLevel_->setObjectName(QStringLiteral("grpLevel"));
  grpLevel_->setExclusive(true);
  // Levels 1 to 4 are exclusive choices; each action's data holds its level, which UpdateActions
  // compares with LogLevel() to set the check.
  for (int level = 1; level <= 4; ++level) {
    QAction* action = grpLevel_->addAction(QString::number(level));
    action->setObjectName(QStringLiteral("actLevel%1").arg(level));
    action->setCheckable(true);
    action->setData(level);
    connect(action, &QAction::triggered, this, [level] { SetLogLevel(level); });
  }
  actPrint_ = newAction(QStringLiteral("actPrint"), QStringLiteral("Print"));
  connect(actPrint_, &QAction::triggered, this, &LogWindow::Print);
  actSaveScreenshot_ = newAction(QStringLiteral("actSaveScreenshot"), QStringLiteral("Save Screenshot"));
  actSaveScreenshot_->setToolTip(QStringLiteral("Take a Screenshot and save to file..."));
  actSaveScreenshot_->setStatusTip(actSaveScreenshot_->toolTip());
  connect(actSaveScreenshot_, &QAction::triggered, this,
          [this] { SaveScreenshot(trvLog_, QStringLiteral("QuorixSetupLogWindow")); });
  actSaveToFile_ = newAction(QStringLiteral("actSaveToFile"), QStringLiteral("Save To File"));
  connect(actSaveToFile_, &QAction::triggered, this, [] { AskSaveLogFile(); });
  actLoadFromFile_ = newAction(QStringLiteral("actLoadFromFile"), QStringLiteral("Load from File"));
  connect(actLoadFromFile_, &QAction::triggered, this, [] { AskLoadLogFile(); });
  actClear_ = newAction(QStringLiteral("actClear"), QStringLiteral("Clear"));
  connect(actClear_, &QAction::triggered, this, [] { LogClear(); });

  mnuLog_ = menuBar()->addMenu(QStringLiteral("Log"));
  mnuLog_->setObjectName(QStringLiteral("mnuLog"));
  mnuLog_->setToolTipsVisible(true);
  mnuLevel_ = new QMenu(QStringLiteral("Level"), this);
  mnuLevel_->setObjectName(QStringLiteral("mnuLevel"));
  mnuLevel_->addActions(grpLevel_->actions());
  // The menu bar and the pop-up hold the same QAction objects, so a check mark changed in one
  // shows in the other.
  FillMenu(mnuLog_);
  popup_ = new QMenu(this);
  popup_->setToolTipsVisible(true);
  FillMenu(popup_);
  // Both menus refresh their check marks just before opening, since the logging state and level
  // can be changed elsewhere.
  connect(mnuLog_, &QMenu::aboutToShow, this, &LogWindow::UpdateActions);
  connect(popup_, &QMenu::aboutToShow, this, &LogWindow::UpdateActions);
  trvLog_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(trvLog_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { popup_->exec(trvLog_->viewport()->mapToGlobal(pos)); });
  UpdateActions();
  resize(520, 700);
}

LogWindow::~LogWindow() = default;

void LogWindow::FillMenu(QMenu* menu) {
  menu->addAction(actStayOnTop_);
  menu->addAction(actSuspend_);
  menu->addMenu(mnuLevel_);
  menu->addAction(actPrint_);
  menu->addAction(actSaveScreenshot_);
  menu->addAction(actSaveToFile_);
  menu->addAction(actLoadFromFile_);
  menu->addAction(actClear_);
}

void LogWindow::UpdateActions() {
  actSuspend_->setChecked(!LogActive());
  actStayOnTop_->setChecked(StayOnTop());
  for (QAction* action : grpLevel_->actions()) action->setChecked(action->data().toInt() == LogLevel());
}

void LogWindow::SetOptions(bool showMenu, bool userCanClose) {
  menuBar()->setVisible(showMenu);
  userCanClose_ = userCanClose;
}

void LogWindow::PlaceAtRightEdge() {
  // Falls back to the primary screen before the window has one; without any screen nothing is
  // done.
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  // The frame (title bar, borders) is known once the window is shown; until then it counts as none.
  const QRect inner = geometry();
  const QRect outer = frameGeometry();
  const int frameWidth = outer.width() - inner.width();
  const int frameHeight = outer.height() - inner.height();
  // Two fifths of the screen width, at least 420 pixels (or the whole width if narrower) and at
  // most 900: 1920 gives 768, 1000 gives 420, 300 gives 300.
  const int width = std::clamp(available.width() * 2 / 5, std::min(420, available.width()), 900);
  // The frame is taken off so that the outer size is `width` by the full available height.
  resize(width - frameWidth, available.height() - frameHeight);
  // move() places the frame's top left corner.
  move(available.right() + 1 - width, available.top());
}

void LogWindow::SetStayOnTop(bool on) {
  // An unchanged setting returns early, so the window is not hidden and shown again for nothing.
  if (StayOnTop() == on) return;
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, on);
  // Changing window flags hides a visible window in Qt, so it is shown again.
  if (visible) show();
  // Keeps the menu check in step when the call does not come from the action.
  actStayOnTop_->setChecked(on);
}

bool LogWindow::StayOnTop() const {
  return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void LogWindow::CloseForGood() {
  // closeEvent sees the flag during close() and accepts without reporting a user close; the flag
  // is reset right after.
  closing_ = true;
  close();
  closing_ = false;
}

void LogWindow::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  // When the user may not close, a close request minimises the window instead.
  if (!userCanClose_) {
    event->ignore();
    showMinimized();
    return;
  }
  event->accept();
  // Only a close by the user reaches this point, so CloseForGood never emits closedByUser.
  LogWindowClosed();
  emit closedByUser();
}

void LogWindow::Print() {
  QPrinter printer;
  printer.setDocName(QStringLiteral("Log"));
  QPrintDialog dialog(&printer, this);
  // Cancelling the print dialog prints nothing.
  if (dialog.exec() != QDialog::Accepted) return;
  // A document is built from the current log for this print and destroyed right after it.
  LogDocument(ProgramLog())->print(&printer);
}

void LogWindow::ScrollToNewest() {
  // While a scroll is pending, further requests are dropped; the timer's handler clears the flag
  // before it scrolls.
  if (scrollPending_) return;
  scrollPending_ = true;
  // Once per burst of lines, when the events are processed.
  QTimer::singleShot(0, this, [this] {
    scrollPending_ = false;
    trvLog_->scrollToBottom();
  });
}

// ---- LogWindowHost -----------------------------------------------------------------------------

LogWindowHost::LogWindowHost(QObject* parent) : QObject(parent) {
  // Installs this host for the log routines; the destructor uninstalls it before closing the
  // window.
  SetLogWindow(this);
}

LogWindowHost::~LogWindowHost() {
  // Uninstalled first, so the log routines no longer reach this host while the window closes; the
  // unique_ptr then deletes the window.
  SetLogWindow(nullptr);
  if (form_) {
    LogWindowClosed();
    // CloseForGood bypasses the user's close rules, so the window closes even when the user may
    // not close it, and no closedByUser is emitted.
    form_->CloseForGood();
  }
}

void LogWindowHost::ShowLogWindow(bool showMenu, bool userCanClose) {
  // Only the first call, or the first after DestroyLogWindow, creates a window; later calls just
  // apply the options and bring it forward.
  const bool created = !form_;
  if (created) {
    form_ = std::make_unique<LogWindow>();
    // A close by the user is passed on as this host's closed signal.
    connect(form_.get(), &LogWindow::closedByUser, this, &LogWindowHost::closed);
  }
  form_->SetOptions(showMenu, userCanClose);
  // Placed before showing so it appears in place, then again after showing, when the frame size is
  // known and the outer size comes out right.
  if (created) form_->PlaceAtRightEdge();
  // showNormal also restores a window that was minimised, e.g. by a refused close.
  form_->showNormal();
  if (created) form_->PlaceAtRightEdge();
  form_->raise();
}

void LogWindowHost::DestroyLogWindow() {
  if (!form_) return;
  form_->CloseForGood();
  // It may be deleting itself from one of its own handlers: let Qt delete it later.
  form_.release()->deleteLater();
}

}  // namespace quorix
