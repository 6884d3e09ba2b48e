#pragma once

#include "logging/Messages.h"

class QWidget;

// Messages as Qt message boxes, centred on the main window and on top of everything else.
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
