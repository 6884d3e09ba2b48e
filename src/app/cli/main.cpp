#include <QCoreApplication>

#include "app/cli/CliCommands.h"
#include "logging/amMisc.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("quorix-cli"));
  QCoreApplication::setApplicationVersion(ProgramVersion());
  return RunCli(QCoreApplication::arguments().mid(1));
}
