// quorix-cli ports and esc, run as the real program against an emulated board on a thread of the test.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>

#include "FourWayBoard.h"
#include "base/IntelHex.h"
#include "comm/transport/PortDiscovery.h"
#include "firmware/DemoFirmware.h"
#include "settings/EscSettings.h"
#include "support/CliRun.h"
#include "support/FlashCases.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

// Start builds and starts an emulated four-way board; Esc() then puts that board's port and an
// interface letter in front of a command. The test reads and changes board state through Flash,
// WithEsc and InjectFaults. Meanwhile the program runs on its own against the board's port.
class CliEsc : public ::testing::Test {
 protected:
  // Shorthand for a board with a single ESC of the given type.
  void Start(EscType type) {
    FourWayBoardConfig config;
    config.escs = {type};
    Start(std::move(config));
  }
  // Replaces any earlier board. The unique_ptr assignment destroys the old board once the new one
  // exists, so cases that call Start in a loop each get a new board.
  void Start(FourWayBoardConfig config) {
    board = std::make_unique<FourWayBoard>(std::move(config));
    board->Start();
  }
  // Start must have run first, because the port path comes from board. The letter is passed
  // through unchecked, so invalid letters reach the program, as the failures test needs.
  QStringList Esc(const QString& letter, const QStringList& rest) {
    return QStringList{QStringLiteral("esc"), QStringLiteral("--port"), board->PortPath(),
                       QStringLiteral("--interface"), letter} +
           rest;
  }
  QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  // Saves the settings of ESC#1 through interface [D] as the setup file `name`; returns its path.
  QString SaveSettings(const char* name, const QStringList& dataDir) {
    // dataDir is appended as given, so callers pass --data-dir together with the folder. EXPECT
    // rather than ASSERT is used because a path is returned.
    const QString setup = Path(name);
    EXPECT_EQ(RunQuorixCli(
                  Esc(QStringLiteral("D"),
                      QStringList{QStringLiteral("read-settings"), QStringLiteral("--out"), setup} + dataDir))
                  .exitCode,
              0);
    return setup;
  }
  // EXPECT rather than ASSERT because a value is returned; an unopened file gives an empty array.
  QByteArray ReadFile(const QString& path) const {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }

  QTemporaryDir dir;
  // Null until the first Start.
  std::unique_ptr<FourWayBoard> board;
};

// The Atmel ESC is reached through interface 2. Each line is searched for on its own, so their
// order is not checked. 15872 is 512 less than the 16384 flash size.
TEST_F(CliEsc, InfoDescribesBoardAndEsc) {
  Start({Mcu::ATmega168, BootloaderKind::AtmelQxb});
  const CliRun run = RunQuorixCli(Esc(QStringLiteral("2"), {QStringLiteral("info")}));
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  for (const char* line :
       {"Interface: Quorix 4way-if (emulated)\n", "Protocol: 108\n", "Mode: ATMEL Quorix Bootloader\n",
        "Multi-ESC: yes\n", "Device: ATmega168\n", "Signature: 0x1E9406\n", "Flash size: 16384\n",
        "Page size: 128\n", "EEPROM size: 512\n", "User flash size: 15872\n", "Can read flash: yes\n"})
    EXPECT_TRUE(run.out.contains(QString::fromLatin1(line))) << line << run.out.toStdString();
}

// The EEPROM is read before the run, then 3 bytes go to 0x150 (336). Afterwards the whole EEPROM
// must equal the old one with only those 3 bytes replaced. WithEsc numbers ESCs from 1, as the
// program's ESC#1 does.
TEST_F(CliEsc, WriteEepromWritesItsBytesAndKeepsTheRest) {
  Start({Mcu::ATmega8, BootloaderKind::AtmelQxb});
  QByteArray before;
  board->WithEsc(1, [&](EmulatedEsc& esc) { before = esc.Eeprom(); });
  QFile in(Path("e.bin"));
  ASSERT_TRUE(in.open(QIODevice::WriteOnly));
  in.write("\x5A\xA5\x3C");
  in.close();
  const CliRun run =
      RunQuorixCli(Esc(QStringLiteral("2"), {QStringLiteral("write-eeprom"), QStringLiteral("0x150"),
                                             Path("e.bin"), QStringLiteral("--data-dir"), dir.path()}));
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  QByteArray expected = before;
  expected.replace(0x150, 3, QByteArray("\x5A\xA5\x3C", 3));
  board->WithEsc(1, [&](EmulatedEsc& esc) { EXPECT_EQ(esc.Eeprom(), expected); });
}

