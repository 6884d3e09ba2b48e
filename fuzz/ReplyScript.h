#pragma once

#include <QByteArray>
#include <cstdint>

namespace quorix::fuzz {

// A device for a LoopbackTransport whose answers are written down in advance: each write the program makes
// is answered with the next chunk of the script (its bytes echoed first on a line that echoes). A chunk is
// a two-byte length (big-endian) and that many bytes; the length 0xFFFF unplugs the device. When the
// script has run out, every request goes unanswered (a time-out).
class ReplyScript {
 public:
  static constexpr std::uint16_t kHangUp = 0xFFFF;

  // `avoidSize` > 0: a chunk of exactly this size gets one byte more (see HandleBytes).
  ReplyScript(QByteArray script, bool echo, int avoidSize = 0);

  QByteArray HandleBytes(const QByteArray& in);
  bool HungUp() const { return hungUp_; }
  // The chunks used so far.
  int Answered() const { return answered_; }

  // One chunk as the script holds it.
  static QByteArray Chunk(const QByteArray& answer);

 private:
  QByteArray script_;
  qsizetype position_ = 0;
  bool echo_;
  int avoidSize_;
  bool hungUp_ = false;
  int answered_ = 0;
};

}  // namespace quorix::fuzz
