/*
 * Gives the emulators a raw pseudo-terminal and a serial-line feel on it. The constructor opens a
 * non-blocking master, opens the slave itself and makes both raw. Read and Write wait with poll
 * and never block on the descriptors. WritePaced hands bytes over at 10 bits a byte, and
 * ServeRequests loops reading a request, waiting its wire time, and sending the answer paced the
 * same.
 */
#include "PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "LineClock.h"
#include "LineSpeed.h"

namespace quorix::sim {

namespace {
// VMIN and VTIME 0: a read returns at once with whatever is there.
void MakeRaw(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return;
  cfmakeraw(&tio);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &tio);
}
}  // namespace

PtyPair::PtyPair() {
  // Close-on-exec: a program the emulator's process starts (quorix-cli in a test) must not hold the master
  // open, or closing it would not hang its line up.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0) throw std::runtime_error("posix_openpt failed");
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
    ::close(master_);
    throw std::runtime_error("grantpt/unlockpt failed");
  }
  const char* name = ptsname(master_);
  if (!name) {
    ::close(master_);
    throw std::runtime_error("ptsname failed");
  }
  slavePath_ = QString::fromLocal8Bit(name);
  // A slave that does not open is not fatal: slave_ stays -1 and LineBaud then gives 0.
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave_ >= 0) MakeRaw(slave_);
  MakeRaw(master_);
}

PtyPair::~PtyPair() {
  CloseMaster();
  if (slave_ >= 0) ::close(slave_);
}

void PtyPair::CloseMaster() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

bool PtyPair::Read(QByteArray& out, int timeoutMs) {
  if (master_ < 0) return false;
  pollfd p{master_, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeoutMs);
  // An interrupted poll counts as a time-out with no data.
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  // POLLHUP without data: no client has the slave open; our own slave fd keeps this rare.
  if (!(p.revents & POLLIN)) return true;
  char buffer[4096];
  const ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n > 0) out.append(buffer, n);
  // EIO, which the master gives while no side has the slave open, is taken as no data, not as
  // failure.
  if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) return false;
  return true;
}

bool PtyPair::Write(const QByteArray& data) {
  qsizetype done = 0;
  int stalls = 0;  // a client that reads nothing for two seconds is gone
  while (done < data.size()) {
    if (master_ < 0) return false;
    const ssize_t n = ::write(master_, data.constData() + done, data.size() - done);
    if (n > 0) {
      done += n;
      stalls = 0;
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    // 40 stalls of up to 50 ms each are the two seconds.
    if (++stalls > 40) return false;
    pollfd p{master_, POLLOUT, 0};
    ::poll(&p, 1, 50);
  }
  return true;
}

int PtyPair::LineBaud() const {
  return TerminalSpeed(slave_);
}

bool PtyPair::WritePaced(const QByteArray& data, int baud) {
  if (baud <= 0) return Write(data);
  // Nanoseconds per 10-bit byte: at 115200 baud, 10e9 / 115200 = 86805.
  const qint64 byteNs = 10'000'000'000LL / baud;
  const qint64 start = NowNs();
  qsizetype sent = 0;
  while (sent < data.size()) {
    // The bytes whose last bit has arrived by now: 200000 ns in at 115200 baud gives 2.
    const qsizetype due = std::min<qsizetype>(data.size(), (NowNs() - start) / byteNs);
    if (due > sent) {
      if (!Write(data.mid(sent, due - sent))) return false;
      sent = due;
    } else {
      // Nothing is due yet: sleep until the next byte's last bit.
      SleepUntilNs(start + (sent + 1) * byteNs);
    }
  }
  return true;
}

void PtyPair::ServeRequests(const std::atomic<bool>& stop, int paceBaud,
                            const std::function<QByteArray(const QByteArray&)>& answer) {
  while (!stop) {
    QByteArray chunk;
    if (!Read(chunk, 5)) break;
    if (chunk.isEmpty()) continue;
    int baud = paceBaud;
    if (baud < 0) baud = LineBaud() > 0 ? LineBaud() : 115200;
    // The request's own wire time first: 10 bytes at 115200 baud wait about 868 us.
    if (baud > 0) SleepUntilNs(NowNs() + qint64(chunk.size()) * 10'000'000'000LL / baud);
    const QByteArray out = answer(chunk);
    if (!out.isEmpty()) WritePaced(out, baud);
  }
}

}  // namespace quorix::sim