// An Atmel ESC: the flash against the image, the EEPROM against the image's .eep partner.
TEST_F(CliEsc, VerifyComparesAnAtmelEepromWithTheImagesPartner) {
  // The references are the first 0x1000 bytes of flash and the first kEepBlockSize bytes of
  // EEPROM. XOR with 0x21 makes the byte at 0x10 differ whatever it held. A zeroed EEPROM must
  // fail the EEPROM check, and changed code the flash check, both with exit 1. stdout is compared
  // whole.
  Start({Mcu::ATmega8, BootloaderKind::AtmelQxb});
  QByteArray flash, eeprom;
  board->WithEsc(1, [&](EmulatedEsc& esc) {
    flash = esc.Flash().left(0x1000);
    eeprom = esc.Eeprom().left(kEepBlockSize);
  });
  QByteArray otherCode = flash;
  otherCode[0x10] = char(otherCode[0x10] ^ 0x21);
  struct Case {
    const char* what;
    QByteArray flash;
    std::optional<QByteArray> partner;
    int exitCode;
    const char* out;
  };
  const Case cases[] = {
      {"the same", flash, eeprom, 0, "Target successfully verified. No differences found.\n"},
      {"without a partner", flash, std::nullopt, 0, "Target successfully verified. No differences found.\n"},
      {"an EEPROM of something else", flash, QByteArray(kEepBlockSize, '\0'), 1,
       "Target EEprom verification failed!\n"},
      {"other code", otherCode, eeprom, 1, "Target Flash verification failed!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // ref.eep is removed before each case so that the case without a partner finds none left over
    // from the case before.
    QFile::remove(Path("ref.eep"));
    ASSERT_TRUE(WriteHexFile(c.flash, 0, Path("ref.hex"), false));
    if (c.partner) {
      ASSERT_TRUE(WriteHexFile(*c.partner, 0, Path("ref.eep"), false));
    }
    const CliRun run = RunQuorixCli(Esc(QStringLiteral("2"), {QStringLiteral("verify"), Path("ref.hex")}));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    EXPECT_EQ(run.out, QLatin1String(c.out));
  }
}

// The first text line is the header "key: value", and --no-header leaves only the rows. --json
// gives an array of key and value objects in the same order, so joining each row's key and value
// with ": " reproduces the text line.
TEST_F(CliEsc, InfoHasAHeaderOrJson) {
  Start({Mcu::ATmega168, BootloaderKind::AtmelQxb});
  const CliRun plain = RunQuorixCli(Esc(QStringLiteral("2"), {QStringLiteral("info")}));
  ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
  QStringList lines = plain.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.takeFirst(), QStringLiteral("key: value"));
  const CliRun bare =
      RunQuorixCli(Esc(QStringLiteral("2"), {QStringLiteral("info"), QStringLiteral("--no-header")}));
  EXPECT_EQ(bare.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), lines);
  const CliRun json =
      RunQuorixCli(Esc(QStringLiteral("2"), {QStringLiteral("info"), QStringLiteral("--json")}));
  ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
  const QJsonArray rows = QJsonDocument::fromJson(json.out.toUtf8()).array();
  ASSERT_EQ(rows.size(), lines.size()) << json.out.toStdString();
  for (qsizetype i = 0; i < rows.size(); ++i)
    EXPECT_EQ(rows[i].toObject().value(QStringLiteral("key")).toString() + QStringLiteral(": ") +
                  rows[i].toObject().value(QStringLiteral("value")).toString(),
              lines[i]);
}

// The two erased pages are the ones the 700 bytes touch: the bytes run from 0x1000 to 0x12BB,
// ending inside the 512-byte page at 0x1200. The read-back must equal the 700 bytes written.
TEST_F(CliEsc, WritesReadsErasesAndFlashes) {
  Start({Mcu::F330, BootloaderKind::SiLabsQxb});
  QFile in(Path("data.bin"));
  ASSERT_TRUE(in.open(QIODevice::WriteOnly));
  in.write(QByteArray(700, 'Q'));
  in.close();
  ASSERT_EQ(RunQuorixCli(Esc(QStringLiteral("D"), {QStringLiteral("erase-page"), QStringLiteral("0x1000")}))
                .exitCode,
            0);
  ASSERT_EQ(RunQuorixCli(Esc(QStringLiteral("D"), {QStringLiteral("erase-page"), QStringLiteral("0x1200")}))
                .exitCode,
            0);
  const CliRun write = RunQuorixCli(
      Esc(QStringLiteral("D"), {QStringLiteral("write-flash"), QStringLiteral("0x1000"), Path("data.bin")}));
  ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();
  const CliRun read =
      RunQuorixCli(Esc(QStringLiteral("D"), {QStringLiteral("read-flash"), QStringLiteral("0x1000"),
                                             QStringLiteral("700"), Path("back.bin")}));
  ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
  EXPECT_TRUE(ReadFile(Path("back.bin")) == QByteArray(700, 'Q'));

  // A whole image: written with the failed marker first, verified, and the ESC keeps its bootloader.
  QByteArray image = board->Flash(1).left(0x1C00);
  // 0x1C00 is where the user flash ends, as the refused erase-page 0x1C00 in the failures test
  // shows. The image is the flash up to there, with the 16 bytes at 0x100 set to F. --yes answers
  // the program's questions with Yes.
  image.replace(0x100, 16, QByteArray(16, 'F'));
  ASSERT_TRUE(WriteHexFile(image, 0, Path("fw.hex"), true));
  const CliRun flash = RunQuorixCli(
      Esc(QStringLiteral("D"), {QStringLiteral("flash"), Path("fw.hex"), QStringLiteral("--yes")}));
  ASSERT_EQ(flash.exitCode, 0) << flash.err.toStdString();
  EXPECT_TRUE(board->Flash(1).left(0x1C00) == image);
  board->WithEsc(1, [](EmulatedEsc& esc) { EXPECT_TRUE(esc.BootloaderReachable()); });
}

