#include "Stk500v2Device.h"

#include <QStringList>

#include "programmers/stk500v2/Stk500v2Protocol.h"

namespace quorix::sim {

using namespace quorix::stk500v2;

std::optional<Stk500v2Faults> Stk500v2Faults::Parse(const QString& text, QString* error) {
  Stk500v2Faults faults;
  struct Kind {
    const char* name;
    int Stk500v2Faults::*field;
  };
  static const Kind kinds[] = {
      {"flip", &Stk500v2Faults::flipData},      {"drop", &Stk500v2Faults::dropReply},
      {"silent", &Stk500v2Faults::silentAfter}, {"seq", &Stk500v2Faults::wrongSequence},
      {"size", &Stk500v2Faults::oversize},      {"power", &Stk500v2Faults::powerLostAfterWrite}};
  for (const QString& item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QStringList parts = item.trimmed().split(QLatin1Char(':'));
    bool ok = parts.size() == 2;
    const int n = ok ? parts[1].toInt(&ok) : 0;
    bool known = false;
    for (const Kind& kind : kinds) {
      if (ok && n > 0 && parts[0].toLower() == QLatin1String(kind.name)) {
        faults.*kind.field = n;
        known = true;
      }
    }
    if (!known) {
      if (error)
        *error = QStringLiteral(
                     "unknown fault \"%1\" (expected flip:N, drop:N, silent:N, seq:N, size:N or power:N, N "
                     "from 1)")
                     .arg(item.trimmed());
      return std::nullopt;
    }
  }
  return faults;
}

Stk500v2Faults Stk500v2Faults::From(int messages, int writes) const {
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
    const int size = static_cast<std::uint8_t>(input_[2]) << 8 | static_cast<std::uint8_t>(input_[3]);
    if (static_cast<std::uint8_t>(input_[4]) != TOKEN || size < 1 || size > maxBody_) {
      input_.remove(0, 1);  // not the start of a message after all
      continue;
    }
    if (input_.size() < kHeaderSize + size + 1) return;
    const QByteArray frame = input_.left(kHeaderSize + size + 1);
    input_.remove(0, frame.size());
    ++messages_;
    const auto sequence = static_cast<std::uint8_t>(frame[1]);
    if (Checksum(frame) != 0) {
      Answer(sequence, QByteArray(1, char(ANSWER_CKSUM_ERROR)) + char(STATUS_CKSUM_ERROR), out);
      continue;
    }
    Answer(sequence, handler_(frame.mid(kHeaderSize, size)), out);
  }
}

void Stk500v2MessageLayer::Answer(std::uint8_t sequence, const QByteArray& body, QByteArray& out) {
  const int message = messages_;
  if (message == faults_.silentAfter) silent_ = true;
  if (body.isEmpty() || message == faults_.dropReply) return;
  if (message == faults_.wrongSequence) sequence = static_cast<std::uint8_t>(sequence + 1);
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
