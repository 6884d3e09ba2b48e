#pragma once

// Writing Intel HEX text with the C++ library and the system alone (no Qt): the record lines, the cutting
// of an image's bytes into records, and a file writer that replaces its file as a whole. IntelHex builds
// its writing on these, and quorix-cli converts a binary file with them before it loads anything else.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "base/FileWriter.h"

namespace quorix {

namespace HexRecordType {
inline constexpr std::uint8_t Data = 0;
inline constexpr std::uint8_t EndOfFile = 1;
inline constexpr std::uint8_t ExtendedSegmentAddress = 2;
inline constexpr std::uint8_t StartSegmentAddress = 3;
inline constexpr std::uint8_t ExtendedLinearAddress = 4;
inline constexpr std::uint8_t StartLinearAddress = 5;
}  // namespace HexRecordType

// The largest image a file may describe, and the largest one written; no device here has more than 256 KiB.
inline constexpr long long kMaxHexImageSize = 16 * 1024 * 1024;
// An address record covers 64 KB; segment addresses reach 1 MiB, and the image beyond it is written with
// linear addresses.
inline constexpr std::ptrdiff_t kHexSegmentSize = 0x10000;
inline constexpr std::ptrdiff_t kHexSegmentedSize = 16 * kHexSegmentSize;
// Data bytes per record written.
inline constexpr int kHexRecordLength = 16;
inline constexpr std::uint8_t kHexBlank = 0xFF;
// The longest line of a record: ':', length, address, type, 255 data bytes, checksum, CR LF.
inline constexpr std::size_t kMaxHexLine = 13 + 2 * 255;

// The two's complement of the low byte of the sum of the record's bytes.
std::uint8_t HexChecksumOf(std::uint8_t type, std::uint16_t address, const std::uint8_t* data, int length);
// Writes ':' and the record's fields up to the end of its data at `out`, adds their bytes to `sum` and
// returns the position behind them (9 + 2 * length characters, upper-case digits).
char* PutHexFields(char* out, std::uint8_t type, std::uint16_t address, const std::uint8_t* data, int length,
                   unsigned& sum);
// Writes the checksum and the line end (CR LF) at `out` and returns the position behind them.
char* PutHexLineEnd(char* out, std::uint8_t checksum);
// Writes one record's line at `out`, its checksum that of its bytes, and returns the position behind it
// (13 + 2 * length characters).
char* PutHexRecord(char* out, std::uint8_t type, std::uint16_t address, const std::uint8_t* data, int length);

// Calls sink(type, address, data, length) for the records of one 64 KB segment of an image, in file order:
// the segment's address record, then its data records. `bytes` are the segment's bytes (`size` of them,
// fewer than 64 KB only in the last segment). Without skipBlank the data of each record is handed on
// straight from `bytes`; with it, runs of 0xFF are left out.
template <typename Sink>
void SegmentRecords(std::ptrdiff_t segment, const std::uint8_t* bytes, std::ptrdiff_t size,
                    std::uint32_t start, bool skipBlank, Sink& sink) {
  auto addressRecord = [&](std::uint8_t type, std::uint16_t value) {
    const std::uint8_t data[2] = {static_cast<std::uint8_t>(value >> 8),
                                  static_cast<std::uint8_t>(value & 0xFF)};
    sink(type, std::uint16_t{0}, data, 2);
  };
  const std::ptrdiff_t segmentStart = segment * kHexSegmentSize;
  if (segmentStart >= kHexSegmentedSize) {
    // Past 1 MiB: the segment base is cleared once, then each 64 KB has its linear base.
    if (segmentStart == kHexSegmentedSize) addressRecord(HexRecordType::ExtendedSegmentAddress, 0);
    addressRecord(HexRecordType::ExtendedLinearAddress, static_cast<std::uint16_t>(segment));
  } else if (segment > 0) {
    addressRecord(HexRecordType::ExtendedSegmentAddress, static_cast<std::uint16_t>(segment * 0x1000));
  }
  auto addressOf = [&](std::ptrdiff_t p) {
    return static_cast<std::uint16_t>((start + static_cast<std::uint32_t>(p)) & 0xFFFF);
  };
  if (!skipBlank) {
    for (std::ptrdiff_t p = 0; p < size; p += kHexRecordLength)
      sink(HexRecordType::Data, addressOf(p), bytes + p,
           static_cast<int>(std::min<std::ptrdiff_t>(size - p, kHexRecordLength)));
    return;
  }

  std::array<std::uint8_t, kHexRecordLength> record{};
  int length = 0;
  std::uint16_t address = 0;
  bool open = false;
  auto close = [&] {
    if (open) sink(HexRecordType::Data, address, record.data(), length);
    open = false;
  };
  std::ptrdiff_t p = 0;
  while (p < size) {
    if (bytes[p] == kHexBlank) {
      std::ptrdiff_t runEnd = p + 1;
      while (runEnd < size && bytes[runEnd] == kHexBlank) ++runEnd;
      const std::ptrdiff_t run = runEnd - p;
      if (!open || run > kHexRecordLength - length) {
        // Blank bytes start no record, and a run the record cannot hold ends it.
        close();
        p = runEnd;
        continue;
      }
      std::memset(record.data() + length, kHexBlank, static_cast<std::size_t>(run));
      length += static_cast<int>(run);
      p = runEnd;
    } else {
      if (!open) {
        address = addressOf(p);
        length = 0;
        open = true;
      }
      record[static_cast<std::size_t>(length++)] = bytes[p++];
    }
    if (length == kHexRecordLength) close();
  }
  close();
}

template <typename Sink>
void EndRecord(Sink& sink) {
  sink(HexRecordType::EndOfFile, std::uint16_t{0}, nullptr, 0);
}

class HexFileWriter {
 public:
  // `fileName` as the system takes it.
  explicit HexFileWriter(std::string fileName);
  ~HexFileWriter();
  HexFileWriter(const HexFileWriter&) = delete;
  HexFileWriter& operator=(const HexFileWriter&) = delete;