// write-flash changes the bytes it is given and no other: the rest of the pages they touch is read and
// written back (an Atmel page is written whole, a SiLabs page erased first), a HEX file's gaps are no data,
// and a file with data below the address is refused. --no-persist writes the bytes alone and says what
// becomes of the rest of their pages.
TEST_F(CliEsc, WriteFlashChangesOnlyTheBytesItIsGiven) {
  const EscType atmel{Mcu::ATmega8, BootloaderKind::AtmelQxb};  // pages of 64 bytes
  const EscType siLabs{Mcu::F330, BootloaderKind::SiLabsQxb};   // pages of 512 bytes
  // Builds one HEX file from several runs. Each run's text is cut at its last colon, which drops
  // its end-of-file record, and a single :00000001FF closes the file. The runs thus share one
  // file, with gaps between them.
  const auto hex = [&](const char* name, std::initializer_list<std::pair<int, QByteArray>> runs) {
    QByteArray text;
    for (const auto& [at, bytes] : runs) {
      const QByteArray records = HexRecordsToText(ImageToHexRecords(bytes, quint32(at), false));
      text += records.left(records.lastIndexOf(':'));
    }
    QFile f(Path(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text + ":00000001FF\r\n");
    return Path(name);
  };
  QFile bin(Path("16.bin"));
  ASSERT_TRUE(bin.open(QIODevice::WriteOnly));
  bin.write(QByteArray(16, 'G'));
  bin.close();
  const QByteArray g16(16, 'G');
  struct Case {
    const char* what;
    EscType esc;
    const char* letter;
    QStringList args;
    int exitCode;
    std::vector<std::pair<int, QByteArray>> written;  // where the flash differs from before, and how
    // An empty text checks nothing, since any stderr contains the empty string.
    const char* text;                                 // in stderr
  };
  // In the raw Atmel case, the 64-byte page at 0x1000 receives 16 G bytes and 48 bytes of 0xFF,
  // covering 0x1010 to 0x103F. The boundary case writes 0x11F8 to 0x1207, across the page that
  // starts at 0x1200. In the last case the data starts 0x10 below the address; it is refused with
  // exit 2 and nothing changes.
  const std::vector<Case> cases = {
      {"Atmel, 16 bytes at 0x1000",
       atmel,
       "2",
       {QStringLiteral("0x1000"), Path("16.bin")},
       0,
       {{0x1000, g16}},
       "16 bytes written"},
      {"Atmel, 16 bytes into the middle of a page",
       atmel,
       "2",
       {QStringLiteral("0x1010"), Path("16.bin")},
       0,
       {{0x1010, g16}},
       ""},
      {"Atmel, raw",
       atmel,
       "2",
       {QStringLiteral("0x1000"), Path("16.bin"), QStringLiteral("--no-persist")},
       0,
       {{0x1000, g16 + QByteArray(48, char(0xFF))}},
       "0x1010-0x103F (48 bytes) of the page at 0x1000"},
      {"SiLabs, 16 bytes at 0x1000",
       siLabs,
       "D",
       {QStringLiteral("0x1000"), Path("16.bin")},
       0,
       {{0x1000, g16}},
       ""},
      {"SiLabs, over a page boundary",
       siLabs,
       "D",
       {QStringLiteral("0x11F8"), Path("16.bin")},
       0,
       {{0x11F8, g16}},
       ""},
      {"Atmel, HEX with data at 0x1000 written at 0",
       atmel,
       "2",
       {QStringLiteral("0"), hex("at1000.hex", {{0x1000, g16}})},
       0,
       {{0x1000, g16}},
       ""},
      {"SiLabs, HEX with a gap",
       siLabs,
       "D",
       {QStringLiteral("0x1000"), hex("gap.hex", {{0x1000, g16}, {0x1100, QByteArray(4, 'H')}})},
       0,
       {{0x1000, g16}, {0x1100, QByteArray(4, 'H')}},
       ""},
      {"Atmel, HEX with data below the address",
       atmel,
       "2",
       {QStringLiteral("0x1000"), hex("below.hex", {{0x0FF0, QByteArray(32, 'B')}})},
       2,
       {},
       "gives data at 0x0FF0, below the address 0x1000: nothing was written."},
  };
  for (const Case& c : cases) {
    // Each case gets a new board of its own type.
    Start(c.esc);
    // Bytes of their own around the place written, so that a byte changed shows.
    board->WithEsc(1, [](EmulatedEsc& esc) {
      // char() keeps the low byte: 0x0F00 gives 0x6903, stored as 0x03, and 0x0F01 gives 0x690A,
      // stored as 0x0A.
      for (int i = 0x0F00; i < 0x1300; ++i) esc.Flash()[i] = char(i * 7 + 3);
    });
    // The expected image is taken after the pattern is set and before the run, then patched with
    // the case's runs. Every other byte must be unchanged.
    QByteArray expected = board->Flash(1);
    for (const auto& [at, bytes] : c.written) expected.replace(at, bytes.size(), bytes);
    const CliRun run =
        RunQuorixCli(Esc(QString::fromLatin1(c.letter), QStringList{QStringLiteral("write-flash")} + c.args));
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.text))) << c.what << ": " << run.err.toStdString();
    const QByteArray now = board->Flash(1);
    // Only the first differing byte is reported before the loop stops, so a case adds at most one
    // failure here.
    for (qsizetype i = 0; i < now.size(); ++i) {
      if (now[i] != expected[i]) {
        ADD_FAILURE() << c.what << ": the byte at 0x" << std::hex << i << " is 0x"
                      << int(std::uint8_t(now[i])) << ", not 0x" << int(std::uint8_t(expected[i]));
        break;
      }
    }
  }
}

