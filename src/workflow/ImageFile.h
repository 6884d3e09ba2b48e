#pragma once

#include <QByteArray>
#include <QString>

namespace quorix {

// The memory image files every front end reads and writes: Intel HEX (.hex, .eep) and raw binary (.bin).

enum class FileKind { Hex, Binary };

// The kind a file name's suffix names; InputError for any other name.
FileKind FileKindOf(const QString& fileName);
// The memory image of an Intel HEX or raw binary file; InputError when it cannot be read. A HEX file that
// does not parse is shown in an error box and ends with SilentAbort.
QByteArray ReadImageFile(const QString& fileName);
// Writes the whole file or nothing; OperationError when it cannot.
void WriteBinaryFile(const QByteArray& data, const QString& fileName);
// Writes `image` from address 0 as the file's kind says: raw binary, or Intel HEX without the runs of
// 0xFF. False when a HEX file would hold no data (nothing is written then); InputError for a name of no
// image kind, OperationError when the file cannot be written.
bool WriteImageFile(const QByteArray& image, const QString& fileName);

}  // namespace quorix
