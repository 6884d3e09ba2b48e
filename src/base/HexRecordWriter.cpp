#include "base/HexRecordWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <utility>

#include "base/ScopeGuard.h"

namespace quorix {

namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";

// The two upper-case digits of every byte value.
constexpr std::array<std::array<char, 2>, 256> MakeDigitPairs() {
  std::array<std::array<char, 2>, 256> pairs{};
  for (int v = 0; v < 256; ++v)
    pairs[static_cast<std::size_t>(v)] = {kUpperDigits[v >> 4], kUpperDigits[v & 0x0F]};
  return pairs;
}
constexpr std::array<std::array<char, 2>, 256> kDigitPairs = MakeDigitPairs();

inline char* PutByte(char* out, unsigned value) {
  std::memcpy(out, kDigitPairs[value & 0xFF].data(), 2);
  return out + 2;
}

#if defined(__SSE2__)
// Writes the 32 digits of 16 bytes at `out`, adds the bytes to `sum` and returns the position behind the
// digits. The digits of all 16 bytes are made at once: each byte is split into its two halves, side by
// side, and a half becomes '0' + half, or 7 more ('A' - '0' - 10) for 10 to 15.
char* PutSixteen(char* out, const std::uint8_t* data, unsigned& sum) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  const __m128i lowHalf = _mm_set1_epi8(0x0F);
  const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), lowHalf);
  const __m128i low = _mm_and_si128(bytes, lowHalf);
  const auto digits = [](__m128i halves) {
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(halves, _mm_set1_epi8(9)), _mm_set1_epi8(7));
    return _mm_add_epi8(_mm_add_epi8(halves, _mm_set1_epi8('0')), letters);
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), digits(_mm_unpacklo_epi8(high, low)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), digits(_mm_unpackhi_epi8(high, low)));
  // Two sums of eight bytes each.
  const __m128i sums = _mm_sad_epu8(bytes, _mm_setzero_si128());
  sum += static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  return out + 32;
}
#endif

}  // namespace

std::uint8_t HexChecksumOf(std::uint8_t type, std::uint16_t address, const std::uint8_t* data, int length) {
  unsigned sum = static_cast<unsigned>(length) + (address >> 8) + (address & 0xFFu) + type;
  for (int i = 0; i < length; ++i) sum += data[i];
  return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

char* PutHexFields(char* out, std::uint8_t type, std::uint16_t address, const std::uint8_t* data, int length,
                   unsigned& sum) {
  sum += static_cast<unsigned>(length) + (address >> 8) + (address & 0xFFu) + type;
  *out++ = ':';
  out = PutByte(out, static_cast<unsigned>(length));
  out = PutByte(out, address >> 8);
  out = PutByte(out, address & 0xFFu);
  out = PutByte(out, type);
#if defined(__SSE2__)
  if (length == kHexRecordLength) return PutSixteen(out, data, sum);
#endif
  for (int i = 0; i < length; ++i) {
    sum += data[i];
    out = PutByte(out, data[i]);
  }
  return out;
}

char* PutHexLineEnd(char* out, std::uint8_t checksum) {
  out = PutByte(out, checksum);
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

char* PutHexRecord(char* out, std::uint8_t type, std::uint16_t address, const std::uint8_t* data,
                   int length) {
  unsigned sum = 0;
  out = PutHexFields(out, type, address, data, length, sum);
  return PutHexLineEnd(out, static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
}

// ---- HexFileWriter --------------------------------------------------------------------------------------

HexFileWriter::HexFileWriter(std::string fileName) : name_(std::move(fileName)) {}

HexFileWriter::~HexFileWriter() = default;

bool HexFileWriter::Finish() {
  if (count_ <= 1) return false;
  Flush();
  file_->Finish();
  return true;
}

void HexFileWriter::Flush() {
  if (!file_) file_.emplace(name_);
  file_->Write(buffer_.get(), used_);
  used_ = 0;
}

// ---- Converting a binary file ---------------------------------------------------------------------------

std::optional<bool> ConvertBinaryFileToHex(const char* binaryFile, std::uint32_t start, const char* hexFile,
                                           bool skipBlank) {
  // Without blocking on a named pipe, which is not read here.
  const int fd = ::open(binaryFile, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  const ScopeGuard closeInput([fd] { ::close(fd); });
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxHexImageSize)
    return std::nullopt;

  HexFileWriter writer(hexFile);
  auto sink = writer.RecordSink();
  const std::unique_ptr<std::uint8_t[]> piece(new std::uint8_t[kHexSegmentSize]);
  for (std::ptrdiff_t segment = 0;; ++segment) {
    std::ptrdiff_t size = 0;
    while (size < kHexSegmentSize) {
      const ssize_t read = ::read(fd, piece.get() + size, static_cast<std::size_t>(kHexSegmentSize - size));
      if (read < 0 && errno == EINTR) continue;
      if (read < 0) return std::nullopt;  // the temporary file goes with the writer
      if (read == 0) break;
      size += read;
    }
    // A file that grew past the limit while it was read is left to the caller as well.
    if (segment * kHexSegmentSize + size > kMaxHexImageSize) return std::nullopt;
    if (size > 0) SegmentRecords(segment, piece.get(), size, start, skipBlank, sink);
    if (size < kHexSegmentSize) break;
  }
  EndRecord(sink);
  return writer.Finish();
}

}  // namespace quorix
