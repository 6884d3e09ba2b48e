// quorix-cli esc --interface A, run as the real program against the emulated C2 adapter library, whose chip
// keeps its flash in a file of the test between runs.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "base/IntelHex.h"
#include "firmware/DemoFirmware.h"
#include "support/CliRun.h"

using namespace quorix;

namespace {

// Size of the emulated chip's flash in bytes. SetUp fills a buffer of this size with 0xFF, and the
// no-match test rewrites chip.bin at this size with zeros.
constexpr int kFlashSize = 8192;

// Each test starts from a fresh temporary folder. Its chip.bin holds the QX_12A demo flash image
// followed by 0xFF up to kFlashSize, and QUORIX_SIM_C2_FLASH names that file while the test runs.
// The tests run the program with Esc() and read chip.bin back with Chip() to see what it changed.
class CliC2 : public ::testing::Test {
 protected:
  // The image is built first because both the chip file and the tests' expected bytes come from
  // it. The variable is set only after chip.bin exists.
  void SetUp() override {
    DemoRelease release;
    release.layoutName = QStringLiteral("QX_12A");
    release.mcuTag = QStringLiteral("#QUORIX#F330#");
    image = DemoFlashImage(release);
    // 0xFF stands for erased flash here, as the erase-pages test expects of erased bytes. replace
    // at 0 overwrites only the first image.size() bytes, so the bytes past the image stay 0xFF.
    QByteArray flash(kFlashSize, '\xFF');
    flash.replace(0, image.size(), image);
    WriteChip(flash);
    qputenv("QUORIX_SIM_C2_FLASH", Path("chip.bin").toLocal8Bit());
  }
  // Unsetting keeps this test's chip path, whose folder goes away with the test, from reaching
  // later tests.
  void TearDown() override { qunsetenv("QUORIX_SIM_C2_FLASH"); }

  // Every file a test writes goes into the temporary folder, which QTemporaryDir removes when the
  // fixture is destroyed.
  QString Path(const QString& name) const { return dir.filePath(name); }
  // Opening a QFile WriteOnly truncates it, so chip.bin afterwards holds exactly these bytes.
  // ASSERT_TRUE in a void helper returns from the helper only; the calling test goes on.
  void WriteChip(const QByteArray& flash) {
    QFile f(Path(QStringLiteral("chip.bin")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(flash);
  }
  // EXPECT rather than ASSERT because the helper returns a value. If the file cannot be opened,
  // readAll gives an empty array and the comparisons made with it fail.
  QByteArray Chip() const {
    QFile f(Path(QStringLiteral("chip.bin")));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }
  // Puts the adapter options in front of the command and its arguments: interface A, port
  // EC30000001 and the library path given by QUORIX_SIUTIL_SIM. It is static since it reads no
  // fixture state.
  static QStringList Esc(const QStringList& rest) {
    return QStringList{QStringLiteral("esc"),
                       QStringLiteral("--interface"),
                       QStringLiteral("A"),
                       QStringLiteral("--port"),
                       QStringLiteral("EC30000001"),
                       QStringLiteral("--c2-library"),
                       QStringLiteral(QUORIX_SIUTIL_SIM)} +
           rest;
  }

  QTemporaryDir dir;
  QByteArray image;
};

TEST_F(CliC2, IdentifyNamesTheFileTheEscHolds) {
  const QString folder = Path(QStringLiteral("lib"));
  QDir().mkpath(folder + QStringLiteral("/old"));
  for (int i = 0; i < 5; ++i) {
    QByteArray other = image;
    // The XOR value i + 1 runs from 1 to 5 and is never 0. So it changes every one of the first
    // 0x100 bytes, by a different amount in each decoy.
    for (int a = 0; a < 0x100; ++a) other[a] = char(other[a] ^ (i + 1));
    ASSERT_TRUE(WriteHexFile(other, 0, folder + QStringLiteral("/other%1.hex").arg(i), true));
  }
  ASSERT_TRUE(WriteHexFile(image, 0, folder + QStringLiteral("/old/qx12a.hex"), true));
  const CliRun run = RunQuorixCli(Esc({QStringLiteral("identify"), folder}));
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 7);
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("100.00\t0\t"))) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("old/qx12a.hex")));
  EXPECT_TRUE(run.err.contains(QStringLiteral("Analysing 6 files...")));
  EXPECT_TRUE(run.err.contains(QStringLiteral("The ESC holds old/qx12a.hex (100 % match).")));
}

