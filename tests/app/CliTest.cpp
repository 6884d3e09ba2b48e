/*
 * Runs the quorix-cli program as a child process through RunQuorixCli and checks its exit code,
 * standard output, standard error and the files it leaves in the test's temporary folder. The
 * inputs are built in memory: an 8 KB flash image whose settings block sits at 0x1A00, and that
 * block alone written as an .eep hex file. Several tests chain commands, such as convert, then
 * hex2bin, then decode, so that one command's output is checked through another. In the cases
 * shown, refusals such as an unlisted layout, a bad mode, nothing to write or an unwritable output
 * end with exit code 1, while unreadable or unknown files and wrong arguments end with 2.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "base/IntelHex.h"
#include "settings/EscSettings.h"
#include "support/CliRun.h"
#include "support/TempFolder.h"
#include "support/TestBlocks.h"

using namespace quorix;

namespace {

// A MAIN block of layout revision 20 for an F330 ESC, as the firmware writes it.
QByteArray SettingsBlock() {
  return WithOffsetValues(MakeBlock({}));
}

// Builds an 8192-byte image. Bytes below 0x1A00 get the pattern i*7 cut to a byte, the settings
// block follows at 0x1A00, and everything after the block stays 0xFF, so the convert test can see
// whether the blank tail is written back.
QByteArray FlashImage() {
  QByteArray image(8192, char(0xFF));
  // The varied pattern makes a changed, shifted or dropped byte in the code region show up in the
  // byte-by-byte comparisons.
  for (int i = 0; i < 0x1A00; ++i) image[i] = char(i * 7);
  // Exactly kEepBlockSize bytes are replaced, so the image stays 8192 bytes long only while
  // SettingsBlock() has that length.
  image.replace(0x1A00, kEepBlockSize, SettingsBlock());
  return image;
}

// The TempFolder base supplies dir and Path, so every file a test writes or names lands in that
// folder.
class CliTest : public ::testing::Test, protected TempFolder {
 protected:
  // Writes the settings block as hex text at address 0 on every call, overwriting block.eep, and
  // returns its path.
  QString EepFile() const {
    const QString path = Path(QStringLiteral("block.eep"));
    WriteHexFile(SettingsBlock(), 0, path, true);
    return path;
  }
};

// Decoding must give the same summary whether the block comes from the .eep file or from inside
// the binary image: first the key line, then the name, the revision and the layout, mode and MCU
// lines, then the parameters.
TEST_F(CliTest, DecodePrintsTheSummary) {
  const QString bin = WriteFile(QStringLiteral("flash.bin"), FlashImage());
  for (const QString& file : {EepFile(), bin}) {
    const CliRun run = RunQuorixCli({QStringLiteral("decode"), file, QStringLiteral("--accept-unlisted")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(
        QStringLiteral("key: value\nName: Front left\nQuorix Rev.: 14.4\nEep_ESC_Layout: XP_7A\n"
                       "Eep_ESC_Mode: Main\nEep_ESC_MCU: #QUORIX#F330#\n")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nEep_Pgm_Gov_P_Gain: 3\n")));
    // A value outside its allowed set is still printed, with the allowed values after it, and it
    // does not fail the command (the exit code is checked as 0 above).
    EXPECT_TRUE(run.out.contains(
        QStringLiteral("\nEep_Pgm_Enable_Pwm_Input: 37 (outside the allowed values: 0 or 1)\n")));
    // The output uses bare line feeds, even though the hex input was written with CR LF line
    // endings.
    EXPECT_FALSE(run.out.contains(QLatin1Char('\r')));
  }
}

// Every case must fail with its exit code, show its text on standard error and print nothing on
// standard output.
TEST_F(CliTest, DecodeFailuresAndBadInput) {
  QByteArray badMode = SettingsBlock();
  // Byte 13 of the block gets a value the decoder refuses, and the error message then shows 0x12
  // among the bytes it read.
  badMode[13] = 0x12;
  const QString badModeFile = WriteFile(QStringLiteral("badmode.bin"), badMode);
  // The record's checksum does not match its bytes: 01+00+00+00+41 = 0x42, whose two's complement
  // is 0xBE, not 0xBF.
  const QString corrupt = WriteFile(QStringLiteral("corrupt.hex"), ":0100000041BF\r\n:00000001FF\r\n");
  const QString eep = EepFile();
  // settings.txt is never written, yet it reports an unknown file type rather than a missing file,
  // so the type is judged from the name before the file is opened; missing.hex has a known
  // extension and reports its own name instead.
  struct {
    QStringList args;
    int exitCode;
    QString errContains;
  } cases[] = {
      {{"decode", eep}, 1, "ESC not in list: XP_7A"},
      {{"decode", badModeFile, "--accept-unlisted"}, 1, "Unsupported or invald ESC Mode: 0x5a 0x12"},
      {{"decode", corrupt}, 2, "Hex File Read Error.\n\nChecksum error."},
      {{"decode", Path("missing.hex")}, 2, "missing.hex"},
      {{"decode", Path("settings.txt")}, 2, "unknown file type"},
      {{"decode"}, 2, "missing argument: FILE"},
      {{"decode", eep, "--bogus"}, 2, "unknown option: --bogus"},
      {{"decode", eep, "extra"}, 2, "unexpected argument: extra"},
      {{}, 2, "Usage: quorix-cli COMMAND"},
      {{"frobnicate"}, 2, "unknown command: frobnicate"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunQuorixCli(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString();
    EXPECT_TRUE(run.err.contains(c.errContains)) << c.args.join(' ').toStdString() << "\n"
                                                 << run.err.toStdString();
    // An error must not leave a partial summary on standard output.
    EXPECT_TRUE(run.out.isEmpty());
  }
}

// Each command answers --help on standard output with exit code 0 and a usage line that names it.
// The top-level --help lists the commands, which is checked here by looking for convert.
TEST_F(CliTest, EveryCommandHasHelp) {
  for (const char* command : {"decode", "convert", "hex2bin", "bin2hex"}) {
    const CliRun run = RunQuorixCli({QString::fromLatin1(command), QStringLiteral("--help")});
    EXPECT_EQ(run.exitCode, 0) << command;
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Usage: quorix-cli %1 ").arg(command)))
        << run.out.toStdString();
  }
  const CliRun run = RunQuorixCli({QStringLiteral("--help")});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.out.contains(QStringLiteral("convert")));
}

// Converts a hex image with two --set edits and a new name, turns the result back into binary with
// hex2bin, and compares it byte by byte with the image edited by hand.
TEST_F(CliTest, ConvertChangesSettingsAndKeepsTheRestOfTheImage) {
  const QString hexIn = Path(QStringLiteral("flash.hex"));
  ASSERT_TRUE(WriteHexFile(FlashImage(), 0, hexIn, true));
  const QString hexOut = Path(QStringLiteral("out.hex"));
  // Values may be given in hex (0x2) as well as in decimal.
  const CliRun run = RunQuorixCli({"convert", hexIn, hexOut, "--set", "Eep_Pgm_Beep_Strength=80", "--set",
                                   "Eep_Pgm_Gov_Mode=0x2", "--name", "Rear right", "--accept-unlisted"});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

  const QString binOut = Path(QStringLiteral("out.bin"));
  ASSERT_EQ(RunQuorixCli({"hex2bin", hexOut, binOut}).exitCode, 0);
  const QByteArray image = ReadFile(binOut);
  QByteArray expected = FlashImage();
  // These are the offsets inside the block at 0x1A00 where the test expects each edit: beep
  // strength at +27, governor mode at +5, and the 16-byte name at +96, padded with spaces.
  expected[0x1A00 + 27] = 80;
  expected[0x1A00 + 5] = 2;
  expected.replace(0x1A00 + 96, 16, "Rear right      ");
  expected[0x1A00 + 32] = 0;  // no switchable BEC on an unlisted layout: its byte is written as 0
  // Written without blanks: the image read back ends with the settings block.
  ASSERT_EQ(image.size(), kEepSiLabsImageMinSize);
  // Comparing only the first kEepSiLabsImageMinSize bytes is enough, because the next line proves
  // that the rest of the expected image is all 0xFF, which the round trip leaves out.
  for (int i = 0; i < image.size(); ++i) ASSERT_EQ(image[i], expected[i]) << "at " << i;
  EXPECT_EQ(expected.mid(kEepSiLabsImageMinSize), QByteArray(8192 - kEepSiLabsImageMinSize, char(0xFF)));

  // Decoding the converted hex confirms the edits through the decoder as well.
  const CliRun decoded = RunQuorixCli({"decode", hexOut, "--accept-unlisted"});
  EXPECT_TRUE(decoded.out.contains(QStringLiteral("Name: Rear right\n")));
  EXPECT_TRUE(decoded.out.contains(QStringLiteral("Eep_Pgm_Beep_Strength: 80\n")));
}

// Converting to an .eep name writes only the settings block, as hex text at address 0 with CR LF
// lines and an end-of-file record, and that block must decode exactly like the image it came from.
TEST_F(CliTest, ConvertToEepWritesAFreshBlock) {
  const QString bin = WriteFile(QStringLiteral("flash.bin"), FlashImage());
  const QString out = Path(QStringLiteral("settings.eep"));
  ASSERT_EQ(RunQuorixCli({"convert", bin, out, "--accept-unlisted"}).exitCode, 0);
  const QByteArray text = ReadFile(out);
  // :10000000 opens a 16-byte data record at address 0, so the block starts at the beginning of
  // the file.
  EXPECT_TRUE(text.startsWith(":10000000"));
  EXPECT_TRUE(text.endsWith(":00000001FF\r\n"));
  EXPECT_EQ(ReadHexFileImage(out).size(), kEepBlockSize);
  const CliRun fromImage = RunQuorixCli({"decode", bin, "--accept-unlisted"});
  const CliRun fromEep = RunQuorixCli({"decode", out, "--accept-unlisted"});
  EXPECT_EQ(fromEep.exitCode, 0);
  EXPECT_EQ(fromEep.out, fromImage.out);
}

// Each bad --set must stop convert with exit code 2 before anything is written. A value must be a
// number from 0 to 255, Eep_Name cannot be set, and a parameter this mode and layout revision do
// not use is refused.
TEST_F(CliTest, ConvertRefusesBadSettings) {
  const QString eep = EepFile();
  const QString out = Path(QStringLiteral("out.eep"));
  struct {
    QString set;
    QString errContains;
  } cases[] = {
      {"Eep_Pgm_Nonsense=1", "unknown parameter identifier: Eep_Pgm_Nonsense"},
      {"Eep_Pgm_Beep_Strength=256", "0 to 255"},
      {"Eep_Pgm_Beep_Strength=-1", "0 to 255"},
      {"Eep_Pgm_Beep_Strength=loud", "0 to 255"},
      {"Eep_Name=1", "unknown parameter identifier: Eep_Name"},
      {"Eep_Pgm_Beep_Strength", "expected IDENT=VALUE"},
      {"Eep_Pgm_Motor_Idle=3", "Eep_Pgm_Motor_Idle is not used by this ESC (Main mode, layout revision 20)"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunQuorixCli({"convert", eep, out, "--set", c.set, "--accept-unlisted"});
    EXPECT_EQ(run.exitCode, 2) << c.set.toStdString();
    EXPECT_TRUE(run.err.contains(c.errContains)) << run.err.toStdString();
    // Every case uses the same out path, so this check also shows that no earlier case left the
    // file behind.
    EXPECT_FALSE(QFile::exists(out));
  }
}

// With --start and --skip-blank, bin2hex writes records only for the runs that are not 0xFF,
// shifted by the start address. Without them it writes everything, and hex2bin brings the data
// back unchanged.
TEST_F(CliTest, HexAndBinaryConversions) {
  QByteArray data(300, char(0xFF));
  data.replace(0, 4, "\x01\x02\x03\x04");
  data.replace(200, 3, "abc");
  const QString bin = WriteFile(QStringLiteral("data.bin"), data);
  const QString hex = Path(QStringLiteral("data.hex"));
  ASSERT_EQ(RunQuorixCli({"bin2hex", bin, hex, "--start", "0x100", "--skip-blank"}).exitCode, 0);
  // First record: 4 bytes at 0x0100, with checksum 0x100 - (04+01+00+00+01+02+03+04 = 0x0F) =
  // 0xF1. The second record holds "abc" at 0x100 + 200 = 0x1C8.
  EXPECT_EQ(ReadFile(hex), QByteArray(":0401000001020304F1\r\n:0301C8006162630E\r\n:00000001FF\r\n"));

  const QString plainHex = Path(QStringLiteral("plain.hex"));
  ASSERT_EQ(RunQuorixCli({"bin2hex", bin, plainHex}).exitCode, 0);
  const QString back = Path(QStringLiteral("back.bin"));
  ASSERT_EQ(RunQuorixCli({"hex2bin", plainHex, back}).exitCode, 0);
  EXPECT_EQ(ReadFile(back), data);

  // An input that is all 0xFF, with --skip-blank, leaves nothing to write, which is reported with
  // exit code 1.
  const QString blank = WriteFile(QStringLiteral("blank.bin"), QByteArray(64, char(0xFF)));
  const CliRun run = RunQuorixCli({"bin2hex", blank, Path(QStringLiteral("blank.hex")), "--skip-blank"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.err.contains(QStringLiteral("nothing to write")));
  // A --start value that is not a number is an argument error, so the exit code is 2.
  EXPECT_EQ(RunQuorixCli({"bin2hex", bin, hex, "--start", "far"}).exitCode, 2);
}

// quorix-cli converts a binary file on its own and hands everything else to its commands: the two must not
// be told apart by what they write, exit with or say.
TEST_F(CliTest, Bin2HexGivesTheSameResultWhicheverPartOfTheProgramTakesIt) {
  // 70000 bytes exceed 65536, so the hex output needs addresses beyond the first 16-bit segment,
  // and "abc" at 66000 (66256 after the 0x100 start) lies in the second one.
  QByteArray data(70000, char(0xFF));  // past the first 64 KB segment
  data.replace(0, 4, "\x01\x02\x03\x04");
  data.replace(66000, 3, "abc");
  const QString bin = WriteFile(QStringLiteral("data.bin"), data);
  const QString expected = Path(QStringLiteral("expected.hex"));
  // The reference text comes straight from WriteHexFile, so every succeeding case, whichever route
  // the program takes, is measured against the same file.
  ASSERT_TRUE(WriteHexFile(data, 0x100, expected, true));
  struct Case {
    QStringList args;  // after "bin2hex": IN is data.bin, OUT out.hex, @NAME the file NAME in the folder
    int exitCode;
    const char* errContains;  // empty: out.hex holds the expected text
  };
  // --start is accepted as =value or as a separate argument, in decimal or hex, and in any
  // position among the paths. 0x100000000 is one past the 32-bit range, and the same option given
  // twice is refused.
  const Case cases[] = {
      {{"IN", "OUT", "--start=0x100", "--skip-blank"}, 0, ""},
      {{"--skip-blank", "IN", "--start", "256", "OUT"}, 0, ""},
      {{"IN", "OUT", "--start", "+256", "--skip-blank"}, 0, ""},  // read by the commands
      {{"IN", "OUT", "--start", "0x100000000"}, 2, "--start: not an address"},
      {{"IN", "OUT", "--start", "1", "--start", "2"}, 2, "given more than once"},
      {{"IN", "OUT", "--skip-blank", "--verbose", "--start=256"}, 0, ""},
      {{"IN", "@no/such/folder/out.hex", "--start=256", "--skip-blank"}, 1, "Cannot write the file"},
      {{"IN", "@out.txt"}, 2, "unknown file type"},
      {{"@missing.bin", "OUT"}, 2, "missing.bin"},
  };
  // The last case fails after out.hex was deleted at the top of its turn, so the folder listing at
  // the end sees no out.hex; a failed write must leave no file of its own either.
  for (const Case& c : cases) {
    const QString out = Path(QStringLiteral("out.hex"));
    // Deleting out.hex before every case keeps a failing case from passing the exists check
    // because of a file left by an earlier success.
    QFile::remove(out);
    QStringList args{QStringLiteral("bin2hex")};
    // The IN, OUT and @NAME placeholders are replaced by real paths, and any other argument is
    // passed through as written.
    for (const QString& a : c.args)
      args << (a == QLatin1String("IN")         ? bin
               : a == QLatin1String("OUT")      ? out
               : a.startsWith(QLatin1Char('@')) ? Path(a.mid(1))
                                                : a);
    const CliRun run = RunQuorixCli(args);
    const std::string what = c.args.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(run.exitCode, c.exitCode) << what << ": " << run.err.toStdString();
    // A non-empty errContains marks a failing case, which must also leave no output file; a
    // succeeding case must match expected.hex exactly.
    if (*c.errContains) {
      EXPECT_TRUE(run.err.contains(QLatin1String(c.errContains))) << what << ": " << run.err.toStdString();
      EXPECT_FALSE(QFile::exists(out)) << what;
    } else {
      EXPECT_EQ(ReadFile(out), ReadFile(expected)) << what;
    }
  }
  // Nothing but the files of the test is left in the folder (no temporary file of a failed write).
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
            (QStringList{QStringLiteral("data.bin"), QStringLiteral("expected.hex")}));
}

// A lone copy of the program still turns a binary file into the same hex text as WriteHexFile with
// false. Any other request, here --version, ends with exit code 1 and a message that the commands
// cannot be loaded and that the suite should be installed again.
TEST_F(CliTest, TheProgramConvertsWithoutItsCommandsAndSaysWhatIsMissingForTheRest) {
  // A copy of the program alone, without the module of its commands beside it or where a package puts it.
  const QString program = Path(QStringLiteral("bin/quorix-cli"));
  QDir().mkpath(Path(QStringLiteral("bin")));
  // QUORIX_CLI names the built program, and copying it into bin/ of the test folder separates it
  // from the files that are otherwise found beside it.
  ASSERT_TRUE(QFile::copy(QStringLiteral(QUORIX_CLI), program));
  QByteArray data(40, '\x5A');
  const QString bin = WriteFile(QStringLiteral("data.bin"), data);
  const QString hex = Path(QStringLiteral("data.hex"));
  const CliRun converted = RunCliProgram(program, {QStringLiteral("bin2hex"), bin, hex});
  EXPECT_EQ(converted.exitCode, 0) << converted.err.toStdString();
  const QString expected = Path(QStringLiteral("expected.hex"));
  ASSERT_TRUE(WriteHexFile(data, 0, expected, false));
  EXPECT_EQ(ReadFile(hex), ReadFile(expected));

  const CliRun other = RunCliProgram(program, {QStringLiteral("--version")});
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_TRUE(other.err.contains(QStringLiteral("quorix-cli: its commands cannot be loaded")))
      << other.err.toStdString();
  EXPECT_TRUE(other.err.contains(QStringLiteral("Install QuorixSuite again"))) << other.err.toStdString();
}

}  // namespace
