// quorix-cli esc --interface X flash with a bootloader and fuses, through the system's avrdude and an
// emulated ArduinoISP with an ATmega8 behind it: what goes into the chip for each choice, and what is
// refused or asked before anything is written.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "Stk500v1Device.h"
#include "base/IntelHex.h"
#include "firmware/BootloaderImages.h"
#include "support/CliRun.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

const QByteArray kFirmware(2000, '\x11');

QByteArray Resource(const char* name) {
  return HexTextToImage(BootloaderImageText(QLatin1String(name)).value());
}

class CliIspFlash : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(WriteHexFile(kFirmware, 0, Path("app.hex"), true)); }
  QString Path(const char* name) const { return dir.filePath(QLatin1String(name)); }
  // A new chip (the factory's fuses), prepared by `prepare`.
  void NewChip(const std::function<void(EmulatedAvr&)>& prepare = {}) {
    if (device) device->Stop();
    Stk500v1Config config;
    config.chip = *AvrChipTypeOfName(QStringLiteral("m8"));
    device = std::make_unique<Stk500v1Device>(config);
    if (prepare) device->WithChip(prepare);
    device->Start();
  }
  CliRun Flash(const QStringList& more) {
    return RunQuorixCli(QStringList{QStringLiteral("esc"), QStringLiteral("--interface"), QStringLiteral("X"),
                                    QStringLiteral("--programmer"), QStringLiteral("ArduinoISP"),
                                    QStringLiteral("--port"), device->PortPath(),
                                    QStringLiteral("--data-dir"), dir.path(), QStringLiteral("flash"),
                                    Path("app.hex"), QStringLiteral("--no-keep-settings")} +
                        more);
  }
  std::uint8_t High() {
    std::uint8_t high = 0;
    device->WithChip([&](EmulatedAvr& chip) { high = chip.HighFuse(); });
    return high;
  }

  QTemporaryDir dir;
  std::unique_ptr<Stk500v1Device> device;
};

const QStringList kCrystal{QStringLiteral("--fuses"), QStringLiteral("0x3F"), QStringLiteral("0xCA")};
const QStringList kAgreed{QStringLiteral("--yes"), QStringLiteral("--i-know")};

