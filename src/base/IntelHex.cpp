#include "base/IntelHex.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cstring>
#include <exception>

#include "base/Errors.h"
#include "base/MessageFormat.h"
#include "base/MessageBoxes.h"

namespace quorix {

namespace {

// Images for MCUs whose flash starts here are kept relative to it.
constexpr qint64 kFlashBase = 0x08000000;
constexpr qsizetype kSegmentSize = 0x10000;
constexpr int kBytesPerRecord = 16;
constexpr qsizetype kMaxSegmentedImageSize = 16 * kSegmentSize;
constexpr std::uint8_t kBlank = 0xFF;

const char kMissingRecordMark[] = "Missing RECORD_MARK at file start error.";
const char kUnexpectedEnd[] = "Unexpected end of file error.";
const char kChecksumError[] = "Checksum error.";
const char kMissingEndRecord[] = "Missing End Record.";
const char kUnknownError[] = "Unknown error";
const char kDescendingSegment[] = "Unsupported descending Extended Segment Address Record (RECTYP = $02)";
const char kDescendingLinear[] = "Unsupported descending Extended Linear Address Record (RECTYP = $04)";

constexpr std::array<std::int8_t, 256> MakeHexValues() {
  std::array<std::int8_t, 256> values{};
  for (auto& v : values) v = -1;
  for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) values[c] = static_cast<std::int8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<std::int8_t>(c - 'a' + 10);
  return values;
}

constexpr std::array<std::int8_t, 256> kHexValue = MakeHexValues();
constexpr char kUpperDigits[] = "0123456789ABCDEF";

// A reason why a record could not be read; ends the parse loop.
class HexTextError : public std::exception {
 public:
  explicit HexTextError(QString text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return "Intel HEX text error"; }
  const QString& Text() const { return text_; }

