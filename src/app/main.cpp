#include <QApplication>

#include "app/ui/MainWindow.h"
#include "comm/ui/FormInfo.h"
#include "logging/amMisc.h"
#include "logging/ui/QtMessages.h"
#include "logging/ui/amMiscUi.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(ProductName());
  QApplication::setApplicationDisplayName(ProductName());
  QApplication::setApplicationVersion(ProgramVersion());
  InstallGuiServices();

  TfrmQuorixSuiteMain window;
  TQtMessages messages(&window);
  const TScopedMessages installedMessages(messages);
  TQtProgressView progress(&window);
  const TScopedProgressView installedProgress(progress);
  window.show();
  return QApplication::exec();
}
