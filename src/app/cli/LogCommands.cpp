#include <QFile>
#include <QFileInfo>

#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "logging/LogTree.h"

std::vector<TCliCommand> LogCommands();

namespace {

int LogConvert(const TCliArgs& args) {
  const QString in = args.Positional()[0];
  const QString out = args.Positional()[1];
  const std::optional<TLogFileFormat> format = LogFileFormatOf(out);
  if (!format)
    throw TUsageError{QStringLiteral("%1: unknown log file type (use .tlg, .txt or .rtf)").arg(out)};

  QFile file(in);
  if (!file.open(QIODevice::ReadOnly))
    throw TUsageError{QStringLiteral("Cannot read %1: %2").arg(in, file.errorString())};
  TLogTree tree;
  QString error;
  if (!tree.FromTlg(file.readAll(), &error))
    throw TUsageError{QStringLiteral("%1 is not a valid log file: %2").arg(in, error)};
  WriteBinaryFile(LogFileData(tree, *format), out);
  return CliExit::Ok;
}

}  // namespace

std::vector<TCliCommand> LogCommands() {
  return {
      {{QStringLiteral("log-convert"),
        {QStringLiteral("IN.tlg"), QStringLiteral("OUT")},
        {},
        QStringLiteral("Writes a saved log file (.tlg) as text (.txt), rich text (.rtf) or again as .tlg."),
        QStringLiteral("A log file that is cut short or damaged is refused with exit code 2.")},
       LogConvert},
  };
}
