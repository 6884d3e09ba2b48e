// The bootloader images as real AVR machine code on the simulated MCU: the program's own bootloader
// connection (quorix-cli esc --interface 1) against QUORIX, the system's avrdude against SKBOOT, both over
// the simulated one-wire line on a pseudo-terminal.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <mutex>
#include <thread>

#include "EmulatedEsc.h"
#include "SimulatedAvr.h"
#include "Stk500v1Device.h"
#include "app/DemoBench.h"
#include "base/IntelHex.h"
#include "firmware/BootloaderImages.h"
#include "firmware/DemoFirmware.h"
#include "programmers/AvrFuses.h"
#include "support/CliRun.h"
#include "support/SimulatedAvrEsc.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

QString AppFile(const char* name) {
  return QStringLiteral(QUORIX_AVR_IMAGES) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".hex");
}

class AvrBootloader : public ::testing::Test {
 protected:
  // quorix-cli esc on the simulated ESC, through the interface named (1: the one-wire bootloader).
  QStringList Esc(SimulatedEsc& esc, const QStringList& rest, const char* interface = "1") {
    return QStringList{QStringLiteral("esc"),
                       QStringLiteral("--port"),
                       esc.Port(),
                       QStringLiteral("--interface"),
                       QLatin1String(interface),
                       QStringLiteral("--data-dir"),
                       dir.path()} +
           rest;
  }
  QString Path(const char* name) const { return dir.filePath(QLatin1String(name)); }
  // An EEPROM image that holds the settings block of an emulated Atmel ESC.
  QString SettingsEeprom(Mcu mcu) {
    const QString file = Path("settings.eep");
    QByteArray eeprom = EmulatedEsc::DemoSettingsBlock(EscType{mcu, BootloaderKind::AtmelQxb});
    eeprom.append(QByteArray(512 - eeprom.size(), '\xFF'));
    WriteHexFile(eeprom, 0, file, true);
    return file;
  }
  // Flashes `app` with the settings EEPROM; the exit code of quorix-cli.
  CliRun Flash(SimulatedEsc& esc, const char* app, Mcu mcu) {
    return RunQuorixCli(
        Esc(esc, {QStringLiteral("flash"), AppFile(app), QStringLiteral("--eep"), SettingsEeprom(mcu),
                  QStringLiteral("--yes"), QStringLiteral("--no-keep-settings")}));
  }

  QTemporaryDir dir;
};

const Variant kQuorix[] = {
    {"QUORIX_M8_16_PD2", "m8", 16, "PD2", "Device: ATmega8", "TESTAPP_M8_SMALL"},
    {"QUORIX_M168_8_PB0", "m168", 8, "PB0", "Device: ATmega168", "TESTAPP_M168_SMALL"},
};

TEST_F(AvrBootloader, QuorixAnswersTheBootloaderConnectionTakesSettingsAndStartsAFlashedApplication) {
  for (const Variant& v : kQuorix) {
    SCOPED_TRACE(v.image);
    const Mcu mcu = QLatin1String(v.mcu) == QLatin1String("m8") ? Mcu::ATmega8 : Mcu::ATmega168;
    SimulatedEsc esc(v, dir.filePath(QLatin1String(v.image)));
    esc.PowerOn();

    const CliRun info = RunQuorixCli(Esc(esc, {QStringLiteral("info")}));
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    EXPECT_TRUE(info.out.contains(QLatin1String(v.device))) << info.out.toStdString();
    EXPECT_TRUE(info.out.contains(QStringLiteral("Bootloader: atmQXB"))) << info.out.toStdString();
    EXPECT_TRUE(info.out.contains(QStringLiteral("Can read flash: yes"))) << info.out.toStdString();

    const CliRun flash = Flash(esc, v.app, mcu);
    ASSERT_EQ(flash.exitCode, 0) << flash.err.toStdString();
    EXPECT_TRUE(flash.err.contains(QStringLiteral("Flashed and verified."))) << flash.err.toStdString();

    // The settings: read, one changed on the file, written, read back.
    const CliRun read =
        RunQuorixCli(Esc(esc, {QStringLiteral("read-settings"), QStringLiteral("--out"), Path("old.eep")}));
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    ASSERT_EQ(RunQuorixCli({QStringLiteral("convert"), Path("old.eep"), Path("new.eep"),
                            QStringLiteral("--name"), QStringLiteral("Simulated AVR")})
                  .exitCode,
              0);
    const CliRun write =
        RunQuorixCli(Esc(esc, {QStringLiteral("write-settings"), Path("new.eep"), QStringLiteral("--yes")}));
    ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();
    const CliRun back = RunQuorixCli(Esc(esc, {QStringLiteral("read-settings")}));
    EXPECT_TRUE(back.out.contains(QStringLiteral("Simulated AVR"))) << back.out.toStdString();

    // Power off and on: after its listening window the bootloader starts the application.
    esc.PowerOn();
    EXPECT_TRUE(esc.WaitFor(QStringLiteral("toggle PB1")));
  }
}

