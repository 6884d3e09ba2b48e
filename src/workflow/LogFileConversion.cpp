/*
 * Reads a saved log, parses it into a LogTree, and writes it in the format given or implied by the
 * output name. The format is settled before the input is read, so a bad output name fails without
 * touching the input.
 */
#include "workflow/LogFileConversion.h"

#include "base/Errors.h"
#include "logging/LogTree.h"
#include "workflow/ImageFile.h"

namespace quorix {

void ConvertLogFile(const QString& in, const QString& out, std::optional<LogFileFormat> format) {
  if (!format) format = LogFileFormatOf(out);
  if (!format)
    throw InputError(IsStandardStream(out)
                         ? QStringLiteral("-: give the kind of log to write (tlg, txt or rtf)")
                         : QStringLiteral("%1: unknown log file type (use .tlg, .txt or .rtf)").arg(out));

  const QByteArray data = ReadFileBytes(in);
  LogTree tree;
  QString error;
  if (!tree.FromTlg(data, &error))
    throw InputError(QStringLiteral("%1 is not a valid log file: %2").arg(in, error));
  WriteBinaryFile(LogFileData(tree, *format), out);
}

}  // namespace quorix
