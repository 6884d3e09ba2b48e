#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/HexRecordWriter.h"

namespace quorix {

// Intel HEX records and flat memory images. An image is indexed from address 0 (or from 0x08000000 for
// files whose first data record lies there); bytes no data record covers are 0xFF.

struct IntelHexRecord {
  std::uint8_t length = 0;    // number of data bytes
  std::uint16_t address = 0;  // load offset
  std::uint8_t type =
      0;  // 0 data, 1 end of file, 2 ext. segment, 3 start segment, 4 ext. linear, 5 start linear
  std::vector<std::uint8_t> data;  // the `length` data bytes
  std::uint8_t checksum = 0;
};

using IntelHex = std::vector<IntelHexRecord>;

// A run of consecutive bytes that the data records of a file give: its address in the image and the bytes.
struct HexRun {
  qint64 address = 0;
  QByteArray bytes;
};

// Parses Intel HEX text. A malformed text shows "Hex File Read Error." with the reason in an error box and
// throws SilentAbort. A text without an end record is malformed ("Missing End Record."), the empty text
// too. Records of unknown types are kept as they are; they mean nothing for the image.
IntelHex ParseHexText(const QByteArray& text);

// The memory image of the records (empty when there is no data). Extended address records must not
// descend, except that a segment base of 0 may come right before an extended linear address record (a
// writer clears the segment base that way before it moves on to linear addresses). A descending record
// and an image larger than kMaxHexImageSize end in AbortWithMessage. Records may give a byte more than once
// only with the same value: two values for one address are a read error ("Hex File Read Error." and "the
// file gives 0x0100 two values" in an error box, then SilentAbort).
QByteArray HexRecordsToImage(const IntelHex& records);
// The same as HexRecordsToImage(ParseHexText(text)), parsed straight into the image.
QByteArray HexTextToImage(const QByteArray& text);
// The bytes the data records of the text give, read and checked as by HexTextToImage: runs in ascending
// address order, records that meet or overlap joined into one. The bytes between runs are given by no
// record (the image holds 0xFF there, which means nothing).
std::vector<HexRun> HexTextToRuns(const QByteArray& text);

// The whole file as bytes; throws OperationError when it cannot be read.
QByteArray ReadFileText(const QString& fileName);
IntelHex ReadHexFileRecords(const QString& fileName);
// The image of a file, as HexTextToImage of its text; the text is read piece by piece, never held whole.
QByteArray ReadHexFileImage(const QString& fileName);
// The runs of a file, as HexTextToRuns of its text, read as ReadHexFileImage reads it.
std::vector<HexRun> ReadHexFileRuns(const QString& fileName);
// The image of a file read only as far as its bytes below `needed` require: once the data records, in
// ascending address order from the image's first byte on, reach `needed`, the rest of the file is left
// unread (taken to go on ascending) and the image ends with the last record read. A file whose records
// start elsewhere or go back, or that ends first, is read whole as by ReadHexFileImage. Errors beyond the
// point where reading stopped go unnoticed.
QByteArray ReadHexFileImageHead(const QString& fileName, qint64 needed);

// Cuts an image into 16-byte data records, followed by the end record. The first 1 MiB goes in 64 KB
// segments behind extended segment address records; past it the segment base is cleared and each further
// 64 KB follows an extended linear address record. With skipBlank, runs of 0xFF are left out. An image
// larger than kMaxHexImageSize throws OperationError.
IntelHex ImageToHexRecords(const QByteArray& image, quint32 start, bool skipBlank);

// Writes the records as text (CR LF, upper-case digits) when there is more than the end record; the file is
// replaced as a whole or not at all. False when there was nothing to write; throws OperationError when the
// file cannot be written.
bool WriteHexRecords(const IntelHex& records, const QString& fileName);
// WriteHexRecords(ImageToHexRecords(image, start, skipBlank), fileName), written straight from the image.
bool WriteHexFile(const QByteArray& image, quint32 start, const QString& fileName, bool skipBlank);
// WriteHexFile of the bytes of the file `binaryFile`, read and written 64 KB at a time, never held whole.
// Empty, with nothing written, when the file is not converted so: it cannot be opened or read, is not a
// regular file, or holds more than kMaxHexImageSize bytes. WriteHexFile of the file's bytes read whole then
// tells what is wrong, or writes the file all the same.
std::optional<bool> WriteHexFileOf(const QString& binaryFile, quint32 start, const QString& fileName,
                                   bool skipBlank);

// Sets the record's checksum: the two's complement of the low byte of the sum of its bytes.
void RecordChecksum(IntelHexRecord& record);

// The records as Intel HEX text, as WriteHexRecords writes them.
QByteArray HexRecordsToText(const IntelHex& records);

}  // namespace quorix
