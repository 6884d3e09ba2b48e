/*
 * Lists and opens emulated HID devices served as Unix-domain stream sockets in one folder, after
 * whatever the wrapped system backend lists. SocketStream owns one non-blocking connection: it
 * frames outgoing messages with HidSocketFrame and buffers incoming bytes until
 * TakeHidSocketMessage yields a whole message. A hang-up, a stalled send or a broken frame closes
 * it and keeps the error text. Enumerate and Open both connect and need a valid descriptor within
 * kDescriptorTimeout; Enumerate drops the connection after that, while Open hands it to a
 * SocketHidDevice that maps reports onto messages.
 */
#include "comm/hid/HidSocketBackend.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "base/EventLoop.h"

namespace quorix {

namespace {

// A device that accepts the connection but sends no descriptor is skipped after this long, on
// every enumeration.
constexpr int kDescriptorTimeout = 200;  // ms a device has to describe itself
constexpr int kSendTimeout = 1000;       // ms

using Message = HidSocketMessage;

struct Descriptor {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  int outputReportLength = 0;
  QString serial;
  QString product;
};

// One connection to a socket device: framed messages both ways.
class SocketStream {
 public:
  SocketStream() = default;
  ~SocketStream() {
    if (fd_ >= 0) ::close(fd_);
  }
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  bool Connect(const QString& path) {
    sockaddr_un address;
    if (!HidSocketAddress(path, address)) return Fail(QStringLiteral("path too long"));
    // Non-blocking throughout: a device that stopped taking connections or reading (a quorix-sim held
    // still) must not hold the program up.
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return Fail(QString::fromLocal8Bit(std::strerror(errno)));
    // A refused connection, as on a socket file whose process ended, closes the descriptor and
    // stores the system's text.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      return Lost(QString::fromLocal8Bit(std::strerror(errno)));
    return true;
  }

  bool Send(std::uint8_t type, const QByteArray& bytes) {
    if (fd_ < 0) return Fail(QStringLiteral("The device is not connected."));
    const QByteArray message = HidSocketFrame(type, bytes);
    // Partial sends resume at the offset already sent, until the whole frame is out.
    for (qsizetype sent = 0; sent < message.size();) {
      const ssize_t n =
          ::send(fd_, message.constData() + sent, std::size_t(message.size() - sent), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // What cannot go out within a second means the device stopped reading.
        pollfd p{fd_, POLLOUT, 0};
        // Writable again means retry; no room within kSendTimeout, or a poll error, loses the
        // connection.
        if (::poll(&p, 1, kSendTimeout) > 0) continue;
        return Lost(QStringLiteral("The device does not take the report."));
      }
      if (n <= 0) return Lost(QString::fromLocal8Bit(std::strerror(errno)));
      sent += n;
    }
    return true;
  }

  // The next whole message within `timeoutMs`; nothing at the time-out, on a broken stream or a hang-up.
  std::optional<Message> Receive(int timeoutMs) {
    // The deadline is fixed once, so bytes trickling in do not stretch the total wait; a negative
    // timeout becomes a single check that does not wait.
    const qint64 end = MilliSeconds() + std::max(0, timeoutMs);
    while (fd_ >= 0) {
      // A whole message already buffered is returned without polling.
      if (std::optional<Message> m = Take()) return m;
      // Take closes the stream on a broken frame, so the descriptor must be checked again before
      // polling.
      if (fd_ < 0) break;
      pollfd p{fd_, POLLIN, 0};
      const int left = int(std::max<qint64>(0, end - MilliSeconds()));
      const int ready = ::poll(&p, 1, left);
      if (ready < 0 && errno == EINTR) continue;
      // A time-out or poll error returns nothing but keeps the connection; only hang-ups and
      // broken frames close it.
      if (ready <= 0) break;
      char chunk[512];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      // recv returning 0 is the peer's hang-up.
      if (n <= 0) {
        Lost(QStringLiteral("The device is not connected."));
        break;
      }
      // Bytes stay across calls: a partial message waits in input_ for the next Receive.
      input_.append(chunk, n);
    }
    return std::nullopt;
  }

  bool Connected() const { return fd_ >= 0; }
  const QString& Error() const { return error_; }

 private:
  std::optional<Message> Take() {
    bool broken = false;
    std::optional<Message> m = TakeHidSocketMessage(input_, broken);
    if (broken) Lost(QStringLiteral("The device sent a broken report."));
    return m;
  }
  bool Fail(const QString& text) {
    error_ = text;
    return false;
  }
  // Closing more than once is harmless: fd_ is -1 after the first.
  bool Lost(const QString& text) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return Fail(text);
  }