// Usage errors exit 2 and failed connections exit 1. Interface 2 is the Atmel mode and meets a
// SiLabs ESC here. 0x1C00 lies past this board's user flash. An empty QString is passed as the
// port name.
TEST_F(CliEsc, FailuresGiveMessagesAndExitCodes) {
  Start({Mcu::F330, BootloaderKind::SiLabsQxb});
  struct Case {
    const char* what;
    QStringList args;
    int exitCode;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"bad interface letter", Esc(QStringLiteral("Q"), {QStringLiteral("info")}), 2,
       "--interface: expected B, D, 2, 3, A, C, E, 1, 4, 5, 6 or X"},
      {"unknown command", Esc(QStringLiteral("D"), {QStringLiteral("melt")}), 2, "unknown ESC command: melt"},
      {"missing argument", Esc(QStringLiteral("D"), {QStringLiteral("read-flash"), QStringLiteral("0")}), 2,
       "missing argument: LEN"},
      {"wrong MCU family", Esc(QStringLiteral("2"), {QStringLiteral("info")}), 1,
       "Connection to ESC#1 failed!"},
      {"no such port",
       {QStringLiteral("esc"), QStringLiteral("--port"), QStringLiteral("/dev/quorix-none"),
        QStringLiteral("--interface"), QStringLiteral("D"), QStringLiteral("info")},
       1,
       "Connection to 4-way Interface at /dev/quorix-none failed!"},
      {"beyond the user flash",
       Esc(QStringLiteral("D"), {QStringLiteral("erase-page"), QStringLiteral("0x1C00")}), 2,
       "ADDR: expected"},
      {"an empty port name",
       {QStringLiteral("esc"), QStringLiteral("--port"), QString(), QStringLiteral("--interface"),
        QStringLiteral("D"), QStringLiteral("info")},
       2,
       "--port: no port named"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunQuorixCli(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.text))) << c.what << ": " << run.err.toStdString();
  }
}

