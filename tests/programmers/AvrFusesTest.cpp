// The fuse model: devices and their factory fuses, boot size, brown-out level, clock class, unused bits and
// the settings that can lock a programmer out.

#include <gtest/gtest.h>

#include "base/Errors.h"
#include "programmers/AvrFuses.h"
#include "support/ScriptedMessages.h"

using namespace quorix;

namespace {

// SetDevice also loads that device's factory fuses, as the first test checks.
AvrFuses Device(std::uint32_t signature) {
  AvrFuses f;
  f.SetDevice(signature);
  return f;
}

class AvrFusesTest : public ::testing::Test {
 protected:
  // Collects the texts shown. Each SilentAbort below is matched against the last of them.
  ScriptedMessages messages;
};

TEST_F(AvrFusesTest, EachDeviceStartsWithItsFactoryFuses) {
  const struct {
    std::uint32_t signature;
    int family;
    std::uint32_t value;  // lock, extended, high, low
    bool extended;
    int bootSize;
  } cases[] = {
      {0x1E9307, 1, 0xFF00D9E1, false, 2048}, {0x1E9205, 2, 0xFFFFDF62, true, 0},
      {0x1E930A, 3, 0xFFF9DF62, true, 2048},  {0x1E940B, 4, 0xFFF9DF62, true, 2048},
      {0x1E950F, 5, 0xFFFFD962, true, 4096},  {0x1E9608, 6, 0xFFFF9942, true, 8192},
      {0x1E9703, 7, 0xFFFF9942, true, 8192},  {0x1E9802, 8, 0xFFFF9942, true, 8192},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signature);
    AvrFuses f = Device(c.signature);
    EXPECT_EQ(f.Family(), c.family);
    EXPECT_EQ(f.Value(), c.value);
    EXPECT_EQ(f.HasExtendedFuse(), c.extended);
    EXPECT_EQ(f.BootSize(), c.bootSize);
    // Clearing every byte first shows that ResetToDefaults brings back the factory value rather
    // than keeping the old one.
    f.SetValue(0);
    f.ResetToDefaults();
    EXPECT_EQ(f.Value(), c.value);
  }
}

TEST_F(AvrFusesTest, BootSizeAndBrownOutLevelGoToTheirBits) {
  AvrFuses m168 = Device(0x1E9406);
  m168.SetBootSize(1024);
  // Reads bits 1 and 2 of the extended fuse, where the boot size is expected on this device.
  EXPECT_EQ((m168.Get(AvrFuses::Extended) >> 1) & 3, 1);
  EXPECT_EQ(m168.BootSize(), 1024);
  AvrFuses m88 = Device(0x1E930A);
  m88.SetBodLevel(27);
  // On this device the brown-out level is expected in the three low bits of the high fuse.
  EXPECT_EQ(m88.Get(AvrFuses::High) & 7, 5);
  EXPECT_EQ(m88.BodLevel(), 27);
  EXPECT_TRUE(m88.BodEnabled());
  // Level 0 is expected to switch brown-out detection off.
  m88.SetBodLevel(0);
  EXPECT_FALSE(m88.BodEnabled());
  // A level the device does not offer shows a message and throws SilentAbort instead of changing
  // the fuses.
  EXPECT_THROW(m88.SetBodLevel(40), SilentAbort);
  EXPECT_EQ(messages.Texts().last(),
            QStringLiteral("BODLEVEL cannot be set to (4 V) for ATmega88\n\nOperation aborted"));
  AvrFuses m8 = Device(0x1E9307);
  m8.SetBodLevel(40);
  EXPECT_FALSE(m8.GetBit(QStringLiteral("BODLEVEL")));
  // This device's factory boot size is 2048 (table above), and 4096 is refused.
  EXPECT_THROW(m8.SetBootSize(4096), SilentAbort);
  EXPECT_EQ(messages.Texts().last(),
            QStringLiteral("Bootloader size cannot be set (4096 bytes) for ATmega8\n\nOperation aborted"));
  EXPECT_THROW(m8.GetBit(QStringLiteral("CKDIV8")), SilentAbort);
  EXPECT_EQ(messages.Texts().last(),
            QStringLiteral("Requested Bit \"CKDIV8\" not found!\n\nOperation aborted"));
  AvrFuses none;
  EXPECT_THROW(none.SetDevice(0x1E9403), SilentAbort);
  EXPECT_EQ(messages.Texts().last(),
            QStringLiteral("Unsupported Device: ATmega16[0x1E9403]\n\nOperation aborted"));
}

