#include <QFile>
#include <QFileInfo>

#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "logging/LogTree.h"

namespace quorix {

std::vector<CliCommand> LogCommands();

namespace {

int LogConvert(const CliArgs& args) {
  const QString in = args.Positional()[0];
  const QString out = args.Positional()[1];
  const std::optional<LogFileFormat> format = LogFileFormatOf(out);
  if (!format)
    throw UsageError{QStringLiteral("%1: unknown log file type (use .tlg, .txt or .rtf)").arg(out)};

  QFile file(in);
  if (!file.open(QIODevice::ReadOnly))
    throw UsageError{QStringLiteral("Cannot read %1: %2").arg(in, file.errorString())};
  LogTree tree;
  QString error;
  if (!tree.FromTlg(file.readAll(), &error))
    throw UsageError{QStringLiteral("%1 is not a valid log file: %2").arg(in, error)};
  WriteBinaryFile(LogFileData(tree, *format), out);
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
