/*
 * Runs the built quorix-cli to check two commands. device looks up an MCU by SiLabs family and
 * derivative id, by Atmel signature, or by name, and prints its fields; the whole stdout text is
 * compared. Unknown devices end with exit code 1 and malformed requests with 2, both leaving
 * stdout empty. decode and convert read ESC layout lists either from a text file given with
 * --layouts or from a binary file given with --layouts-resource. CliLayoutsTest writes these lists
 * and a settings block into its temporary folder. The BEC line of the decoded output shows which
 * list entry was used.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "base/IntelHex.h"
#include "settings/EscLayoutList.h"
#include "settings/EscSettings.h"
#include "support/CliRun.h"
#include "support/TempFolder.h"
#include "support/TestBlocks.h"

using namespace quorix;

namespace {

// Joins the arguments with spaces for failure messages.
std::string Args(const QStringList& args) {
  return args.join(QLatin1Char(' ')).toStdString();
}

// The SiLabs pair is accepted as FAMILY:DERIVATIVE, as two arguments, or as
// --silabs=FAMILY,DERIVATIVE, in hex or decimal: 10 and 153 are 0x0A and 0x99. Names match
// regardless of case (c8051f330 gives C8051F330), m168 gives ATmega168, and C8051F854-IU finds the
// entry named C8051F854-GU/IU. Each expected text is the whole stdout, so an extra or reordered
// line fails the case.
TEST(CliDevice, ShowsDevicesOfBothTables) {
  struct {
    QStringList args;
    const char* out;
  } cases[] = {
      {{"--silabs", "0x0A:0x61"},
       "Name: C8051F331\nFamilyId: 0x0A\nDerivativeId: 0x61\nPageSize: 512\nFlashSize: 8192\nTopAddress: "
       "7679\n"
       "LockByteAddress: 7679\n"},
      {{"--silabs", "10", "153"},
       "Name: C8051F33x\nFamilyId: 0x0A\nDerivativeId: 0x99\nPageSize: 512\nFlashSize: 8192\nTopAddress: "
       "7679\n"
       "LockByteAddress: 7679\n"},
      {{"--silabs=0x30,0x01"},
       "Name: EFM8BB10F8G_QSOP24\nFamilyId: 0x30\nDerivativeId: 0x01\nPageSize: 512\nFlashSize: 8192\n"
       "TopAddress: 8192\nLockByteAddress: 0\n"},
      {{"--atmel", "0x1E9307"},
       "Name: ATmega8\nSignature: 0x1E9307\nShortId: 0x9307\nPageSize: 64\nFlashSize: 8192\nEEPromSize: "
       "512\n"},
      {{"--name", "m168"},
       "Name: ATmega168\nSignature: 0x1E9406\nShortId: 0x9406\nPageSize: 128\nFlashSize: 16384\nEEPromSize: "
       "512\n"},
      {{"--name", "c8051f330"},
       "Name: C8051F330\nFamilyId: 0x0A\nDerivativeId: 0x60\nPageSize: 512\nFlashSize: 8192\nTopAddress: "
       "7679\n"
       "LockByteAddress: 7679\n"},
      {{"--name", "C8051F854-IU"},
       "Name: C8051F854-GU/IU\nFamilyId: 0x30\nDerivativeId: 0xD4\nPageSize: 512\nFlashSize: 4096\n"
       "TopAddress: 4095\nLockByteAddress: 4095\n"},
      {{"--name", "C8051F39x"},
       "Name: C8051F39x\nFamilyId: 0x2B\nDerivativeId: 0x00\nPageSize: 512\nFlashSize: 16384\n"
       "TopAddress: 16383\nLockByteAddress: 16383\n"},
      // Only in the AVR table.
      {{"--name", "EFM8BB10F8G_x"},
       "Name: EFM8BB10F8G_x\nSignature: 0x003001\nShortId: 0xE8B1\nPageSize: 512\nFlashSize: "
       "8192\nEEPromSize: 0\n"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunQuorixCli(QStringList{QStringLiteral("device")} + c.args);
    EXPECT_EQ(run.exitCode, 0) << Args(c.args) << "\n" << run.err.toStdString();
    EXPECT_EQ(run.out.toStdString(), c.out) << Args(c.args);
  }
}

// Requests that parse but match nothing exit 1 and echo the request as given; the rest are refused
// with 2. Ids take 0 to 0xFF, so 0x100 is refused. 0x1000000 is one past 0xFFFFFF, the largest
// 24-bit value, and is refused like -5.
TEST(CliDevice, UnknownDevicesAndBadArguments) {
  struct {
    QStringList args;
    int exitCode;
    const char* errContains;
  } cases[] = {
      {{"--atmel", "0x1E1234"}, 1, "Unknown device: 0x1E1234"},
      {{"--silabs", "0x05:0x01"}, 1, "Unknown device: 0x05:0x01"},
      {{"--name", "ATmega999"}, 1, "Unknown device: ATmega999"},
      {{}, 2, "give exactly one of --silabs, --atmel and --name"},
      {{"--atmel", "0x1E9307", "--name", "m8"}, 2, "give exactly one of"},
      {{"--silabs", "0x0A"}, 2, "--silabs takes FAMILY DERIVATIVE"},
      {{"--silabs", "0x0A:0x61:1"}, 2, "--silabs takes FAMILY DERIVATIVE"},
      {{"--silabs", "0x0A", "0x61", "7"}, 2, "unexpected argument: 7"},
      {{"--silabs", "ten:1"}, 2, "not a valid family id (0 to 0xFF): ten"},
      {{"--silabs", "10:0x100"}, 2, "not a valid derivative id (0 to 0xFF): 0x100"},
      {{"--atmel", "-5"}, 2, "not a valid signature"},
      {{"--atmel", "0x1000000"}, 2, "not a valid signature"},
      {{"0x1E9307"}, 2, "unexpected argument: 0x1E9307"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunQuorixCli(QStringList{QStringLiteral("device")} + c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << Args(c.args);
    EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.errContains))) << Args(c.args) << "\n"
                                                                      << run.err.toStdString();
    // No case here prints anything to stdout, refusals included.
    EXPECT_TRUE(run.out.isEmpty()) << Args(c.args);
  }
  const CliRun help = RunQuorixCli({QStringLiteral("device"), QStringLiteral("--help")});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: quorix-cli device ")));
}

// A MAIN block of layout revision 20, layout XP_7A, with every parameter byte set to its offset.
QByteArray SettingsBlock() {
  // Offset 32 therefore holds 32, the value the BEC lines below expect whenever that byte is read.
  return WithOffsetValues(MakeBlock({}));
}

// dir and WriteFile used below come from TempFolder.
class CliLayoutsTest : public ::testing::Test, protected TempFolder {
 protected:
  // Writes a binary layout list of two entries: a placeholder named none, then XP_7A with the
  // given BEC steps. The steps are part of the file name, so Resource(0) and Resource(3) are
  // separate files. With 0 steps the BEC byte is not read and decodes as 0. With 3 steps it is
  // read, and 32 lies outside 0 to 3.
  QString Resource(int xp7aBecSteps) const {
    EscLayout placeholder, xp7a;
    placeholder.Name = QStringLiteral("none");
    xp7a.Name = QStringLiteral("XP_7A");
    xp7a.Description = QStringLiteral("XP 7A");
    xp7a.DampedMinRevision = 14;
    xp7a.BecSteps = static_cast<std::uint8_t>(xp7aBecSteps);
    return WriteFile(QStringLiteral("layouts%1.bin").arg(xp7aBecSteps),
                     LayoutResourceBytes({placeholder, xp7a}));
  }
  // Rewrites block.eep from SettingsBlock() on each call and returns its path.
  QString Eep() const {
    const QString path = dir.filePath(QStringLiteral("block.eep"));
    EXPECT_TRUE(WriteHexFile(SettingsBlock(), 0, path, true));
    return path;
  }
};

// The text list spells the layout xp_7a while the block holds XP_7A, so finding it shows the name
// is matched regardless of case. That entry allows BEC values 0 to 2. convert takes the same
// --layouts option and must also exit 0.
TEST_F(CliLayoutsTest, DecodeFindsTheLayoutInTheGivenLists) {
  const QString eep = Eep();
  const QString text =
      WriteFile(QStringLiteral("ESC.cfg"), "// test layouts\nxp_7a;0;14;2;XP 7A with BEC;\n");
  struct {
    QStringList options;
    const char* becLine;  // offset 32 is read only for a layout with a switchable BEC
  } cases[] = {
      // 32 is more steps than the layout has: marked.
      {{"--layouts", text}, "\nEep_Pgm_BEC_Voltage_High: 32 (outside the allowed values: 0 to 2)\n"},
      {{"--layouts-resource", Resource(0)}, "\nEep_Pgm_BEC_Voltage_High: 0\n"},
      {{"--layouts-resource", Resource(3)},
       "\nEep_Pgm_BEC_Voltage_High: 32 (outside the allowed values: 0 to 3)\n"},
      // The text file is read after the resource and replaces its entry.
      {{"--layouts", text, "--layouts-resource", Resource(0)},
       "\nEep_Pgm_BEC_Voltage_High: 32 (outside the allowed values: 0 to 2)\n"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunQuorixCli(QStringList{QStringLiteral("decode"), eep} + c.options);
    EXPECT_EQ(run.exitCode, 0) << Args(c.options) << "\n" << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QString::fromLatin1(c.becLine))) << Args(c.options) << "\n"
                                                                  << run.out.toStdString();
    // The name as the list spells it.
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nEep_ESC_Layout: ")));
  }
  const CliRun fromText = RunQuorixCli({QStringLiteral("decode"), eep, QStringLiteral("--layouts"), text});
  EXPECT_TRUE(fromText.out.contains(QStringLiteral("\nEep_ESC_Layout: xp_7a\n")))
      << fromText.out.toStdString();

  const CliRun converted =
      RunQuorixCli({QStringLiteral("convert"), eep, dir.filePath(QStringLiteral("out.eep")),
                    QStringLiteral("--layouts"), text});
  EXPECT_EQ(converted.exitCode, 0) << converted.err.toStdString();
}

TEST_F(CliLayoutsTest, BadListsAreUsageErrors) {
  const QString eep = Eep();
  const QString malformed =
      WriteFile(QStringLiteral("bad.cfg"), "XP_7A;0;14;2;XP 7A;\nOther;0;14;2;Other;x;\n");
  EscLayout named;
  named.Name = QStringLiteral("A_Name");
  const QByteArray good = LayoutResourceBytes({named, named});
  const QString truncated = WriteFile(QStringLiteral("truncated.bin"), good.left(good.size() - 1));
  struct {
    QStringList options;
    QString errContains;
  } cases[] = {
      {{"--layouts", malformed},
       QStringLiteral("Error in ESC layout list \"%1\", line 2:\n\"x\" is not a valid number for ClockMHz.")
           .arg(malformed)},
      {{"--layouts", dir.filePath(QStringLiteral("missing.cfg"))},
       QStringLiteral("missing.cfg: no such ESC layout file")},
      {{"--layouts", dir.path()}, QStringLiteral("no such ESC layout file")},
      {{"--layouts-resource", truncated},
       QStringLiteral("The ESC layout list \"%1\" is damaged:\nentry 1 ends before its extended fuse.")
           .arg(truncated)},
      {{"--layouts-resource", dir.filePath(QStringLiteral("missing.bin"))}, QStringLiteral("missing.bin")},
  };
  for (const auto& c : cases) {
    const CliRun run = RunQuorixCli(QStringList{QStringLiteral("decode"), eep} + c.options);
    EXPECT_EQ(run.exitCode, 2) << Args(c.options);
    EXPECT_TRUE(run.err.contains(c.errContains)) << Args(c.options) << "\n" << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
  }
}

}  // namespace
