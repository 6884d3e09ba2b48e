#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <functional>

class QTimer;
class QWidget;

namespace quorix {

// Handles the modal dialogs a GUI test opens. Each handler waits for the next modal dialog (a QMessageBox or
// another QDialog run with exec()), gets it while it is shown and must close it; the handlers take the
// dialogs in the order they were given. A test that ends with handlers left over fails.
//
//   ModalDialogs dialogs;
//   dialogs.Press(QMessageBox::Yes);     // answers the question the action asks
//   window.findChild<QAction*>("actWrite")->trigger();
//   EXPECT_EQ(dialogs.Texts(), QStringList{"Write settings?"});
class ModalDialogs : public QObject {
 public:
  ModalDialogs();
  ~ModalDialogs() override;

  // Runs `act` on the next modal dialog.
  void WhenShown(std::function<void(QWidget* dialog)> act);
  // The next modal dialog is a message box: its text is recorded and `button` pressed; NoButton closes it
  // as Escape does.
  void Press(QMessageBox::StandardButton button);

  // The texts of the message boxes Press handled, in order.
  const QStringList& Texts() const { return texts_; }
  // Handlers still waiting for their dialog.
  int Pending() const { return static_cast<int>(handlers_.size()); }

 private:
  void Poll();

  QTimer* timer_;
  QList<std::function<void(QWidget*)>> handlers_;
  QStringList texts_;
};

}  // namespace quorix
