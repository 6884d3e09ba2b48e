#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace quorix {

// MSP version 1 frames without I/O: builds requests and takes a reply apart as its bytes come in.
namespace msp {

// "$M<", size, command, payload, checksum.
QByteArray Request(std::uint8_t command, const QByteArray& payload = {});

// Little-endian values inside a reply's payload; 0 where the payload is too short.
int U8(const QByteArray& payload, int offset);
int U16(const QByteArray& payload, int offset);
int S16(const QByteArray& payload, int offset);
std::uint32_t U32(const QByteArray& payload, int offset);

// Reads the reply to one command, a byte at a time. Bytes before the first "$" are passed over; every other
// deviation fails the reply at the field where it shows: a wrong preamble or direction (an error reply "$M!"
// fails at the direction), a reply to another command, a wrong checksum.
class ReplyReader {
 public:
  enum class Field { Preamble1, Preamble2, Direction, Size, Command, Data, Checksum, Done };
  enum class Result { More, Done, Failed };

  explicit ReplyReader(std::uint8_t command) : command_(command) {}

  Result Feed(char byte);
  // The field the next byte belongs to (the failed one after a failure).
  Field CurrentField() const { return field_; }
  bool Failed() const { return failed_; }
  // The controller refused the command ("$M!").
  bool Refused() const { return refused_; }
  // At least this many bytes are still to come before the reply can be whole (1 while looking for "$").
  int Needed() const;
  const QByteArray& Payload() const { return payload_; }
  // The frame from its "$" on.
  const QByteArray& Frame() const { return frame_; }
  // The bytes passed over before the "$".
  int Skipped() const { return skipped_; }

  // "Preamble1", "Preamble2", "Direction", "Size", "Command", "Data", "Checksum".
  static QString FieldName(Field field);

 private:
  Result Fail() {
    failed_ = true;
    return Result::Failed;
  }

  std::uint8_t command_;
  Field field_ = Field::Preamble1;
  bool failed_ = false;
  bool refused_ = false;
  int size_ = 0;
  std::uint8_t checksum_ = 0;
  int skipped_ = 0;
  QByteArray payload_;
  QByteArray frame_;
};

}  // namespace msp

}  // namespace quorix
