#include "base/IntelHex.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <utility>

#include "base/Errors.h"
#include "base/FileOutput.h"
#include "base/HexRecordWriter.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"

namespace quorix {

namespace {

// Images for MCUs whose flash starts here are kept relative to it.
constexpr qint64 kFlashBase = 0x08000000;
// Files are read in pieces of this size; a small file in one piece of its own size.
constexpr qint64 kReadPiece = 256 * 1024;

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

// ---- Reading ---------------------------------------------------------------------------------------------

// A record as read from the text: its fields and its data bytes (valid until the next record is read).
// Address records shorter than two bytes read as if zeros followed.
struct RecordView {
  std::uint8_t length;
  std::uint16_t address;
  std::uint8_t type;
  const std::uint8_t* data;
  std::uint8_t checksum;
};

// Text that is all in memory.
class TextSource {
 public:
  explicit TextSource(const QByteArray& text) : text_(text) {}
  const char* Begin() const { return text_.constData(); }
  const char* End() const { return text_.constData() + text_.size(); }
  // There is never more.
  bool More(const char*&, const char*&) { return false; }

 private:
  const QByteArray& text_;
};

// Text read from a file piece by piece; only the unread rest of the current record is kept between pieces.
class FileSource {
 public:
  explicit FileSource(const QString& fileName) : file_(fileName), fileName_(fileName) {
    if (!file_.open(QIODevice::ReadOnly)) Fail();
    const qint64 size = file_.size();
    buffer_.resize(static_cast<std::size_t>(std::clamp<qint64>(size, 16, kReadPiece)));
    Read(0);
    ThrowIfFailed();
  }
  const char* Begin() const { return buffer_.data(); }
  const char* End() const { return buffer_.data() + filled_; }

  // Keeps the text from `p` to `end`, reads on behind it and points `p` and `end` at the kept text and what
  // followed; false when the file has no more.
  bool More(const char*& p, const char*& end) {
    if (atEnd_ || failed_) return false;
    const auto kept = static_cast<std::size_t>(end - p);
    std::memmove(buffer_.data(), p, kept);
    // A record is at most 521 characters: a piece always has room for the rest of one.
    if (buffer_.size() - kept < static_cast<std::size_t>(kReadPiece / 2))
      buffer_.resize(std::max<std::size_t>(buffer_.size() * 2, kept + static_cast<std::size_t>(kReadPiece)));
    Read(kept);
    p = buffer_.data();
    end = p + filled_;
    return filled_ > kept;
  }

  // A read that failed ends the text early; the reader tells so once the records are read.
  void ThrowIfFailed() const {
    if (failed_) Fail();
  }

 private:
  void Read(std::size_t kept) {
    const qint64 read = file_.read(buffer_.data() + kept, static_cast<qint64>(buffer_.size() - kept));
    failed_ = read < 0;
    filled_ = kept + static_cast<std::size_t>(std::max<qint64>(read, 0));
    atEnd_ = read <= 0;
  }
  [[noreturn]] void Fail() const {
    throw OperationError(FileErrorText("read", fileName_, file_.errorString()));
  }