// "-" is standard output for the bytes read (of --format's kind) and standard input for the settings
// written: a setup file or an image, told from what it holds.
TEST_F(CliEsc, DashReadsAndWritesStandardStreams) {
  // read-flash to - writes the 16 bytes to stdout as the HEX records the library makes for them.
  // No file named - may appear in the working folder.
  Start({Mcu::F330, BootloaderKind::SiLabsQxb});
  const QByteArray head = board->Flash(1).left(16);
  const CliRun hex = RunQuorixCli(
      Esc(QStringLiteral("D"), {QStringLiteral("read-flash"), QStringLiteral("0"), QStringLiteral("16"),
                                QStringLiteral("-"), QStringLiteral("--format"), QStringLiteral("hex")}));
  ASSERT_EQ(hex.exitCode, 0) << hex.err.toStdString();
  EXPECT_EQ(hex.out.toLatin1(), HexRecordsToText(ImageToHexRecords(head, 0, false)));
  EXPECT_FALSE(QFile::exists(QStringLiteral("-")));
  // The binary form is run through QProcess directly, so stdout is compared as bytes rather than
  // as CliRun's text.
  QProcess bin;
  bin.start(
      QStringLiteral(QUORIX_CLI),
      Esc(QStringLiteral("D"), {QStringLiteral("read-flash"), QStringLiteral("0"), QStringLiteral("16"),
                                QStringLiteral("-"), QStringLiteral("--format"), QStringLiteral("bin")}));
  ASSERT_TRUE(bin.waitForFinished(120000));
  EXPECT_EQ(bin.readAllStandardOutput(), head);

  const QStringList dataDir{QStringLiteral("--data-dir"), dir.path()};
  QByteArray text = ReadFile(SaveSettings("esc.ini", dataDir));
  // The old value moves under the extra key Old_Beep_Strength, and the beep strength line now
  // reads 77; the write must still exit 0.
  text.replace("Eep_Pgm_Beep_Strength=", "Eep_Pgm_Beep_Strength=77\nOld_Beep_Strength=");
  const QStringList write =
      Esc(QStringLiteral("D"), QStringList{QStringLiteral("write-settings"), QStringLiteral("-")} + dataDir);
  QProcess process;
  process.start(QStringLiteral(QUORIX_CLI), write);
  ASSERT_TRUE(process.waitForStarted());
  process.write(text);
  // Closing the write channel ends the program's standard input after the setup text.
  process.closeWriteChannel();
  ASSERT_TRUE(process.waitForFinished(120000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  // The settings block is decoded from the flash at kEepSiLabsAddress to check that 77 arrived.
  EscSettings q;
  q.AcceptUnlisted = true;
  QByteArray block = board->Flash(1).mid(kEepSiLabsAddress, kEepBlockSize);
  ASSERT_TRUE(q.DecodeBlock(block, false, false));
  EXPECT_EQ(q.Eep_Pgm_Beep_Strength, 77);
}

// A write the ESC or the board does not live through: exit code 1 and a message that says what the ESC
// holds and where its settings were saved.
TEST_F(CliEsc, AFailedWriteSaysWhatTheEscHoldsAndWhereItsSettingsAre) {
  // Each case builds a new board, saves ESC#1's settings to setup.ini, sets the beep strength to 7
  // and writes fw.hex from the flash. It then injects the case's fault and runs the command. The
  // run must exit 1 with every text of the case on stderr. The third case flashes through
  // interface B, the C2 mode.
  struct Case {
    const char* what;
    const char* letter;
    QStringList command;  // SETUP stands for a setup file with one setting changed
    const char* fault;
    QStringList texts;
  };
  const QString setup = Path("setup.ini");
  const QStringList writeBack = {QStringLiteral("The settings ESC#1 had before are saved in "),
                                 QStringLiteral("To write them back: quorix-cli esc write-settings \"")};
  const std::vector<Case> cases = {
      {"power lost after the settings page was erased",
       "D",
       {QStringLiteral("write-settings"), setup},
       "power:1",
       QStringList{QStringLiteral("The previous settings of ESC#1 were written back.")} + writeBack},
      // The port reports the hang-up, or the board stops answering: either way the message names the copy.
      {"board unplugged after the erase",
       "D",
       {QStringLiteral("write-settings"), setup},
       "gone:8",
       writeBack},
      {"C2 flash cut after the chip erase",
       "B",
       {QStringLiteral("flash"), Path("fw.hex"), QStringLiteral("--yes")},
       "power:1",
       QStringList{QStringLiteral("It can be flashed again through the C2 interface.")} + writeBack},
  };
  for (const Case& c : cases) {
    Start({Mcu::F330, BootloaderKind::SiLabsQxb});
    const QStringList dataDir{QStringLiteral("--data-dir"), dir.path()};
    ASSERT_EQ(RunQuorixCli(
                  Esc(QStringLiteral("D"),
                      QStringList{QStringLiteral("read-settings"), QStringLiteral("--out"), setup} + dataDir))
                  .exitCode,
              0);
    QByteArray text = ReadFile(setup);
    const int beep = text.indexOf("Eep_Pgm_Beep_Strength=");
    // The replaced span runs from the key up to the '\r' that ends its line, so the line ending is
    // kept.
    text.replace(beep, text.indexOf('\r', beep) - beep, "Eep_Pgm_Beep_Strength=7");
    QFile out(setup);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
    out.close();
    ASSERT_TRUE(WriteHexFile(board->Flash(1).left(0x1C00), 0, Path("fw.hex"), true));
    // Faults are injected only after the settings were read and the files written, so those steps
    // run undisturbed.
    board->InjectFaults(*FourWayFaults::Parse(QString::fromLatin1(c.fault), nullptr));
    const CliRun run = RunQuorixCli(Esc(QString::fromLatin1(c.letter), c.command + dataDir));
    EXPECT_EQ(run.exitCode, 1) << c.what << ": " << run.err.toStdString();
    for (const QString& t : c.texts)
      EXPECT_TRUE(run.err.contains(t)) << c.what << ": " << t.toStdString() << "\n" << run.err.toStdString();
  }
}

// The setup file of ESC#1 with `key` set to `value`.
QString CliEscSetupWith(const QString& setup, const char* key, const char* value) {
  QFile in(setup);
  EXPECT_TRUE(in.open(QIODevice::ReadOnly));
  QByteArray text = in.readAll();
  in.close();
  // The value is replaced up to the '\r' ending its line. The result goes to a .changed.ini file
  // beside the setup, so the saved file stays as read and each call overwrites the same changed
  // file.
  const int at = text.indexOf(QByteArray(key) + '=');
  EXPECT_GE(at, 0) << key;
  text.replace(at, text.indexOf('\r', at) - at, QByteArray(key) + '=' + value);
  const QString changed = setup + QStringLiteral(".changed.ini");
  QFile out(changed);
  EXPECT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(text);
  return changed;
}

// write-settings: a value that is no byte is refused before anything is written; a value the catalogue
// does not offer is written only with --yes.
TEST_F(CliEsc, WriteSettingsRefusesValuesThatAreNoByteAndAsksForValuesOutsideTheCatalogue) {
  Start({Mcu::F330, BootloaderKind::SiLabsQxb});
  const QStringList dataDir{QStringLiteral("--data-dir"), dir.path()};
  const QString setup = Path("esc.ini");
  ASSERT_EQ(RunQuorixCli(
                Esc(QStringLiteral("D"),
                    QStringList{QStringLiteral("read-settings"), QStringLiteral("--out"), setup} + dataDir))
                .exitCode,
            0);
  // Flash and the board's write count are recorded here so the refused runs can be shown to have
  // written nothing.
  const QByteArray before = board->Flash(1);
  const int writes = board->Writes();
  // 999 and 300 do not fit in a byte, and -5 and loud are not bytes at all, so each is refused
  // even with --yes.
  for (const auto& [key, value] :
       {std::pair{"Eep_Pgm_Beep_Strength", "999"}, std::pair{"Eep_Pgm_Ppm_Min_Throttle", "300"},
        std::pair{"Eep_Pgm_Beep_Strength", "-5"}, std::pair{"Eep_Pgm_Beep_Strength", "loud"}}) {
    const CliRun run = RunQuorixCli(
        Esc(QStringLiteral("D"), QStringList{QStringLiteral("write-settings"),
                                             CliEscSetupWith(setup, key, value), QStringLiteral("--yes")} +
                                     dataDir));
    EXPECT_EQ(run.exitCode, 1) << key << "=" << value << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Invalid value in the setup file: %1=%2\n")
                                     .arg(QLatin1String(key), QLatin1String(value))))
        << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("Write OK"))) << run.err.toStdString();
  }
  EXPECT_EQ(board->Writes(), writes);
  EXPECT_TRUE(board->Flash(1) == before);

  // Direction 7 fits in a byte but is not among the catalogue's values. Without --yes the question
  // is answered No, the run exits 1 and nothing is written. With --yes the direction byte of the
  // settings block ends up holding 7.
  const QString direction = CliEscSetupWith(setup, "Eep_Pgm_Direction", "7");
  const CliRun declined = RunQuorixCli(
      Esc(QStringLiteral("D"), QStringList{QStringLiteral("write-settings"), direction} + dataDir));
  EXPECT_EQ(declined.exitCode, 1) << declined.err.toStdString();
  EXPECT_TRUE(declined.err.contains(
      QStringLiteral("Question: These settings hold values that the ESC's firmware does not offer:\n"
                     "Eep_Pgm_Direction=7 (Motor Direction: 1 ")))
      << declined.err.toStdString();
  EXPECT_TRUE(declined.err.contains(QStringLiteral("Write them to the ESC anyway?\n  -> answered: No")))
      << declined.err.toStdString();
  EXPECT_TRUE(declined.err.contains(
      QStringLiteral("Nothing was written: values the ESC's firmware does not offer were not confirmed.")))
      << declined.err.toStdString();
  EXPECT_EQ(board->Writes(), writes);
  EXPECT_TRUE(board->Flash(1) == before);

  const CliRun agreed = RunQuorixCli(
      Esc(QStringLiteral("D"),
          QStringList{QStringLiteral("write-settings"), direction, QStringLiteral("--yes")} + dataDir));
  EXPECT_EQ(agreed.exitCode, 0) << agreed.err.toStdString();
  EXPECT_TRUE(agreed.err.contains(QStringLiteral("-> answered: Yes"))) << agreed.err.toStdString();
  EXPECT_EQ(board->Flash(1)[kEepSiLabsAddress + EepOffset(EepParam::Eep_Pgm_Direction)], char(7));
}

