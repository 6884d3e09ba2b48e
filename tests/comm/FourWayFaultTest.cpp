// What a 4-way connection does when the link or the ESC fails in the middle of a write: in-process through
// the loopback, one table per operation. Frame and write counts of a fault are counted from the moment it is
// injected.

#include <gtest/gtest.h>

#include "FourWayFixture.h"
#include "base/Errors.h"
#include "comm/connection/SafeFlashOrder.h"
#include "comm/connection/SettingsBlockWriter.h"

namespace {

class FourWayFault : public FourWayFixture {
 protected:
  void Inject(const char* fault) {
    board->InjectFaults(*FourWayFaults::Parse(QString::fromLatin1(fault), nullptr));
  }
  // The messages of one case (each case installs its own).
  static QString Shown(const ScriptedMessages& m) { return m.Texts().join(QStringLiteral("\n---\n")); }
};

struct SettingsCase {
  const char* fault;  // frame 1: the read of the old block, 2: the page erase, 3: the write
  bool written;       // the new block is in the ESC afterwards (else the old one, when `text` says so)
  const char* text;   // the message ("" for none)
  bool oldBlockKept;
};

TEST_F(FourWayFault, ASettingsWriteThatFailsLeavesTheOldOrTheNewBlockAndSaysWhich) {
  const SettingsCase cases[] = {
      {"drop:3", true, "", false},
      {"corrupt:3", true, "", false},
      {"drop:2", true, "", false},
      {"corrupt:2", true, "", false},
      {"esc-lost:1", false, "The settings of ESC#1 are unchanged.", true},
      {"esc-lost:2", false, "The previous settings of ESC#1 were written back.", true},
      {"power:1", false, "The previous settings of ESC#1 were written back.", true},
      {"power:2", true, "", false},  // the block landed before the power went: it is read back
      {"esc-lost:2,power:2", false, "The settings of ESC#1 are erased or incomplete", false},
  };
  for (const SettingsCase& c : cases) {
    StartLoopbackBoard({});
    ScriptedMessages shown;
    ASSERT_TRUE(Connect(imSilQXB)) << c.fault;
    Inject(c.fault);
    QByteArray old;
    ASSERT_TRUE(intf->ReadSettingsBlock(old)) << c.fault;
    QByteArray changed = old;
    changed[40] = char(changed[40] ^ 0x5A);
    EXPECT_EQ(SettingsBlockWriter::Write(*intf, changed, old, true), c.written)
        << c.fault << ": " << Shown(shown).toStdString();
    const QByteArray now =
        board->Flash(1).mid(FourWayConnection::kSettingsAddress, FourWayConnection::kSettingsSize);
    if (c.written) {
      EXPECT_EQ(Diff(now, changed), "equal") << c.fault;
    }
    if (c.oldBlockKept) {
      EXPECT_EQ(Diff(now, old), "equal") << c.fault;
    }
    if (*c.text) {
      ASSERT_EQ(shown.Count(), 1) << c.fault << ": " << Shown(shown).toStdString();
      EXPECT_TRUE(shown.Texts()[0].startsWith(QStringLiteral("Writing the settings of ESC#1 failed:\n")))
          << c.fault;
      EXPECT_TRUE(shown.Texts()[0].contains(QString::fromLatin1(c.text)))
          << c.fault << ": " << Shown(shown).toStdString();
    } else {
      EXPECT_EQ(shown.Count(), 0) << c.fault << ": " << Shown(shown).toStdString();
    }
  }
}

// A flash or erase that fails says what failed and what the ESC holds.
TEST_F(FourWayFault, FailedFlashesAndErasesSayWhatFailedAndWhatTheEscHolds) {
  struct Case {
    const char* what;
    int mode;
    const char* fault;
    int operation;  // 0: flash the ESC's own image, 1: erase the page at 0x1000 after one probe, 2: erase all
    const char* text;
  };
  const Case cases[] = {
      {"bootloader flash cut", imSilQXB, "power:10", 0,
       "The flash of ESC#1 is incomplete, but its bootloader is kept: it can be flashed again through this "
       "interface."},
      {"C2 flash cut after the chip erase", imC2, "power:1", 0,
       "ESC#1 holds no firmware now: its flash was erased. It can be flashed again through the C2 "
       "interface."},
      {"page erase refused", imSilQXB, "esc-lost:1", 1, "Nothing was written to ESC#1."},
      {"C2 erase cut", imC2, "esc-lost:1", 2, "Nothing was written to ESC#1."},
  };
  for (const Case& c : cases) {
    StartLoopbackBoard({});
    ScriptedMessages shown;
    ASSERT_TRUE(Connect(c.mode)) << c.what;
    const QByteArray image = board->Flash(1).left(intf->GetUserFlashSize());
    Inject(c.fault);
    bool ok = true;
    if (c.operation == 0) {
      ok = SafeFlashOrder::Flash(*intf, image, {}, true, true);
    } else {
      ASSERT_TRUE(intf->SendCommand(cmd_InterfaceTestAlive)) << c.what;  // the ESC goes after this frame
      ok = c.operation == 1 ? intf->ErasePage(0x1000) : intf->EraseAll(true, false);
    }
    EXPECT_FALSE(ok) << c.what;
    ASSERT_EQ(shown.Count(), 1) << c.what << ": " << Shown(shown).toStdString();
    EXPECT_TRUE(shown.Texts()[0].endsWith(QString::fromLatin1(c.text)))
        << c.what << ": " << Shown(shown).toStdString();
  }
}

// The reply of a flash write or page erase is lost although the ESC carried it out: the block is read back
// and the operation goes on; where blocks continue at the last one's end (SK) it fails instead.
TEST_F(FourWayFault, ALostReplyToAWriteIsReadBackWhereBlocksCarryTheirAddress) {
  struct Case {
    const char* what;
    EscType esc;
    int mode;
    const char* fault;
    bool ok;
  };
  const Case cases[] = {
      {"SiLabs bootloader, write reply lost", kF330, imSilQXB, "drop:2", true},
      {"SiLabs bootloader, write reply damaged", kF330, imSilQXB, "corrupt:2", true},
      {"SiLabs bootloader, erase reply lost", kF330, imSilQXB, "drop:1", true},
      {"C2, write reply lost", kF330, imC2, "drop:3", true},
      {"Atmel bootloader, write reply lost", kM168, imAtmQXB, "drop:2", true},
      {"SK, write reply lost", kM168Sk, imSK, "drop:3", false},
  };
  for (const Case& c : cases) {
    FourWayBoardConfig config;
    config.escs = {c.esc};
    StartLoopbackBoard(config);
    ScriptedMessages shown;
    ASSERT_TRUE(Connect(c.mode)) << c.what;
    const QByteArray data(600, 'w');
    ASSERT_TRUE(intf->ErasePage(0x1000) && intf->ErasePage(0x1000 + intf->GetPageSize())) << c.what;
    if (intf->GetPageSize() < 600) {
      for (int a = 0x1000 + 2 * intf->GetPageSize(); a < 0x1000 + 600; a += intf->GetPageSize())
        ASSERT_TRUE(intf->ErasePage(a)) << c.what;
    }
    Inject(c.fault);
    if (c.mode != imC2 && c.mode != imSK && std::string(c.fault) == "drop:1") {
      EXPECT_TRUE(intf->ErasePage(0x1000)) << c.what;
      continue;
    }
    EXPECT_EQ(intf->WriteFlash(data, 0x1000, true), c.ok) << c.what << ": " << Shown(shown).toStdString();
    if (c.ok) {
      EXPECT_EQ(Diff(board->Flash(1).mid(0x1000, 600), data), "equal") << c.what;
      EXPECT_EQ(shown.Count(), 0) << c.what << ": " << Shown(shown).toStdString();
    }
  }
}

// A failed EEPROM write names its own cause, never the one of a write that failed before it.
TEST_F(FourWayFault, AFailedEepromWriteSaysWhyItFailedAndNotWhyAnEarlierOneDid) {
  const struct {
    const char* name;
    bool disconnect;
    int address;
    int size;
    const char* cause;
  } cases[] = {
      {"beyond the EEPROM", false, 510, 4, "bytes 510 to 513 lie outside the 512 bytes of EEPROM of ESC#1"},
      {"ESC no longer connected", true, 3, 4, "ESC#1 is not connected"},
  };
  for (const auto& c : cases) {
    FourWayBoardConfig config;
    config.escs = {kM8};
    StartLoopbackBoard(config);
    ScriptedMessages shown;
    ASSERT_TRUE(Connect(imAtmQXB)) << c.name;
    Inject("esc-lost:1");
    EXPECT_FALSE(intf->WriteEepromChanges(QByteArray(4, 'x'), {}, true, 3)) << c.name;
    const QString earlier = intf->Skeleton().LastFailure();
    ASSERT_FALSE(earlier.isEmpty()) << c.name;
    board->InjectFaults({});
    if (c.disconnect) intf->DisconnectInterface();
    const QByteArray before = board->Eeprom(1);
    EXPECT_FALSE(intf->WriteEepromChanges(QByteArray(c.size, 'y'), {}, true, c.address)) << c.name;
    const QString now = intf->Skeleton().LastFailure();
    EXPECT_TRUE(now.contains(QString::fromLatin1(c.cause))) << c.name << ": " << now.toStdString();
    EXPECT_TRUE(now.contains(QStringLiteral("nothing was written"))) << c.name << ": " << now.toStdString();
    EXPECT_NE(now, earlier) << c.name;
    EXPECT_EQ(board->Eeprom(1), before) << c.name;
  }
}

}  // namespace
