// The flash workflow through the target against the emulated 4-way board, in-process through the loopback:
// what it refuses before anything is written, what it asks, and the settings it carries over.
#include <gtest/gtest.h>

#include "FourWayBoard.h"
#include "base/ScopeGuard.h"
#include "comm/fourway/FourWayConnection.h"
#include "comm/transport/LoopbackTransport.h"
#include "firmware/DemoFirmware.h"
#include "firmware/FirmwareLibrary.h"
#include "support/FlashCases.h"
#include "support/LoopbackTarget.h"
#include "support/ScriptedMessages.h"
#include "support/SharedLibraryScope.h"
#include "support/SettingsReads.h"
#include "workflow/FlashWorkflow.h"
#include "workflow/Target.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

// One SiLabs and one Atmel ESC type, each with its own bootloader kind.
const EscType kF330{Mcu::F330, BootloaderKind::SiLabsQxb};
const EscType kM8{Mcu::ATmega8, BootloaderKind::AtmelQxb};

bool IsAtmelTag(const QString& tag) {
  // The result of McuIdentityOfTag is used without a check, so only tags that it recognises may be
  // passed.
  return McuIdentityOfTag(tag)->family == McuFamilyKind::Atmel;
}

class FlashWorkflowTest : public ::testing::Test {
 protected:
  // Each call builds a new emulated board and target, so every loop pass starts from an unwritten
  // ESC. The interface is Two for Atmel and D for SiLabs unless one is given. Because this is a
  // void helper, a failed ASSERT ends only the helper.
  void Connect(EscType type, std::optional<InterfaceId> id = std::nullopt) {
    FourWayBoardConfig config;
    config.escs = {type};
    board = std::make_unique<FourWayBoard>(std::move(config));
    target = std::make_unique<Target>(LoopbackTo(*board));
    atmel = IsAtmelMcu(type.mcu);
    ASSERT_TRUE(target->SelectInterface(id ? *id : atmel ? InterfaceId::Two : InterfaceId::D));
    ASSERT_TRUE(target->OpenInterface(true));
    target->SelectEsc(1);
    ASSERT_TRUE(target->ConnectEsc(true));
  }
  QByteArray EscBlock() {
    // The settings block lies at the start of the EEPROM for Atmel and at kEepSiLabsAddress in
    // flash for SiLabs. It is read straight from the emulated memory, so the target's request log
    // is not touched.
    return atmel ? board->Eeprom(1).left(kEepBlockSize)
                 : board->Flash(1).mid(kEepSiLabsAddress, kEepBlockSize);
  }
  EscSettings EscNow() {
    EscSettings q;
    // AcceptUnlisted is set before decoding, so the check also reads blocks such as the modified
    // 14.3 used below.
    q.AcceptUnlisted = true;
    QByteArray block = EscBlock();
    EXPECT_TRUE(q.DecodeBlock(block, false, false));
    return q;
  }
  void SetEscBlock(const QByteArray& block) {
    // This writes the same place that EscBlock reads, directly in the emulated ESC, without a
    // request through the target.
    board->WithEsc(1, [&](EmulatedEsc& esc) {
      if (atmel)
        esc.Eeprom().replace(0, block.size(), block);
      else
        esc.Flash().replace(kEepSiLabsAddress, block.size(), block);
    });
  }
  // The beforeWrite hook counts backups and checks that the block handed to it is the ESC's
  // current block and that nothing has been written yet. An EEPROM image is passed only for an
  // Atmel tag when withEeprom is set. SettingsCarried is saved for the tests to check afterwards.
  FlashWorkflow::Outcome Flash(const DemoRelease& image, bool withEeprom = true) {
    FlashWorkflow flow(*target);
    FlashWorkflow::Options options;
    options.keepSettings = keep;
    options.beforeWrite = [this](const QByteArray& block) {
      ++backups;
      EXPECT_EQ(board->Writes(), 0) << "the backup comes before the first write";
      EXPECT_TRUE(block == EscBlock());
    };
    const QByteArray eeprom = withEeprom && IsAtmelTag(image.mcuTag) ? DemoEepromImage(image) : QByteArray();
    const FlashWorkflow::Outcome outcome = flow.Flash(DemoFlashImage(image), eeprom, QString(), options);
    carried = flow.SettingsCarried();
    return outcome;
  }

