// quorix-cli make-interface on an emulated Arduino board (its serial bootloader) through the system's
// avrdude.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "Stk500v1Device.h"
#include "base/IntelHex.h"
#include "support/CliRun.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

// An emulated ATmega328P with its serial bootloader stands in for an Uno. The data folder holds
// only a 1-wire firmware file, so the other kinds find nothing there.
TEST(CliMakeInterface, FlashesTheFirmwareOfTheKindAndSaysWhatIsMissing) {
  Stk500v1Config config;
  config.chip = *AvrChipTypeOfName(QStringLiteral("m328p"));
  config.bootloader = true;
  Stk500v1Device board(config);
  board.Start();
  QTemporaryDir data;
  ASSERT_TRUE(QDir().mkpath(data.filePath(QStringLiteral("Interfaces/Arduino1Wire"))));
  QByteArray firmware(900, Qt::Uninitialized);
  // Byte i is i*5+1 (1, 6, 11, ...), a pattern that as a whole differs from erased flash, so a
  // successful write can be seen.
  for (int i = 0; i < firmware.size(); ++i) firmware[i] = char(i * 5 + 1);
  const QString firmwareFile =
      data.filePath(QStringLiteral("Interfaces/Arduino1Wire/Arduino1Wire__m328P_v2_16_a.hex"));
  ASSERT_TRUE(WriteHexFile(firmware, 0, firmwareFile, false));

  const struct {
    const char* name;
    QStringList args;
    int exitCode;
    const char* says;
    bool flashed;
  } cases[] = {
      {"no firmware of the kind",
       {"--board", "Uno", "--kind", "linker"},
       1,
       "Board is not supported yet - or missing File\n",
       false},
      {"a board with another MCU",
       {"--board", "Nano_168", "--kind", "1wire", "--file", "%FIRMWARE%"},
       1,
       "\"Arduino Nano_168\" should have a ATmega168 MCU on board.\nAVRDude found instead: ATmega328P.",
       false},
      {"the firmware found in its folder",
       {"--board", "Uno", "--kind", "1wire"},
       0,
       "Please select \"SILABS or ATMEL Quorix Bootloader (USB/Com)\" Interface.",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The flash is erased before each case, so the flashed check sees only what this case wrote.
    board.WithChip([](EmulatedAvr& chip) { chip.Flash().fill(char(0xFF)); });
    QStringList args = c.args;
    // Only the Nano_168 case names the file itself, so its refusal comes from the MCU check and
    // not from a missing file.
    args.replaceInStrings(QStringLiteral("%FIRMWARE%"), firmwareFile);
    const CliRun run =
        RunQuorixCli(QStringList{QStringLiteral("make-interface"), QStringLiteral("--port"), board.PortPath(),
                                 QStringLiteral("--data-dir"), data.path(), QStringLiteral("--yes")} +
                     args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << run.err.toStdString();
    // Failing cases must not hold the firmware at the start of flash; the found-in-folder case
    // must hold it exactly.
    EXPECT_EQ(board.Flash().left(firmware.size()) == firmware, c.flashed);
  }
  // The missing file is named with its folder and pattern.
  const CliRun missing =
      RunQuorixCli({QStringLiteral("make-interface"), QStringLiteral("--port"), board.PortPath(),
                    QStringLiteral("--data-dir"), data.path(), QStringLiteral("--board"),
                    QStringLiteral("Uno"), QStringLiteral("--kind"), QStringLiteral("4way")});
  // This run has no --yes. The message must spell out the folder and file pattern searched for the
  // 4way kind on this MCU.
  EXPECT_TRUE(missing.err.contains(QStringLiteral("Interfaces/Arduino4w-if/Arduino_m328P*_16_*.hex")))
      << missing.err.toStdString();
}

}  // namespace
