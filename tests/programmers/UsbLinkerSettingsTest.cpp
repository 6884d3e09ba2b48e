// The settings line of an ArduinoUSBLinker and the signal pin as port and bit.

#include <gtest/gtest.h>

#include "programmers/usblinker/UsbLinkerSettings.h"

using namespace quorix;

namespace {

struct Expected {
  bool valid;
  bool saved = false;
  int pin = -1;
  int bitTime = -1;
  int baud = -1;
  char port = 0;
  int bit = -1;
  int limit = -1;
};

}  // namespace

TEST(UsbLinkerSettings, ReadsTheSettingsLine) {
  struct Case {
    const char* line;
    Expected expected;
  };
  const Case cases[] = {
      {"P2:B32:R19200:PINS:D0:B8:C14:", {true, false, 2, 32, 19200, 'D', 2, 7}},
      {"SAVED:P18:B40:R57600:PINS:D0:B8:C14:", {true, true, 18, 40, 57600, 'C', 4, 7}},
      // Letter case does not matter; blanks around the items neither.
      {"saved p9:b32:r9600:pins: d0: b8: c14:", {true, true, 9, 32, 9600, 'B', 1, 5}},
      // The first bit of a port belongs to that port, not to the bits of the one before.
      {"P8:B32:R19200:PINS:D0:B8:C14:", {true, false, 8, 32, 19200, 'B', 0, 5}},
      {"P0:B32:R19200:PINS:D0:B8:C14:", {true, false, 0, 32, 19200, 'D', 0, 7}},
      // The items may come in another order before the ports.
      {"R115200:B20:P3:PINS:D0:B8:C14:", {true, false, 3, 20, 115200, 'D', 3, 7}},
      {"P13:B32:R19200:PINS:D0:B8:C14", {true, false, 13, 32, 19200, 'B', 5, 5}},
      // What is missing or is no number makes the settings invalid.
      {"", {false}},
      {"B32:R19200:PINS:D0:B8:C14:", {false, false, -1, 32, 19200}},
      {"P:B32:R19200:PINS:D0:B8:C14:", {false, false, -1, 32, 19200}},
      {"P-1:B32:R19200:PINS:D0:B8:C14:", {false, false, -1, 32, 19200}},
      {"P2:BX:R19200:PINS:D0:B8:C14:", {false, false, 2, -1, 19200}},
      {"P2:B32:R99999999999:PINS:D0:B8:C14:", {false, false, 2, 32, -1}},
      {"P2:B32:R19200:", {false, false, 2, 32, 19200}},
      {"P2:B32:R19200:PINS:", {false, false, 2, 32, 19200}},
      // A port entry without a number, or out of order.
      {"P2:B32:R19200:PINS:D0:B:C14:", {false, false, 2, 32, 19200}},
      {"P2:B32:R19200:PINS:D0:C14:B8:", {false, false, 2, 32, 19200}},
      // A pin below every port lies on none.
      {"P2:B32:R19200:PINS:B8:C14:", {false, false, 2, 32, 19200}},
  };
  for (const Case& c : cases) {
    UsbLinkerSettings s;
    SCOPED_TRACE(c.line);
    EXPECT_EQ(s.Parse(QString::fromLatin1(c.line)), c.expected.valid);
    EXPECT_EQ(s.Valid(), c.expected.valid);
    EXPECT_EQ(s.Saved(), c.expected.saved);
    EXPECT_EQ(s.Pin(), c.expected.pin);
    EXPECT_EQ(s.BitTime(), c.expected.bitTime);
    EXPECT_EQ(s.Baud(), c.expected.baud);
    if (!c.expected.valid) continue;
    EXPECT_EQ(s.SignalPort(), QLatin1Char(c.expected.port));
    EXPECT_EQ(s.SignalBit(), c.expected.bit);
    EXPECT_EQ(s.PortBitLimit(), c.expected.limit);
  }
}

TEST(UsbLinkerSettings, ListsThePortsInTheirOrder) {
  UsbLinkerSettings s;
  ASSERT_TRUE(s.Parse(QStringLiteral("P2:B32:R19200:PINS:D0:B8:C14:")));
  EXPECT_EQ(s.Ports(),
            (QList<LinkerPort>{{QLatin1Char('D'), 0}, {QLatin1Char('B'), 8}, {QLatin1Char('C'), 14}}));
  // A new line replaces everything the last one said.
  EXPECT_FALSE(s.Parse(QStringLiteral("SAVED")));
  EXPECT_TRUE(s.Ports().isEmpty());
  EXPECT_TRUE(s.Saved());
}

TEST(UsbLinkerSettings, MovesTheSignalPinWithinTheOfferedPortsAndBits) {
  struct Step {
    char port;  // 0: select the bit only
    int bit;    // -1: select the port only
    int pin;
    char signalPort;
    int signalBit;
    int limit;
  };
  struct Case {
    const char* name;
    QList<Step> steps;
  };
  // Starting at D2 on the ports D0, B8, C14.
  const Case cases[] = {
      {"another port keeps the bit", {{'C', -1, 16, 'C', 2, 7}}},
      {"a bit within the limit", {{'B', -1, 10, 'B', 2, 5}, {0, 5, 13, 'B', 5, 5}}},
      {"a bit beyond the port's limit is ignored", {{'B', -1, 10, 'B', 2, 5}, {0, 6, 10, 'B', 2, 5}}},
      {"a negative bit is ignored", {{0, -5, 2, 'D', 2, 7}}},
      {"a port the linker does not offer is ignored", {{'A', -1, 2, 'D', 2, 7}}},
      {"the last port reaches bit 7", {{'C', 7, 21, 'C', 7, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UsbLinkerSettings s;
    ASSERT_TRUE(s.Parse(QStringLiteral("P2:B32:R19200:PINS:D0:B8:C14:")));
    for (const Step& step : c.steps) {
      if (step.port) s.SelectSignalPort(QLatin1Char(step.port));
      if (!step.port || step.bit >= 0) s.SelectSignalBit(step.bit);
      EXPECT_EQ(s.Pin(), step.pin);
      EXPECT_EQ(s.SignalPort(), QLatin1Char(step.signalPort));
      EXPECT_EQ(s.SignalBit(), step.signalBit);
      EXPECT_EQ(s.PortBitLimit(), step.limit);
    }
  }
}

TEST(UsbLinkerSettings, FindsThePortAndBitOfAPinNumber) {
  UsbLinkerSettings s;
  ASSERT_TRUE(s.Parse(QStringLiteral("P2:B32:R19200:PINS:D0:B8:C14:")));
  struct Case {
    int pin;
    std::optional<std::pair<QChar, int>> expected;
  };
  const auto at = [](char letter, int bit) {
    return std::make_optional(std::make_pair(QLatin1Char(letter), bit));
  };
  for (const Case& c :
       {Case{0, at('D', 0)}, Case{7, at('D', 7)}, Case{8, at('B', 0)}, Case{13, at('B', 5)},
        Case{14, at('C', 0)}, Case{21, at('C', 7)}, Case{22, std::nullopt}, Case{-1, std::nullopt}})
    EXPECT_EQ(s.PortBitOf(c.pin), c.expected) << c.pin;
}