TEST_F(AvrFusesTest, ClockClassesByCksel) {
  const struct {
    std::uint32_t signature;
    int cksel;
    int clockClass;
  } cases[] = {
      {0x1E9307, 0, 7}, {0x1E9307, 1, 6},  {0x1E9307, 4, 6}, {0x1E9307, 5, 4}, {0x1E9307, 8, 4},
      {0x1E9307, 9, 3}, {0x1E9307, 15, 1}, {0x1E9406, 0, 7}, {0x1E9406, 2, 6}, {0x1E9406, 3, 5},
      {0x1E9406, 4, 3}, {0x1E9406, 5, 3},  {0x1E9406, 6, 2}, {0x1E9406, 7, 2}, {0x1E9406, 15, 1},
  };
  for (const auto& c : cases) {
    AvrFuses f = Device(c.signature);
    // Keeps the upper nibble of the low fuse and puts cksel in the lower one. For this device's
    // factory low byte 0xE1, cksel 5 gives 0xE5.
    f.Set(AvrFuses::Low, std::uint8_t((f.Get(AvrFuses::Low) & 0xF0) | c.cksel));
    EXPECT_EQ(f.ClockClass(), c.clockClass) << c.signature << " CKSEL " << c.cksel;
  }
}

TEST_F(AvrFusesTest, UnusedBitsAreSetTogether) {
  AvrFuses m48 = Device(0x1E9205);
  m48.SetUnusedBits(false);
  EXPECT_EQ(m48.Get(AvrFuses::Extended), 0x01);
  EXPECT_EQ(m48.Get(AvrFuses::LockByte), 0x03);
  EXPECT_EQ(m48.Get(AvrFuses::Low), 0x62) << "every low fuse bit has a name";
  AvrFuses m8 = Device(0x1E9307);
  m8.SetUnusedBits(false);
  EXPECT_EQ(m8.Get(AvrFuses::Extended), 0x00) << "no extended fuse";
  EXPECT_EQ(m8.Get(AvrFuses::LockByte), 0x3F);
}

// What a write would do that locks a programmer out: named once for each setting that is new.
TEST_F(AvrFusesTest, SettingsThatLockTheProgrammerOut) {
  const struct {
    std::uint32_t signature;
    std::uint8_t low;
    std::uint8_t high;
    const char* risk;  // the start of the one sentence expected; "" for none
  } cases[] = {
      {0x1E9307, 0xE1, 0xD9, ""},
      {0x1E9307, 0xE1, 0x59, "RSTDISBL programmed"},
      {0x1E9307, 0xE1, 0xF9, "SPIEN unprogrammed"},
      {0x1E9307, 0xE0, 0xD9, "CKSEL/SUT: after the next reset the chip runs from an external clock signal"},
      {0x1E9307, 0xEF, 0xD9, "CKSEL/SUT: after the next reset the chip runs from a crystal or resonator"},
      {0x1E9307, 0xE4, 0xD9, ""},
      {0x1E9406, 0x62, 0x9F, "DWEN programmed"},
      {0x1E9406, 0x67, 0xDF, "CKSEL/SUT: after the next reset the chip runs from a full-swing crystal"},
      {0x1E9406, 0x65, 0xDF, "CKSEL/SUT: after the next reset the chip runs from a low-frequency crystal"},
  };
  for (const auto& c : cases) {
    // The factory fuses stand for the chip's present state, and wanted changes only low and high.
    // The first case repeats the factory 0xE1 and 0xD9, so it carries no risk.
    const AvrFuses current = Device(c.signature);
    AvrFuses wanted = current;
    wanted.Set(AvrFuses::Low, c.low);
    wanted.Set(AvrFuses::High, c.high);
    const QStringList risks = wanted.LockOutRisks(current);
    if (*c.risk == 0) {
      EXPECT_TRUE(risks.isEmpty()) << risks.join('|').toStdString();
      continue;
    }
    // Each case changes one setting, so exactly one sentence is expected.
    ASSERT_EQ(risks.size(), 1) << c.risk;
    EXPECT_TRUE(risks[0].startsWith(QLatin1String(c.risk))) << risks[0].toStdString();
    // What the chip has already is no new risk.
    EXPECT_TRUE(wanted.LockOutRisks(wanted).isEmpty());
  }
}

TEST_F(AvrFusesTest, ProgrammedLockBitsCannotBeUnprogrammed) {
  AvrFuses chip = Device(0x1E9307);
  chip.Set(AvrFuses::LockByte, 0xFC);
  AvrFuses wanted = chip;
  EXPECT_FALSE(wanted.UnprogramsLockBits(chip));
  wanted.Set(AvrFuses::LockByte, 0xF0);
  EXPECT_FALSE(wanted.UnprogramsLockBits(chip)) << "programming more is allowed";
  // 0xFC has bits 0 and 1 clear. 0xF0 clears two more, while 0xFE sets bit 1 again, and that is
  // what counts as unprogramming.
  wanted.Set(AvrFuses::LockByte, 0xFE);
  EXPECT_TRUE(wanted.UnprogramsLockBits(chip));
  // 0x3C matches the chip in bits 0 to 5 and differs only in bits 6 and 7.
  wanted.Set(AvrFuses::LockByte, 0x3C);
  EXPECT_FALSE(wanted.UnprogramsLockBits(chip)) << "bits without a name do not count";
}

}  // namespace