  // This catches the message boxes of tests that make no ScriptedMessages of their own. Tests that
  // do make one read that local instance instead.
  ScriptedMessages messages;
  std::unique_ptr<FourWayBoard> board;
  std::unique_ptr<Target> target;
  bool atmel = false;
  bool keep = true;
  bool carried = false;
  int backups = 0;
};

TEST(FlashWorkflowFindings, TheMcuFindingNamesBothMcus) {
  EscSettings image;
  image.McuTag = QStringLiteral("#QUORIX#Am168#");
  EXPECT_EQ(FlashWorkflow::McuFinding(2, McuFamilyKind::Atmel, 0x1E9307, image).toStdString(),
            std::string(
                "Found different MCU classes!\r\nCurrent Target: ESC#2: ATmega8/ATmega8A\r\nHex File is for: "
                "ATmega168"));
  image.McuTag = QStringLiteral("#QUORIX#F390#");
  EXPECT_EQ(
      FlashWorkflow::McuFinding(1, McuFamilyKind::SiLabs, 0x0A, image).toStdString(),
      std::string("Found different MCU classes!\r\nCurrent Target: ESC#1: C8051F33x\r\nHex File is for: "
                  "C8051F39x/37x"));
  image.McuTag = QStringLiteral("#QUORIX#F330#");
  // A matching tag gives no finding. The same F330 tag with the Atmel family gives one, so the
  // family is checked as well as the tag.
  EXPECT_EQ(FlashWorkflow::McuFinding(1, McuFamilyKind::SiLabs, 0x0A, image), QString());
  EXPECT_NE(FlashWorkflow::McuFinding(1, McuFamilyKind::Atmel, 0x0A, image), QString())
      << "the family counts";
}

// An image for another MCU or family is refused with an error, without a question and before any write.
TEST_F(FlashWorkflowTest, AnotherMcuIsRefusedBeforeAnyWrite) {
  // Flash and EEPROM are captured before each attempt so they can be compared byte for byte
  // afterwards.
  for (const RefusedFlash& c : RefusedFlashCases()) {
    SCOPED_TRACE(c.what);
    ScriptedMessages local;
    Connect(c.esc);
    const QByteArray flash = board->Flash(1);
    const QByteArray eeprom = board->Eeprom(1);
    backups = 0;
    EXPECT_EQ(Flash(c.image, c.withEeprom), FlashWorkflow::Outcome::Refused);
    // Exactly one box must be shown. All of them are joined into the failure text so an extra box
    // can be seen.
    ASSERT_EQ(local.Count(), 1) << local.Texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(local.Shown()[0].kind, MsgKind::Error);
    EXPECT_TRUE(local.Texts()[0].contains(QString::fromLatin1(c.text))) << local.Texts()[0].toStdString();
    EXPECT_TRUE(local.Texts()[0].endsWith(QStringLiteral("Nothing was written to ESC#1.")));
    EXPECT_EQ(backups, 0);
    EXPECT_EQ(board->Writes(), 0);
    EXPECT_TRUE(board->Flash(1) == flash);
    EXPECT_TRUE(board->Eeprom(1) == eeprom);
  }
}

// A SiLabs image is judged by its own settings block, whatever EEPROM image comes with it.
TEST_F(FlashWorkflowTest, ASiLabsImageIsJudgedByItsOwnBlock) {
  Connect({Mcu::F330, BootloaderKind::SiLabsQxb});
  FlashWorkflow flow(*target);
  const QByteArray f390 = DemoFlashImage(FlashRelease("QX_12A", "#QUORIX#F390#"));
  const QByteArray f330Block = DemoSettingsBlock(FlashRelease("QX_12A", "#QUORIX#F330#"));
  // The flash image is for F390 but the EEPROM argument carries an F330 block. The refusal shows
  // that the flash image's own block decides.
  EXPECT_EQ(flow.Flash(f390, f330Block, QString(), {}), FlashWorkflow::Outcome::Refused);
  ASSERT_EQ(messages.Count(), 1);
  EXPECT_TRUE(messages.Texts()[0].startsWith(QStringLiteral("Found different MCU classes!")));
  EXPECT_EQ(board->Writes(), 0);
}

