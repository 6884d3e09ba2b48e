/*
 * Implements "log-convert", which rewrites a saved .tlg log through ConvertLogFile. The output
 * format comes from --format, or is text when OUT is standard output; otherwise it is left empty
 * for ConvertLogFile to decide.
 */
#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "workflow/ImageFile.h"
#include "workflow/LogFileConversion.h"

namespace quorix {

std::vector<CliCommand> LogCommands();

namespace {

int LogConvert(const CliArgs& args) {
  std::optional<LogFileFormat> format;
  if (args.IsSet(QStringLiteral("format"))) {
    // The value is turned into a file name so that LogFileFormatOf can choose by suffix: "rtf"
    // becomes "log.rtf". An unknown suffix gives nothing.
    format = LogFileFormatOf(QStringLiteral("log.") + args.Value(QStringLiteral("format")));
    if (!format) throw UsageError{QStringLiteral("--format: expected tlg, txt or rtf")};
  } else if (IsStandardStream(args.Positional()[1])) {
    format = LogFileFormat::Text;
  }
  ConvertLogFile(args.Positional()[0], args.Positional()[1], format);
  return CliExit::Ok;
}

}  // namespace

std::vector<CliCommand> LogCommands() {
  return {
      {{QStringLiteral("log-convert"),
        {QStringLiteral("IN.tlg"), QStringLiteral("OUT")},
        {{QStringLiteral("format"), QStringLiteral("tlg|txt|rtf"),
          QStringLiteral("the kind of log to write, for \"-\" (standard output: txt unless given)")}},
        QStringLiteral("Writes a saved log file (.tlg) as text (.txt), rich text (.rtf) or again as .tlg."),
        QStringLiteral("IN may be \"-\" for standard input and OUT \"-\" for standard output.\n"
                       "A log file that is cut short or damaged is refused with exit code 2.")},
       LogConvert},
  };
}

}  // namespace quorix