TEST_F(AvrBootloader, AfterAPowerCutDuringAFlashTheBootloaderAnswersAndASecondFlashRestores) {
  // At 8 MHz: the 7 KiB take long blocks on the line, which a loaded machine simulates in time at this clock.
  const Variant v = {"QUORIX_M8_8_PD2", "m8", 8, "PD2", "Device: ATmega8", "TESTAPP_M8_BIG"};
  // Flash page changes of the 7 KiB application on an erased ATmega8: the jump to the bootloader first,
  // then the pages from the third on, the first two last. Cut after the jump, in the middle and before the
  // first two pages.
  for (const int cut : {1, 60, 105}) {
    SCOPED_TRACE(cut);
    SimulatedEsc esc(v, dir.filePath(QStringLiteral("cut%1").arg(cut)));
    esc.PowerOn(cut);
    const CliRun broken = Flash(esc, "TESTAPP_M8_BIG", Mcu::ATmega8);
    EXPECT_NE(broken.exitCode, 0);
    EXPECT_TRUE(esc.Avr().Ended()) << "the flash ended before the power cut";

    esc.PowerOn();
    const CliRun info = RunQuorixCli(Esc(esc, {QStringLiteral("info")}));
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    const CliRun again = Flash(esc, "TESTAPP_M8_BIG", Mcu::ATmega8);
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    esc.PowerOn();
    EXPECT_TRUE(esc.WaitFor(QStringLiteral("toggle PB1")));
  }
}

TEST_F(AvrBootloader, TheAvrDemoIsAnEscWithSettingsOnItsSignalWire) {
  // QuorixSuite --demo avr: the interface it selects reaches the simulated ESC and reads its settings.
  DemoBench bench(DemoBench::Family::Avr);
  const QString letter = InterfaceOf(bench.Interface()).Letter();
  const CliRun read = RunQuorixCli({QStringLiteral("esc"), QStringLiteral("--port"), bench.PortPath(),
                                    QStringLiteral("--interface"), letter, QStringLiteral("--data-dir"),
                                    dir.path(), QStringLiteral("read-settings")});
  ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
  EXPECT_TRUE(read.out.contains(QStringLiteral("Emulated (demo)"))) << read.out.toStdString();
  const CliRun info = RunQuorixCli({QStringLiteral("esc"), QStringLiteral("--port"), bench.PortPath(),
                                    QStringLiteral("--interface"), letter, QStringLiteral("--data-dir"),
                                    dir.path(), QStringLiteral("info")});
  EXPECT_TRUE(info.out.contains(QStringLiteral("Bootloader info: 938q"))) << info.out.toStdString();
}

const Variant kSkBoot[] = {
    {"SKBOOT_M8_16_PD2", "m8", 16, "PD2", "m8", ""},
    {"SKBOOT_M168PA_8_PB4", "m168pa", 8, "PB4", "m168pa", ""},
};