  // Adds the line that put(out) writes at `out` (kMaxHexLine characters at most); it returns the position
  // behind the line.
  template <typename Put>
  void AddLine(Put&& put) {
    ++count_;
    if (kWritePiece - used_ < kMaxHexLine) Flush();
    used_ = static_cast<std::size_t>(put(buffer_.get() + used_) - buffer_.get());
  }

  // A sink for SegmentRecords that adds each record with the checksum of its bytes.
  auto RecordSink() {
    return [this](std::uint8_t type, std::uint16_t address, const std::uint8_t* data, int length) {
      AddLine([&](char* out) { return PutHexRecord(out, type, address, data, length); });
    };
  }

  // False, with the file untouched, when there was no more than the end record.
  bool Finish();

 private:
  // Text is written out in pieces of about this size.
  static constexpr std::size_t kWritePiece = 256 * 1024;

  void Flush();

  std::string name_;
  std::optional<FileWriter> file_;
  // Left uninitialised: a small file touches only the first pages.
  std::unique_ptr<char[]> buffer_{new char[kWritePiece]};
  std::size_t used_ = 0;
  std::size_t count_ = 0;
};

// Writes the bytes of the file `binaryFile` as Intel HEX (as SegmentRecords cuts them, then the end record)
// to `hexFile`, read and written 64 KB at a time, never held whole. Empty, with nothing written, when the
// file is not converted so: it cannot be opened or read, is not a regular file, or holds more than
// kMaxHexImageSize bytes. False when there was nothing to write. Both names as the system takes them.
std::optional<bool> ConvertBinaryFileToHex(const char* binaryFile, std::uint32_t start, const char* hexFile,
                                           bool skipBlank);

}  // namespace quorix