// A zeroed chip is checked against a single file of 0x200 bytes of 0x11. chip.bin, in the same
// folder, is not counted, since the message speaks of 1 hex file. Finding no match gives exit code
// 1.
TEST_F(CliC2, IdentifySaysSoWhenNoFileMatches) {
  WriteChip(QByteArray(kFlashSize, '\0'));
  ASSERT_TRUE(WriteHexFile(QByteArray(0x200, '\x11'), 0, Path(QStringLiteral("a.hex")), true));
  const CliRun run = RunQuorixCli(Esc({QStringLiteral("identify"), dir.path()}));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.err.contains(QStringLiteral("None of the 1 hex files in"))) << run.err.toStdString();
}

// Each case copies the image, changes the copy, writes it as ref.hex and verifies the chip against
// it. A change at 0x1A60 must be reported as a settings or bootloader difference and still exit 0,
// while a changed code byte must exit 1.
TEST_F(CliC2, VerifyTellsWhatDiffers) {
  struct Case {
    const char* what;
    std::function<void(QByteArray&)> change;
    int exitCode;
    const char* text;
  };
  // XOR with 0x40 flips bit 6, so the byte at 0x10 differs whatever the image holds there.
  const Case cases[] = {
      {"the same", [](QByteArray&) {}, 0, "Target successfully verified. No differences found."},
      {"other settings", [](QByteArray& i) { i[0x1A60] = 'Z'; }, 0,
       "Only Parameter and/or Bootloader section seems to be different."},
      {"other code", [](QByteArray& i) { i[0x10] = char(i[0x10] ^ 0x40); }, 1, "Target verification failed!"},
  };
  for (const Case& c : cases) {
    QByteArray reference = image;
    // Only the copy is changed, so image stays as SetUp made it for the next case.
    c.change(reference);
    ASSERT_TRUE(WriteHexFile(reference, 0, Path(QStringLiteral("ref.hex")), true));
    const CliRun run = RunQuorixCli(Esc({QStringLiteral("verify"), Path(QStringLiteral("ref.hex"))}));
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QLatin1String(c.text))) << c.what << run.out.toStdString();
  }
}

// The first run must leave 0x400 to 0x7FF erased to 0xFF. Meanwhile 0x000 to 0x3FF and 0x800 to
// 0x9FF must keep the image's bytes. The second run asks for a range reaching the bootloader and
// is refused with exit code 1. It must leave chip.bin byte for byte as the first run left it.
TEST_F(CliC2, ErasePagesErasesTheRangeAndRefusesTheBootloader) {
  const CliRun run = RunQuorixCli(Esc({QStringLiteral("erase-pages"), QStringLiteral("3"),
                                       QStringLiteral("2"), QStringLiteral("--data-dir"), dir.path()}));
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  const QByteArray chip = Chip();
  EXPECT_EQ(chip.mid(0x400, 0x400), QByteArray(0x400, '\xFF'));
  EXPECT_EQ(chip.left(0x400), image.left(0x400));
  EXPECT_EQ(chip.mid(0x800, 0x200), image.mid(0x800, 0x200));
  const CliRun refused = RunQuorixCli(Esc({QStringLiteral("erase-pages"), QStringLiteral("13"),
                                           QStringLiteral("14"), QStringLiteral("--data-dir"), dir.path()}));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.err.contains(QStringLiteral("reaches the bootloader of ESC#1")))
      << refused.err.toStdString();
  EXPECT_EQ(Chip(), chip);
}

// write-eeprom through the adapter fails with exit code 1 because the chip has no EEPROM. Next, a
// library path inside the test folder, where no such file was written, must fail with a message
// naming that folder. This argument list is spelled out instead of built by Esc() because Esc()
// fixes the library path.
TEST_F(CliC2, TheAdapterHasNoEepromAndWithoutItsLibraryNothingRuns) {
  QFile bin(Path(QStringLiteral("b.bin")));
  ASSERT_TRUE(bin.open(QIODevice::WriteOnly));
  bin.write("\x01\x02");
  bin.close();
  const CliRun eeprom =
      RunQuorixCli(Esc({QStringLiteral("write-eeprom"), QStringLiteral("0"), Path(QStringLiteral("b.bin"))}));
  EXPECT_EQ(eeprom.exitCode, 1);
  EXPECT_TRUE(eeprom.err.contains(QStringLiteral("ESC#1 has no EEPROM"))) << eeprom.err.toStdString();
  const CliRun missing =
      RunQuorixCli({QStringLiteral("esc"), QStringLiteral("--interface"), QStringLiteral("A"),
                    QStringLiteral("--port"), QStringLiteral("EC30000001"), QStringLiteral("--c2-library"),
                    Path(QStringLiteral("libSiUtil.so")), QStringLiteral("info")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(missing.err.contains(
      QStringLiteral("The C2 adapter's utility library libSiUtil.so was not found in %1.").arg(dir.path())))
      << missing.err.toStdString();
}

}  // namespace
