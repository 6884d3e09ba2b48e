#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace quorix::sim {

// Faults an STK500v2 device injects on request. Message counts are 1-based and count every whole message
// the device took in; write counts count flash and EEPROM programming and erasing. 0 means "never".
struct Stk500v2Faults {
  int flipData = 0;             // the answer to this message has one bit of its data flipped (its checksum
                                // is the one of the data sent: only the checksum tells)
  int dropReply = 0;            // this message is carried out but its answer is lost
  int silentAfter = 0;          // after this message the device answers nothing until its power is cycled
  int wrongSequence = 0;        // the answer to this message carries another sequence number
  int oversize = 0;             // the answer to this message announces a body larger than any buffer
  int powerLostAfterWrite = 0;  // the device loses power right after this write or erase

  // "flip:N", "drop:N", "silent:N", "seq:N", "size:N", "power:N", several separated by commas. Nullopt with
  // `error` set for anything else.
  static std::optional<Stk500v2Faults> Parse(const QString& text, QString* error);
  // The message faults counted from `messages` on, the power fault from `writes` on.
  Stk500v2Faults From(int messages, int writes) const;
};

// The device's side of the STK500v2 message format: collects the messages from the bytes that come in,
// checks start, token, size and checksum, hands each body to the handler and frames its answer with the
// message's sequence number. A message with a wrong checksum gets the checksum-error answer; bytes that do
// not start a message are skipped. Not thread-safe: its owner serialises the calls.
class Stk500v2MessageLayer {
 public:
  // The answer body (answer id, status, data) to a message body; empty: no answer.
  using Handler = std::function<QByteArray(const QByteArray& body)>;

  // `maxBody`: the largest message body the device takes; a larger announced size is not a message.
  explicit Stk500v2MessageLayer(Handler handler, int maxBody = 512);

  // The bytes that came in; the framed answers are appended to `out`.
  void Receive(const QByteArray& bytes, QByteArray& out);
  // The line went quiet: a message begun and not finished is dropped.
  void Idle() { input_.clear(); }
  // Power lost and back: no partial message, not silent.
  void Reset();
  void SetFaults(const Stk500v2Faults& faults) { faults_ = faults; }
  int Messages() const { return messages_; }
  bool Silent() const { return silent_; }

 private:
  void Answer(std::uint8_t sequence, const QByteArray& body, QByteArray& out);

  Handler handler_;
  int maxBody_;
  QByteArray input_;
  int messages_ = 0;
  bool silent_ = false;
  Stk500v2Faults faults_;
};

}  // namespace quorix::sim
