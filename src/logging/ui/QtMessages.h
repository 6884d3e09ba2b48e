#pragma once

#include "base/Messages.h"
class QWidget;

namespace quorix {

// Messages as the program's message boxes (MessageBoxDialog: centred on the main window, on top of
// everything, with the screenshot button) and Qt file dialogs.
class QtMessages : public MessageService {
 public:
  explicit QtMessages(QWidget* mainWindow = nullptr) : mainWindow_(mainWindow) {}
  void SetMainWindow(QWidget* mainWindow) { mainWindow_ = mainWindow; }

  int ShowMessage(const QString& text, MsgKind kind, int buttons) override;
  QString AskOpenFileName(const FileQuestion& question) override;
  QString AskSaveFileName(const FileQuestion& question) override;

 private:
  QWidget* mainWindow_;
};

}  // namespace quorix
