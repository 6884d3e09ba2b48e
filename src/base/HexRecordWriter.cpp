#include "base/HexRecordWriter.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <cstdio>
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

const char* HexFileWriteError::what() const noexcept {
  return std::strerror(error_);
}

HexFileWriter::HexFileWriter(std::string fileName) : name_(std::move(fileName)) {}

HexFileWriter::~HexFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool HexFileWriter::Finish() {
  if (count_ <= 1) return false;
  Flush();
  // The permissions of the file replaced, or those of a new file.
  struct stat target {};
  const mode_t mode = ::stat(name_.c_str(), &target) == 0 ? target.st_mode & 0777 : 0644;
  if (::fchmod(fd_, mode) != 0) throw HexFileWriteError(errno);
  if (temporary_.empty()) GiveName();
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 || ::rename(temporary_.c_str(), name_.c_str()) != 0) throw HexFileWriteError(errno);
  temporary_.clear();
  return true;
}

void HexFileWriter::Flush() {
  if (fd_ < 0) Create();
  for (std::size_t done = 0; done < used_;) {
    const ssize_t written = ::write(fd_, buffer_.get() + done, used_ - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw HexFileWriteError(written < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(written);
  }
  used_ = 0;
}

// The temporary file in the file's folder: one without a name, or else one named after the file.
void HexFileWriter::Create() {
  const std::size_t slash = name_.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : name_.substr(0, std::max<std::size_t>(slash, 1));
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd_ >= 0) return;
  std::string pattern = name_ + ".XXXXXX";
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) throw HexFileWriteError(errno);
  temporary_ = std::move(pattern);
}

// Links the temporary file without a name into the folder, under a name of its own.
void HexFileWriter::GiveName() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned random = 0;
    if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
      random = static_cast<unsigned>(::getpid()) * 2654435761u + static_cast<unsigned>(attempt);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%x", random & 0xFFFFFF);
    const std::string name = name_ + suffix;
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary_ = name;
      return;
    }
    if (errno != EEXIST) throw HexFileWriteError(errno);
  }
  throw HexFileWriteError(EEXIST);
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
