/*
 * Displays progress state in an always-on-top dialog. QtProgressDisplay keeps at most one
 * ProgressWindow: ProgressShown creates and centres it, ProgressChanged hands each state to Apply,
 * and ProgressHidden hides it and schedules its deletion. Apply switches between the percentage
 * gauge and the animated WaitingBar according to the mode, and shows the Cancel panel when the
 * state asks for it. Both the Cancel button and Escape call ProgressCancel, and close events are
 * ignored, so the window goes away only when its routine hides it.
 */
#include "comm/ui/ProgressWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "logging/Progress.h"

namespace quorix {

namespace {
constexpr int kBarHeight = 18;
constexpr int kGradientWidth = 50;
}  // namespace

// ---- WaitingBar ---------------------------------------------------------------------------

WaitingBar::WaitingBar(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
  setObjectName(QStringLiteral("WaitingGradient"));
  setFixedHeight(kBarHeight);
  offset_ = kGradientWidth;  // in sight from the first picture on
  timer_->setInterval(30);
  connect(timer_, &QTimer::timeout, this, [this] {
    // The band moves 4 pixels every 30 ms and wraps at width()+kGradientWidth, so it leaves the
    // right edge completely before coming back at the left. With a width of 300, offset_ cycles
    // through 0..349. max(1, …) rules out a zero modulus.
    offset_ = (offset_ + 4) % std::max(1, width() + kGradientWidth);
    update();
  });
}

// Only the timer is switched. offset_ is not reset, so the animation resumes where it stopped.
void WaitingBar::SetRunning(bool running) {
  if (running)
    timer_->start();
  else
    timer_->stop();
}

bool WaitingBar::Running() const {
  return timer_->isActive();
}

void WaitingBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(Qt::lightGray));
  // The band's left edge trails offset_ by its width. offset_ 0 hides the band just off the left,
  // and the starting value of 50 places it flush at the left edge.
  const int x = offset_ - kGradientWidth;
  QLinearGradient gradient(x, 0, x + kGradientWidth, 0);
  gradient.setColorAt(0, QColor(Qt::lightGray));
  gradient.setColorAt(0.5, QColor(Qt::blue));
  gradient.setColorAt(1, QColor(Qt::lightGray));
  // The band's gradient ends in the background colour, so only its middle stands out against the
  // grey fill.
  painter.fillRect(QRect(x, 0, kGradientWidth, height()), gradient);
}

// ---- ProgressWindow -----------------------------------------------------------------------------------

