#include <QCoreApplication>

#include "app/cli/CliCommands.h"
#include "base/SystemInfo.h"

using namespace quorix;

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("quorix-cli"));
  QCoreApplication::setApplicationVersion(ProgramVersion());
  return RunCli(QCoreApplication::arguments().mid(1));
}
