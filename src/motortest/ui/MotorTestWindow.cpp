/*
 * Hosts one AlternateSpeedTest frame in a modal tool dialog. Showing it centers the dialog on the
 * parent's window and queues the warning box. Only OK starts the frame against the link with the
 * stop values; Cancel rejects the dialog. Closing the dialog and done() both stop a running test,
 * and the destructor closes the frame, which sends the stop values once more and keeps its values.
 */
#include "motortest/ui/MotorTestWindow.h"

#include <QCloseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "base/MessageBoxes.h"
#include "motortest/ui/AlternateSpeedTest.h"

namespace quorix {

MotorTestWindow::MotorTestWindow(MotorTestLink* link, const MotorValues& stopValues, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), link_(link), stopValues_(stopValues) {
  setObjectName(QStringLiteral("frmFCEnhTests"));
  setWindowTitle(QStringLiteral("Special Tests"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  frame_ = new AlternateSpeedTest(this);
  layout->addWidget(frame_);
}

MotorTestWindow::~MotorTestWindow() {
  frame_->CloseSpeedTestFrame();
}

// The text is built once and shared by every call.
const QString& MotorTestWindow::WarningText() {
  static const QString text = QStringLiteral(
      "                         Serious warning!\nThe following test, will cause the motors to spin up fast\n"
      "      and may lead to severe damage and/or injury!!!\n\nIt is also still beta state and may contain "
      "bugs.\n                    Use it on your own risk.\n\nOnly click \"Yes\", if removed all propellers "
      "and "
      "agree to\n\n                 \"UASGE ON YOUR OWN RISK!\".\n");
  return text;
}

void MotorTestWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Moves the dialog so that its center sits on the center of the parent's top-level window.
  if (parentWidget()) move(parentWidget()->window()->geometry().center() - rect().center());
  // After the window is up, so that the box stands in front of it.
  QTimer::singleShot(0, this, &MotorTestWindow::Warn);
}

void MotorTestWindow::Warn() {
  // The queued call can arrive after the dialog was already closed; then no box is shown.
  if (!isVisible()) return;
  if (MessageBox(WarningText(), MsgKind::Warning, MsgButtons::OK | MsgButtons::Cancel) == MsgResult::OK)
    frame_->StartSpeedTestFrame(link_, stopValues_);
  else
    reject();
}

void MotorTestWindow::closeEvent(QCloseEvent* event) {
  frame_->StopTest();
  QDialog::closeEvent(event);
}

// Accept, reject and Escape end the dialog through done() without a close event, so the test is
// stopped here as well.
void MotorTestWindow::done(int result) {
  frame_->StopTest();
  QDialog::done(result);
}

}  // namespace quorix
