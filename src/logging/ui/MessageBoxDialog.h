#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

#include "base/Messages.h"

class QToolButton;
class QWidget;

namespace quorix {

// The widget side of the message routines: the message box with its screenshot button, screenshots of
// windows, painting freeze, and the GUI's message pump and busy cursor.

// Sets the message pump to QCoreApplication::processEvents and the hourglass to the busy cursor.
void InstallGuiServices();

// Takes a picture of `window` (copied to the clipboard), asks for the file through the installed messages
// (proposing `name` numbered by date, see ScreenshotQuestion) and saves the picture as PNG, and `text`
// when not empty beside it as ".txt". True when something was saved.
bool SaveScreenshot(QWidget* window, const QString& name, const QString& text = {});

// The "<" button of a dialog's button row that saves a picture of `dialog` (SaveScreenshot with `name`, and
// the text `text()` gives when set) when clicked.
QToolButton* ScreenshotButton(QWidget* dialog, const QString& name, std::function<QString()> text = {});

// Stops (on) or resumes painting of a window; resuming repaints it with its children.
void FreezePainting(QWidget* window, bool on);

// The program's message box: a standard box of a kind with a set of buttons, on top of everything, with a
// small button at the bottom left that saves a screenshot of the box and its text and copies the text to
// the clipboard.
class MessageBoxDialog : public QMessageBox {
  Q_OBJECT

 public:
  MessageBoxDialog(const QString& text, MsgKind kind, int buttons, QWidget* parent = nullptr);

  // The MsgResult of the button that closed the box (the escape choice when closed otherwise).
  int Result() const;
  // The box as plain text: title, text and buttons between separator lines (as the clipboard gets it).
  QString CopyText() const;
  // Copies the text, sends the box behind the other windows and saves a screenshot with the text.
  void SaveScreenshotAndText();

 protected:
  bool event(QEvent* e) override;

 private:
  void PlaceScreenshotButton();

  int buttons_;
  QToolButton* screenshotButton_;  // "ScreenshotButton"
};

}  // namespace quorix
