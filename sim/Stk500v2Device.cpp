/*
 * Frames STK500v2 messages on the device side. Receive resynchronises on the start byte, checks
 * each header and checksum, and passes each good body to the handler. Answer frames the reply and
 * applies the injected faults. Fault numbers are compared with the layer's running message count,
 * so relative faults are shifted by From.
 */
#include "Stk500v2Device.h"

#include "FaultList.h"
#include "programmers/stk500v2/Stk500v2Protocol.h"

namespace quorix::sim {

using namespace quorix::stk500v2;

std::optional<Stk500v2Faults> Stk500v2Faults::Parse(const QString& text, QString* error) {
  using F = Stk500v2Faults;
  static const FaultKind<F> kinds[] = {{"flip", &F::flipData},      {"drop", &F::dropReply},
                                       {"silent", &F::silentAfter}, {"seq", &F::wrongSequence},
                                       {"size", &F::oversize},      {"power", &F::powerLostAfterWrite}};
  return ParseFaultList(text, kinds, error);
}

Stk500v2Faults Stk500v2Faults::From(int messages, int writes) const {
  // Turns counts relative to a point into absolute ones, and 0 stays "never". Example: messages 10
  // and flipData 3 give 13.
  const auto from = [](int base, int n) { return n > 0 ? base + n : 0; };
  Stk500v2Faults f;
  f.flipData = from(messages, flipData);
  f.dropReply = from(messages, dropReply);
  f.silentAfter = from(messages, silentAfter);
  f.wrongSequence = from(messages, wrongSequence);
  f.oversize = from(messages, oversize);
  f.powerLostAfterWrite = from(writes, powerLostAfterWrite);
  return f;
}

Stk500v2MessageLayer::Stk500v2MessageLayer(Handler handler, int maxBody)
    : handler_(std::move(handler)), maxBody_(maxBody) {}

void Stk500v2MessageLayer::Reset() {
  input_.clear();
  silent_ = false;
}

void Stk500v2MessageLayer::Receive(const QByteArray& bytes, QByteArray& out) {
  if (silent_) return;
  input_ += bytes;
  while (!input_.isEmpty() && !silent_) {
    const qsizetype start = input_.indexOf(static_cast<char>(MESSAGE_START));
    if (start < 0) {
      input_.clear();
      return;
    }
    input_.remove(0, start);
    if (input_.size() < kHeaderSize) return;
    // The body size is big-endian in header bytes 2 and 3.
    const int size = static_cast<std::uint8_t>(input_[2]) << 8 | static_cast<std::uint8_t>(input_[3]);
    if (static_cast<std::uint8_t>(input_[4]) != TOKEN || size < 1 || size > maxBody_) {
      // Only the start byte is dropped, so a real start byte later in the same bytes is still
      // found.
      input_.remove(0, 1);  // not the start of a message after all
      continue;
    }
    if (input_.size() < kHeaderSize + size + 1) return;
    const QByteArray frame = input_.left(kHeaderSize + size + 1);
    input_.remove(0, frame.size());
    // Counted before the checksum test, so messages with a bad checksum also advance the fault
    // numbers.
    ++messages_;
    const auto sequence = static_cast<std::uint8_t>(frame[1]);
    // A frame passes when Checksum over it, checksum byte included, gives 0.
    if (Checksum(frame) != 0) {
      Answer(sequence, QByteArray(1, char(ANSWER_CKSUM_ERROR)) + char(STATUS_CKSUM_ERROR), out);
      continue;
    }
    Answer(sequence, handler_(frame.mid(kHeaderSize, size)), out);
  }
}

void Stk500v2MessageLayer::Answer(std::uint8_t sequence, const QByteArray& body, QByteArray& out) {
  const int message = messages_;
  // The faults use == against the absolute count, so each fires for exactly one message. The
  // silent message itself is still answered.
  if (message == faults_.silentAfter) silent_ = true;
  if (body.isEmpty() || message == faults_.dropReply) return;
  if (message == faults_.wrongSequence) sequence = static_cast<std::uint8_t>(sequence + 1);
  // Only the announced size is false; the real body follows. Example: a 2-byte body is announced
  // as 0xFFF0.
  const int announced = message == faults_.oversize ? 0xFFF0 : int(body.size());
  QByteArray frame;
  frame.append(static_cast<char>(MESSAGE_START));
  frame.append(static_cast<char>(sequence));
  frame.append(static_cast<char>(announced >> 8));
  frame.append(static_cast<char>(announced & 0xFF));
  frame.append(static_cast<char>(TOKEN));
  frame.append(body);
  frame.append(static_cast<char>(Checksum(frame)));
  if (message == faults_.flipData) {
    // A data byte when there is one, else the status: after the checksum was made.
    const int at = kHeaderSize + (body.size() > 2 ? 2 : 1);
    frame[at] = static_cast<char>(frame[at] ^ 0x04);
  }
  out += frame;
}

}  // namespace quorix::sim
