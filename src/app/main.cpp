#include <QApplication>

#include "app/ui/MainWindow.h"
#include "logging/amMisc.h"
#include "logging/ui/QtMessages.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(ProductName());
  QApplication::setApplicationDisplayName(ProductName());
  QApplication::setApplicationVersion(ProgramVersion());

  TfrmQuorixSuiteMain window;
  TQtMessages messages(&window);
  const TScopedMessages installed(messages);
  window.show();
  return QApplication::exec();
}
