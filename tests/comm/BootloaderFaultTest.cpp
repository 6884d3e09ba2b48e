// What the bootloader connection does when the line or the ESC fails: in-process through the loopback. A
// power cut after every single write of a flash leaves a bootloader that answers and an ESC that a second
// flash restores; damaged, lost and missing answers end in their messages with nothing lost.

#include <gtest/gtest.h>

#include "BootloaderFixture.h"
#include "base/Errors.h"
#include "comm/connection/SafeFlashOrder.h"
#include "comm/connection/SettingsBlockWriter.h"

namespace {

struct Family {
  const char* name;
  Mcu mcu;
};

const Family kFamilies[] = {
    {"F330", Mcu::F330}, {"EFM8BB1", Mcu::EFM8BB1}, {"m8", Mcu::ATmega8}, {"m168", Mcu::ATmega168}};

class BootloaderFault : public BootloaderFixture {
 protected:
  void Inject(const char* fault) {
    esc->InjectFaults(*BootloaderFaults::Parse(QString::fromLatin1(fault), nullptr));
  }
  static QString Shown(const ScriptedMessages& m) { return m.Texts().join(QStringLiteral("\n---\n")); }
  // A firmware image of the connected ESC whose reset vector leads to the bootloader, with the ESC's own
  // settings block where SiLabs keeps it.
  QByteArray Image(int seed) {
    const int size = intf->GetUserFlashSize();
    QByteArray image(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) image[i] = static_cast<char>((i * 13 + seed) % 251);
    const bool atmel = intf->DeviceKind() == EscConnection::DeviceType::Atmel;
    const QByteArray jump =
        atmel ? SafeFlashOrder::AtmelJump(intf->GetFlashSize(), 0, size) : SafeFlashOrder::SiLabsJump();
    image.replace(0, jump.size(), jump);
    if (!atmel) image.replace(0x1A00, 112, esc->Flash().mid(0x1A00, 112));
    return image;
  }
};

TEST_F(BootloaderFault, APowerCutAfterAnyWriteOfAFlashLeavesTheBootloaderAndASecondFlashRestores) {
  for (const Family& f : kFamilies) {
    StartLoopbackEsc(Config(f.mcu));
    ASSERT_TRUE(Connect()) << f.name;
    const QByteArray image = Image(5);
    const int before = esc->Writes();
    ASSERT_TRUE(SafeFlashOrder::Flash(*intf, image, {}, true, true)) << f.name;
    const int writes = esc->Writes() - before;
    ASSERT_GT(writes, 5) << f.name;
    for (int cut = 1; cut <= writes; ++cut) {
      StartLoopbackEsc(Config(f.mcu));
      ScriptedMessages shown;
      ASSERT_TRUE(Connect()) << f.name << " cut " << cut;
      const QByteArray settings = f.mcu == Mcu::ATmega8 || f.mcu == Mcu::ATmega168
                                      ? esc->Eeprom().left(112)
                                      : esc->Flash().mid(0x1A00, 112);
      const QByteArray img = Image(5);
      const bool atmel = f.mcu == Mcu::ATmega8 || f.mcu == Mcu::ATmega168;
      // The second flash carries the EEPROM image (the ESC's own, as saved before): it takes the failed
      // marker out again.
      const QByteArray eepromImage = atmel ? esc->Eeprom() : QByteArray();
      Inject(QStringLiteral("power:%1").arg(cut).toLatin1().constData());
      bool flashed = false;
      bool raised = false;  // a cut right after page 0 is erased fails the check that it reads blank
      try {
        flashed = SafeFlashOrder::Flash(*intf, img, {}, true, true);
      } catch (const OperationError&) {
        raised = true;
      }
      if (!flashed && !raised) {
        ASSERT_EQ(shown.Count(), 1) << f.name << " cut " << cut << ": " << Shown(shown).toStdString();
        EXPECT_TRUE(shown.Texts()[0].contains(QStringLiteral("its bootloader is kept")))
            << f.name << " cut " << cut << ": " << Shown(shown).toStdString();
      }
      ASSERT_TRUE(esc->PowerCycle()) << f.name << ": no bootloader after a cut after write " << cut;
      intf->ReleaseEsc();
      ASSERT_TRUE(Connect()) << f.name << " cut " << cut;
      ASSERT_TRUE(SafeFlashOrder::Flash(*intf, img, eepromImage, true, true)) << f.name << " cut " << cut;
      EXPECT_EQ(BootDiff(esc->Flash().left(img.size()), img), "equal") << f.name << " cut " << cut;
      if (atmel) {
        EXPECT_EQ(BootDiff(esc->Eeprom().left(112), settings), "equal") << f.name << " cut " << cut;
      }
      EXPECT_TRUE(esc->PowerCycle()) << f.name << " cut " << cut;
    }
  }
}

struct FaultCase {
  const char* fault;
  bool flashed;      // the flash ends well (the answer was asked for once more)
  const char* text;  // a part of the one message shown ("" for none)
};

TEST_F(BootloaderFault, DamagedLostAndMissingAnswersDuringAFlash) {
  const FaultCase cases[] = {
      {"drop:5", true, ""},
      {"corrupt:5", true, ""},
      {"echo:5", true, ""},
      {"drop:40", true, ""},
      {"corrupt:41", true, ""},
      {"echo:42", true, ""},
      {"silent:2", false, "Nothing was written to ESC#1."},
      {"silent:40", false, "its bootloader is kept"},
  };
  for (const Family& f : kFamilies) {
    for (const FaultCase& c : cases) {
      StartLoopbackEsc(Config(f.mcu));
      ScriptedMessages shown;
      ASSERT_TRUE(Connect()) << f.name << " " << c.fault;
      const QByteArray image = Image(9);
      Inject(c.fault);
      EXPECT_EQ(SafeFlashOrder::Flash(*intf, image, {}, true, true), c.flashed)
          << f.name << " " << c.fault << ": " << Shown(shown).toStdString();
      if (c.flashed) {
        EXPECT_EQ(shown.Count(), 0) << f.name << " " << c.fault << ": " << Shown(shown).toStdString();
        EXPECT_EQ(BootDiff(esc->Flash().left(image.size()), image), "equal") << f.name << " " << c.fault;
      } else {
        ASSERT_EQ(shown.Count(), 1) << f.name << " " << c.fault << ": " << Shown(shown).toStdString();
        EXPECT_TRUE(shown.Texts()[0].contains(QString::fromLatin1(c.text)))
            << f.name << " " << c.fault << ": " << Shown(shown).toStdString();
      }
      EXPECT_TRUE(esc->PowerCycle()) << f.name << " " << c.fault;
    }
  }
}

TEST_F(BootloaderFault, ASettingsWriteWhoseAnswersAreLostStillLandsOrKeepsTheOldBlock) {
  const FaultCase cases[] = {
      {"drop:1", true, ""},
      {"drop:3", true, ""},
      {"corrupt:2", true, ""},
      {"echo:4", true, ""},
      {"silent:1", false, "Writing the settings of ESC#1 failed"},
  };
  for (const Family& f : {kFamilies[0], kFamilies[2]}) {
    for (const FaultCase& c : cases) {
      StartLoopbackEsc(Config(f.mcu));
      ScriptedMessages shown;
      ASSERT_TRUE(Connect()) << f.name;
      QByteArray old;
      ASSERT_TRUE(intf->ReadSettingsBlock(old)) << f.name;
      QByteArray changed = old;
      changed[40] = char(changed[40] ^ 0x5A);
      Inject(c.fault);
      EXPECT_EQ(SettingsBlockWriter::Write(*intf, changed, old, true), c.flashed)
          << f.name << " " << c.fault << ": " << Shown(shown).toStdString();
      const bool atmel = f.mcu == Mcu::ATmega8;
      const QByteArray now = atmel ? esc->Eeprom().left(112) : esc->Flash().mid(0x1A00, 112);
      if (c.flashed) {
        EXPECT_EQ(BootDiff(now, changed), "equal") << f.name << " " << c.fault;
      } else {
        EXPECT_TRUE(now == old || now == changed) << f.name << " " << c.fault;
        EXPECT_GE(shown.Count(), 1) << f.name << " " << c.fault;
      }
    }
  }
}

}  // namespace