// read-settings prints every line with the name's control characters escaped, or JSON with --json.
TEST_F(CliEsc, ReadSettingsShowsEveryLineEscapedOrJson) {
  // The first run gives the normal line count. The name field, 16 bytes at block offset 96, then
  // gets 13 bytes holding a NUL, an ESC and a BEL, padded with spaces. The length 13 is given
  // explicitly because the literal's NUL would otherwise end it. The text output must show these
  // as \x00, \x1b and \x07, keep the line count and contain no other control character.
  Start({Mcu::F330, BootloaderKind::SiLabsQxb});
  const CliRun plain = RunQuorixCli(Esc(QStringLiteral("D"), {QStringLiteral("read-settings")}));
  ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
  const QByteArray name("N\0\x1b]0;pwned\x07!", 13);
  board->WithEsc(1, [&](EmulatedEsc& esc) {
    esc.Flash().replace(kEepSiLabsAddress + 96, 16, name.leftJustified(16, ' '));
  });
  const CliRun text = RunQuorixCli(Esc(QStringLiteral("D"), {QStringLiteral("read-settings")}));
  ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
  EXPECT_EQ(text.out.count(QLatin1Char('\n')), plain.out.count(QLatin1Char('\n'))) << text.out.toStdString();
  EXPECT_TRUE(text.out.contains(QStringLiteral("\nName: N\\x00\\x1b]0;pwned\\x07!\n")))
      << text.out.toStdString();
  for (const QChar c : text.out)
    EXPECT_TRUE(c == QLatin1Char('\n') || c.unicode() >= 0x20) << int(c.unicode());

  const CliRun json =
      RunQuorixCli(Esc(QStringLiteral("D"), {QStringLiteral("read-settings"), QStringLiteral("--json")}));
  ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
  const QJsonArray rows = QJsonDocument::fromJson(json.out.toUtf8()).array();
  // The JSON has one row fewer than the text has lines. Its Name value holds the raw 13 bytes,
  // with no escapes and without the padding spaces.
  ASSERT_EQ(rows.size(), text.out.count(QLatin1Char('\n')) - 1) << json.out.toStdString();
  EXPECT_EQ(rows[0].toObject().value(QStringLiteral("key")).toString(), QStringLiteral("Name"));
  EXPECT_EQ(rows[0].toObject().value(QStringLiteral("value")).toString(), QString::fromLatin1(name));
}

