// MSP replies from a flight controller: the command asked for (first byte), then the bytes that come back,
// fed a byte at a time to the reply reader as the link feeds them; a reader that finished (whole or failed)
// is followed by a new one, as the link asks again. Every reply taken whole must be the frame it claims to
// be, a failure must stay one, and the payload goes through the decoders of what the link reads.
#include <cstdlib>
#include <memory>

#include "FuzzSupport.h"
#include "comm/fc/FcInfo.h"
#include "comm/fc/MspFrame.h"
#include "comm/fc/MspProtocol.h"

using namespace quorix;

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

// A reply taken whole: "$M>", its size, the command, the payload of that size and the XOR of them.
void CheckWhole(const msp::ReplyReader& reader, std::uint8_t command) {
  const QByteArray& frame = reader.Frame();
  const QByteArray& payload = reader.Payload();
  Check(frame.size() == payload.size() + 6);
  Check(frame.startsWith(QByteArray("$M>")));
  Check(static_cast<std::uint8_t>(frame[3]) == payload.size());
  Check(static_cast<std::uint8_t>(frame[4]) == command);
  Check(frame.mid(5, payload.size()) == payload);
  std::uint8_t sum = 0;
  for (qsizetype i = 3; i < frame.size() - 1; ++i) sum ^= static_cast<std::uint8_t>(frame[i]);
  Check(sum == static_cast<std::uint8_t>(frame.back()));
  Check(!reader.Failed() && !reader.Refused() && reader.Needed() == 0);
}

// The decoders and the value readers never read outside the payload.
void Decode(const QByteArray& payload) {
  (void)FcStatus::Decode(payload);
  (void)FcMisc::Decode(payload);
  (void)Fc3d::Decode(payload);
  for (int offset = -2; offset <= payload.size() + 4; ++offset) {
    const bool inside = offset >= 0 && offset < payload.size();
    Check(inside || msp::U8(payload, offset) == 0);
    (void)msp::U16(payload, offset);
    (void)msp::S16(payload, offset);
    (void)msp::U32(payload, offset);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (fuzz::Initialize(), true);
  (void)ready;
  if (size < 1) return 0;
  const std::uint8_t command = data[0];
  auto reader = std::make_unique<msp::ReplyReader>(command);
  int fed = 0;  // bytes this reader took from its "$" on
  for (std::size_t i = 1; i < size; ++i) {
    const int needed = reader->Needed();
    Check(needed >= 1);
    const bool looking = reader->CurrentField() == msp::ReplyReader::Field::Preamble1;
    const msp::ReplyReader::Result result = reader->Feed(static_cast<char>(data[i]));
    if (!looking || data[i] == '$') ++fed;
    Check(reader->Frame().size() == fed);
    if (result == msp::ReplyReader::Result::More) continue;
    if (result == msp::ReplyReader::Result::Done) {
      Check(needed == 1);
      CheckWhole(*reader, command);
      Decode(reader->Payload());
    } else {
      Check(reader->Failed());
      Check(!reader->Refused() || reader->CurrentField() == msp::ReplyReader::Field::Direction);
      // A failed reply stays failed.
      Check(reader->Feed('$') == msp::ReplyReader::Result::Failed);
      Check(!msp::ReplyReader::FieldName(reader->CurrentField()).isEmpty());
    }
    reader = std::make_unique<msp::ReplyReader>(command);
    fed = 0;
  }
  return 0;
}