  QFile file_;
  QString fileName_;
  std::vector<char> buffer_;
  std::size_t filled_ = 0;
  bool atEnd_ = false;
  bool failed_ = false;
};

// Reads the records of the text from `source` and hands each to `take`, which answers false when it has
// read enough. Returns the reason why the text is malformed, or an empty text. A record is read whole
// before it is handed on, so a record whose checksum fails is never taken.
template <typename Source, typename Take>
QString ReadRecords(Source& source, Take&& take) {
  const char* p = source.Begin();
  const char* end = source.End();
  // An empty text has no end record either: a file cut short to nothing is no image of nothing.
  if (p == end) return QString::fromLatin1(kMissingEndRecord);
  if (*p != ':') return QString::fromLatin1(kMissingRecordMark);

  // The fields after the length: address (2), type, up to 255 data bytes, checksum.
  std::array<std::uint8_t, 259> fields{};
  try {
    for (;;) {
      const void* mark = std::memchr(p, ':', static_cast<std::size_t>(end - p));
      if (mark == nullptr) {
        p = end;
        if (source.More(p, end)) continue;
        return QString::fromLatin1(kMissingEndRecord);
      }
      p = static_cast<const char*>(mark) + 1;
      // The length tells how much text the record takes; fetch all of it when the file has it.
      while (end - p < 2 && source.More(p, end)) {
      }
      if (p == end) return QString::fromLatin1(kMissingEndRecord);  // a mark at the very end starts no record
      auto readByte = [&]() -> std::uint8_t {
        if (end - p < 2) throw HexTextError(QString::fromLatin1(kUnexpectedEnd));
        const int hi = kHexValue[static_cast<unsigned char>(p[0])];
        const int lo = kHexValue[static_cast<unsigned char>(p[1])];
        if ((hi | lo) < 0)
          throw HexTextError(QStringLiteral("'%1' is not a valid hexadecimal value").arg(ShowPair(p)));
        p += 2;
        return static_cast<std::uint8_t>(hi << 4 | lo);
      };
      const std::uint8_t length = readByte();
      const int count = 4 + length;  // pairs after the length
      while (end - p < 2 * count && source.More(p, end)) {
      }
      // A whole record is decoded without a test per pair; only a record with a bad pair (or cut short) is
      // read again pair by pair, which finds the first fault.
      bool decoded = false;
      if (end - p >= 2 * count) {
        int bad = 0;
        for (int i = 0; i < count; ++i) {
          const int hi = kHexValue[static_cast<unsigned char>(p[2 * i])];
          const int lo = kHexValue[static_cast<unsigned char>(p[2 * i + 1])];
          bad |= hi | lo;
          fields[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(hi << 4 | lo);
        }
        decoded = bad >= 0;
        if (decoded) p += 2 * count;
      }
      if (!decoded)
        for (int i = 0; i < count; ++i) fields[static_cast<std::size_t>(i)] = readByte();
      unsigned sum = length;
      for (int i = 0; i < count; ++i) sum += fields[static_cast<std::size_t>(i)];
      if ((sum & 0xFF) != 0) throw HexTextError(QString::fromLatin1(kChecksumError));
      const std::uint8_t checksum = fields[static_cast<std::size_t>(3 + length)];
      // Address records read as two bytes, the missing ones as zeros.
      if (length < 2) fields[4] = 0;
      if (length < 1) fields[3] = 0;
      const std::uint8_t type = fields[2];
      const RecordView record{length, static_cast<std::uint16_t>(fields[0] << 8 | fields[1]), type,
                              fields.data() + 3, checksum};
      if (!take(record) || type == HexRecordType::EndOfFile) return {};
    }
  } catch (const HexTextError& e) {
    return e.Text();
  } catch (const std::exception& e) {
    const QString error = QString::fromLocal8Bit(e.what());
    return error.isEmpty() ? QString::fromLatin1(kUnknownError) : error;
  } catch (...) {
    return QString::fromLatin1(kUnknownError);
  }
}

[[noreturn]] void ShowReadError(const QString& error) {
  ErrorBox(ConvertLineBreaks(QStringLiteral("Hex File Read Error.\\n\\n") + error));
  throw SilentAbort();
}

// Which bytes of an image the data records gave, one bit per byte; grows with the image.
class Coverage {
 public:
  void Grow(qint64 size) { bits_.resize(static_cast<std::size_t>((size + 63) / 64), 0); }
  bool Has(qint64 at) const { return (Word(at) >> (at % 64) & 1) != 0; }
  bool Any(qint64 from, qint64 count) const { return Next(from, true, from + count) < from + count; }
  void Set(qint64 from, qint64 count) {
    for (qint64 at = from, end = from + count; at < end;) {
      const int shift = static_cast<int>(at % 64);
      const qint64 n = std::min<qint64>(64 - shift, end - at);
      bits_[static_cast<std::size_t>(at / 64)] |= (n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1)
                                                  << shift;
      at += n;
    }
  }
  // The runs of covered bytes below `end`, as (first byte, count), in ascending order.
  std::vector<std::pair<qint64, qint64>> Runs(qint64 end) const {
    std::vector<std::pair<qint64, qint64>> runs;
    for (qint64 at = Next(0, true, end); at < end;) {
      const qint64 after = Next(at, false, end);
      runs.emplace_back(at, after - at);
      at = Next(after, true, end);
    }
    return runs;
  }

 private:
  // Bytes past the last record that gave data (an empty data record still extends the image) are not given.
  std::uint64_t Word(qint64 at) const {
    const auto index = static_cast<std::size_t>(at / 64);
    return index < bits_.size() ? bits_[index] : 0;
  }
  // The first byte from `at` on whose bit is `set`, or `end` when none lies below it.
  qint64 Next(qint64 at, bool set, qint64 end) const {
    while (at < end) {
      const std::uint64_t word = (set ? Word(at) : ~Word(at)) >> (at % 64);
      if (word != 0) return std::min(end, at + std::countr_zero(word));
      at += 64 - at % 64;
    }
    return end;
  }

  std::vector<std::uint64_t> bits_;
};

// Builds the memory image from the records as they come. The extent is not known in advance, so the image
// grows as the data reaches further (blank bytes behind the data so far). Address faults, two values for
// one address and the size limit are noted and reported only once the text has been read whole: a
// malformed text is reported first, then a descending address record, two values for one address and an
// image that is too large.
class ImageBuilder {
 public:
  // With `stopAt` >= 0, Take answers false once the bytes below it are complete, as far as the records
  // can tell: they ascended from the image's first byte on, and the last one reached it.
  explicit ImageBuilder(qint64 stopAt = -1) : stopAt_(stopAt) {}

  bool Take(const RecordView& record) {
    switch (record.type) {
      case HexRecordType::ExtendedSegmentAddress:
        SetBase(record, qint64{record.data[0] << 8 | record.data[1]} * 16);
        return true;
      case HexRecordType::ExtendedLinearAddress:
        SetBase(record, qint64{record.data[0] << 8 | record.data[1]} * 65536);
        return true;
      case HexRecordType::Data:
        ClearPendingReset();
        return TakeData(record);
      default:
        ClearPendingReset();
        return true;
    }
  }

  // The image; AbortWithMessage for a descending address record or an image past the limit, a read error
  // for two values at one address.
  QByteArray Finish() {
    ClearPendingReset();
    if (descending_ != nullptr) AbortWithMessage(QString::fromLatin1(descending_));
    if (twoValuesAt_ >= 0)
      ShowReadError(
          QStringLiteral("the file gives 0x%1 two values")
              .arg(QString::number(twoValuesAt_, 16).toUpper().rightJustified(4, QLatin1Char('0'))));
    if (end_ > kMaxHexImageSize)
      AbortWithMessage(QStringLiteral("The HEX file describes an image of %1 bytes, more than the limit of "
                                      "%2 bytes (16 MiB).")
                           .arg(end_)
                           .arg(kMaxHexImageSize));
    if (end_ <= 0) return {};
    // An empty data record past the data extends the image without growing it: blank bytes up to its end.
    if (end_ > image_.size()) Grow(end_);
    image_.resize(end_);
    if (image_.capacity() > end_ + end_ / 8) image_.squeeze();
    return std::move(image_);
  }

  // The runs of bytes the records gave, after Finish; their addresses are relative to the image's offset.
  std::vector<HexRun> Runs(const QByteArray& image) const {
    std::vector<HexRun> runs;
    for (const auto& [first, count] : coverage_.Runs(image.size()))
      runs.push_back({first, image.mid(first, count)});
    return runs;
  }

 private:
  void SetBase(const RecordView& record, qint64 base) {
    if (resetPending_) {
      // The cleared segment base holds only when a linear base follows.
      resetPending_ = false;
      if (record.type != HexRecordType::ExtendedLinearAddress || base < baseBeforeReset_) {
        Descending(kDescendingSegment);
      }
      base_ = base;
      return;
    }
    if (base < base_) {
      if (record.type == HexRecordType::ExtendedSegmentAddress && base == 0) {
        resetPending_ = true;
        baseBeforeReset_ = base_;
      } else {
        Descending(record.type == HexRecordType::ExtendedSegmentAddress ? kDescendingSegment
                                                                        : kDescendingLinear);
      }
    }
    base_ = base;
  }

  // A segment base cleared by a record that no linear base follows is a descending one.
  void ClearPendingReset() {
    if (!resetPending_) return;
    resetPending_ = false;
    Descending(kDescendingSegment);
  }

  void Descending(const char* message) {
    if (descending_ == nullptr) descending_ = message;
  }

  bool TakeData(const RecordView& record) {
    const qint64 at = base_ + record.address;
    if (!dataSeen_) {
      dataSeen_ = true;
      offset_ = base_ == kFlashBase ? kFlashBase : 0;
      fromStart_ = at == offset_;
    }
    ascending_ = ascending_ && at >= nextAddress_;
    nextAddress_ = at + record.length;
    const qint64 recordEnd = at + record.length - offset_;
    end_ = std::max(end_, recordEnd);
    // Past a fault or the limit the image is never returned; only the text is still checked.
    if (descending_ != nullptr || end_ > kMaxHexImageSize) return true;
    if (record.length > 0) {
      if (recordEnd > image_.size()) Grow(recordEnd);
      const qint64 from = at - offset_;
      // Bytes at or past the end of what was given so far were given by no record before.
      if (from < givenEnd_ && coverage_.Any(from, record.length)) CheckSameValues(record, from);
      std::memcpy(image_.data() + from, record.data, record.length);
      coverage_.Set(from, record.length);
      givenEnd_ = std::max(givenEnd_, recordEnd);
    }
    return stopAt_ < 0 || !fromStart_ || !ascending_ || end_ < stopAt_;
  }

  // Notes the first address for which the record gives another value than a record before.
  void CheckSameValues(const RecordView& record, qint64 from) {
    for (int i = 0; i < record.length && twoValuesAt_ < 0; ++i)
      if (coverage_.Has(from + i) && static_cast<std::uint8_t>(image_[from + i]) != record.data[i])
        twoValuesAt_ = from + i + offset_;
  }

  // Makes the image at least `size` long, doubling it as it grows, with blank bytes behind the data.
  void Grow(qint64 size) {
    const qint64 old = image_.size();
    const qint64 grown = std::max(size, std::min(old * 2, kMaxHexImageSize));
    image_.resize(grown);
    std::memset(image_.data() + old, kHexBlank, static_cast<std::size_t>(grown - old));
    coverage_.Grow(grown);
  }

  qint64 stopAt_;
  qint64 base_ = 0;
  qint64 offset_ = 0;
  qint64 end_ = 0;  // of the image, relative to the offset
  bool dataSeen_ = false;
  bool fromStart_ = false;  // the first data record lies at the image's first byte
  bool ascending_ = true;
  qint64 nextAddress_ = 0;  // where the last data record ended
  bool resetPending_ = false;
  qint64 baseBeforeReset_ = 0;
  const char* descending_ = nullptr;
  qint64 twoValuesAt_ = -1;  // the file address given two values, -1 for none
  qint64 givenEnd_ = 0;      // the end of the bytes given so far, relative to the offset
  Coverage coverage_;
  QByteArray image_;
};

QByteArray ReadFileImage(const QString& fileName, qint64 stopAt, ImageBuilder& builder) {
  FileSource source(fileName);
  const QString error = ReadRecords(source, [&](const RecordView& r) { return builder.Take(r); });
  source.ThrowIfFailed();
  if (!error.isEmpty()) ShowReadError(error);
  return builder.Finish();
}

QByteArray ReadFileImage(const QString& fileName, qint64 stopAt) {
  ImageBuilder builder(stopAt);
  return ReadFileImage(fileName, stopAt, builder);
}

}  // namespace

namespace {

// ---- Writing ---------------------------------------------------------------------------------------------

[[noreturn]] void RefuseLargeImage(qint64 size) {
  throw OperationError(
      QStringLiteral("An image of %1 bytes cannot be written as Intel HEX: it is larger than "
                     "the limit of %2 bytes (16 MiB).")
          .arg(size)
          .arg(kMaxHexImageSize));
}

// Calls sink(type, address, data, length) for each record of the image in file order, the end record last.
template <typename Sink>
void ForEachRecord(const QByteArray& image, quint32 start, bool skipBlank, Sink&& sink) {
  if (image.size() > kMaxHexImageSize) RefuseLargeImage(image.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.constData());
  for (qsizetype segment = 0; segment * kHexSegmentSize < image.size(); ++segment) {
    const qsizetype at = segment * kHexSegmentSize;
    SegmentRecords(segment, bytes + at, std::min<qsizetype>(kHexSegmentSize, image.size() - at), start,
                   skipBlank, sink);
  }
  EndRecord(sink);
}

// Writes the line of a record as it is, with the checksum it holds.
char* PutRecordAsItIs(char* out, const IntelHexRecord& record, const std::uint8_t* data) {
  unsigned sum = 0;
  out = PutHexFields(out, record.type, record.address, data, record.length, sum);
  return PutHexLineEnd(out, record.checksum);
}

std::uint8_t ByteOf(const IntelHexRecord& record, int i) {
  return static_cast<std::size_t>(i) < record.data.size() ? record.data[static_cast<std::size_t>(i)] : 0;
}

// The record's data bytes, `length` of them (missing ones as zeros).
std::array<std::uint8_t, 256> DataOf(const IntelHexRecord& record) {
  std::array<std::uint8_t, 256> data{};
  for (int i = 0; i < record.length; ++i) data[static_cast<std::size_t>(i)] = ByteOf(record, i);
  return data;
}

}  // namespace

void RecordChecksum(IntelHexRecord& record) {
  const std::array<std::uint8_t, 256> data = DataOf(record);
  record.checksum = HexChecksumOf(record.type, record.address, data.data(), record.length);
}

IntelHex ParseHexText(const QByteArray& text) {
  IntelHex records;
  TextSource source(text);
  const QString error = ReadRecords(source, [&](const RecordView& r) {
    records.push_back(
        {r.length, r.address, r.type, std::vector<std::uint8_t>(r.data, r.data + r.length), r.checksum});
    return true;
  });
  // The caller gets no records on an error: the abort ends the operation.
  if (!error.isEmpty()) ShowReadError(error);
  return records;
}

QByteArray HexRecordsToImage(const IntelHex& records) {
  ImageBuilder builder;
  for (const IntelHexRecord& record : records) {
    const std::array<std::uint8_t, 256> data = DataOf(record);
    builder.Take({record.length, record.address, record.type, data.data(), record.checksum});
  }
  return builder.Finish();
}

namespace {
QByteArray TextToImage(const QByteArray& text, ImageBuilder& builder) {
  TextSource source(text);
  const QString error = ReadRecords(source, [&](const RecordView& r) { return builder.Take(r); });
  if (!error.isEmpty()) ShowReadError(error);
  return builder.Finish();
}
}  // namespace

QByteArray HexTextToImage(const QByteArray& text) {
  ImageBuilder builder;
  return TextToImage(text, builder);
}

std::vector<HexRun> HexTextToRuns(const QByteArray& text) {
  ImageBuilder builder;
  const QByteArray image = TextToImage(text, builder);
  return builder.Runs(image);
}

QByteArray ReadFileText(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw OperationError(FileErrorText("read", fileName, file.errorString()));
  QByteArray text = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw OperationError(FileErrorText("read", fileName, file.errorString()));
  return text;
}

IntelHex ReadHexFileRecords(const QString& fileName) {
  return ParseHexText(ReadFileText(fileName));
}

QByteArray ReadHexFileImage(const QString& fileName) {
  return ReadFileImage(fileName, -1);
}

std::vector<HexRun> ReadHexFileRuns(const QString& fileName) {
  ImageBuilder builder;
  const QByteArray image = ReadFileImage(fileName, -1, builder);
  return builder.Runs(image);
}

QByteArray ReadHexFileImageHead(const QString& fileName, qint64 needed) {
  return ReadFileImage(fileName, std::max<qint64>(needed, 0));
}

IntelHex ImageToHexRecords(const QByteArray& image, quint32 start, bool skipBlank) {
  IntelHex records;
  records.reserve(
      static_cast<std::size_t>(image.size() / kHexRecordLength + image.size() / kHexSegmentSize + 3));
  ForEachRecord(image, start, skipBlank,
                [&](std::uint8_t type, std::uint16_t address, const std::uint8_t* data, int length) {
                  IntelHexRecord& record = records.emplace_back();
                  record.length = static_cast<std::uint8_t>(length);
                  record.address = address;
                  record.type = type;
                  record.data.assign(data, data + length);
                  RecordChecksum(record);
                });
  return records;
}

QByteArray HexRecordsToText(const IntelHex& records) {
  qsizetype size = 0;
  // ':', length, address, type, checksum and CR LF: 13 characters besides the data.
  for (const IntelHexRecord& record : records) size += 13 + 2 * record.length;
  QByteArray text(size, Qt::Uninitialized);
  char* out = text.data();
  for (const IntelHexRecord& record : records) {
    const std::array<std::uint8_t, 256> data = DataOf(record);
    out = PutRecordAsItIs(out, record, data.data());
  }
  return text;
}

bool WriteHexRecords(const IntelHex& records, const QString& fileName) {
  if (records.size() <= 1) return false;
  return TranslatingWriteErrors(fileName, [&] {
    HexFileWriter writer(QFile::encodeName(fileName).toStdString());
    for (const IntelHexRecord& record : records) {
      const std::array<std::uint8_t, 256> data = DataOf(record);
      writer.AddLine([&](char* out) { return PutRecordAsItIs(out, record, data.data()); });
    }
    return writer.Finish();
  });
}

bool WriteHexFile(const QByteArray& image, quint32 start, const QString& fileName, bool skipBlank) {
  return TranslatingWriteErrors(fileName, [&] {
    HexFileWriter writer(QFile::encodeName(fileName).toStdString());
    ForEachRecord(image, start, skipBlank, writer.RecordSink());
    return writer.Finish();
  });
}

std::optional<bool> WriteHexFileOf(const QString& binaryFile, quint32 start, const QString& fileName,
                                   bool skipBlank) {
  return TranslatingWriteErrors(fileName, [&] {
    return ConvertBinaryFileToHex(QFile::encodeName(binaryFile).constData(), start,
                                  QFile::encodeName(fileName).constData(), skipBlank);
  });
}

}  // namespace quorix
