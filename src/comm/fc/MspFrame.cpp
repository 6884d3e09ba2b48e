/*
 * Builds MSP request frames, reads little-endian fields out of reply payloads, and parses a reply
 * one byte at a time. ReplyReader is a state machine: Feed moves through preamble, direction,
 * size, command, payload and checksum, keeps the received frame and payload, and folds an XOR
 * checksum over size, command and payload. Needed tells the caller how many bytes, at least, the
 * current state still expects, so reads can be sized ahead.
 */
#include "comm/fc/MspFrame.h"

#include "comm/fc/MspProtocol.h"

namespace quorix::msp {

// The frame is preamble, direction, one size byte, command, payload, and a checksum over size,
// command and payload.
QByteArray Request(std::uint8_t command, const QByteArray& payload) {
  QByteArray frame;
  frame.reserve(kFrameOverhead + payload.size());
  frame.append(kPreamble1).append(kPreamble2).append(kToController);
  const auto size = static_cast<std::uint8_t>(payload.size());
  frame.append(static_cast<char>(size)).append(static_cast<char>(command)).append(payload);
  frame.append(static_cast<char>(Checksum(size, command, payload)));
  return frame;
}

// An offset outside the payload reads as 0, so a short reply decodes to zeros instead of failing.
int U8(const QByteArray& payload, int offset) {
  return offset >= 0 && offset < payload.size() ? static_cast<std::uint8_t>(payload[offset]) : 0;
}

int U16(const QByteArray& payload, int offset) {
  return U8(payload, offset) | (U8(payload, offset + 1) << 8);
}

// Reinterprets the 16 bits as signed: bytes FF FF give 65535 and then -1.
int S16(const QByteArray& payload, int offset) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(U16(payload, offset)));
}

std::uint32_t U32(const QByteArray& payload, int offset) {
  return static_cast<std::uint32_t>(U16(payload, offset)) |
         (static_cast<std::uint32_t>(U16(payload, offset + 2)) << 16);
}

ReplyReader::Result ReplyReader::Feed(char byte) {
  // Once finished, further bytes change nothing and the same result is returned.
  if (failed_ || field_ == Field::Done) return failed_ ? Result::Failed : Result::Done;
  const auto b = static_cast<std::uint8_t>(byte);
  // The first preamble byte is stored only in its own case, after it matches, so skipped noise
  // never enters frame_.
  if (field_ != Field::Preamble1) frame_.append(byte);
  switch (field_) {
    case Field::Preamble1:
      if (byte != kPreamble1) {
        ++skipped_;
        return Result::More;
      }
      frame_.append(byte);
      field_ = Field::Preamble2;
      return Result::More;
    case Field::Preamble2:
      if (byte != kPreamble2) return Fail();
      field_ = Field::Direction;
      return Result::More;
    case Field::Direction:
      if (byte != kFromController) {
        // An error direction byte marks the reply as refused before the read fails.
        refused_ = byte == kError;
        return Fail();
      }
      field_ = Field::Size;
      return Result::More;
    case Field::Size:
      size_ = b;
      field_ = Field::Command;
      return Result::More;
    case Field::Command:
      if (b != command_) return Fail();
      checksum_ = static_cast<std::uint8_t>(size_) ^ b;
      // A zero size goes straight to the checksum.
      field_ = size_ > 0 ? Field::Data : Field::Checksum;
      return Result::More;
    case Field::Data:
      payload_.append(byte);
      checksum_ ^= b;
      if (payload_.size() == size_) field_ = Field::Checksum;
      return Result::More;
    case Field::Checksum:
      if (b != checksum_) return Fail();
      field_ = Field::Done;
      return Result::Done;
    case Field::Done:
      break;
  }
  return Result::Done;
}

// Counts the bytes still expected, this field's included. At Command with size 4 that is the
// command, 4 payload bytes and the checksum: 6.
int ReplyReader::Needed() const {
  switch (field_) {
    case Field::Preamble1:
      return 1;
    case Field::Preamble2:
      return 5;
    case Field::Direction:
      return 4;
    case Field::Size:
      return 3;
    case Field::Command:
      return 1 + size_ + 1;
    case Field::Data:
      return size_ - static_cast<int>(payload_.size()) + 1;
    case Field::Checksum:
      return 1;
    case Field::Done:
      break;
  }
  return 0;
}

// Done has no name and gives an empty string.
QString ReplyReader::FieldName(Field field) {
  switch (field) {
    case Field::Preamble1:
      return QStringLiteral("Preamble1");
    case Field::Preamble2:
      return QStringLiteral("Preamble2");
    case Field::Direction:
      return QStringLiteral("Direction");
    case Field::Size:
      return QStringLiteral("Size");
    case Field::Command:
      return QStringLiteral("Command");
    case Field::Data:
      return QStringLiteral("Data");
    case Field::Checksum:
      return QStringLiteral("Checksum");
    case Field::Done:
      break;
  }
  return {};
}

}  // namespace quorix::msp
