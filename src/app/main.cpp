#include <QApplication>

#include "app/ui/MainWindow.h"
#include "comm/ui/ProgressWindow.h"
#include "base/SystemInfo.h"
#include "base/Messages.h"
#include "logging/ui/QtMessages.h"
#include "logging/ui/MessageBoxDialog.h"

using namespace quorix;

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(ProductName());
  QApplication::setApplicationDisplayName(ProductName());
  QApplication::setApplicationVersion(ProgramVersion());
  InstallGuiServices();

  MainWindow window;
  QtMessages messages(&window);
  const ScopedMessages installedMessages(messages);
  QtProgressDisplay progress(&window);
  const ScopedProgressDisplay installedProgress(progress);
  window.show();
  return QApplication::exec();
}
