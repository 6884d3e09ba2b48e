// The ESC operations of the 4-way connection in every interface mode, against the emulated board: identify,
// read, write, erase, settings, flash, keep-alive, faults, and flashes interrupted by power loss.

#include <gtest/gtest.h>

#include "FourWayFixture.h"
#include "base/Errors.h"
#include "base/Messages.h"
#include "comm/connection/SafeFlashOrder.h"
#include "comm/connection/SettingsBlockWriter.h"
#include "firmware/DemoFirmware.h"
#include "logging/Log.h"
#include "settings/EscSettings.h"

using namespace quorix;

namespace {

// Uses FourWayFixture unchanged; the fixture provides board, intf, messages and the Connect and
// request-counting helpers.
class FourWayConnectionTest : public FourWayFixture {};

// One ESC type and the interface mode it is reached in.
struct ModeCase {
  const char* what;
  EscType esc;
  int mode;
};

// Seven pairs. Index 0 is the only C2 entry; the parameterised power-loss test picks entries by
// index.
const ModeCase kModes[] = {
    {"C2 F330", kF330, imC2},
    {"SiLabs bootloader F330", kF330, imSilQXB},
    {"SiLabs bootloader F390", kF390, imSilQXB},
    {"Atmel bootloader m8", kM8, imAtmQXB},
    {"Atmel bootloader m168", kM168, imAtmQXB},
    {"SK m8", kM8Sk, imSK},
    {"SK m168", kM168Sk, imSK},
};

// A firmware image whose reset vector leads to the bootloader, like every real firmware for these ESCs.
QByteArray FirmwareImage(const EscType& type, int seed) {
  // Builds the image on a model of the ESC only to get its sizes and its demo flash.
  EmulatedEsc model(type);
  const bool atmel = model.IsAtmel();
  // Atmel images end where the bootloader starts; SiLabs images cover 0x1C00 bytes. Everything not
  // set below stays 0xFF, like erased flash.
  QByteArray image(atmel ? model.BootloaderStart() : 0x1C00, char(0xFF));
  // A seeded, repeatable pattern over 0x1100 bytes, so images built from different seeds differ
  // and a wrong or partial flash shows up in the comparison.
  for (int i = 4; i < 0x1100; ++i) image[i] = char((i * 31 + seed * 7) % 251);
  const QByteArray vector = model.Flash().left(4);  // the demo firmware's jump to its bootloader
  // Copies 2 vector bytes for the 8 KiB Atmel part, 4 for the other Atmel part and 3 for SiLabs.
  image.replace(0,
                atmel && model.FlashSize() == 8192 ? 2
                : atmel                            ? 4
                                                   : 3,
                vector.left(atmel && model.FlashSize() == 8192 ? 2
                            : atmel                            ? 4
                                                               : 3));
  // SiLabs images carry their settings block at 0x1A00, with a 16-byte name at offset 96; seed 1
  // gives "Image 1" padded with spaces to 16 bytes.
  if (!atmel) {
    QByteArray block = EmulatedEsc::DemoSettingsBlock(type);
    block.replace(96, 16, QByteArray("Image ").append(QByteArray::number(seed)).leftJustified(16, ' '));
    image.replace(0x1A00, block.size(), block);
  }
  return image;
}

TEST_F(FourWayConnectionTest, IdentifiesTheEscInEveryMode) {
  struct Case {
    ModeCase m;
    std::uint32_t signature;
    int flash, page, eeprom, userFlash;
    const char* name;
  };
  // User flash depends on the mode as well as the chip. The F330 gives 7679 bytes over C2 but 7168
  // through its bootloader; the m8 gives 7680 through the Atmel bootloader but 7168 over SK.
  for (const Case& c : {Case{kModes[0], 0x0A, 8192, 512, 0, 7679, "C8051F330"},
                        Case{kModes[1], 0x0A, 8192, 512, 0, 7168, "C8051F330"},
                        Case{kModes[2], 0x2B, 16384, 512, 0, 7168, "C8051F390"},
                        Case{kModes[3], 0x1E9307, 8192, 64, 512, 7680, "ATmega8"},
                        Case{kModes[4], 0x1E9406, 16384, 128, 512, 15872, "ATmega168"},
                        Case{kModes[5], 0x1E9307, 8192, 64, 512, 7168, "ATmega8"},
                        Case{kModes[6], 0x1E9406, 16384, 128, 512, 15360, "ATmega168"}}) {
    StartBoard({c.m.esc});
    ASSERT_TRUE(Connect(c.m.mode)) << c.m.what;
    EXPECT_EQ(intf->GetSignature(), c.signature) << c.m.what;
    EXPECT_EQ(intf->GetFlashSize(), c.flash) << c.m.what;
    EXPECT_EQ(intf->GetPageSize(), c.page) << c.m.what;
    EXPECT_EQ(intf->GetEepromSize(), c.eeprom) << c.m.what;
    EXPECT_EQ(intf->GetUserFlashSize(), c.userFlash) << c.m.what;
    EXPECT_TRUE(intf->CanReadFlash());
    EXPECT_EQ(intf->ModeInUse(), c.m.mode);
    // The device name comes from the AVR info for Atmel chips and from the SiLabs info otherwise.
    const QString name = intf->DeviceKind() == FourWayConnection::DeviceType::Atmel
                             ? intf->AvrInfo().DeviceName()
                             : intf->SiLabsInfo().Name;
    EXPECT_EQ(name.toStdString(), c.name);
    EXPECT_EQ(intf->GetVersionText().toStdString(), "14.0.2.1");
  }
  EXPECT_EQ(messages.Count(), 0);
}

// The board announces protocol 106 but answers device info in the format of infoProtocol. A
// three-byte answer must fail the connect, be logged and leave the device Unknown.
TEST_F(FourWayConnectionTest, DeviceInformationOfTheWrongLengthLeavesTheDeviceUnknown) {
  // Protocol 105 answers three bytes, 106 four: a board that announces 106 but answers three.
  for (const int infoProtocol : {106, 105}) {
    FourWayBoardConfig config;
    config.escs = {kF330};
    config.protocolVersion = 106;
    config.deviceInfoProtocol = infoProtocol;
    StartBoard(config);
    // The log window is opened only to capture the log text and is closed right after.
    OpenLogWindow(false, true);
    const bool connected = Connect(imC2);
    const QString log = ProgramLog().ToText();
    CloseLogWindow();
    EXPECT_EQ(connected, infoProtocol == 106);
    EXPECT_EQ(log.contains(QStringLiteral("unexpected parameter length")), infoProtocol == 105)
        << infoProtocol;
    EXPECT_EQ(intf->DeviceKind() == FourWayConnection::DeviceType::Unknown, infoProtocol == 105);
  }
}

TEST_F(FourWayConnectionTest, BoardNamesDecideModesAndMultiEsc) {
  struct Case {
    const char* name;
    int protocol;
    int mode;
    bool connects;
    bool multi;
  };
  // The two Arduino names connect in SiLabs bootloader mode, and only the first is multi-ESC. "2
  // Atmel" cannot be switched to that mode, so it shows one message and closes the port. The
  // protocol 108 board connects in Atmel mode as multi-ESC.
  for (const Case& c :
       {Case{"mD-Arduino", 100, imSilQXB, true, true}, Case{"D-Arduino", 100, imSilQXB, true, false},
        Case{"2 Atmel", 100, imSilQXB, false, false},
        Case{"mQuorix switchable", 108, imAtmQXB, true, true}}) {
    // Each case checks its own recorder, so counts start fresh per board.
    ScriptedMessages local;
    FourWayBoardConfig config;
    config.name = QString::fromLatin1(c.name);
    config.protocolVersion = c.protocol;
    StartBoard(config);
    intf->SetInterfaceMode(c.mode);
    EXPECT_EQ(intf->ConnectInterface(true), c.connects) << c.name;
    if (c.connects) {
      EXPECT_EQ(intf->IsMultiEscInterface(), c.multi) << c.name;
      EXPECT_EQ(local.Count(), 0);
    } else {
      ASSERT_EQ(local.Count(), 1);
      EXPECT_EQ(local.Texts()[0].toStdString(),
                "Cannot set interface to \"SILABS Quorix Bootloader\" mode!\nCurrent interface is not "
                "switchable, only "
                "for \"ATMEL Quorix Bootloader\" mode.");
      EXPECT_FALSE(intf->Port().Connected());
    }
  }
}

TEST_F(FourWayConnectionTest, EscNumbersOutOfRangeAreRefused) {
  StartBoard({kF330});
  intf->SetInterfaceMode(imSilQXB);
  ASSERT_TRUE(intf->ConnectInterface(false));
  // 9 is refused with a message and the selection stays at ESC 1. 2 is accepted as a selection,
  // but connecting to it fails with the second message.
  intf->SelectEsc(9);
  EXPECT_EQ(intf->EscNumber(), 1);
  intf->SelectEsc(2);
  EXPECT_FALSE(intf->ConnectEsc(true));
  const QStringList texts = messages.Texts();
  ASSERT_EQ(texts.size(), 2);
  EXPECT_EQ(texts[0].toStdString(), "ESC Number out of Range: 9");
  EXPECT_EQ(texts[1].toStdString(),
            "Serial Interface \"Quorix 4way-if (emulated)\" connected successfully.\n\nConnection to ESC#2 "
            "failed!\nChannel "
            "number 2 exceeds the capabilities of the current interface!");
}

// Keep Reset Target: only the C2 mode holds an ESC's C2 clock line low, the one selected.
TEST_F(FourWayConnectionTest, OnlyTheC2ModeHoldsTheSelectedEscInReset) {
  // Two ESCs with ESC 2 selected; requests are cleared first so only the frames that HoldInReset
  // sends are inspected.
  struct Case {
    int mode;
    EscType esc;
    bool held;
  };
  const Case cases[] = {{imC2, kF330, true}, {imSilQXB, kF330, false}, {imAtmQXB, kM8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    FourWayBoardConfig config;
    config.escs = {c.esc, c.esc};
    StartLoopbackBoard(config);
    intf->SetInterfaceMode(c.mode);
    ASSERT_TRUE(intf->ConnectInterface(false));
    intf->SelectEsc(2);
    board->ClearRequests();
    EXPECT_EQ(intf->HoldInReset(), c.held);
    QList<int> channels;
    for (const QByteArray& f : board->Requests())
      if (std::uint8_t(f[1]) == CommandCode(cmd_DeviceC2CK_LOW)) channels << std::uint8_t(f[5]);
    EXPECT_EQ(channels, c.held ? QList<int>{1} : QList<int>{});
  }
}

TEST_F(FourWayConnectionTest, WritesReadsBackAndVerifiesInEveryMode) {
  for (const ModeCase& m : kModes) {
    StartBoard({m.esc});
    ASSERT_TRUE(Connect(m.mode)) << m.what;
    const int address = 0x800;
    // In the two SiLabs modes the page must be erased first, since unerased SiLabs flash keeps its
    // zero bits; the Atmel modes write without a separate erase.
    if (m.mode <= imSilQXB) {
      ASSERT_TRUE(intf->ErasePage(address)) << m.what;
    }
    QByteArray data(300, '\0');
    for (int i = 0; i < data.size(); ++i) data[i] = char(i * 3 + 1);
    ASSERT_TRUE(intf->WriteFlash(data, address, true)) << m.what;
    QByteArray back;
    ASSERT_TRUE(intf->ReadFlash(back, address, 300)) << m.what;
    EXPECT_EQ(Diff(back, data), "equal") << m.what;
    // Checked twice: through the link's read-back and directly in the emulator's memory.
    EXPECT_EQ(Diff(board->Flash(1).mid(address, 300), data), "equal") << m.what;
  }
  EXPECT_EQ(messages.Count(), 0);
}

TEST_F(FourWayConnectionTest, SkFlashWritesGoPageByPageWithContinueAddresses) {
  StartBoard({kM8Sk});
  ASSERT_TRUE(Connect(imSK));
  board->ClearRequests();
  ASSERT_TRUE(intf->WriteFlash(QByteArray(300, 'x'), 0x400, false));
  // 300 bytes at byte address 0x400 go as five 64-byte pages. The first frame carries 0x200, half
  // the byte address; the other four carry 0xFFFF to continue after the previous page.
  EXPECT_EQ(Addresses(cmd_DeviceWrite), (QList<int>{0x200, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}));
  for (const QByteArray& f : board->Requests()) EXPECT_EQ(std::uint8_t(f[4]), 64);
  // The padding of the last page is erased flash.
  EXPECT_EQ(Diff(board->Flash(1).mid(0x400 + 300, 20), QByteArray(20, char(0xFF))), "equal");
}

TEST_F(FourWayConnectionTest, AFailedVerificationRewritesOnceThenReports) {
  StartBoard({kF330});
  ASSERT_TRUE(Connect(imSilQXB));
  board->ClearRequests();
  // SiLabs flash that is not erased keeps its zero bits: the verification fails.
  EXPECT_FALSE(intf->WriteFlash(QByteArray(512, char(0xFF)), 0x200, true));
  // Written as two frames at 0x200 and 0x300, then both rewritten once after the failed
  // verification; after that, a single message.
  EXPECT_EQ(Addresses(cmd_DeviceWrite), (QList<int>{0x200, 0x300, 0x200, 0x300}));
  ASSERT_EQ(messages.Count(), 1);
  EXPECT_EQ(messages.Texts()[0].toStdString(), "Failed to write Flash!\n(\"Flash verify failed\" error)");
}

TEST_F(FourWayConnectionTest, ALockedChipIsRecognised) {
  StartBoard({kF330});
  ASSERT_TRUE(Connect(imC2));
  QByteArray lockPage(512, char(0xFF));
  // 0x1DFF is the last byte of the page at 0x1C00, offset 0x1FF into it.
  lockPage[0x1DFF - 0x1C00] = 0x00;
  // Answers Yes to the confirmation about the lock byte, so the write is tried and its failure
  // reported as a second message.
  messages.Answer({MsgResult::Yes});
  EXPECT_FALSE(intf->WriteFlash(lockPage, 0x1C00, true));
  ASSERT_EQ(messages.Count(), 2);
  EXPECT_EQ(messages.Texts()[0].toStdString(), "Do you really want to write to the lock byte?");
  EXPECT_EQ(messages.Texts()[1].toStdString(),
            "Failed to write Flash!\n(\"Chip seems to be locked; please use ISP 6-pin interface...\" error)");
}

TEST_F(FourWayConnectionTest, AtmelSettingsWriteOnlyTheChangedBytesOutsideTheIdentity) {
  StartBoard({kM8});
  ASSERT_TRUE(Connect(imAtmQXB));
  QByteArray block;
  ASSERT_TRUE(intf->ReadSettingsBlock(block));
  ASSERT_EQ(block.size(), 112);
  struct Case {
    int offset;
    int writes;
  };
  // Offsets 2, 14 and 70 lie outside the written ranges and cause no EEPROM write; 5 and 100 cause
  // exactly one, at their own offset.
  for (const Case& c : {Case{2, 0}, Case{14, 0}, Case{70, 0}, Case{5, 1}, Case{100, 1}}) {
    QByteArray changed = block;
    // Flips two bits so the byte always differs from the original.
    changed[c.offset] = char(changed[c.offset] ^ 0x21);
    board->ClearRequests();
    ASSERT_TRUE(SettingsBlockWriter::Write(*intf, changed, block, true)) << c.offset;
    EXPECT_EQ(CountRequests(cmd_DeviceWriteEEprom), c.writes) << c.offset;
    EXPECT_EQ(Addresses(cmd_DeviceWriteEEprom), c.writes ? QList<int>{c.offset} : QList<int>{});
    // Writes the original back so the next case starts from the same EEPROM.
    ASSERT_TRUE(SettingsBlockWriter::Write(*intf, block, changed, true));
  }
  // A block shorter than 112 bytes is rejected with an exception instead of a partial write.
  EXPECT_THROW(SettingsBlockWriter::Write(*intf, block.left(100), block, true), OperationError);
}

TEST_F(FourWayConnectionTest, SiLabsSettingsAreRewrittenOnTheirErasedPage) {
  StartBoard({kF330});
  ASSERT_TRUE(Connect(imSilQXB));
  QByteArray block;
  ASSERT_TRUE(intf->ReadSettingsBlock(block));
  EXPECT_EQ(block.mid(96, 15), QByteArray("Emulated (demo)"));
  QByteArray changed = block;
  changed.replace(96, 16, QByteArray("Changed name    "));
  changed[5] = 0x00;
  // SiLabs settings live in flash, so the whole 112-byte block at 0x1A00 must match afterwards,
  // name and byte 5 included.
  ASSERT_TRUE(SettingsBlockWriter::Write(*intf, changed, block, true));
  EXPECT_EQ(Diff(board->Flash(1).mid(0x1A00, 112), changed), "equal");
}

TEST_F(FourWayConnectionTest, EraseAllLeavesErasedFlashAndAReachableBootloader) {
  for (const ModeCase& m : kModes) {
    if (m.mode == imC2) continue;  // C2 erases the whole chip, bootloader included
    StartBoard({m.esc});
    ASSERT_TRUE(Connect(m.mode)) << m.what;
    ASSERT_TRUE(intf->EraseAll(true, true)) << m.what;
    const QByteArray flash = board->Flash(1);
    const int user = intf->GetUserFlashSize();
    QByteArray expected(user, char(0xFF));
    // In SiLabs bootloader mode, three bytes at offset 512 are not erased; everywhere else the
    // user area must be 0xFF.
    if (m.mode == imSilQXB) expected.replace(512, 3, QByteArray("\x02\x1C\x00", 3));
    EXPECT_EQ(Diff(flash.left(user), expected), "equal") << m.what;
    // Both Atmel chips also get their 512-byte EEPROM erased.
    if (m.esc.mcu == Mcu::ATmega8 || m.esc.mcu == Mcu::ATmega168) {
      EXPECT_EQ(Diff(board->Eeprom(1), QByteArray(512, char(0xFF))), "equal") << m.what;
    }
    board->WithEsc(1, [&](EmulatedEsc& esc) { EXPECT_TRUE(esc.BootloaderReachable()) << m.what; });
  }
  EXPECT_EQ(messages.Count(), 0);
}

TEST_F(FourWayConnectionTest, FlashesFirmwareInEveryModeWithVerification) {
  for (const ModeCase& m : kModes) {
    StartBoard({m.esc});
    ASSERT_TRUE(Connect(m.mode)) << m.what;
    const QByteArray image = FirmwareImage(m.esc, 1);
    // The EEPROM image gets a different name so it is told apart from the settings already on the
    // ESC.
    const QByteArray eeprom = EmulatedEsc::DemoSettingsBlock(m.esc).replace(96, 16, "Flashed         ");
    ASSERT_TRUE(SafeFlashOrder::Flash(*intf, image, eeprom, true, true)) << m.what;
    // Compares only up to the shorter of user flash and image, since an Atmel image reaches the
    // bootloader start, which may lie past user flash.
    const int user = std::min<int>(intf->GetUserFlashSize(), int(image.size()));
    EXPECT_EQ(Diff(board->Flash(1).left(user), image.left(user)), "equal") << m.what;
    // Only the Atmel chips report an EEPROM; SiLabs settings are part of the flash image.
    if (intf->GetEepromSize() > 0) {
      EXPECT_EQ(Diff(board->Eeprom(1).left(112), eeprom), "equal") << m.what;
    }
    // C2 erases and writes the whole chip: no bootloader is left unless the image brings one.
    if (m.mode != imC2) {
      board->WithEsc(1, [&](EmulatedEsc& esc) { EXPECT_TRUE(esc.BootloaderReachable()) << m.what; });
    }
  }
  EXPECT_EQ(messages.Count(), 0);
}

// The gauge of a flash counts the whole work before it starts: it only moves forward, never passes its
// maximum, fills step by step and is full when the flash is.
TEST_F(FourWayConnectionTest, FlashProgressCountsTheWholeWorkAndEndsFull) {
  // Every mode, with and without an EEPROM image, on a loopback board.
  for (const ModeCase& m : kModes) {
    for (const bool withEeprom : {false, true}) {
      FourWayBoardConfig config;
      config.escs = {m.esc};
      StartLoopbackBoard(config);
      ASSERT_TRUE(Connect(m.mode)) << m.what;
      const QByteArray eeprom = withEeprom ? EmulatedEsc::DemoSettingsBlock(m.esc) : QByteArray();
      // Progress events pile up across flashes, so only those after this index belong to this one.
      const qsizetype before = messages.ProgressEvents().size();
      ASSERT_TRUE(SafeFlashOrder::Flash(*intf, FirmwareImage(m.esc, 3), eeprom, true, true)) << m.what;
      int last = 0;
      int maximum = -1;
      int moves = 0;
      for (qsizetype i = before; i < messages.ProgressEvents().size(); ++i) {
        const QString& event = messages.ProgressEvents()[i];
        if (!event.startsWith(QLatin1String("position "))) continue;
        // Skips the nine characters of "position " and splits "p/m" into position and maximum.
        const QStringList pm = event.mid(9).split(QLatin1Char('/'));
        const int position = pm[0].toInt();
        maximum = pm[1].toInt();
        EXPECT_LE(position, maximum) << m.what << ": " << event.toStdString();
        EXPECT_GE(position, last) << m.what << ": " << event.toStdString();
        moves += position != last;
        last = position;
      }
      EXPECT_EQ(last, maximum) << m.what << " with EEPROM image " << withEeprom;
      EXPECT_GT(moves, 10) << m.what << ": the gauge moves as the work goes on";
    }
  }
}

TEST_F(FourWayConnectionTest, WithoutAnEepromImageTheSettingsStay) {
  StartBoard({kM8});
  ASSERT_TRUE(Connect(imAtmQXB));
  // An empty EEPROM image must leave the whole EEPROM as it was.
  const QByteArray before = board->Eeprom(1);
  ASSERT_TRUE(SafeFlashOrder::Flash(*intf, FirmwareImage(kM8, 2), {}, true, true));
  EXPECT_EQ(Diff(board->Eeprom(1), before), "equal");
}

// Power fails right after memory write n of a flash: the ESC must come back in its bootloader, and a second
// flash must bring it back to the whole image. Sets `interrupted` to whether the flash had n writes at all
// (when it had fewer, it must have succeeded).
void FlashInterruptedAfterWrite(FourWayBoard& board, FourWayConnection& intf, const ModeCase& m, int n,
                                bool& interrupted) {
  // The seed is n, so each run writes a different image and a match proves that this run wrote it.
  const QByteArray image = FirmwareImage(m.esc, n);
  const QByteArray eeprom = EmulatedEsc::DemoSettingsBlock(m.esc);
  FourWayFaults fault;
  fault.powerLostAfterWrite = n;
  board.InjectFaults(fault);
  const int writesBefore = board.Writes();
  bool flashed = false;
  // The interrupted flash may fail by returning false or by throwing; both count as not flashed.
  try {
    flashed = SafeFlashOrder::Flash(intf, image, eeprom, true, true);
  } catch (const OperationError&) {
  }
  // The power fault can only have fired if the flash reached n writes.
  interrupted = board.Writes() - writesBefore >= n;
  if (!interrupted || flashed) {
    // Fewer writes than n, or the ESC answered again at once and the flash went on: the whole image.
    EXPECT_TRUE(flashed) << m.what;
    const int user = intf.GetUserFlashSize();
    EXPECT_EQ(Diff(board.Flash(1).left(user), image.left(user)), "equal") << m.what << " after write " << n;
    return;
  }
  ASSERT_FALSE(flashed) << m.what << " power lost after write " << n;
  // Releases and reconnects: the bootloader must answer after the power loss, then faults are
  // cleared and the full flash is repeated.
  intf.ReleaseEsc();
  ASSERT_TRUE(intf.ConnectEsc(false)) << m.what << ": bootloader lost after write " << n;
  board.InjectFaults({});
  ASSERT_TRUE(SafeFlashOrder::Flash(intf, image, eeprom, true, true))
      << m.what << " reflash after write " << n;
  const int user = intf.GetUserFlashSize();
  ASSERT_EQ(Diff(board.Flash(1).left(user), image.left(user)), "equal") << m.what << " after write " << n;
}

// Power fails after each memory write of a flash in turn, in-process through the loopback (the same board
// code as on a serial line, without the line's time). One mode a test.
class InterruptedFlash : public FourWayFixture, public ::testing::WithParamInterface<int> {};

// Cuts the flash after write 1, 2, 3 and so on, until a flash finishes with fewer writes than the
// cut point.
TEST_P(InterruptedFlash, AFlashInterruptedAnywhereLeavesARecoverableEsc) {
  const ModeCase& m = kModes[GetParam()];
  FourWayBoardConfig config;
  config.escs = {m.esc};
  StartLoopbackBoard(config);
  ASSERT_TRUE(Connect(m.mode)) << m.what;
  int writes = 0;
  for (bool interrupted = true; interrupted;) {
    FlashInterruptedAfterWrite(*board, *intf, m, ++writes, interrupted);
    // Stops at the first fatal failure instead of going on with an ESC in an unknown state.
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(writes, 10) << "the flash was cut at every one of its writes";
}

// The bootloader modes (C2 erases the whole chip: there is no bootloader to keep).
INSTANTIATE_TEST_SUITE_P(BootloaderModes, InterruptedFlash, ::testing::Values(1, 3, 4, 5, 6));

// The same over a real serial line, at one place of a flash.
TEST_F(FourWayConnectionTest, AFlashInterruptedOverASerialLineLeavesARecoverableEsc) {
  // The SiLabs bootloader mode on the F330, cut after write 5; the flash must have had at least
  // that many writes.
  const ModeCase& m = kModes[1];
  StartBoard({m.esc});
  ASSERT_TRUE(Connect(m.mode)) << m.what;
  bool interrupted = false;
  FlashInterruptedAfterWrite(*board, *intf, m, 5, interrupted);
  EXPECT_TRUE(interrupted);
}

// The keep-alive must tell an ESC that stops answering from a board that is gone.
TEST_F(FourWayConnectionTest, KeepAliveTellsALostEscFromALostBoard) {
  StartBoard({kF330});
  ASSERT_TRUE(Connect(imSilQXB));
  int lost = 0;
  intf->SetConnectionLostHandler([&](EscConnection*) { ++lost; });
  EXPECT_TRUE(intf->KeepAliveRunning());
  intf->KeepAliveTick();
  EXPECT_TRUE(intf->EscConnected());

  FourWayFaults escLost;
  escLost.escLostAfter = 1;
  board->InjectFaults(escLost);
  // The fault takes the ESC away after one frame, so the next keep-alive tick finds it gone while
  // the board still answers; the lost handler is not called.
  ASSERT_TRUE(intf->SendCommand(cmd_InterfaceTestAlive));  // the ESC goes after this frame
  intf->KeepAliveTick();
  EXPECT_FALSE(intf->EscConnected());
  EXPECT_TRUE(intf->InterfaceConnected());
  EXPECT_EQ(lost, 0);
  ASSERT_TRUE(intf->ConnectEsc(false));  // powered up again

  FourWayFaults gone;
  gone.boardGoneAfter = 1;
  // The board itself stops answering, so the tick calls the handler once, closes the port and
  // stops the keep-alive.
  board->InjectFaults(gone);
  ASSERT_TRUE(intf->SendCommand(cmd_InterfaceTestAlive));
  intf->KeepAliveTick();
  EXPECT_EQ(lost, 1);
  EXPECT_FALSE(intf->InterfaceConnected());
  EXPECT_FALSE(intf->Port().Connected());
  EXPECT_FALSE(intf->KeepAliveRunning());
  EXPECT_EQ(messages.Count(), 0);  // the keep-alive shows no port error box
}

TEST_F(FourWayConnectionTest, FaultsDuringReadsFailTheReadAndLoseNothing) {
  StartBoard({kF330});
  ASSERT_TRUE(Connect(imSilQXB));
  // Each fault spoils the read once; the retry must return the same bytes as the emulator's flash.
  for (const char* fault : {"corrupt:2", "drop:2"}) {
    board->InjectFaults(*FourWayFaults::Parse(QString::fromLatin1(fault), nullptr));
    QByteArray data;
    EXPECT_FALSE(intf->ReadFlash(data, 0, 1024)) << fault;
    ASSERT_TRUE(intf->ReadFlash(data, 0, 1024)) << fault;
    EXPECT_EQ(Diff(data, board->Flash(1).left(1024)), "equal");
  }
}

}  // namespace

namespace {

// An Atmel settings write touches offsets 3..12, 15..57 and 96..111 only: the revisions, the mode word,
// the layout and MCU tags are never rewritten. Every offset of the block in turn.
TEST_F(FourWayConnectionTest, AnAtmelSettingsWriteChangesExactlyTheBytesOfItsThreeRanges) {
  FourWayBoardConfig config;
  config.escs = {kM8};
  StartLoopbackBoard(std::move(config));
  ASSERT_TRUE(Connect(imAtmQXB));
  // 3..12, 15..57 and 96..111 are 10, 43 and 16 bytes, 69 of the block's offsets.
  const auto written = [](int offset) {
    return (offset >= 3 && offset <= 12) || (offset >= 15 && offset <= 57) || (offset >= 96 && offset <= 111);
  };
  QByteArray old = board->Eeprom(1).left(kEepBlockSize);
  for (int offset = 0; offset < kEepBlockSize; ++offset) {
    QByteArray changed = old;
    // Inverts every bit of one byte, so the byte always changes.
    changed[offset] = char(~changed[offset]);
    ASSERT_TRUE(SettingsBlockWriter::WriteAtmelRanges(*intf, changed, old, true)) << offset;
    const QByteArray now = board->Eeprom(1).left(kEepBlockSize);
    EXPECT_EQ(Diff(now, written(offset) ? changed : old), "equal") << "offset " << offset;
    // Continues from what the EEPROM actually holds, so a wrong write at one offset does not hide
    // the next.
    old = now;
  }
}

}  // namespace
