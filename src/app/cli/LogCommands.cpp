#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "workflow/LogFileConversion.h"

namespace quorix {

std::vector<CliCommand> LogCommands();

namespace {

int LogConvert(const CliArgs& args) {
  ConvertLogFile(args.Positional()[0], args.Positional()[1]);
  return CliExit::Ok;
}

}  // namespace

std::vector<CliCommand> LogCommands() {
  return {
      {{QStringLiteral("log-convert"),
        {QStringLiteral("IN.tlg"), QStringLiteral("OUT")},
        {},
        QStringLiteral("Writes a saved log file (.tlg) as text (.txt), rich text (.rtf) or again as .tlg."),
        QStringLiteral("A log file that is cut short or damaged is refused with exit code 2.")},
       LogConvert},
  };
}

}  // namespace quorix
