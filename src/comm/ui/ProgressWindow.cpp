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
    offset_ = (offset_ + 4) % std::max(1, width() + kGradientWidth);
    update();
  });
}

void WaitingBar::SetRunning(bool running) {
  if (running)
    timer_->start();
  else
    timer_->stop();
}

bool WaitingBar::Running() const { return timer_->isActive(); }

void WaitingBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(Qt::lightGray));
  const int x = offset_ - kGradientWidth;
  QLinearGradient gradient(x, 0, x + kGradientWidth, 0);
  gradient.setColorAt(0, QColor(Qt::lightGray));
  gradient.setColorAt(0.5, QColor(Qt::blue));
  gradient.setColorAt(1, QColor(Qt::lightGray));
  painter.fillRect(QRect(x, 0, kGradientWidth, height()), gradient);
}

// ---- ProgressWindow -----------------------------------------------------------------------------------

ProgressWindow::ProgressWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      Memo(new QTextEdit(this)),
      pnlBottom(new QWidget(this)),
      btnCancel(new QPushButton(QStringLiteral("Cancel"), pnlBottom)),
      gauInfo(new QProgressBar(this)),
      WaitingGradient(new WaitingBar(this)) {
  setObjectName(QStringLiteral("frmInfo"));
  setWindowTitle(QStringLiteral("Info"));
  QFont bold(QStringLiteral("Tahoma"));
  bold.setStyleHint(QFont::SansSerif);
  bold.setBold(true);
  setFont(bold);

  Memo->setObjectName(QStringLiteral("Memo"));
  Memo->setReadOnly(true);
  Memo->setFrameShape(QFrame::NoFrame);
  Memo->setFocusPolicy(Qt::NoFocus);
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
  layout->addWidget(Memo, 1);
  layout->addWidget(pnlBottom);
  layout->addWidget(gauInfo);
  layout->addWidget(WaitingGradient);
  resize(380, 150);
}

void ProgressWindow::Apply(const ProgressState& state) {
  const bool waiting = state.mode == ProgressMode::Waiting;
  gauInfo->setVisible(!waiting);
  WaitingGradient->setVisible(waiting);
  WaitingGradient->SetRunning(waiting);
  pnlBottom->setVisible(state.showCancel);
  gauInfo->setMaximum(std::max(0, state.maximum));
  gauInfo->setValue(std::clamp(state.position, 0, std::max(0, state.maximum)));
  QString text = state.text;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  if (Memo->toPlainText() != text) {
    Memo->setPlainText(text);
    Memo->selectAll();
    Memo->setAlignment(Qt::AlignCenter);
    QTextCursor cursor = Memo->textCursor();
    cursor.clearSelection();
    Memo->setTextCursor(cursor);
  }
}

void ProgressWindow::reject() {
  if (pnlBottom->isVisible()) ProgressCancel();
}

void ProgressWindow::closeEvent(QCloseEvent* event) { event->ignore(); }

// ---- QtProgressDisplay ----------------------------------------------------------------------------

QtProgressDisplay::~QtProgressDisplay() = default;

void QtProgressDisplay::ProgressShown(const ProgressState& state) {
  ProgressHidden();
  form_ = std::make_unique<ProgressWindow>(mainWindow_);
  form_->Apply(state);
  if (mainWindow_) {
    // Centred on the main window.
    const QRect owner = mainWindow_->frameGeometry();
    form_->move(owner.center() - QPoint(form_->width() / 2, form_->height() / 2));
  }
  form_->show();
  form_->raise();
}

void QtProgressDisplay::ProgressChanged(const ProgressState& state) {
  if (!form_) return;
  form_->Apply(state);
  form_->repaint();
}

void QtProgressDisplay::ProgressHidden() {
  if (!form_) return;
  form_->hide();
  // Hidden from the Cancel button's own handler, perhaps: deleted once that has returned.
  form_.release()->deleteLater();
}

}  // namespace quorix
