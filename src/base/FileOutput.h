#pragma once

// The files the programs write, with Qt's names and texts: each goes through FileWriter (whole or not at
// all, every failure told with the system's reason).

#include <QByteArray>
#include <QString>

#include "base/Errors.h"
#include "base/FileWriter.h"

namespace quorix {

// "Cannot read the file "x.ini": reason": what failed (`what` is "read" or "write") and why.
QString FileErrorText(const char* what, const QString& fileName, const QString& reason);
// The system's text for the error of a failed write ("No space left on device").
QString ReasonOf(const FileWriteError& error);

// Writes `data` as the whole file; false with the system's reason (when asked) if it cannot.
bool TryWriteWholeFile(const QString& fileName, const QByteArray& data, QString* reason = nullptr);
// Writes `data` as the whole file; OperationError naming the file and the reason if it cannot.
void WriteWholeFile(const QString& fileName, const QByteArray& data);
// Writes `data` to standard output; OperationError with the reason if it cannot.
void WriteStandardOutput(const QByteArray& data);

// What write() returns; the FileWriteError it throws becomes OperationError naming `fileName`.
template <typename Write>
auto TranslatingWriteErrors(const QString& fileName, Write&& write) {
  try {
    return write();
  } catch (const FileWriteError& e) {
    throw OperationError(FileErrorText("write", fileName, ReasonOf(e)));
  }
}

}  // namespace quorix
