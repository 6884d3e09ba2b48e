#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "base/IntelHex.h"

namespace quorix {

// The memory image files every front end reads and writes: Intel HEX (.hex, .eep) and raw binary (.bin).
// The name "-" stands for standard input (reading) or standard output (writing); its kind cannot be told
// from the name and is given by the caller.

enum class FileKind { Hex, Binary };

// Standard input or output rather than a file.
bool IsStandardStream(const QString& fileName);
// The most read from standard input: the largest image a HEX file may describe and a margin.
inline constexpr qint64 kMaxStandardInputSize = 16 * 1024 * 1024 + 64 * 1024;

// The kind a file name's suffix names; for "-" the kind given, if any. InputError for any other name.
FileKind FileKindOf(const QString& fileName, std::optional<FileKind> streamKind = std::nullopt);
// All of standard input; InputError when it holds more than kMaxStandardInputSize bytes or cannot be read.
QByteArray ReadStandardInput();
// All bytes of a regular file, or of standard input for "-"; InputError when it cannot be read or is no
// regular file.
QByteArray ReadFileBytes(const QString& fileName);
// The memory image of file data of the kind given (a HEX text that does not parse: as ReadImageFile).
QByteArray ImageOfData(const QByteArray& data, FileKind kind);
// The memory image of an Intel HEX or raw binary file, or of standard input ("-", of `streamKind`);
// InputError when it cannot be read or is no regular file. A HEX file that does not parse is shown in an
// error box and ends with SilentAbort.
QByteArray ReadImageFile(const QString& fileName, std::optional<FileKind> streamKind = std::nullopt);
// The runs of bytes the data records of an Intel HEX file (or standard input, "-") give, the gaps between
// them no data; errors as ReadImageFile's.
std::vector<HexRun> ReadHexFileRunsOf(const QString& fileName);
// Writes the whole file (or standard output) or nothing; OperationError when it cannot.
void WriteBinaryFile(const QByteArray& data, const QString& fileName);
// Writes `image` from address `start` as Intel HEX, with the runs of 0xFF left out when `skipBlank`: to
// the file, or to standard output for "-". False when it would hold no data (nothing is written then).
bool WriteHexImage(const QByteArray& image, quint32 start, const QString& fileName, bool skipBlank);
// Writes `image` from address 0 as the file's kind (or, for "-", `streamKind`) says: raw binary, or Intel
// HEX without the runs of 0xFF. False when a HEX file would hold no data (nothing is written then);
// InputError for a name of no image kind, OperationError when the file cannot be written.
bool WriteImageFile(const QByteArray& image, const QString& fileName,
                    std::optional<FileKind> streamKind = std::nullopt);

}  // namespace quorix