// Another layout, mode or an older revision is asked; No writes nothing, Yes flashes.
TEST_F(FlashWorkflowTest, FindingsAreAskedAndTheAnswerObeyed) {
  // 13.2 is below the 14.4 the ESC holds, so this image counts as an older revision.
  DemoRelease older = FlashRelease("QX_12A", "#QUORIX#F330#");
  older.mainRevision = 13;
  older.subRevision = 2;
  older.layoutRevision = 19;
  struct Case {
    const char* what;
    EscType esc;
    DemoRelease image;
    const char* finding;
  };
  const Case cases[] = {
      {"layout", kF330, FlashRelease("QX_20A", "#QUORIX#F330#"), "Found different ESC Layouts!"},
      {"mode", kF330, FlashRelease("QX_12A", "#QUORIX#F330#", EscModeKind::Multi),
       "Found different ESC modes!"},
      {"older revision", kF330, older, "ESC#1 Firmware Revision is higher: 14.4"},
      {"Atmel layout", kM8, FlashRelease("Kestrel_12", "#QUORIX#Am8A#"),
       "Selected hex File is for: Kestrel_12"},
  };
  for (const Case& c : cases) {
    // Each case is answered No and then Yes. For the older revision, Yes needs a second Yes, for
    // the question about translating the settings. Checking UnusedAnswers at the end proves the
    // exact number of questions asked.
    for (const int answer : {MsgResult::No, MsgResult::Yes}) {
      SCOPED_TRACE(std::string(c.what) + (answer == MsgResult::Yes ? " yes" : " no"));
      ScriptedMessages local;
      local.Answer({answer});
      if (answer == MsgResult::Yes && std::string(c.what) == "older revision") local.Answer({MsgResult::Yes});
      Connect(c.esc);
      const QByteArray flash = board->Flash(1);
      backups = 0;
      const FlashWorkflow::Outcome outcome = Flash(c.image);
      ASSERT_GE(local.Count(), 1);
      EXPECT_EQ(local.Shown()[0].kind, MsgKind::Confirmation);
      EXPECT_TRUE(local.Texts()[0].contains(QString::fromLatin1(c.finding)))
          << local.Texts()[0].toStdString();
      EXPECT_TRUE(local.Texts()[0].contains(QStringLiteral("Do You want to flash target ESC#1 :")));
      if (answer == MsgResult::No) {
        EXPECT_EQ(outcome, FlashWorkflow::Outcome::Declined);
        EXPECT_EQ(backups, 0);
        EXPECT_EQ(board->Writes(), 0);
        EXPECT_TRUE(board->Flash(1) == flash);
      } else {
        EXPECT_EQ(outcome, FlashWorkflow::Outcome::Flashed);
        EXPECT_EQ(backups, 1);
        // Only the first 256 bytes of the image are compared.
        EXPECT_TRUE(board->Flash(1).startsWith(DemoFlashImage(c.image).left(256)));
        EXPECT_EQ(EscNow().LayoutName, c.image.layoutName);
      }
      EXPECT_EQ(local.UnusedAnswers(), 0);
    }
  }
}

