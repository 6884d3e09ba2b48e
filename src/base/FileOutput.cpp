/*
 * Turns the errno failures of FileWriter into texts for the user and into OperationError, for
 * whole files and for standard output.
 */
#include "base/FileOutput.h"

#include <QDir>
#include <QFile>
#include <cstring>

namespace quorix {

QString FileErrorText(const char* what, const QString& fileName, const QString& reason) {
  return QStringLiteral("Cannot %1 the file \"%2\": %3")
      .arg(QLatin1String(what), QDir::toNativeSeparators(fileName), reason);
}

QString ReasonOf(const FileWriteError& error) {
  // strerror's text is decoded from the local 8-bit encoding.
  return QString::fromLocal8Bit(std::strerror(error.Error()));
}

bool TryWriteWholeFile(const QString& fileName, const QByteArray& data, QString* reason) {
  try {
    FileWriter file(QFile::encodeName(fileName).toStdString());
    file.Write(data.constData(), static_cast<std::size_t>(data.size()));
    file.Finish();
    return true;
  } catch (const FileWriteError& e) {
    if (reason) *reason = ReasonOf(e);
    return false;
  }
}

void WriteWholeFile(const QString& fileName, const QByteArray& data) {
  QString reason;
  if (!TryWriteWholeFile(fileName, data, &reason))
    throw OperationError(FileErrorText("write", fileName, reason));
}

void WriteStandardOutput(const QByteArray& data) {
  try {
    // Standard output stays open afterwards: Finish returns at once for a stream the writer does
    // not own.
    FileWriter out(FileWriter::Stream::StandardOutput);
    out.Write(data.constData(), static_cast<std::size_t>(data.size()));
    out.Finish();
  } catch (const FileWriteError& e) {
    throw OperationError(QStringLiteral("Cannot write to standard output: %1").arg(ReasonOf(e)));
  }
}

}  // namespace quorix
