/*
 * Reads and writes memory image files as Intel HEX or raw binary, choosing by the name's suffix
 * or, for "-", by the kind the caller passes, and sends "-" to standard input or output instead of
 * a file. Each reader first refuses a path that exists but is no regular file, then hands the work
 * to the IntelHex and file helpers and rethrows their OperationError as InputError, so a caller
 * catches one error type for bad input. Every plain byte write goes through WriteBinaryFile, which
 * picks between standard output and a whole-file write.
 */
#include "workflow/ImageFile.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "base/Errors.h"
#include "base/FileOutput.h"
#include "base/IntelHex.h"

namespace quorix {

bool IsStandardStream(const QString& fileName) {
  return fileName == QLatin1String("-");
}

FileKind FileKindOf(const QString& fileName, std::optional<FileKind> streamKind) {
  if (IsStandardStream(fileName)) {
    // "-" has no suffix to go by, so without the caller's kind there is no answer and the call
    // throws.
    if (streamKind) return *streamKind;
    throw InputError(QStringLiteral(
        "-: the kind of standard input or output cannot be told from a name (give --format hex or bin)"));
  }
  // The suffix is lowered first, so "fw.EEP" and "fw.eep" both give Hex.
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (suffix == QLatin1String("hex") || suffix == QLatin1String("eep")) return FileKind::Hex;
  if (suffix == QLatin1String("bin")) return FileKind::Binary;
  throw InputError(QStringLiteral("%1: unknown file type (use .hex, .eep or .bin)").arg(fileName));
}

QByteArray ReadStandardInput() {
  // One byte past the limit tells an input that is too large; the rest of it is left unread.
  QByteArray data;
  constexpr qint64 kPiece = 64 * 1024;
  // Example: the limit is 16 MiB + 64 KiB, exactly 257 pieces. An input of exactly that size fills
  // 257 pieces; the loop still runs because the size equals the limit, the 258th read returns 0
  // and the input is accepted. One more byte makes the 258th piece non-empty, so the size passes
  // the limit and the input is refused below.
  while (data.size() <= kMaxStandardInputSize) {
    const qsizetype old = data.size();
    // The buffer grows first so that fread has room, and is cut back to the bytes actually read.
    data.resize(old + kPiece);
    const std::size_t got = std::fread(data.data() + old, 1, kPiece, stdin);
    data.resize(old + static_cast<qsizetype>(got));
    // A short read means end of input or an error; ferror below tells them apart.
    if (got < static_cast<std::size_t>(kPiece)) break;
  }
  if (std::ferror(stdin)) throw InputError(QStringLiteral("Cannot read standard input."));
  if (data.size() > kMaxStandardInputSize)
    throw InputError(QStringLiteral("Standard input holds more than %1 bytes: too large for an image file")
                         .arg(kMaxStandardInputSize));
  return data;
}

QByteArray ImageOfData(const QByteArray& data, FileKind kind) {
  // Binary data is the image as it is; only HEX text is parsed.
  return kind == FileKind::Hex ? HexTextToImage(data) : data;
}

namespace {
void RefuseIrregularFile(const QString& fileName) {
  const QFileInfo info(fileName);
  // A path that does not exist passes here, and the read that follows reports it.
  if (info.exists() && !info.isFile())
    throw InputError(QStringLiteral("%1: not a regular file").arg(fileName));
}
}  // namespace

QByteArray ReadFileBytes(const QString& fileName) {
  if (IsStandardStream(fileName)) return ReadStandardInput();
  RefuseIrregularFile(fileName);
  try {
    return ReadFileText(fileName);
  } catch (const OperationError& e) {
    throw InputError(e.Text());
  }
}

QByteArray ReadImageFile(const QString& fileName, std::optional<FileKind> streamKind) {
  const FileKind kind = FileKindOf(fileName, streamKind);
  // Standard input and binary files are read as bytes and turned into an image by kind; a HEX file
  // is parsed from its path.
  if (IsStandardStream(fileName) || kind == FileKind::Binary)
    return ImageOfData(ReadFileBytes(fileName), kind);
  RefuseIrregularFile(fileName);
  try {
    return ReadHexFileImage(fileName);
  } catch (const OperationError& e) {
    throw InputError(e.Text());
  }
}

std::vector<HexRun> ReadHexFileRunsOf(const QString& fileName) {
  if (IsStandardStream(fileName)) return HexTextToRuns(ReadStandardInput());
  RefuseIrregularFile(fileName);
  try {
    return ReadHexFileRuns(fileName);
  } catch (const OperationError& e) {
    throw InputError(e.Text());
  }
}

void WriteBinaryFile(const QByteArray& data, const QString& fileName) {
  if (IsStandardStream(fileName))
    WriteStandardOutput(data);
  else
    WriteWholeFile(fileName, data);
}

bool WriteHexImage(const QByteArray& image, quint32 start, const QString& fileName, bool skipBlank) {
  // A real file gets WriteHexFile's own answer; only standard output builds the records here.
  if (!IsStandardStream(fileName)) return WriteHexFile(image, start, fileName, skipBlank);
  const IntelHex records = ImageToHexRecords(image, start, skipBlank);
  // One record or none counts as no data, so false is returned and nothing reaches standard
  // output.
  if (records.size() <= 1) return false;
  WriteBinaryFile(HexRecordsToText(records), fileName);
  return true;
}

bool WriteImageFile(const QByteArray& image, const QString& fileName, std::optional<FileKind> streamKind) {
  // A HEX file always starts at address 0 and leaves out the runs of 0xFF.
  if (FileKindOf(fileName, streamKind) == FileKind::Hex) return WriteHexImage(image, 0, fileName, true);
  WriteBinaryFile(image, fileName);
  return true;
}

}  // namespace quorix
