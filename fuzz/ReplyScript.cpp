#include "ReplyScript.h"

#include <algorithm>

namespace quorix::fuzz {

ReplyScript::ReplyScript(QByteArray script, bool echo, int avoidSize)
    : script_(std::move(script)), echo_(echo), avoidSize_(avoidSize) {}

QByteArray ReplyScript::HandleBytes(const QByteArray& in) {
  QByteArray out = echo_ ? in : QByteArray();
  if (hungUp_ || script_.size() - position_ < 2) return out;
  const int size = std::uint8_t(script_[position_]) << 8 | std::uint8_t(script_[position_ + 1]);
  position_ += 2;
  ++answered_;
  if (size == kHangUp) {
    hungUp_ = true;
    return out;
  }
  const qsizetype taken = std::min<qsizetype>(size, script_.size() - position_);
  QByteArray chunk = script_.mid(position_, taken);
  position_ += taken;
  // A reader that finds a frame header with nothing after it waits a moment for the rest; one byte more
  // keeps the run fast and still leaves the frame cut short.
  if (avoidSize_ > 0 && chunk.size() == avoidSize_) chunk += '\0';
  return out + chunk;
}

QByteArray ReplyScript::Chunk(const QByteArray& answer) {
  const qsizetype size = std::min<qsizetype>(answer.size(), kHangUp - 1);
  QByteArray out(2, '\0');
  out[0] = char(size >> 8);
  out[1] = char(size & 0xFF);
  return out + answer.left(size);
}

}  // namespace quorix::fuzz
