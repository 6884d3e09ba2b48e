/*
 * Serves one HID device to other processes over a Unix-domain stream socket from a thread of its
 * own. The constructor binds and listens, Start launches Run, Stop sets stop_ and joins, and the
 * destructor stops before closing the listener and removing the socket file. Run polls the
 * listener and every session with a 100 ms time-out so that stop_ is seen soon. Each new
 * connection first gets the descriptor frame; each whole message it sends then goes to a device
 * opened for that session, and the input reports the device has ready go back. A session whose
 * read, message, device or send fails is erased, and that closes its socket.
 */
#include "HidSocketServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <stdexcept>
#include <vector>

namespace quorix::sim {

namespace {

// A length byte, then the UTF-8 bytes cut to 255 so the length fits one byte: "ab" gives 0x02 'a'
// 'b'.
QByteArray Text(const QString& text) {
  const QByteArray utf8 = text.toUtf8().left(255);
  return QByteArray(1, static_cast<char>(utf8.size())) + utf8;
}

// Low byte first: 0x1234 gives 0x34 0x12.
QByteArray U16(int value) {
  return QByteArray(1, static_cast<char>(value & 0xFF)) + static_cast<char>((value >> 8) & 0xFF);
}

// Owns its socket: erasing a session from the list closes the connection.
struct Session {
  int fd = -1;
  QByteArray input;
  std::unique_ptr<HidDevice> device;
  ~Session() {
    if (fd >= 0) ::close(fd);
  }
};

// Loops over partial sends; MSG_NOSIGNAL makes a peer that has gone an error here instead of a
// SIGPIPE.
bool SendAll(int fd, const QByteArray& bytes) {
  for (qsizetype sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.constData() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += n;
  }
  return true;
}

}  // namespace

HidSocketServer::HidSocketServer(HidBackend& devices, HidDeviceInfo device, QString path)
    : devices_(devices), device_(std::move(device)), path_(std::move(path)) {
  const QByteArray name = QFile::encodeName(path_);
  sockaddr_un address;
  if (!HidSocketAddress(path_, address))
    throw std::runtime_error("socket path too long: " + name.toStdString());
  ::unlink(name.constData());
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0) {
    // errno is saved before close can change it.
    const std::string error = std::strerror(errno);
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    throw std::runtime_error("cannot serve " + name.toStdString() + ": " + error);
  }
}

HidSocketServer::~HidSocketServer() {
  Stop();
  if (listener_ >= 0) ::close(listener_);
  ::unlink(QFile::encodeName(path_).constData());
}

void HidSocketServer::Start() {
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void HidSocketServer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void HidSocketServer::Run() {
  // The descriptor every connection gets first.
  const std::unique_ptr<HidDevice> probe = devices_.Open(device_, nullptr);
  // The probe only gives the output report length; kFvtReportLength when the device does not open.
  const int outputLength = probe ? probe->OutputReportLength() : kFvtReportLength;
  const QByteArray descriptor = HidSocketFrame(
      kHidSocketDescriptor, U16(device_.vendorId) + U16(device_.productId) + U16(outputLength) +
                                Text(device_.serial) + Text(device_.product));
  std::list<Session> sessions;
  while (!stop_) {
    // The listener is always at index 0 and the sessions follow in list order, so fds[i] belongs
    // to the i-th session.
    std::vector<pollfd> fds{{listener_, POLLIN, 0}};
    for (const Session& s : sessions) fds.push_back({s.fd, POLLIN, 0});
    const int ready = ::poll(fds.data(), fds.size(), 100);
    // Time-out or an interrupted poll: back to check stop_.
    if (ready <= 0) continue;
    if (fds[0].revents & POLLIN) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        sessions.emplace_back();
        sessions.back().fd = fd;
        // A connection that cannot take the descriptor is dropped at once.
        if (!SendAll(fd, descriptor)) sessions.pop_back();
      }
    }
    std::size_t i = 1;
    for (auto s = sessions.begin(); s != sessions.end(); ++i) {
      // A session accepted in this pass has no entry in fds yet.
      const bool polled = i < fds.size();
      bool keep = true;
      // A hang-up or error is read too, so that recv returns 0 or less and the session is dropped.
      if (polled && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        char chunk[4096];
        const ssize_t n = ::recv(s->fd, chunk, sizeof chunk, 0);
        keep = n > 0;
        if (keep) s->input.append(chunk, n);
      }
      // Whole messages: output reports to the device, its input reports back.
      while (keep) {
        bool broken = false;
        const std::optional<HidSocketMessage> message = TakeHidSocketMessage(s->input, broken);
        keep = !broken;
        if (!message) break;
        const std::uint8_t type = message->type;
        const QByteArray& report = message->bytes;
        // Opened on the first message, not on accept, so an enumeration-only connection never
        // opens a device.
        if (!s->device) s->device = devices_.Open(device_, nullptr);
        if (!s->device) {
          keep = false;
          break;
        }
        // Any other message type reaches no device, but the pending input reports are still sent.
        if (type == kHidSocketWrite)
          s->device->WriteReport(report);
        else if (type == kHidSocketSetOutput)
          s->device->SetOutputReport(report);
        for (QByteArray data = s->device->ReadReport(0); keep && !data.isEmpty();
             data = s->device->ReadReport(0)) {
          // A whole input report: report ID, then the data zero-filled to the report's length.
          QByteArray input = QByteArray(1, static_cast<char>(kFvtInputReport)) + data;
          // Example: 3 bytes of data make 4 bytes with the ID, then zeros up to 1 +
          // kFvtReportLength.
          if (input.size() < 1 + kFvtReportLength)
            input.append(QByteArray(1 + kFvtReportLength - input.size(), '\0'));
          keep = SendAll(s->fd, HidSocketFrame(kHidSocketInput, input));
        }
      }
      // erase returns the next session; i still grows with the loop, so it stays matched to fds.
      s = keep ? std::next(s) : sessions.erase(s);
    }
  }
}

}  // namespace quorix::sim
