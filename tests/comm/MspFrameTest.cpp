// The MSP frame codec without I/O: requests as the controller expects them, replies taken apart byte by
// byte, and every way a reply can be wrong failing at its own field.

#include <gtest/gtest.h>

#include "comm/fc/MspFrame.h"
#include "comm/fc/MspProtocol.h"

using namespace quorix;
using Field = msp::ReplyReader::Field;
using Result = msp::ReplyReader::Result;

namespace {

QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray b;
  for (const int v : values) b.append(static_cast<char>(v));
  return b;
}

// Feeds `bytes` until the reader is done or failed.
Result FeedAll(msp::ReplyReader& reader, const QByteArray& bytes) {
  Result r = Result::More;
  for (const char c : bytes) {
    r = reader.Feed(c);
    if (r != Result::More) break;
  }
  return r;
}

TEST(MspFrameTest, RequestCarriesSizeCommandPayloadAndXorChecksum) {
  EXPECT_EQ(msp::Request(msp::MSP_API_VERSION), Bytes({'$', 'M', '<', 0, 1, 1}));
  // 0x01 ^ 0xF3 ^ 0xFF = 0x0D
  EXPECT_EQ(msp::Request(msp::MSP_SET_1WIRE, Bytes({0xFF})), Bytes({'$', 'M', '<', 1, 0xF3, 0xFF, 0x0D}));
  const QByteArray motors = msp::Request(msp::MSP_SET_MOTOR, QByteArray(16, '\x01'));
  EXPECT_EQ(motors.size(), 6 + 16);
  EXPECT_EQ(static_cast<std::uint8_t>(motors.back()), 16 ^ 214);
}

TEST(MspFrameTest, LittleEndianValuesAndShortPayloads) {
  const QByteArray p = Bytes({0x34, 0x12, 0xFE, 0xFF, 0x78, 0x56, 0x34, 0x12});
  EXPECT_EQ(msp::U16(p, 0), 0x1234);
  EXPECT_EQ(msp::S16(p, 2), -2);
  EXPECT_EQ(msp::U32(p, 4), 0x12345678U);
  EXPECT_EQ(msp::U16(p, 7), 0x12);  // the byte past the end reads as 0
  EXPECT_EQ(msp::U8(p, 8), 0);
}

struct ReplyCase {
  const char* name;
  QByteArray bytes;
  Result result;
  Field field;  // where the reader stands afterwards (the failed field)
  QByteArray payload;
  bool refused;
};

TEST(MspFrameTest, RepliesEndAtTheFieldThatIsWrong) {
  const QByteArray good = Bytes({'$', 'M', '>', 3, 1, 0, 1, 40, 3 ^ 1 ^ 0 ^ 1 ^ 40});
  QByteArray badSum = good;
  badSum.back() = static_cast<char>(badSum.back() ^ 0x10);
  const ReplyCase cases[] = {
      {"good", good, Result::Done, Field::Done, Bytes({0, 1, 40}), false},
      {"garbage before the preamble", Bytes({'x', 0, '#'}) + good, Result::Done, Field::Done,
       Bytes({0, 1, 40}), false},
      {"error reply", Bytes({'$', 'M', '!', 0, 1, 1}), Result::Failed, Field::Direction, {}, true},
      {"wrong direction", Bytes({'$', 'M', '<', 0, 1, 1}), Result::Failed, Field::Direction, {}, false},
      {"wrong second preamble", Bytes({'$', 'X', '>', 0, 1, 1}), Result::Failed, Field::Preamble2, {}, false},
      {"reply to another command",
       Bytes({'$', 'M', '>', 0, 2, 2}),
       Result::Failed,
       Field::Command,
       {},
       false},
      {"wrong checksum", badSum, Result::Failed, Field::Checksum, {}, false},
      {"announces more than it carries", good.left(6), Result::More, Field::Data, {}, false},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    msp::ReplyReader reader(msp::MSP_API_VERSION);
    EXPECT_EQ(FeedAll(reader, c.bytes), c.result);
    EXPECT_EQ(reader.CurrentField(), c.field);
    EXPECT_EQ(reader.Refused(), c.refused);
    if (c.result == Result::Done) {
      EXPECT_EQ(reader.Payload(), c.payload);
    }
  }
}

TEST(MspFrameTest, NeededNeverReachesIntoTheNextFrame) {
  // Reading exactly what the reader asks for takes one reply and leaves the next untouched.
  const QByteArray first = Bytes({'$', 'M', '>', 2, 104, 0xE8, 0x03, 2 ^ 104 ^ 0xE8 ^ 0x03});
  const QByteArray stream = first + Bytes({'$', 'M', '>', 0, 104, 104});
  msp::ReplyReader reader(msp::MSP_MOTOR);
  qsizetype taken = 0;
  Result r = Result::More;
  while (r == Result::More) {
    const QByteArray chunk = stream.mid(taken, reader.Needed());
    taken += chunk.size();
    r = FeedAll(reader, chunk);
  }
  EXPECT_EQ(r, Result::Done);
  EXPECT_EQ(taken, first.size());
  EXPECT_EQ(msp::U16(reader.Payload(), 0), 1000);
}

}  // namespace
