/*
 * Drives the modal dialogs a GUI test opens by polling every 10 ms. WhenShown queues a handler and
 * starts the timer, and Poll gives the active modal widget to the oldest handler, stopping the
 * timer once none are left. Press is one such handler for message boxes and records each box's
 * text. The destructor fails the test when handlers are left that no dialog reached.
 */
#include "support/ModalDialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

namespace quorix {

ModalDialogs::ModalDialogs() : timer_(new QTimer(this)) {
  timer_->setInterval(10);
  connect(timer_, &QTimer::timeout, this, &ModalDialogs::Poll);
}

ModalDialogs::~ModalDialogs() {
  EXPECT_EQ(Pending(), 0) << "modal dialogs were expected but not shown";
}

void ModalDialogs::WhenShown(std::function<void(QWidget*)> act) {
  handlers_.append(std::move(act));
  timer_->start();
}

void ModalDialogs::Press(QMessageBox::StandardButton button) {
  WhenShown([this, button](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    ASSERT_NE(box, nullptr) << "not a message box: " << dialog->metaObject()->className();
    texts_ << box->text();
    if (button == QMessageBox::NoButton) {
      box->reject();
      return;
    }
    QAbstractButton* pressed = box->button(button);
    ASSERT_NE(pressed, nullptr) << "the box has no such button: " << box->text().toStdString();
    pressed->click();
  });
}

void ModalDialogs::Poll() {
  QWidget* dialog = QApplication::activeModalWidget();
  if (!dialog || handlers_.isEmpty()) return;
  const std::function<void(QWidget*)> act = handlers_.takeFirst();
  if (handlers_.isEmpty()) timer_->stop();
  // A QPointer goes null if the handler deletes the dialog, so the reject below is skipped rather
  // than run on a dead object.
  const QPointer<QDialog> open = qobject_cast<QDialog*>(dialog);
  act(dialog);
  // A handler that failed leaves the dialog open: close it, so that the test goes on.
  if (open && open->isVisible()) open->reject();
}

}  // namespace quorix
