/*
 * Shows the progress routines' state in a stay-on-top dialog. TQtProgressView owns at most one
 * TfrmInfo: ProgressShown builds and centres a new one, ProgressChanged passes each new state to
 * Apply, and ProgressHidden hides it and defers its deletion. Apply shows either the percentage
 * gauge or the moving TWaitingGradient, depending on the mode, and shows or hides the Cancel
 * panel. The Cancel button and Escape both go to ProgressCancel, and close requests are ignored,
 * so only the progress routine ends the window.
 */
#include "comm/ui/FormInfo.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "comm/Progress.h"

namespace {
constexpr int kBarHeight = 18;
constexpr int kGradientWidth = 50;
}  // namespace

// ---- TWaitingGradient ---------------------------------------------------------------------------

TWaitingGradient::TWaitingGradient(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
  setObjectName(QStringLiteral("WaitingGradient"));
  setFixedHeight(kBarHeight);
  offset_ = kGradientWidth;  // in sight from the first picture on
  timer_->setInterval(30);
  connect(timer_, &QTimer::timeout, this, [this] {
    // Each 30 ms tick moves the band 4 pixels. The offset wraps at width()+kGradientWidth, so the
    // band slides fully off the right edge before it comes back at the left. For a width of 300,
    // offset_ runs 0..349 and the band's left edge runs -50..299. max(1, …) keeps the modulus
    // above zero.
    offset_ = (offset_ + 4) % std::max(1, width() + kGradientWidth);
    update();
  });
}

// Only the timer is started or stopped. offset_ is kept, so a restarted bar goes on from where it
// stopped.
void TWaitingGradient::SetRunning(bool running) {
  if (running)
    timer_->start();
  else
    timer_->stop();
}

bool TWaitingGradient::Running() const { return timer_->isActive(); }

void TWaitingGradient::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(Qt::lightGray));
  // x is the band's left edge. offset_ 0 puts the band just left of the widget, and offset_ 50
  // (the starting value) puts it flush at the left edge.
  const int x = offset_ - kGradientWidth;
  QLinearGradient gradient(x, 0, x + kGradientWidth, 0);
  gradient.setColorAt(0, QColor(Qt::lightGray));
  gradient.setColorAt(0.5, QColor(Qt::blue));
  gradient.setColorAt(1, QColor(Qt::lightGray));
  // Only the band's rectangle is filled. Its gradient fades to the background colour at both ends,
  // so the band has no hard edges.
  painter.fillRect(QRect(x, 0, kGradientWidth, height()), gradient);
}

// ---- TfrmInfo -----------------------------------------------------------------------------------

