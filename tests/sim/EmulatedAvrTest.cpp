// The emulated ATmega's memories as programmers and bootloaders write them.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "EmulatedAvr.h"

using namespace quorix::sim;

namespace {

// Each case writes to flash of a fresh m8 chip whose bytes 64..191 were preset to 0x0F; without a
// page erase the write can only clear bits, so 0x33 over 0x0F reads back 0x03, while with one the
// touched pages first become 0xFF.
TEST(EmulatedAvrTest, FlashWritesProgramBitsOrEraseTheirPagesFirst) {
  struct Case {
    const char* what;
    int address;
    QByteArray data;
    bool erasesPage;
    // The bytes 64..191 (pages 1 and 2 of an ATmega8, all 0x0F before) after the write.
    QByteArray pages;
  };
  const QByteArray old(128, char(0x0F));
  const QByteArray erased(64, char(0xFF));
  // The third case writes 16 bytes at 120, spanning 120..135 across the page boundary at 128, so
  // both pages are erased and the data lands at offset 120 - 64 = 56.
  const Case cases[] = {
      {"ISP: bits only", 74, "\x33\x33", false, QByteArray(old).replace(10, 2, "\x03\x03")},
      {"bootloader: the page erased", 74, "\x33\x33", true,
       QByteArray(erased + old.mid(64)).replace(10, 2, "\x33\x33")},
      {"bootloader: both pages touched erased", 120, QByteArray(16, char(0x44)), true,
       QByteArray(erased + erased).replace(56, 16, QByteArray(16, char(0x44)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmulatedAvr chip(*AvrChipTypeOfName(QStringLiteral("m8")));
    chip.Flash().replace(64, 128, old);
    chip.Write(false, c.address, c.data, c.erasesPage);
    EXPECT_EQ(chip.Read(false, 64, 128), c.pages);
    // Pages 0 and 3 lie outside every write and stay 0xFF, as a new chip's flash reads.
    EXPECT_EQ(chip.Read(false, 0, 64), QByteArray(64, char(0xFF)));
    EXPECT_EQ(chip.Read(false, 192, 64), QByteArray(64, char(0xFF)));
  }
}

TEST(EmulatedAvrTest, TheStateFolderKeepsFlashAndEepromAcrossChips) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.filePath(QStringLiteral("chip"));
  const AvrChipType m8 = *AvrChipTypeOfName(QStringLiteral("m8"));
  EmulatedAvr first(m8);
  first.Flash().replace(100, 3, "abc");
  first.Eeprom().replace(7, 2, "de");
  first.Save(folder);
  EmulatedAvr second(m8);
  second.Load(folder);
  EXPECT_EQ(second.Flash(), first.Flash());
  EXPECT_EQ(second.Eeprom(), first.Eeprom());
  // A chip of another size takes nothing from it.
  EmulatedAvr other(*AvrChipTypeOfName(QStringLiteral("m168")));
  // The m168 chip's 16384-byte flash cannot take the m8's state, so it stays erased.
  other.Load(folder);
  EXPECT_EQ(other.Flash(), QByteArray(16384, char(0xFF)));
}

}  // namespace
