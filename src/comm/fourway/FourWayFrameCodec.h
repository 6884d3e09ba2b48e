#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace quorix {

// The 4-way frames as bytes, without any I/O.
// A request: kLocalEscape, command code, address (high, low), parameter count (0 = 256), the parameters
// (at least one), CRC (high, low) over everything before it.
// A reply: kRemoteEscape, command code, address, parameter count, the parameters, the status byte, CRC.
class FourWayFrameCodec {
 public:
  static constexpr int kHeaderSize = 5;
  // The bytes that follow the header when its read reply announces 0 parameters (256 of them).
  static constexpr int kWholeBlockRest = 256 + 3;

  // The request frame; empty `params` are sent as one zero byte.
  static QByteArray Request(int command, std::uint16_t address, const QByteArray& params);

  // Whether the five bytes start a reply the client accepts (start byte, command code 0x30..0x3F).
  static bool IsReplyHeader(const QByteArray& header);
  // The command index, address and parameter count of a reply header (IsReplyHeader must hold).
  static int Command(const QByteArray& header);
  static std::uint16_t Address(const QByteArray& frame);
  static int ParamCount(const QByteArray& frame);
  // The number of bytes after the header: parameters, status and CRC (a read of 256 bytes says 0).
  static int RestSize(const QByteArray& header);
  // Splits the rest of a reply (RestSize bytes) into parameters and status; the status is
  // FourWayAck::LocalCrcError when the checksum does not match.
  static std::uint8_t DecodeRest(const QByteArray& header, const QByteArray& rest, QByteArray& params);
  // The checksum the frame ends with (0 for frames shorter than two bytes).
  static std::uint16_t TrailingCrc(const QByteArray& frame);
  // The bytes as characters for a log line (control characters as dots).
  static QString RawText(const QByteArray& bytes);
};

}  // namespace quorix
