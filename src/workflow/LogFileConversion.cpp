#include "workflow/LogFileConversion.h"

#include <QFile>

#include "base/Errors.h"
#include "logging/LogTree.h"
#include "workflow/ImageFile.h"

namespace quorix {

void ConvertLogFile(const QString& in, const QString& out) {
  const std::optional<LogFileFormat> format = LogFileFormatOf(out);
  if (!format)
    throw InputError(QStringLiteral("%1: unknown log file type (use .tlg, .txt or .rtf)").arg(out));

  QFile file(in);
  if (!file.open(QIODevice::ReadOnly))
    throw InputError(QStringLiteral("Cannot read %1: %2").arg(in, file.errorString()));
  LogTree tree;
  QString error;
  if (!tree.FromTlg(file.readAll(), &error))
    throw InputError(QStringLiteral("%1 is not a valid log file: %2").arg(in, error));
  WriteBinaryFile(LogFileData(tree, *format), out);
}

}  // namespace quorix
