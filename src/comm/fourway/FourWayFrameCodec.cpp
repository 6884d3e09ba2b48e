/*
 * Builds 4-way request frames and takes reply frames apart, with no I/O. The link writes the bytes
 * from Request and reads a reply in two steps. First it reads the five-byte header, which
 * IsReplyHeader checks and RestSize sizes. Then it reads the rest, which DecodeRest splits into
 * parameters and status after checking the CRC. Multi-byte fields are big-endian.
 */
#include "comm/fourway/FourWayFrameCodec.h"

#include <QString>

#include "comm/fourway/FourWayProtocol.h"

namespace quorix {

namespace {

std::uint8_t Byte(const QByteArray& bytes, qsizetype i) {
  return static_cast<std::uint8_t>(bytes[i]);
}

// High byte first: the bytes 0x12, 0x34 give 0x1234.
std::uint16_t Word(const QByteArray& bytes, qsizetype i) {
  return static_cast<std::uint16_t>(Byte(bytes, i) << 8 | Byte(bytes, i + 1));
}

}  // namespace

QByteArray FourWayFrameCodec::Request(int command, std::uint16_t address, const QByteArray& params) {
  const QByteArray p = params.isEmpty() ? QByteArray(1, '\0') : params;
  QByteArray frame;
  frame.append(static_cast<char>(kLocalEscape));
  frame.append(static_cast<char>(CommandCode(command)));
  frame.append(static_cast<char>(address >> 8));
  frame.append(static_cast<char>(address & 0xFF));
  // The count keeps only the low byte, so 256 parameters are sent as 0, which the frame format
  // reads as 256.
  frame.append(static_cast<char>(p.size() & 0xFF));
  frame.append(p);
  const std::uint16_t crc = FourWayCrc(frame);
  frame.append(static_cast<char>(crc >> 8));
  frame.append(static_cast<char>(crc & 0xFF));
  return frame;
}

bool FourWayFrameCodec::IsReplyHeader(const QByteArray& header) {
  return header.size() == kHeaderSize && Byte(header, 0) == kRemoteEscape &&
         Byte(header, 1) >= kFirstReplyCode && Byte(header, 1) <= kLastReplyCode;
}

int FourWayFrameCodec::Command(const QByteArray& header) {
  return Byte(header, 1) - kCmdCodeOffset;
}

std::uint16_t FourWayFrameCodec::Address(const QByteArray& frame) {
  return Word(frame, 2);
}

int FourWayFrameCodec::ParamCount(const QByteArray& frame) {
  return Byte(frame, 4);
}

int FourWayFrameCodec::RestSize(const QByteArray& header) {
  const int command = Command(header);
  const int length = ParamCount(header);
  const bool readReply = command == cmd_DeviceRead || command == cmd_DeviceReadEEprom;
  // Parameters plus status plus two CRC bytes. A count of 4 gives 7; a read reply announcing 0
  // means a whole block and gives 259.
  return readReply && length == 0 ? kWholeBlockRest : length + 3;
}

std::uint8_t FourWayFrameCodec::DecodeRest(const QByteArray& header, const QByteArray& rest,
                                           QByteArray& params) {
  const qsizetype n = rest.size();
  // The rest is parameters, status, CRC high, CRC low. The parameters are set even when the
  // checksum fails, and RestSize always gives at least 3 bytes.
  params = rest.left(n - 3);
  // The checksum covers the header and everything up to and including the status byte.
  if (FourWayCrc(header + rest.left(n - 2)) != Word(rest, n - 2)) return FourWayAck::LocalCrcError;
  return Byte(rest, n - 3);
}

std::uint16_t FourWayFrameCodec::TrailingCrc(const QByteArray& frame) {
  return frame.size() < 2 ? 0 : Word(frame, frame.size() - 2);
}

QString FourWayFrameCodec::RawText(const QByteArray& bytes) {
  QString text;
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    text += b < 0x20 || b == 0x7F ? QChar(u'.') : QChar(b);
  }
  return text;
}

}  // namespace quorix
