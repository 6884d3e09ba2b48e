/*
 * Builds STK500v2 frames and checks answer headers and checksums, without any I/O. Frame and
 * ChecksumOk fit together: the byte Frame appends is the XOR of every byte before it, so a
 * well-formed frame XORs to 0.
 */
#include "programmers/stk500v2/Stk500v2FrameCodec.h"

#include "programmers/stk500v2/Stk500v2Protocol.h"

namespace quorix {

using namespace stk500v2;

QByteArray Stk500v2FrameCodec::Frame(std::uint8_t sequence, const QByteArray& body) {
  QByteArray frame;
  frame.reserve(kHeaderSize + body.size() + 1);
  frame.append(static_cast<char>(MESSAGE_START));
  frame.append(static_cast<char>(sequence));
  frame.append(static_cast<char>((body.size() >> 8) & 0xFF));
  frame.append(static_cast<char>(body.size() & 0xFF));
  frame.append(static_cast<char>(TOKEN));
  frame.append(body);
  // Checksum covers the header and body already appended, so this last byte brings the XOR of the
  // whole frame to 0.
  frame.append(static_cast<char>(Checksum(frame)));
  return frame;
}

int Stk500v2FrameCodec::CheckHeader(const QByteArray& header, std::uint8_t sequence, int bufferSize,
                                    QString& error) {
  const auto byte = [&](int i) { return static_cast<std::uint8_t>(header[i]); };
  if (header.size() < kHeaderSize) {
    error = QStringLiteral("First Paket too small");
    return -1;
  }
  if (byte(0) != MESSAGE_START) {
    error = QStringLiteral("Wrong MESSAGE_START");
    return -1;
  }
  if (byte(1) != sequence) {
    error = QStringLiteral("Wrong SEQENCE_NUMBER");
    return -1;
  }
  const int size = byte(2) << 8 | byte(3);
  // With bufferSize 1024 the largest body accepted is 1018: 5 + 1018 + 1 = 1024 fits, while 1019
  // would need 1025.
  if (size < 1 || kHeaderSize + size + 1 > bufferSize) {
    error = QStringLiteral("Wrong MESSAGE_SIZE (%1)").arg(size);
    return -1;
  }
  if (byte(4) != TOKEN) {
    error = QStringLiteral("Wrong TOKEN");
    return -1;
  }
  return size;
}

bool Stk500v2FrameCodec::ChecksumOk(const QByteArray& frame) {
  return Checksum(frame) == 0;
}

}  // namespace quorix
