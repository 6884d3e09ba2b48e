#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>

namespace quorix::sim {

// A pseudo-terminal pair in raw mode: the emulator works on the master side, the program under test opens
// the slave's path as its serial port. The slave stays open on our side too, so the master never sees a
// hang-up when the client closes and reopens the port.
class PtyPair {
 public:
  // Throws std::runtime_error when no pseudo-terminal can be had.
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // The slave's full path, e.g. /dev/pts/7.
  const QString& SlavePath() const { return slavePath_; }
  bool IsOpen() const { return master_ >= 0; }

  // Appends what arrives within `timeoutMs` (at least one byte, or none at the time-out) to `out`. False
  // when the master is closed or failed.
  bool Read(QByteArray& out, int timeoutMs);
  // Writes everything (waits while the pty buffer is full); false when the master is closed or failed.
  bool Write(const QByteArray& data);
  // As Write, handing each byte over when its last bit would have arrived at `baud` (10 bits a byte); at
  // once when `baud` is 0 or less.
  bool WritePaced(const QByteArray& data, int baud);
  // The baud rate the client set on its side (0 when unknown).
  int LineBaud() const;
  // Hangs up: the client's next read or write fails as with an unplugged adapter.
  void CloseMaster();
  // Serves a request-and-answer device until `stop` is set or the master fails: each chunk that comes in
  // takes its time on the wire, then `answer` gives the bytes to send back, paced the same. `paceBaud` > 0:
  // that rate; < 0: the rate the client set (115200 while unknown); 0: no pacing.
  void ServeRequests(const std::atomic<bool>& stop, int paceBaud,
                     const std::function<QByteArray(const QByteArray&)>& answer);

 private:
  int master_ = -1;
  int slave_ = -1;
  QString slavePath_;
};

}  // namespace quorix::sim