// write-settings --esc all: every ESC of the board takes the file's settings; the first its name too, the
// others keep theirs and their motor direction unless --sync-direction; --keep-throttle keeps their range.
TEST_F(CliEsc, WriteSettingsToEveryEscOfTheBoard) {
  // The first case passes no options: the other ESCs keep their direction and take the throttle
  // range. The second case passes both options, which turns both around.
  struct Case {
    QStringList options;
    bool direction;  // the others take the file's direction
    bool throttle;   // the others take the file's throttle range
  };
  for (const Case& c :
       {Case{{}, false, true},
        Case{{QStringLiteral("--sync-direction"), QStringLiteral("--keep-throttle")}, true, false}}) {
    FourWayBoardConfig config;
    // Three ESCs of one type. Each case starts a new board, so the second case does not see the
    // first case's writes.
    config.escs.assign(3, EscType{Mcu::F330, BootloaderKind::SiLabsQxb});
    Start(std::move(config));
    const QStringList dataDir{QStringLiteral("--data-dir"), dir.path()};
    const QString setup = SaveSettings("all.ini", dataDir);
    QByteArray text = ReadFile(setup);
    for (const auto& [key, value] :
         {std::pair{"Eep_Pgm_Beep_Strength", "77"}, std::pair{"Eep_Pgm_Direction", "3"},
          std::pair{"Eep_Pgm_Ppm_Min_Throttle", "60"}}) {
      const int at = text.indexOf(QByteArray(key) + '=');
      ASSERT_GE(at, 0) << key;
      const int end = text.indexOf('\n', at);
      // The replaced span ends at '\n', so a '\r' before it is put back when the old line had one.
      text.replace(at, end - at, QByteArray(key) + '=' + value + (text[end - 1] == '\r' ? "\r" : ""));
    }
    // The ESCs' saved name is changed to Front; only ESC#1 must take it.
    text.replace("Name=Emulated (demo)", "Name=Front");
    QFile out(setup);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
    out.close();

    const CliRun run = RunQuorixCli(
        Esc(QStringLiteral("D"), QStringList{QStringLiteral("write-settings"), setup, QStringLiteral("--esc"),
                                             QStringLiteral("all"), QStringLiteral("--yes")} +
                                     dataDir + c.options));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("ESC#1: Write OK.")) &&
                run.err.contains(QStringLiteral("ESC#3: Write OK.")))
        << run.err.toStdString();
    // For each ESC: beep strength 77 on all three and the name Front on ESC#1 only. Direction 3
    // and minimum throttle 60 apply on ESC#1, and on the others as the case says. The name is read
    // as the 16 bytes at offset 96, trimmed.
    for (int n = 1; n <= 3; ++n) {
      const QByteArray block = board->Flash(n).mid(kEepSiLabsAddress, kEepBlockSize);
      EXPECT_EQ(block[EepOffset(EepParam::Eep_Pgm_Beep_Strength)], char(77)) << "beep strength, ESC#" << n;
      EXPECT_EQ(block.mid(96, 16).trimmed(), n == 1 ? QByteArray("Front") : QByteArray("Emulated (demo)"))
          << n;
      EXPECT_EQ(block[EepOffset(EepParam::Eep_Pgm_Direction)] == char(3), n == 1 || c.direction)
          << "direction, ESC#" << n;
      EXPECT_EQ(block[EepOffset(EepParam::Eep_Pgm_Ppm_Min_Throttle)] == char(60), n == 1 || c.throttle)
          << "min throttle, ESC#" << n;
    }
  }
  // "all" is for write-settings only.
  const CliRun info = RunQuorixCli(
      Esc(QStringLiteral("D"), {QStringLiteral("info"), QStringLiteral("--esc"), QStringLiteral("all")}));
  EXPECT_EQ(info.exitCode, 2);
  EXPECT_TRUE(info.err.contains(QStringLiteral("--esc all: for write-settings only")))
      << info.err.toStdString();
}

// Without --interface the board is asked: one that cannot switch opens in its one mode only, a switchable
// one in the mode its ESC answers in; the user is told which --interface that is.
TEST_F(CliEsc, TheInterfaceMayBeLeftOutForA4WayBoard) {
  struct Case {
    const char* what;
    const char* name;  // the board's name
    int protocolVersion;
    EscType esc;
    const char* mode;
    const char* letter;
  };
  const std::vector<Case> cases = {
      {"switchable board, SiLabs bootloader",
       "mQuorix 4way-if",
       108,
       {Mcu::F330, BootloaderKind::SiLabsQxb},
       "SILABS Quorix Bootloader",
       "D"},
      {"switchable board, Atmel bootloader",
       "mQuorix 4way-if",
       108,
       {Mcu::ATmega8, BootloaderKind::AtmelQxb},
       "ATMEL Quorix Bootloader",
       "2"},
      {"board for the SK bootloader only",
       "3Quorix 4way-if",
       100,
       {Mcu::ATmega8, BootloaderKind::AtmelSk},
       "ATMEL SK Bootloader",
       "3"},
      {"board for C2 only", "BQuorix 4way-if", 100, {Mcu::F330, BootloaderKind::SiLabsQxb}, "SILABS C2", "B"},
  };
  // Each case starts a board with its name, protocol version and one ESC. info without --interface
  // must exit 0, show the mode on stdout and name the letter on stderr. read-settings without it
  // must print the same as with that letter, and the run that names the letter prints no hint.
  for (const Case& c : cases) {
    FourWayBoardConfig config;
    config.name = QString::fromLatin1(c.name);
    config.protocolVersion = c.protocolVersion;
    config.escs = {c.esc};
    Start(std::move(config));
    const QStringList bare{QStringLiteral("esc"), QStringLiteral("--port"), board->PortPath()};
    const CliRun info = RunQuorixCli(bare + QStringList{QStringLiteral("info")});
    ASSERT_EQ(info.exitCode, 0) << c.what << ": " << info.err.toStdString();
    EXPECT_TRUE(info.out.contains(QStringLiteral("Mode: %1\n").arg(QLatin1String(c.mode))))
        << c.what << ": " << info.out.toStdString();
    EXPECT_TRUE(info.err.contains(QStringLiteral("No --interface given: ESC#1 answers in \"%1\" mode "
                                                 "(--interface %2).")
                                      .arg(QLatin1String(c.mode), QLatin1String(c.letter))))
        << c.what << ": " << info.err.toStdString();
    // The settings read as with the interface named.
    const CliRun found = RunQuorixCli(bare + QStringList{QStringLiteral("read-settings")});
    const CliRun named = RunQuorixCli(Esc(QString::fromLatin1(c.letter), {QStringLiteral("read-settings")}));
    ASSERT_EQ(named.exitCode, 0) << c.what << ": " << named.err.toStdString();
    EXPECT_EQ(found.exitCode, 0) << c.what << ": " << found.err.toStdString();
    EXPECT_EQ(found.out, named.out) << c.what;
    EXPECT_FALSE(named.err.contains(QStringLiteral("No --interface given"))) << c.what;
  }
  // A port nothing answers on gives the message it gives with --interface.
  const CliRun none = RunQuorixCli({QStringLiteral("esc"), QStringLiteral("--port"),
                                    QStringLiteral("/dev/quorix-none"), QStringLiteral("info")});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_TRUE(none.err.contains(QStringLiteral("Connection to 4-way Interface at /dev/quorix-none failed!")))
      << none.err.toStdString();
}