// Each bootloader choice: the firmware at the bottom, the bootloader image of the name built from the
// chip, clock and pin at the top, and the fuses that start it.
TEST_F(CliIspFlash, EachBootloaderChoiceWritesFirmwareBootloaderAndFuses) {
  // A chip with the Quorix bootloader started by its fuses and an old firmware below it.
  const QByteArray old = Resource("QUORIX_M8_16_PB0");
  const auto withBootloader = [&old](EmulatedAvr& chip) {
    chip.Flash() = old;
    chip.Flash().replace(0, 3000, QByteArray(3000, '\x77'));
    chip.Instruction(0xAC, 0xA8, 0x00, 0xCC);
  };
  const struct {
    const char* what;
    std::function<void(EmulatedAvr&)> chip;
    QStringList args;
    QByteArray top;  // the flash's end as written
    std::uint8_t high;
  } cases[] = {
      {"Quorix",
       {},
       QStringList{QStringLiteral("--bootloader"), QStringLiteral("quorix")} + kCrystal + kAgreed,
       Resource("QUORIX_M8_16_PD2").right(512),
       0xCC},
      {"SimonK at PB4",
       {},
       QStringList{QStringLiteral("--bootloader"), QStringLiteral("simonk"), QStringLiteral("--pin"),
                   QStringLiteral("pb4")} +
           kCrystal + kAgreed,
       Resource("SKBOOT_M8_16_PB4").right(1024),
       0xCA},
      {"the chip's own kept", withBootloader,
       QStringList{QStringLiteral("--bootloader"), QStringLiteral("keep"), QStringLiteral("--yes")},
       old.right(512), 0xCC},
      {"none", {}, QStringList{QStringLiteral("--yes")}, QByteArray(512, '\xFF'), 0xD9},
      {"a brand-new chip, its memory locked",
       [](EmulatedAvr& chip) { chip.Instruction(0xAC, 0xE0, 0x00, 0xFC); },
       QStringList{QStringLiteral("--bootloader"), QStringLiteral("quorix")} + kCrystal + kAgreed,
       Resource("QUORIX_M8_16_PD2").right(512), 0xCC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewChip(c.chip);
    const CliRun run = Flash(c.args);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray flash = device->Flash();
    EXPECT_EQ(flash.left(kFirmware.size()), kFirmware);
    // The old firmware is gone.
    EXPECT_EQ(flash.mid(kFirmware.size(), 1000), QByteArray(1000, '\xFF'));
    EXPECT_EQ(flash.right(c.top.size()), c.top);
    EXPECT_EQ(High(), c.high);
    device->WithChip([](EmulatedAvr& chip) { EXPECT_EQ(chip.Lock(), 0xFF); });
  }
}

// A refusal or a question the options do not agree to ends the flash before anything is written, with
// the message; a bootloader the offer does not have is an error.
TEST_F(CliIspFlash, RefusalsAndQuestionsEndTheFlashBeforeAnyWrite) {
  const QStringList quorix{QStringLiteral("--bootloader"), QStringLiteral("quorix")};
  const struct {
    const char* what;
    std::function<void(EmulatedAvr&)> chip;
    QStringList args;
    const char* says;
  } cases[] = {
      {"the internal oscillator the chip has",
       {},
       quorix + kAgreed,
       "Target is suspected to not work with \"Calibrated Internal RC Oscillator.\""},
      {"serial programming off",
       {},
       quorix + QStringList{QStringLiteral("--fuses"), QStringLiteral("0x3F"), QStringLiteral("0xEA")} +
           kAgreed,
       "Unprogramming SPIEN is not allowed for safty reasons!"},
      {"the crystal without --i-know",
       {},
       quorix + kCrystal + QStringList{QStringLiteral("--yes")},
       "These fuses can lock the programmer out"},
      {"the questions without --yes",
       {},
       quorix + kCrystal + QStringList{QStringLiteral("--i-know")},
       "(--yes agrees)"},
      {"keep without a bootloader",
       {},
       QStringList{QStringLiteral("--bootloader"), QStringLiteral("keep")} + kAgreed,
       "--bootloader keep: not possible"},
      {"keep an erased bootloader section",
       [](EmulatedAvr& chip) { chip.Instruction(0xAC, 0xA8, 0x00, 0xCC); },
       QStringList{QStringLiteral("--bootloader"), QStringLiteral("keep")} + kAgreed,
       "Flash incl. bootloader section seems to be erased. Cannot keep existing bootloader."},
      {"a pin the layout does not offer",
       {},
       quorix + QStringList{QStringLiteral("--pin"), QStringLiteral("PC3")} + kCrystal + kAgreed,
       "--pin PC3: not offered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewChip(c.chip);
    const QByteArray before = device->Flash();
    const std::uint8_t high = High();
    const CliRun run = Flash(c.args);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << run.err.toStdString();
    EXPECT_EQ(device->Flash(), before);
    EXPECT_EQ(High(), high);
  }
}

// A bootloader file of that name in the data folder is taken when the user says so.
TEST_F(CliIspFlash, AnExternalBootloaderFileIsTakenWhenAgreed) {
  QByteArray mine = Resource("QUORIX_M8_16_PD2");
  mine.replace(mine.size() - 512, 16, QByteArray(16, '\x42'));
  const QString folder = dir.filePath(QStringLiteral("Quorix_HexFiles/Bootloader/Atmel"));
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(WriteHexFile(mine, 0, folder + QStringLiteral("/QUORIX_M8_16_PD2.hex"), true));
  NewChip();
  const CliRun run =
      Flash(QStringList{QStringLiteral("--bootloader"), QStringLiteral("quorix")} + kCrystal + kAgreed);
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains(QStringLiteral("Found external bootloader hex file")))
      << run.err.toStdString();
  EXPECT_EQ(device->Flash().right(512), mine.right(512));
}

}  // namespace
