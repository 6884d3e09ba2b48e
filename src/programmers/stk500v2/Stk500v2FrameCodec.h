#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace quorix {

// Frames of the STK500v2 message format without I/O: the frame around a command body, and the checks of
// an answer's header and whole frame.
class Stk500v2FrameCodec {
 public:
  // The whole frame: MESSAGE_START, the sequence number, the body's size (big-endian), TOKEN, the body and
  // the XOR checksum of all that.
  static QByteArray Frame(std::uint8_t sequence, const QByteArray& body);
  // Checks the five header bytes of an answer to the message with `sequence`; a body that with the header
  // and the checksum would not fit into `bufferSize` bytes is refused. Returns the body size, or -1 with
  // `error` set ("Wrong MESSAGE_START", "Wrong SEQENCE_NUMBER", "Wrong MESSAGE_SIZE (n)", "Wrong TOKEN").
  static int CheckHeader(const QByteArray& header, std::uint8_t sequence, int bufferSize, QString& error);
  // Whether header, body and checksum together have the checksum 0.
  static bool ChecksumOk(const QByteArray& frame);
};

}  // namespace quorix