 private:
  QString text_;
};

// The characters of a malformed pair, with anything unprintable (and the backslash, which would read as
// a line break escape) shown as \xHH.
QString ShowPair(const char* pair) {
  QString shown;
  for (int i = 0; i < 2; ++i) {
    const auto c = static_cast<unsigned char>(pair[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\')
      shown += QLatin1Char(static_cast<char>(c));
    else
      shown += QLatin1String("\\x") + QString::number(c, 16).rightJustified(2, QLatin1Char('0')).toUpper();
  }
  return shown;
}

// Walks the text; every field of a record is a pair of hex digits.
class HexCursor {
 public:
  explicit HexCursor(const QByteArray& text) : p_(text.constData()), end_(p_ + text.size()) {}

  // Moves onto the next record mark and past it. False when the text ends first, or when the mark is
  // the last character (it starts no record).
  bool NextRecord() {
    const void* mark = std::memchr(p_, ':', static_cast<std::size_t>(end_ - p_));
    if (mark == nullptr) {
      p_ = end_;
      return false;
    }
    p_ = static_cast<const char*>(mark) + 1;
    return p_ < end_;
  }

  std::uint8_t ReadByte() {
    if (end_ - p_ < 2) throw HexTextError(QString::fromLatin1(kUnexpectedEnd));
    const int hi = kHexValue[static_cast<unsigned char>(p_[0])];
    const int lo = kHexValue[static_cast<unsigned char>(p_[1])];
    if ((hi | lo) < 0)
      throw HexTextError(QStringLiteral("'%1' is not a valid hexadecimal value").arg(ShowPair(p_)));
    p_ += 2;
    return static_cast<std::uint8_t>(hi << 4 | lo);
  }

 private:
  const char* p_;
  const char* end_;
};

std::uint8_t ChecksumOf(const IntelHexRecord& record) {
  unsigned sum = record.length + (record.address >> 8) + (record.address & 0xFF) + record.type;
  for (int i = 0; i < record.length; ++i) sum += record.data[i];
  return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

// The base address an extended address record sets, or -1 for any other record.
qint64 BaseOf(const IntelHexRecord& record) {
  const qint64 value = record.data[0] << 8 | record.data[1];
  switch (record.type) {
    case HexRecordType::ExtendedSegmentAddress:
      return value * 16;
    case HexRecordType::ExtendedLinearAddress:
      return value * 65536;
    default:
      return -1;
  }
}

[[noreturn]] void ShowReadError(const QString& error) {
  ErrorBox(ConvertLineBreaks(QStringLiteral("Hex File Read Error.\\n\\n") + error));
  throw SilentAbort();
}

QString FileError(const char* what, const QString& fileName, const QString& reason) {
  return QStringLiteral("Cannot %1 the file \"%2\": %3")
      .arg(QLatin1String(what), QDir::toNativeSeparators(fileName), reason);
}

}  // namespace

void RecordChecksum(IntelHexRecord& record) {
  record.checksum = ChecksumOf(record);
}

IntelHex ParseHexText(const QByteArray& text) {
  IntelHex records;
  if (text.isEmpty()) return records;
  if (text.front() != ':') ShowReadError(QString::fromLatin1(kMissingRecordMark));

  QString error;
  try {
    // A 16-byte data record takes 45 characters with its line break.
    records.reserve(static_cast<std::size_t>(text.size() / 45 + 1));
    HexCursor cursor(text);
    bool endSeen = false;
    while (!endSeen && cursor.NextRecord()) {
      IntelHexRecord& record = records.emplace_back();
      record.length = cursor.ReadByte();
      const std::uint8_t addressHigh = cursor.ReadByte();
      record.address = static_cast<std::uint16_t>(addressHigh << 8 | cursor.ReadByte());
      record.type = cursor.ReadByte();
      for (int i = 0; i < record.length; ++i) record.data[i] = cursor.ReadByte();
      record.checksum = cursor.ReadByte();
      if (ChecksumOf(record) != record.checksum) throw HexTextError(QString::fromLatin1(kChecksumError));
      endSeen = record.type == HexRecordType::EndOfFile;
    }
    if (!endSeen) error = QString::fromLatin1(kMissingEndRecord);
  } catch (const HexTextError& e) {
    error = e.Text();
  } catch (const std::exception& e) {
    error = QString::fromLocal8Bit(e.what());
    if (error.isEmpty()) error = QString::fromLatin1(kUnknownError);
  } catch (...) {
    error = QString::fromLatin1(kUnknownError);
  }
  // The caller gets no records on an error: the abort ends the operation.
  if (!error.isEmpty()) ShowReadError(error);
  return records;
}

QByteArray HexRecordsToImage(const IntelHex& records) {
  // First pass: the extent of the data, and whether it is relative to the flash base.
  qint64 base = 0;
  qint64 end = 0;
  bool dataSeen = false;
  bool relative = false;
  for (const IntelHexRecord& record : records) {
    const qint64 newBase = BaseOf(record);
    if (newBase >= 0) {
      if (newBase < base)
        AbortWithMessage(QString::fromLatin1(
            record.type == HexRecordType::ExtendedSegmentAddress ? kDescendingSegment : kDescendingLinear));
      base = newBase;
    } else if (record.type == HexRecordType::Data) {
      if (!dataSeen) {
        dataSeen = true;
        relative = base == kFlashBase;
      }
      end = std::max(end, base + record.address + record.length);
    }
  }
  const qint64 offset = relative ? kFlashBase : 0;
  end -= offset;
  if (end <= 0) return {};
  if (end > kMaxHexImageSize)
    AbortWithMessage(QStringLiteral("The HEX file describes an image of %1 bytes, more than the limit of "
                                    "%2 bytes (16 MiB).")
                         .arg(end)
                         .arg(kMaxHexImageSize));

  // Second pass: the data over a blank image. The bases only ascend (checked above) and the first data
  // record lies at the offset, so every record lands inside the image.
  QByteArray image(end, static_cast<char>(kBlank));
  char* out = image.data();
  base = 0;
  for (const IntelHexRecord& record : records) {
    const qint64 newBase = BaseOf(record);
    if (newBase >= 0)
      base = newBase;
    else if (record.type == HexRecordType::Data && record.length > 0)
      std::memcpy(out + (base + record.address - offset), record.data.data(), record.length);
  }
  return image;
}

QByteArray ReadFileText(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) throw OperationError(FileError("read", fileName, file.errorString()));
  QByteArray text = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw OperationError(FileError("read", fileName, file.errorString()));
  return text;
}

IntelHex ReadHexFileRecords(const QString& fileName) {
  return ParseHexText(ReadFileText(fileName));
}

QByteArray ReadHexFileImage(const QString& fileName) {
  return HexRecordsToImage(ReadHexFileRecords(fileName));
}

IntelHex ImageToHexRecords(const QByteArray& image, quint32 start, bool skipBlank) {
  // Segment addresses reach 1 MiB; past that the segment value would wrap and the file read back wrong.
  if (image.size() > kMaxSegmentedImageSize)
    throw OperationError(QStringLiteral("An image of %1 bytes cannot be written as Intel HEX: segment "
                                         "addresses reach %2 bytes (1 MiB).")
                              .arg(image.size())
                              .arg(kMaxSegmentedImageSize));
  IntelHex records;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.constData());
  const qsizetype size = image.size();
  records.reserve(static_cast<std::size_t>(size / kBytesPerRecord + size / kSegmentSize + 2));

  for (qsizetype segmentStart = 0, segment = 0; segmentStart < size;
       segmentStart += kSegmentSize, ++segment) {
    if (segment > 0) {
      IntelHexRecord& address = records.emplace_back();
      const auto value = static_cast<std::uint16_t>(segment * 0x1000);
      address.type = HexRecordType::ExtendedSegmentAddress;
      address.length = 2;
      address.data[0] = static_cast<std::uint8_t>(value >> 8);
      address.data[1] = static_cast<std::uint8_t>(value & 0xFF);
      RecordChecksum(address);
    }
    const qsizetype segmentEnd = std::min(size, segmentStart + kSegmentSize);

    // The record being filled is always the last one of the list.
    bool open = false;
    auto close = [&] {
      if (open) RecordChecksum(records.back());
      open = false;
    };
    qsizetype p = segmentStart;
    while (p < segmentEnd) {
      if (skipBlank && bytes[p] == kBlank) {
        qsizetype runEnd = p + 1;
        while (runEnd < segmentEnd && bytes[runEnd] == kBlank) ++runEnd;
        const qsizetype run = runEnd - p;
        if (!open || run > kBytesPerRecord - records.back().length) {
          // Blank bytes start no record, and a run the record cannot hold ends it.
          close();
          p = runEnd;
          continue;
        }
        IntelHexRecord& record = records.back();
        std::memset(record.data.data() + record.length, kBlank, static_cast<std::size_t>(run));
        record.length = static_cast<std::uint8_t>(record.length + run);
        p = runEnd;
      } else {
        if (!open) {
          IntelHexRecord& record = records.emplace_back();
          record.type = HexRecordType::Data;
          record.address =
              static_cast<std::uint16_t>((start + static_cast<quint32>(p - segmentStart)) & 0xFFFF);
          open = true;
        }
        IntelHexRecord& record = records.back();
        if (skipBlank) {
          record.data[record.length++] = bytes[p++];
        } else {
          const auto count = static_cast<std::uint8_t>(std::min<qsizetype>(segmentEnd - p, kBytesPerRecord));
          std::memcpy(record.data.data(), bytes + p, count);
          record.length = count;
          p += count;
        }
      }
      if (records.back().length == kBytesPerRecord) close();
    }
    close();
  }

  IntelHexRecord& endRecord = records.emplace_back();
  endRecord.type = HexRecordType::EndOfFile;
  RecordChecksum(endRecord);
  return records;
}

QByteArray HexRecordsToText(const IntelHex& records) {
  qsizetype size = 0;
  // ':', length, address, type, checksum and CR LF: 13 characters besides the data.
  for (const IntelHexRecord& record : records) size += 13 + 2 * record.length;
  QByteArray text(size, Qt::Uninitialized);
  char* out = text.data();
  auto put = [&out](std::uint8_t value) {
    *out++ = kUpperDigits[value >> 4];
    *out++ = kUpperDigits[value & 0x0F];
  };
  for (const IntelHexRecord& record : records) {
    *out++ = ':';
    put(record.length);
    put(static_cast<std::uint8_t>(record.address >> 8));
    put(static_cast<std::uint8_t>(record.address & 0xFF));
    put(record.type);
    for (int i = 0; i < record.length; ++i) put(record.data[i]);
    put(record.checksum);
    *out++ = '\r';
    *out++ = '\n';
  }
  return text;
}

bool WriteHexRecords(const IntelHex& records, const QString& fileName) {
  if (records.size() <= 1) return false;
  const QByteArray text = HexRecordsToText(records);
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    throw OperationError(FileError("write", fileName, file.errorString()));
  if (file.write(text) != text.size() || !file.commit())
    throw OperationError(FileError("write", fileName, file.errorString()));
  return true;
}

bool WriteHexFile(const QByteArray& image, quint32 start, const QString& fileName, bool skipBlank) {
  return WriteHexRecords(ImageToHexRecords(image, start, skipBlank), fileName);
}

}  // namespace quorix