TfrmInfo::TfrmInfo(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      Memo(new QTextEdit(this)),
      pnlBottom(new QWidget(this)),
      btnCancel(new QPushButton(QStringLiteral("Cancel"), pnlBottom)),
      gauInfo(new QProgressBar(this)),
      WaitingGradient(new TWaitingGradient(this)) {
  setObjectName(QStringLiteral("frmInfo"));
  setWindowTitle(QStringLiteral("Info"));
  QFont bold(QStringLiteral("Tahoma"));
  bold.setStyleHint(QFont::SansSerif);
  bold.setBold(true);
  // Set on the dialog, the bold font is inherited by every child that does not set its own.
  setFont(bold);

  Memo->setObjectName(QStringLiteral("Memo"));
  Memo->setReadOnly(true);
  Memo->setFrameShape(QFrame::NoFrame);
  Memo->setFocusPolicy(Qt::NoFocus);
  // The memo is for display only: it takes no focus and allows no selection or clicks, and its
  // transparent viewport lets the dialog's background show through.
  Memo->setTextInteractionFlags(Qt::NoTextInteraction);
  Memo->viewport()->setAutoFillBackground(false);
  Memo->setStyleSheet(QStringLiteral("QTextEdit { color: blue; background: transparent; }"));

  pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  auto* bottom = new QHBoxLayout(pnlBottom);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->addStretch();
  bottom->addWidget(btnCancel);
  bottom->addStretch();
  // The button does not close anything itself. It only asks the routine to cancel, and hiding is
  // left to ProgressHidden.
  connect(btnCancel, &QPushButton::clicked, this, [] { ProgressCancel(); });

  gauInfo->setObjectName(QStringLiteral("gauInfo"));
  gauInfo->setFixedHeight(kBarHeight);
  gauInfo->setTextVisible(true);
  gauInfo->setFormat(QStringLiteral("%p%"));
  gauInfo->setAlignment(Qt::AlignCenter);
  gauInfo->setStyleSheet(
      QStringLiteral("QProgressBar { background: silver; border: none; color: black; }"
                     "QProgressBar::chunk { background: blue; }"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  // Stretch factor 1 gives all spare height to the memo; the two bars have fixed heights.
  layout->addWidget(Memo, 1);
  layout->addWidget(pnlBottom);
  layout->addWidget(gauInfo);
  layout->addWidget(WaitingGradient);
  resize(380, 150);
}

void TfrmInfo::Apply(const TProgressState& state) {
  const bool waiting = state.mode == TProgressMode::Waiting;
  gauInfo->setVisible(!waiting);
  WaitingGradient->setVisible(waiting);
  // The gradient's timer runs only while it is visible, so a hidden bar causes no repaints.
  WaitingGradient->SetRunning(waiting);
  pnlBottom->setVisible(state.showCancel);
  gauInfo->setMaximum(std::max(0, state.maximum));
  // Both values are kept in range. With maximum 100 and position 130 the bar shows 100; a maximum
  // of -5 becomes 0, with value 0.
  gauInfo->setValue(std::clamp(state.position, 0, std::max(0, state.maximum)));
  QString text = state.text;
  // toPlainText gives line feeds only, so CRLF is turned into LF first. Without this the
  // comparison below would always differ and the text would be rewritten on every update.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  // The text is rewritten only when it changes, because setPlainText resets the cursor and the
  // centring.
  if (Memo->toPlainText() != text) {
    Memo->setPlainText(text);
    // setAlignment acts on the blocks the cursor covers, so everything is selected to centre every
    // paragraph. The selection is then cleared so that no highlight remains.
    Memo->selectAll();
    Memo->setAlignment(Qt::AlignCenter);
    QTextCursor cursor = Memo->textCursor();
    cursor.clearSelection();
    Memo->setTextCursor(cursor);
  }
}

// QDialog calls reject on Escape. Because the base is not called, the dialog stays open; Escape
// cancels only while the Cancel panel is shown.
void TfrmInfo::reject() {
  if (pnlBottom->isVisible()) ProgressCancel();
}

// Closing from the title bar or a window-manager shortcut is refused.
void TfrmInfo::closeEvent(QCloseEvent* event) { event->ignore(); }

// ---- TQtProgressView ----------------------------------------------------------------------------

TQtProgressView::~TQtProgressView() = default;

void TQtProgressView::ProgressShown(const TProgressState& state) {
  // Any window still shown is dropped first, so a second ProgressShown replaces it rather than
  // stacking a new one on top.
  ProgressHidden();
  form_ = std::make_unique<TfrmInfo>(mainWindow_);
  form_->Apply(state);
  if (mainWindow_) {
    // Centred on the main window.
    const QRect owner = mainWindow_->frameGeometry();
    // The top-left corner is the owner's centre minus half the form's size. With the owner centred
    // at (500,400) and a 380×150 form, the form moves to (310,325).
    form_->move(owner.center() - QPoint(form_->width() / 2, form_->height() / 2));
  }
  form_->show();
  form_->raise();
}

void TQtProgressView::ProgressChanged(const TProgressState& state) {
  if (!form_) return;
  form_->Apply(state);
  // repaint paints at once rather than waiting for the event loop, so the change shows while the
  // caller is still busy.
  form_->repaint();
}

void TQtProgressView::ProgressHidden() {
  if (!form_) return;
  form_->hide();
  // Hidden from the Cancel button's own handler, perhaps: deleted once that has returned.
  form_.release()->deleteLater();
}