TEST_F(AvrBootloader, SkBootAnswersAvrdudeThroughTheLinker) {
  for (const Variant& v : kSkBoot) {
    SCOPED_TRACE(v.image);
    SimulatedEsc esc(v, dir.filePath(QLatin1String(v.image)));
    esc.SetEcho(false);
    esc.PowerOn();
    const QString flashFile = Path("read.hex");
    QFile::remove(flashFile);
    QProcess avrdude;
    avrdude.start(
        QStringLiteral("avrdude"),
        {QStringLiteral("-c"), QStringLiteral("stk500v2"), QStringLiteral("-p"), QLatin1String(v.device),
         QStringLiteral("-P"), esc.Port(), QStringLiteral("-b"), QStringLiteral("19200"),
         QStringLiteral("-U"), QStringLiteral("flash:r:") + flashFile + QStringLiteral(":i")});
    ASSERT_TRUE(avrdude.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(avrdude.readAllStandardError());
    ASSERT_EQ(avrdude.exitCode(), 0) << out.toStdString();
    const QByteArray expected = HexTextToImage(BootloaderImageText(QLatin1String(v.image)).value());
    EXPECT_TRUE(out.contains(
        QStringLiteral("device signature = 0x%1")
            .arg(QLatin1String(QLatin1String(v.mcu) == QLatin1String("m8") ? "1e9307" : "1e940b"))))
        << out.toStdString();
    // avrdude leaves out the erased bytes at the end; what it read is the image.
    QByteArray read = ReadHexFileImage(flashFile);
    read.append(QByteArray(expected.size() - read.size(), '\xFF'));
    EXPECT_EQ(read, expected);
  }
}

// Our SimonK connection (quorix-cli esc --interface 5, the linker that passes bytes straight through) against
// SKBOOT: it signs on, flashes an application with its settings, and reads the settings back.
TEST_F(AvrBootloader, SkBootTakesAFlashAndSettingsFromTheSimonKConnection) {
  const Variant v = kSkBoot[0];
  SimulatedEsc esc(v, dir.filePath(QLatin1String(v.image)));
  esc.SetEcho(false);
  esc.PowerOn();
  const CliRun info = RunQuorixCli(Esc(esc, {QStringLiteral("info")}, "5"));
  ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
  EXPECT_TRUE(info.out.contains(QStringLiteral("ATmega8"))) << info.out.toStdString();

  const CliRun flash = RunQuorixCli(
      Esc(esc,
          {QStringLiteral("flash"), AppFile("TESTAPP_M8_SMALL"), QStringLiteral("--eep"),
           SettingsEeprom(Mcu::ATmega8), QStringLiteral("--yes"), QStringLiteral("--no-keep-settings")},
          "5"));
  ASSERT_EQ(flash.exitCode, 0) << flash.err.toStdString();
  EXPECT_TRUE(flash.err.contains(QStringLiteral("Flashed and verified."))) << flash.err.toStdString();
  const CliRun read = RunQuorixCli(Esc(esc, {QStringLiteral("read-settings")}, "5"));
  ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
  // The flash left the bootloader where it was.
  const QByteArray boot = HexTextToImage(BootloaderImageText(QLatin1String(v.image)).value());
  EXPECT_EQ(esc.Avr().Flash().right(1024), boot.right(1024));
}

// An ESC flashed over ISP (quorix-cli esc --interface X: the system's avrdude and the emulated ISP
// programmer, which keeps the chip's memories in a folder) with a firmware and one of our bootloaders: on
// the simulated AVR the bootloader answers our connection of its kind and the application runs.
struct IspCase {
  Variant v;
  const char* layout;  // a layout of the ESC in text form: its clock and pins pick the bootloader image
  const char* mcuTag;
  const char* bootloader;  // --bootloader
  QStringList fuses;       // --fuses
  const char* interface;   // the connection that reaches the bootloader
  bool echo;
  int bootBytes;
};

const IspCase kIsp[] = {
    {{"QUORIX_M8_16_PD2", "m8", 16, "PD2", "Device: ATmega8", "TESTAPP_M8_SMALL"},
     "Bench_M8_16;0;14;0;Bench M8 16 MHz;16;yes;PD2;PB4;3F;CA;00;",
     "#QUORIX#Am8A#",
     "quorix",
     {QStringLiteral("0x3F"), QStringLiteral("0xCA")},
     "1",
     true,
     512},
    {{"SKBOOT_M168_8_PB4", "m168", 8, "PB4", "ATmega168", "TESTAPP_M168_SMALL"},
     "Bench_M168_8;0;14;0;Bench M168 8 MHz;8;yes;PB4;PD2;F7;DD;F9;",
     "#QUORIX#Am168#",
     "simonk",
     {QStringLiteral("0xF7"), QStringLiteral("0xDD"), QStringLiteral("0xF9")},
     "5",
     false,
     1024},
};

TEST_F(AvrBootloader, FlashedOverIspWithItsBootloaderTheEscAnswersAndRunsTheApplication) {
  for (const IspCase& c : kIsp) {
    SCOPED_TRACE(c.v.image);
    const QString layoutName = QString::fromLatin1(c.layout).section(QLatin1Char(';'), 0, 0);
    const QString state = dir.filePath(QStringLiteral("isp_") + QLatin1String(c.v.image));
    const QString layouts = Path("layouts.cfg");
    {
      QFile file(layouts);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(QByteArray(c.layout) + '\n');
    }
    DemoRelease release;
    release.layoutName = layoutName;
    release.mcuTag = QLatin1String(c.mcuTag);
    QByteArray eeprom = quorix::DemoSettingsBlock(release);
    eeprom.append(QByteArray(512 - eeprom.size(), '\xFF'));
    const QString eep = Path("isp.eep");
    ASSERT_TRUE(WriteHexFile(eeprom, 0, eep, true));

    Stk500v1Config config;
    config.chip = *AvrChipTypeOfName(QLatin1String(c.v.mcu));
    config.stateFolder = state;
    {
      Stk500v1Device isp(config);
      isp.Start();
      const CliRun flash = RunQuorixCli(QStringList{QStringLiteral("esc"),
                                                    QStringLiteral("--interface"),
                                                    QStringLiteral("X"),
                                                    QStringLiteral("--programmer"),
                                                    QStringLiteral("ArduinoISP"),
                                                    QStringLiteral("--port"),
                                                    isp.PortPath(),
                                                    QStringLiteral("--data-dir"),
                                                    dir.path(),
                                                    QStringLiteral("--layouts"),
                                                    layouts,
                                                    QStringLiteral("flash"),
                                                    AppFile(c.v.app),
                                                    QStringLiteral("--eep"),
                                                    eep,
                                                    QStringLiteral("--bootloader"),
                                                    QLatin1String(c.bootloader),
                                                    QStringLiteral("--pin"),
                                                    QLatin1String(c.v.pin),
                                                    QStringLiteral("--fuses")} +
                                        c.fuses +
                                        QStringList{QStringLiteral("--yes"), QStringLiteral("--i-know"),
                                                    QStringLiteral("--no-keep-settings")});
      ASSERT_EQ(flash.exitCode, 0) << flash.err.toStdString();
      EXPECT_TRUE(flash.err.contains(QStringLiteral("Bootloader installed: "))) << flash.err.toStdString();
      // The fuses start the bootloader: the reset goes into a boot section of its size.
      isp.WithChip([&](EmulatedAvr& chip) {
        AvrFuses f;
        f.SetDevice(chip.Signature());
        f.Set(AvrFuses::Low, chip.LowFuse());
        f.Set(AvrFuses::High, chip.HighFuse());
        f.Set(AvrFuses::Extended, chip.ExtendedFuse());
        EXPECT_FALSE(f.GetBit(QStringLiteral("BOOTRST")));
        EXPECT_EQ(f.BootSize(), c.bootBytes);
      });
      isp.Stop();
    }

    SimulatedEsc esc(c.v, state);
    esc.SetEcho(c.echo);
    esc.PowerOn();
    const CliRun info = RunQuorixCli(Esc(esc, {QStringLiteral("info")}, c.interface));
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    EXPECT_TRUE(info.out.contains(QLatin1String(c.v.device))) << info.out.toStdString();
    const CliRun read = RunQuorixCli(
        Esc(esc, {QStringLiteral("read-settings"), QStringLiteral("--layouts"), layouts}, c.interface));
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    EXPECT_TRUE(read.out.contains(layoutName)) << read.out.toStdString();
    // Power off and on: the bootloader starts the application.
    esc.PowerOn();
    EXPECT_TRUE(esc.WaitFor(QStringLiteral("toggle PB1")));
  }
}

// Every image on its MCU, clock and pin: our connection of its kind (the one-wire bootloader connection for
// QUORIX, the SimonK connection behind a linker for SKBOOT) reaches it, flashes an application with its
// settings and reads them back; SKBOOT also answers the system's avrdude; after a power cycle the bootloader
// starts the application.
class EveryBootloaderImage : public AvrBootloader, public ::testing::WithParamInterface<std::string> {};

TEST_P(EveryBootloaderImage, IsReachedWrittenAndFlashedByItsConnection) {
  const QString name = QString::fromStdString(GetParam());
  const QStringList parts = name.split(QLatin1Char('_'));
  ASSERT_EQ(parts.size(), 4);
  const bool quorix = parts[0] == QLatin1String("QUORIX");
  const QByteArray mcu = parts[1].toLower().toLatin1();
  const QByteArray pin = parts[3].toLatin1();
  const QByteArray image = name.toLatin1();
  const bool m8 = mcu == "m8";
  const Variant v = {image.constData(),
                     mcu.constData(),
                     parts[2].toInt(),
                     pin.constData(),
                     "",
                     m8 ? "TESTAPP_M8_SMALL" : "TESTAPP_M168_SMALL"};
  const char* interface = quorix ? "1" : "5";
  const QString device = m8 ? QStringLiteral("ATmega8") : QStringLiteral("ATmega168");

  SimulatedEsc esc(v, dir.filePath(name));
  esc.SetEcho(quorix);
  esc.PowerOn();
  const CliRun info = RunQuorixCli(Esc(esc, {QStringLiteral("info")}, interface));
  ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
  EXPECT_TRUE(info.out.contains(device)) << info.out.toStdString();

  DemoRelease release;
  release.layoutName = QStringLiteral("Kestrel_8");
  release.mcuTag =
      m8 ? QStringLiteral("#QUORIX#Am8A#")
         : (mcu == "m168pa" ? QStringLiteral("#QUORIX#Am168PA#") : QStringLiteral("#QUORIX#Am168#"));
  QByteArray eeprom = quorix::DemoSettingsBlock(release);
  eeprom.replace(96, 16, QByteArray("Every image").leftJustified(16, ' '));
  eeprom.append(QByteArray(512 - eeprom.size(), '\xFF'));
  ASSERT_TRUE(WriteHexFile(eeprom, 0, Path("every.eep"), true));
  const CliRun flash =
      RunQuorixCli(Esc(esc,
                       {QStringLiteral("flash"), AppFile(v.app), QStringLiteral("--eep"), Path("every.eep"),
                        QStringLiteral("--yes"), QStringLiteral("--no-keep-settings")},
                       interface));
  ASSERT_EQ(flash.exitCode, 0) << flash.err.toStdString();
  EXPECT_TRUE(flash.err.contains(QStringLiteral("Flashed and verified."))) << flash.err.toStdString();
  const CliRun read = RunQuorixCli(Esc(esc, {QStringLiteral("read-settings")}, interface));
  ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
  EXPECT_TRUE(read.out.contains(QStringLiteral("Every image"))) << read.out.toStdString();
  // The bootloader kept its place.
  const QByteArray boot = HexTextToImage(BootloaderImageText(name).value());
  const int size = quorix ? 512 : 1024;
  EXPECT_EQ(esc.Avr().Flash().right(size), boot.right(size));

  if (!quorix) {
    QProcess avrdude;
    avrdude.start(QStringLiteral("avrdude"),
                  {QStringLiteral("-c"), QStringLiteral("stk500v2"), QStringLiteral("-p"), QLatin1String(mcu),
                   QStringLiteral("-P"), esc.Port(), QStringLiteral("-b"), QStringLiteral("19200")});
    ASSERT_TRUE(avrdude.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(avrdude.readAllStandardError());
    EXPECT_EQ(avrdude.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("device signature = 0x1e"))) << out.toStdString();
  }

  esc.PowerOn();
  EXPECT_TRUE(esc.WaitFor(QStringLiteral("toggle PB1")));
}

std::vector<std::string> AllImageNames() {
  std::vector<std::string> names;
  for (const QString& name : BootloaderImageNames()) names.push_back(name.toStdString());
  return names;
}

INSTANTIATE_TEST_SUITE_P(Images, EveryBootloaderImage, ::testing::ValuesIn(AllImageNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