// esc flash goes through the target: a demonstration image is refused for a board that is not emulated,
// before anything is written.
TEST_F(CliEsc, FlashRefusesADemonstrationImageForARealBoard) {
  const DemoRelease release = FlashRelease("QX_12A", "#QUORIX#F330#");
  ASSERT_TRUE(WriteHexFile(DemoFlashImage(release), 0, Path("demo.hex"), true));
  // The same demo image goes to a board marked emulated and to one that is not. The emulated board
  // must be flashed and verified with exit 0. The other must be refused with exit 2, give no
  // disconnect message and keep its flash unchanged.
  for (const bool emulated : {true, false}) {
    FourWayBoardConfig config;
    config.escs = {{Mcu::F330, BootloaderKind::SiLabsQxb}};
    config.markEmulated = emulated;
    Start(std::move(config));
    const QByteArray before = board->Flash(1);
    const CliRun run = RunQuorixCli(
        Esc(QStringLiteral("D"), {QStringLiteral("flash"), Path("demo.hex"), QStringLiteral("--yes"),
                                  QStringLiteral("--data-dir"), dir.path()}));
    if (emulated) {
      EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
      EXPECT_TRUE(run.err.contains(QStringLiteral("Flashed and verified."))) << run.err.toStdString();
    } else {
      EXPECT_EQ(run.exitCode, 2) << "a wrong input file: " << run.err.toStdString();
      EXPECT_TRUE(run.err.contains(
          QStringLiteral("The chosen image is a demonstration image of QuorixSuite, not motor firmware.")))
          << run.err.toStdString();
      EXPECT_FALSE(run.err.contains(QStringLiteral("was disconnected"))) << run.err.toStdString();
      EXPECT_TRUE(board->Flash(1) == before) << "nothing was written";
    }
  }
}

// Both /dev/null and an empty regular file must fail with exit 1 and a message naming the port as
// not a serial port, without the system's ioctl error text.
TEST_F(CliEsc, APortThatIsNoSerialPortIsNamedSo) {
  QFile file(Path("not-a-port"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  for (const QString& port : {QStringLiteral("/dev/null"), Path("not-a-port")}) {
    const CliRun run =
        RunQuorixCli({QStringLiteral("esc"), QStringLiteral("--port"), port, QStringLiteral("--interface"),
                      QStringLiteral("D"), QStringLiteral("info")});
    EXPECT_EQ(run.exitCode, 1) << port.toStdString();
    EXPECT_TRUE(run.err.contains(port + QStringLiteral(" is not a serial port"))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("Inappropriate ioctl"))) << run.err.toStdString();
  }
}

// Two entries go into Settings/ExtraPorts.cfg in the data folder: the board's port with a
// description, and a path with no device behind it and no description. ports lists the first with
// its description and marks the second *NA.
TEST_F(CliEsc, PortsListTheExtraPortsOfTheDataFolder) {
  Start({Mcu::F330, BootloaderKind::SiLabsQxb});
  ASSERT_TRUE(AddExtraPort(dir.filePath(QStringLiteral("Settings/ExtraPorts.cfg")), board->PortPath(),
                           QStringLiteral("Emulated board")));
  ASSERT_TRUE(AddExtraPort(dir.filePath(QStringLiteral("Settings/ExtraPorts.cfg")),
                           QStringLiteral("/dev/quorix-gone"), {}));
  const CliRun run = RunQuorixCli({QStringLiteral("ports"), QStringLiteral("--data-dir"), dir.path()});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_TRUE(run.out.contains(board->PortPath() + QStringLiteral(" Emulated board\n")))
      << run.out.toStdString();
  EXPECT_TRUE(run.out.contains(QStringLiteral("/dev/quorix-gone  *NA\n"))) << run.out.toStdString();
}

}  // namespace

namespace {

// This SiLabs ESC has no EEPROM: read-eeprom exits 1, and e.bin is not created.
TEST_F(CliEsc, AnEscWithoutEepromSaysSoWhenItsEepromIsAskedFor) {
  Start({Mcu::F330, BootloaderKind::SiLabsQxb});
  const CliRun run =
      RunQuorixCli(Esc(QStringLiteral("D"), {QStringLiteral("read-eeprom"), QStringLiteral("0"),
                                             QStringLiteral("16"), Path("e.bin")}));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.err.contains(QStringLiteral("ESC#1 has no EEPROM"))) << run.err.toStdString();
  EXPECT_FALSE(QFile::exists(Path("e.bin")));
}

}  // namespace