// The ESC's settings are carried over onto the flashed image's (translated into an older revision after the
// question), or with keepSettings off the image's defaults stay.
TEST_F(FlashWorkflowTest, SettingsAreCarriedOverOrTheDefaultsKept) {
  DemoRelease older = FlashRelease("QX_12A", "#QUORIX#F330#");
  older.mainRevision = 13;
  older.subRevision = 2;
  older.layoutRevision = 19;
  // The images default to a startup power of 12, so the result can tell the image's default from
  // the ESC's own value of 5.
  older.startupPower = 12;
  DemoRelease same = FlashRelease("QX_12A", "#QUORIX#F330#");
  same.startupPower = 12;
  DemoRelease kestrel = FlashRelease("Kestrel_8", "#QUORIX#Am8A#");
  kestrel.startupPower = 12;
  struct Case {
    const char* what;
    EscType esc;
    DemoRelease image;
    bool keep;
    // The older revision asks about the revision and then about the translation when settings are
    // kept, but only about the revision with defaults. The same revision and the Atmel cases ask
    // nothing.
    int questions;  // answered Yes
  };
  const Case cases[] = {
      {"same revision", kF330, same, true, 0},   {"same revision, defaults", kF330, same, false, 0},
      {"older revision", kF330, older, true, 2}, {"older revision, defaults", kF330, older, false, 1},
      {"Atmel", kM8, kestrel, true, 0},          {"Atmel, defaults", kM8, kestrel, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMessages local;
    for (int i = 0; i < c.questions; ++i) local.Answer({MsgResult::Yes});
    Connect(c.esc);
    EscSettings mine = EscNow();
    // These values are written into the ESC's block before the flash, so after it they show
    // whether the settings were carried over.
    mine.Eep_Pgm_Startup_Pwr = 5;
    mine.Eep_Pgm_Direction = 2;
    mine.Eep_Pgm_Beep_Strength = 77;
    QByteArray block = EscBlock();
    ASSERT_TRUE(mine.EncodeBlock(block, true, true));
    SetEscBlock(block);
    keep = c.keep;
    ASSERT_EQ(Flash(c.image), FlashWorkflow::Outcome::Flashed)
        << local.Texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(local.UnusedAnswers(), 0);
    const EscSettings now = EscNow();
    // The revision number is main * 10 + sub: 13.2 gives 132.
    EXPECT_EQ(now.FirmwareRevision(), c.image.mainRevision * 10 + c.image.subRevision);
    EXPECT_EQ(carried, c.keep);
    if (c.keep) {
      EXPECT_EQ(now.Eep_Pgm_Startup_Pwr, 5);
      EXPECT_EQ(now.Eep_Pgm_Direction, 2);
      EXPECT_EQ(now.Eep_Pgm_Beep_Strength, 77);
    } else {
      // With keepSettings off, the whole block must equal the image's default block, not just the
      // fields checked here.
      EXPECT_TRUE(EscBlock() == DemoSettingsBlock(c.image));
      EXPECT_EQ(now.Eep_Pgm_Startup_Pwr, 12);
    }
  }
}

// The points of the procedure that depend on the interface and on what the ESC holds: the bootloader's
// oldest firmware and its area, the same revision (a note, not a question), EEPROM images alone, firmware
// on the ESC that the catalogue does not know.
TEST_F(FlashWorkflowTest, TheBootloaderTakesFirmwareFrom13Point2AndBelowItsOwnAreaOnly) {
  struct Case {
    const char* what;
    // The index is the stored interface index: 1 is C2 and 3 is the bootloader interface.
    int index;  // [B] C2 or [D] bootloader
    int sub;    // 13.x
    FlashWorkflow::Outcome outcome;
  };
  const Case cases[] = {
      {"13.1 over the bootloader", 3, 1, FlashWorkflow::Outcome::Refused},
      {"13.2 over the bootloader", 3, 2, FlashWorkflow::Outcome::Flashed},
      {"13.1 over C2", 1, 1, FlashWorkflow::Outcome::Flashed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMessages local;
    // UnusedAnswers is not checked here, so a refusal may leave answers unused.
    local.Answer({MsgResult::Yes, MsgResult::Yes});  // the older revision, the translation
    Connect(kF330, InterfaceFromStored(c.index));
    DemoRelease image = FlashRelease("QX_12A", "#QUORIX#F330#");
    image.mainRevision = 13;
    image.subRevision = c.sub;
    image.layoutRevision = 19;
    keep = false;
    EXPECT_EQ(Flash(image), c.outcome) << local.Texts().join(QStringLiteral(" | ")).toStdString();
    if (c.outcome == FlashWorkflow::Outcome::Refused) {
      EXPECT_TRUE(local.Texts().last().startsWith(
          QStringLiteral("Flash file is of rev 13.1\nand cannot be flashed over a bootloader")))
          << local.Texts().last().toStdString();
      EXPECT_EQ(board->Writes(), 0);
    } else {
      EXPECT_EQ(EscNow().FirmwareRevision(), 130 + c.sub);
    }
  }

  // An image that reaches into the bootloader's area is written below it only.
  ScriptedMessages local;
  Connect(kF330);
  // The bytes from kBootloaderImageLimit up are captured. The image is padded with 0xFF to that
  // limit and then extended with 1024 bytes of 0x5A, which must not reach the ESC.
  const QByteArray bootloader = board->Flash(1).mid(FlashWorkflow::kBootloaderImageLimit);
  QByteArray image = DemoFlashImage(FlashRelease("QX_12A", "#QUORIX#F330#"));
  image =
      image.leftJustified(FlashWorkflow::kBootloaderImageLimit, char(0xFF)) + QByteArray(1024, char(0x5A));
  FlashWorkflow flow(*target);
  EXPECT_EQ(flow.Flash(image, {}, QString(), {}), FlashWorkflow::Outcome::Flashed)
      << local.Texts().join(QStringLiteral(" | ")).toStdString();
  EXPECT_TRUE(board->Flash(1).mid(FlashWorkflow::kBootloaderImageLimit) == bootloader);
}

TEST_F(FlashWorkflowTest, TheSameRevisionIsANoteNotAQuestion) {
  Connect(kF330);
  FlashWorkflow flow(*target);
  EXPECT_EQ(flow.Flash(DemoFlashImage(FlashRelease("QX_12A", "#QUORIX#F330#")), {}, QString(), {}),
            FlashWorkflow::Outcome::Flashed);
  // The same revision only produces a note, which is also the whole warnings text and needs no
  // agreement. The loop below checks that no confirmation box was shown.
  EXPECT_EQ(flow.Findings().revision,
            QStringLiteral("ESC#1 and Hex File have the same Firmware Revision: 14.4"));
  EXPECT_EQ(flow.Findings().warnings, flow.Findings().revision);
  EXPECT_FALSE(flow.Findings().NeedsAgreement());
  EXPECT_EQ(
      flow.Findings().bootloader,
      QStringLiteral("Bootloader: the bootloader of ESC#1 is kept (the firmware is written below it)."));
  for (const ScriptedMessages::ShownBox& box : messages.Shown()) EXPECT_NE(box.kind, MsgKind::Confirmation);
}

TEST_F(FlashWorkflowTest, AnEepromImageAloneIsRefusedOverFirmwareOfOurs) {
  const DemoRelease kestrel = FlashRelease("Kestrel_8", "#QUORIX#Am8A#");
  QByteArray unknown(kEepBlockSize, char(0x42));
  const struct {
    const char* what;
    QByteArray eeprom;
    const char* text;
  } cases[] = {
      {"our EEPROM image", DemoEepromImage(kestrel),
       "A Partial flash with Quorix EEprom file to a Quorix ESC"},
      {"an unknown EEPROM image", unknown, "A Partial flash with unknown EEprom file to a Quorix ESC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMessages local;
    Connect(kM8);
    // Only the EEPROM part is set, with no flash. Both our own image and an unknown block are
    // refused with their own texts, before any write.
    FlashImage image;
    image.eeprom = c.eeprom;
    FlashWorkflow flow(*target);
    EXPECT_EQ(flow.Flash(image, {}), FlashWorkflow::Outcome::Refused);
    ASSERT_EQ(local.Count(), 1);
    EXPECT_TRUE(local.Texts()[0].contains(QString::fromLatin1(c.text))) << local.Texts()[0].toStdString();
    EXPECT_EQ(board->Writes(), 0);
  }
}

TEST_F(FlashWorkflowTest, FirmwareTheCatalogueDoesNotKnowIsAskedAboutFirst) {
  // The SiLabs library is loaded from the program folder for this test, and the test stops if
  // loading fails.
  const SharedLibraryScope library(QStringLiteral(QUORIX_PROGRAM_DIR), McuFamilyKind::SiLabs);
  ASSERT_TRUE(library.Loaded());
  for (const int answer : {MsgResult::No, MsgResult::Yes}) {
    SCOPED_TRACE(answer == MsgResult::Yes ? "yes" : "no");
    ScriptedMessages local;
    local.Answer({answer});
    if (answer == MsgResult::Yes)
      local.Answer({MsgResult::Yes});  // then the findings, the severe one among them
    Connect(kF330);
    // A 14.3 that no release of the catalogue is.
    EscSettings modified = EscNow();
    // Changing only the sub revision turns the ESC's 14.4 into a 14.3, which no release in the
    // catalogue matches.
    modified.Eep_FW_Sub_Revision = 3;
    QByteArray block = EscBlock();
    ASSERT_TRUE(modified.EncodeBlock(block, true, true));
    SetEscBlock(block);
    FlashWorkflow flow(*target);
    const FlashWorkflow::Outcome outcome =
        flow.Flash(DemoFlashImage(FlashRelease("QX_12A", "#QUORIX#F330#")), {}, QString(), {});
    ASSERT_GE(local.Count(), 1);
    // The first box is a warning about the unknown revision. No declines without writing; Yes goes
    // on, and the findings then carry the severe text.
    EXPECT_EQ(local.Shown()[0].kind, MsgKind::Warning);
    EXPECT_TRUE(local.Texts()[0].contains(
        QStringLiteral("Unknown or undocumented modified Quorix revision \"14.3\" found!")))
        << local.Texts()[0].toStdString();
    if (answer == MsgResult::No) {
      EXPECT_EQ(outcome, FlashWorkflow::Outcome::Declined);
      EXPECT_EQ(board->Writes(), 0);
    } else {
      EXPECT_EQ(outcome, FlashWorkflow::Outcome::Flashed);
      EXPECT_TRUE(flow.Findings().severe.contains(QStringLiteral("S E V E R E")))
          << flow.Findings().severe.toStdString();
    }
  }
}

// The ESC's settings block is read once before the flash (not at all when the caller hands over the block it
// has just read) and once after it, for the check against the image and the carrying over together.
TEST_F(FlashWorkflowTest, TheSettingsBlockIsReadOnceBeforeTheFlashAndOnceAfterIt) {
  struct Case {
    const char* what;
    EscType esc;
    DemoRelease image;
    bool handedOver;  // the caller gives the block it read
    bool keep;
  };
  const DemoRelease qx12 = FlashRelease("QX_12A", "#QUORIX#F330#");
  const DemoRelease kestrel = FlashRelease("Kestrel_8", "#QUORIX#Am8A#");
  const Case cases[] = {
      {"SiLabs", kF330, qx12, false, true},
      {"SiLabs, handed over", kF330, qx12, true, true},
      {"SiLabs, defaults", kF330, qx12, false, false},
      {"Atmel", kM8, kestrel, false, true},
      {"Atmel, handed over", kM8, kestrel, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMessages local;
    Connect(c.esc);
    // The ESC holds the image's settings already: nothing is written after the flash.
    SetEscBlock(DemoSettingsBlock(c.image));
    board->ClearRequests();
    FlashWorkflow flow(*target);
    FlashWorkflow::Options options;
    options.keepSettings = c.keep;
    if (c.handedOver) options.escBlock = EscBlock();
    int readsBefore = -1;
    options.beforeWrite = [&](const QByteArray& block) {
      // This counts the settings-block reads made before the first write: none when the block was
      // handed over, one otherwise.
      readsBefore = SettingsBlockReads(board->Requests(), atmel);
      EXPECT_TRUE(block == EscBlock());
    };
    const QByteArray eeprom = atmel ? DemoEepromImage(c.image) : QByteArray();
    ASSERT_EQ(flow.Flash(DemoFlashImage(c.image), eeprom, QString(), options),
              FlashWorkflow::Outcome::Flashed)
        << local.Texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(readsBefore, c.handedOver ? 0 : 1);
    const QList<QByteArray> frames = board->Requests();
    // The log is cut after the write frame that MemoryWriteFrame finds. Exactly one settings read
    // must follow it, serving both the check against the image and the carrying over.
    const qsizetype lastWrite = MemoryWriteFrame(frames, true);
    ASSERT_GE(lastWrite, 0);
    EXPECT_EQ(SettingsBlockReads(frames.mid(lastWrite + 1), atmel), 1);
    EXPECT_EQ(flow.SettingsCarried(), c.keep);
  }
}

// A flash that loses the ESC's power part-way says so and what to do; the bootloader still answers.
TEST_F(FlashWorkflowTest, APowerCutMidFlashIsReportedWithWhatToDoNext) {
  Connect(kF330);
  FourWayFaults faults;
  // The fault set here makes the flash fail part-way. The same workflow object is then used again
  // with the faults cleared, and that flash must succeed.
  faults.powerLostAfterWrite = 4;
  board->InjectFaults(faults);
  FlashWorkflow flow(*target);
  EXPECT_EQ(flow.Flash(DemoFlashImage(FlashRelease("QX_12A", "#QUORIX#F330#")), {}, QString(), {}),
            FlashWorkflow::Outcome::Failed);
  EXPECT_TRUE(flow.BootloaderAnswers());
  EXPECT_TRUE(flow.LastMessage().startsWith(QStringLiteral("ESC#1: Flash FAILED.")));
  EXPECT_TRUE(flow.LastMessage().contains(QStringLiteral("its bootloader still answers: flash ESC#1 again.")))
      << flow.LastMessage().toStdString();
  // Flashed again, it works.
  board->InjectFaults({});
  EXPECT_EQ(flow.Flash(DemoFlashImage(FlashRelease("QX_12A", "#QUORIX#F330#")), {}, QString(), {}),
            FlashWorkflow::Outcome::Flashed)
      << flow.LastMessage().toStdString();
}

// An Atmel image without settings of ours named as a SimonK ESC type is SimonK firmware: for an ATmega8 only,
// a finding of its own, and its bootloader part (after "sim-/tgy/" beyond 7168 bytes) is not written.
TEST_F(FlashWorkflowTest, ASimonKImageIsForAnAtmega8AndItsBootloaderPartIsNotWritten) {
  FlashImage image;
  // The image is 4096 bytes of 0x11 padded with 0xFF to 7300 bytes, then "sim-/tgy/" at offset
  // 7300, then 600 bytes of 0x22. The marker lies beyond 7168, so everything from it on is the
  // bootloader part.
  image.flash = QByteArray(4096, char(0x11)).leftJustified(7300, char(0xFF)) + QByteArray("sim-/tgy/") +
                QByteArray(600, char(0x22));
  image.fileName = QStringLiteral("/firmware/afro.hex");
  image.description = QStringLiteral("afro.hex");
  // The ATmega168 is refused with a finding naming ATmega8 and nothing is written. The ATmega8
  // gets one question, answered Yes.
  for (const EscType esc : {kM8, EscType{Mcu::ATmega168, BootloaderKind::AtmelQxb}}) {
    const bool m8 = esc.mcu == Mcu::ATmega8;
    SCOPED_TRACE(m8 ? "m8" : "m168");
    ScriptedMessages local;
    if (m8) local.Answer({MsgResult::Yes});
    Connect(esc);
    FlashWorkflow flow(*target);
    const FlashWorkflow::Outcome outcome = flow.Flash(image, {});
    ASSERT_GE(local.Count(), 1);
    if (!m8) {
      EXPECT_EQ(outcome, FlashWorkflow::Outcome::Refused);
      EXPECT_TRUE(local.Texts()[0].contains(QStringLiteral("Hex File is for: ATmega8")))
          << local.Texts()[0].toStdString();
      EXPECT_EQ(board->Writes(), 0);
      continue;
    }
    EXPECT_EQ(outcome, FlashWorkflow::Outcome::Flashed) << flow.LastMessage().toStdString();
    EXPECT_TRUE(local.Texts()[0].contains(QStringLiteral("Hex File is for: SimonK ESC with Bootloader")))
        << local.Texts()[0].toStdString();
    // The name in the image text is the description without its extension: "afro.hex" gives
    // "afro".
    EXPECT_EQ(flow.Findings().imageText, QStringLiteral("SimonK ESC \"afro\" with bootloader"));
    const QByteArray now = board->Flash(1);
    // The first 4096 bytes arrived unchanged, and the marker is not found anywhere in the ESC's
    // flash.
    EXPECT_TRUE(now.left(4096) == QByteArray(4096, char(0x11)));
    EXPECT_EQ(now.indexOf("sim-/tgy/"), -1) << "the bootloader part stays out";
  }
}

}  // namespace
