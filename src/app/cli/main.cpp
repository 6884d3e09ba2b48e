#include <QCoreApplication>
#include <clocale>

#include "app/cli/CliCommands.h"
#include "base/SystemInfo.h"

using namespace quorix;

int main(int argc, char* argv[]) {
  // A command that needs no application object starts without one, as QCoreApplication would see it: the
  // arguments in the local 8-bit encoding and the locale of the environment.
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  if (!NeedsApplication(args)) {
    std::setlocale(LC_ALL, "");
    return RunCli(args);
  }
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("quorix-cli"));
  QCoreApplication::setApplicationVersion(ProgramVersion());
  return RunCli(QCoreApplication::arguments().mid(1));
}
