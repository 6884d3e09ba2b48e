#include <QCoreApplication>
#include <clocale>

#include "app/cli/CliCommands.h"
#include "app/cli/FileNameArguments.h"
#include "base/SystemInfo.h"

using namespace quorix;

// The commands of quorix-cli, which the program loads (see main.cpp) for everything but the conversion it
// does on its own. The process is quorix-cli's: the application's file and folder are the program's.
extern "C" __attribute__((visibility("default"))) int QuorixCliMain(int argc, char* argv[]) {
  // A command that needs no application object starts without one, in the locale of the environment.
  const QStringList args = FileNameArguments(argc, argv);
  if (!NeedsApplication(args)) {
    std::setlocale(LC_ALL, "");
    return RunCli(args);
  }
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("quorix-cli"));
  QCoreApplication::setApplicationVersion(ProgramVersion());
  return RunCli(args);
}