ProgressWindow::ProgressWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      memo_(new QTextEdit(this)),
      pnlBottom_(new QWidget(this)),
      btnCancel_(new QPushButton(QStringLiteral("Cancel"), pnlBottom_)),
      gauInfo_(new QProgressBar(this)),
      waitingGradient_(new WaitingBar(this)) {
  setObjectName(QStringLiteral("frmInfo"));
  setWindowTitle(QStringLiteral("Info"));
  QFont bold(QStringLiteral("Tahoma"));
  bold.setStyleHint(QFont::SansSerif);
  bold.setBold(true);
  // Children that do not set their own font inherit this bold one.
  setFont(bold);

  memo_->setObjectName(QStringLiteral("Memo"));
  memo_->setReadOnly(true);
  memo_->setFrameShape(QFrame::NoFrame);
  memo_->setFocusPolicy(Qt::NoFocus);
  // The memo only displays text: no focus, no selection and no clicks. Its viewport is not filled,
  // so with the transparent style the dialog shows through.
  memo_->setTextInteractionFlags(Qt::NoTextInteraction);
  memo_->viewport()->setAutoFillBackground(false);
  memo_->setStyleSheet(QStringLiteral("QTextEdit { color: blue; background: transparent; }"));

  pnlBottom_->setObjectName(QStringLiteral("pnlBottom"));
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));
  auto* bottom = new QHBoxLayout(pnlBottom_);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->addStretch();
  bottom->addWidget(btnCancel_);
  bottom->addStretch();
  // Cancel only signals the routine; the window is closed through ProgressHidden.
  connect(btnCancel_, &QPushButton::clicked, this, [] { ProgressCancel(); });

  gauInfo_->setObjectName(QStringLiteral("gauInfo"));
  gauInfo_->setFixedHeight(kBarHeight);
  gauInfo_->setTextVisible(true);
  gauInfo_->setFormat(QStringLiteral("%p%"));
  gauInfo_->setAlignment(Qt::AlignCenter);
  gauInfo_->setStyleSheet(
      QStringLiteral("QProgressBar { background: silver; border: none; color: black; }"
                     "QProgressBar::chunk { background: blue; }"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  // The memo takes all spare height; the gauge and the waiting bar keep their fixed 18 pixels.
  layout->addWidget(memo_, 1);
  layout->addWidget(pnlBottom_);
  layout->addWidget(gauInfo_);
  layout->addWidget(waitingGradient_);
  resize(380, 150);
}

void ProgressWindow::Apply(const ProgressState& state) {
  const bool waiting = state.mode == ProgressMode::Waiting;
  gauInfo_->setVisible(!waiting);
  waitingGradient_->setVisible(waiting);
  // The timer runs only while the gradient is shown, so a hidden bar never repaints.
  waitingGradient_->SetRunning(waiting);
  pnlBottom_->setVisible(state.showCancel);
  gauInfo_->setMaximum(std::max(0, state.maximum));
  // A negative maximum becomes 0, and the position is clamped into [0, maximum]. With maximum 50
  // and position -3 the bar shows 0.
  gauInfo_->setValue(std::clamp(state.position, 0, std::max(0, state.maximum)));
  QString text = state.text;
  // toPlainText returns line feeds, so CRLF is normalised first. Otherwise the comparison would
  // always fail and the memo would be rewritten on every call.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  // setPlainText resets the cursor and the centring, so it runs only when the text differs.
  if (memo_->toPlainText() != text) {
    memo_->setPlainText(text);
    // Alignment applies to the blocks under the cursor, so all text is selected to centre it, then
    // the selection is cleared so that nothing stays highlighted.
    memo_->selectAll();
    memo_->setAlignment(Qt::AlignCenter);
    QTextCursor cursor = memo_->textCursor();
    cursor.clearSelection();
    memo_->setTextCursor(cursor);
  }
}

// Escape reaches reject. The base is not called, so the dialog never closes here; Escape only
// cancels while Cancel is visible.
void ProgressWindow::reject() {
  if (pnlBottom_->isVisible()) ProgressCancel();
}

// Close requests from the window frame are refused.
void ProgressWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
}

// ---- QtProgressDisplay ----------------------------------------------------------------------------

QtProgressDisplay::~QtProgressDisplay() = default;

void QtProgressDisplay::ProgressShown(const ProgressState& state) {
  // Any previous window is hidden first, so only one exists at a time.
  ProgressHidden();
  form_ = std::make_unique<ProgressWindow>(mainWindow_);
  form_->Apply(state);
  if (mainWindow_) {
    // Centred on the main window.
    const QRect owner = mainWindow_->frameGeometry();
    // Subtracting half the form's size from the owner's centre centres it. An owner centre of
    // (500,400) with a 380×150 form gives a top-left corner of (310,325).
    form_->move(owner.center() - QPoint(form_->width() / 2, form_->height() / 2));
  }
  form_->show();
  form_->raise();
}

void QtProgressDisplay::ProgressChanged(const ProgressState& state) {
  if (!form_) return;
  form_->Apply(state);
  // repaint draws immediately, so the update shows even while the caller keeps the event loop
  // busy.
  form_->repaint();
}

void QtProgressDisplay::ProgressHidden() {
  if (!form_) return;
  form_->hide();
  // Hidden from the Cancel button's own handler, perhaps: deleted once that has returned.
  form_.release()->deleteLater();
}

}  // namespace quorix