  int fd_ = -1;
  QByteArray input_;
  QString error_;
};

// [length, UTF-8 bytes...] at `at`; nothing when the bytes end first.
std::optional<QString> TakeText(const QByteArray& bytes, int& at) {
  // Example: [3, 'a', 'b', 'c'] at `at` gives "abc" and advances at by 4; a length of 5 with only
  // 3 bytes left gives nothing and leaves at unchanged.
  if (at >= bytes.size()) return std::nullopt;
  const int length = std::uint8_t(bytes[at]);
  if (at + 1 + length > bytes.size()) return std::nullopt;
  const QString text = QString::fromUtf8(bytes.mid(at + 1, length));
  at += 1 + length;
  return text;
}

std::optional<Descriptor> ReadDescriptor(SocketStream& stream) {
  const std::optional<Message> m = stream.Receive(kDescriptorTimeout);
  // Six bytes hold the three 16-bit fields; any other first message type means the socket is not a
  // device.
  if (!m || m->type != kHidSocketDescriptor || m->bytes.size() < 6) return std::nullopt;
  const auto u16 = [&](int at) {
    return std::uint16_t(std::uint8_t(m->bytes[at]) | (std::uint8_t(m->bytes[at + 1]) << 8));
  };
  Descriptor d;
  d.vendorId = u16(0);
  d.productId = u16(2);
  // Low byte first: bytes 0x40 0x00 give 64.
  d.outputReportLength = u16(4);
  int at = 6;
  const std::optional<QString> serial = TakeText(m->bytes, at);
  const std::optional<QString> product = serial ? TakeText(m->bytes, at) : std::nullopt;
  // The serial and the product must both be complete, and the report length must lie in
  // 2..kHidSocketMaxMessage; bytes after the product are ignored.
  if (!product || d.outputReportLength < 2 || d.outputReportLength > kHidSocketMaxMessage)
    return std::nullopt;
  d.serial = *serial;
  d.product = *product;
  return d;
}

class SocketHidDevice : public HidDevice {
 public:
  SocketHidDevice(std::unique_ptr<SocketStream> stream, Descriptor descriptor)
      : stream_(std::move(stream)), descriptor_(std::move(descriptor)) {}

  int OutputReportLength() const override { return descriptor_.outputReportLength; }
  bool WriteReport(const QByteArray& report) override { return stream_->Send(kHidSocketWrite, report); }
  bool SetOutputReport(const QByteArray& report) override {
    return stream_->Send(kHidSocketSetOutput, report);
  }
  // One deadline covers all messages: non-input messages and input messages holding only the
  // report ID are skipped and waiting goes on.
  QByteArray ReadReport(int timeoutMs) override {
    const qint64 end = MilliSeconds() + std::max(0, timeoutMs);
    for (;;) {
      // Once the deadline has passed, Receive(0) still returns a message already buffered.
      const std::optional<Message> m = stream_->Receive(int(std::max<qint64>(0, end - MilliSeconds())));
      if (!m) return {};
      // The report ID comes first, as the system's driver gives a numbered report.
      if (m->type == kHidSocketInput && m->bytes.size() > 1) return m->bytes.mid(1);
    }
  }
  QString ProductString() const override { return descriptor_.product; }
  QString ErrorText() const override { return stream_->Error(); }

 private:
  std::unique_ptr<SocketStream> stream_;
  Descriptor descriptor_;
};

}  // namespace

HidSocketBackend::HidSocketBackend(std::unique_ptr<HidBackend> system, QString folder)
    : system_(std::move(system)), folder_(std::move(folder)) {}

HidSocketBackend::~HidSocketBackend() = default;

bool HidSocketBackend::IsSocketPath(const QString& path) const {
  // The slash keeps a sibling folder whose name starts with the same text from matching.
  return path.startsWith(folder_ + QLatin1Char('/')) && path.endsWith(QLatin1String(kHidSocketSuffix));
}

std::vector<HidDeviceInfo> HidSocketBackend::Enumerate() {
  // A null system backend leaves only the emulated devices.
  std::vector<HidDeviceInfo> out = system_ ? system_->Enumerate() : std::vector<HidDeviceInfo>{};
  int number = 0;
  // Socket devices are numbered after the highest system number: with system devices 1 to 3, the
  // first socket gets 4. Sockets are numbered in name order each time, so numbers can shift as
  // devices come and go.
  for (const HidDeviceInfo& d : out) number = std::max(number, d.deviceNumber);
  struct stat folder {};
  // The folder must exist, be a directory, belong to the current user and not be writable by group
  // or others; otherwise only the system devices are returned.
  if (::stat(QFile::encodeName(folder_).constData(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
      folder.st_uid != ::getuid() || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return out;
  const QStringList names =
      QDir(folder_).entryList(QStringList{QLatin1Char('*') + QLatin1String(kHidSocketSuffix)},
                              QDir::System | QDir::Files, QDir::Name);
  for (const QString& name : names) {
    const QString path = folder_ + QLatin1Char('/') + name;
    // The probe connection closes at the end of each loop pass.
    SocketStream stream;
    if (!stream.Connect(path)) continue;
    const std::optional<Descriptor> d = ReadDescriptor(stream);
    if (!d) continue;
    out.push_back({path, d->vendorId, d->productId, d->serial, d->product, ++number});
  }
  return out;
}

std::unique_ptr<HidDevice> HidSocketBackend::Open(const HidDeviceInfo& info, QString* error) {
  if (!IsSocketPath(info.path)) {
    if (system_) return system_->Open(info, error);
    if (error) *error = QStringLiteral("Cannot open the USB device %1").arg(info.path);
    return nullptr;
  }
  // A new connection and a fresh descriptor: a device listed earlier but gone since fails here.
  auto stream = std::make_unique<SocketStream>();
  std::optional<Descriptor> d;
  if (stream->Connect(info.path)) d = ReadDescriptor(*stream);
  if (!d) {
    if (error)
      *error = QStringLiteral("Cannot open the emulated USB device %1: %2")
                   .arg(info.path, stream->Error().isEmpty() ? QStringLiteral("no answer") : stream->Error());
    return nullptr;
  }
  // The device uses the descriptor from this connection, not the enumeration's info.
  return std::make_unique<SocketHidDevice>(std::move(stream), *d);
}

}  // namespace quorix
