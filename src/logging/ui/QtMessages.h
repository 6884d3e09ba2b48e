#pragma once

#include "logging/Messages.h"

class QWidget;

// Messages as the program's message boxes (TMessageBox: centred on the main window, on top of everything,
// with the screenshot button) and Qt file dialogs.
class TQtMessages : public IMessages {
 public:
  explicit TQtMessages(QWidget* mainWindow = nullptr) : mainWindow_(mainWindow) {}
  void SetMainWindow(QWidget* mainWindow) { mainWindow_ = mainWindow; }

  int ShowMessage(const QString& text, TMsgKind kind, int buttons) override;
  QString AskOpenFileName(const TFileQuestion& question) override;
  QString AskSaveFileName(const TFileQuestion& question) override;

 private:
  QWidget* mainWindow_;
};
