// quorix-cli fc and esc --interface E|6: the real program against an emulated flight controller on a
// pseudo-terminal, with its ESCs behind the serial 1-wire or the 4-way passthrough.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "EmulatedFlightController.h"
#include "comm/fc/MspProtocol.h"
#include "settings/EscSettings.h"
#include "support/CliRun.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

// Each test starts an emulated flight controller and runs the real quorix-cli against its
// pseudo-terminal port; dir is the data directory and holds the files the tests write.
class CliFlightController : public ::testing::Test {
 protected:
  // Replaces any controller from an earlier case, so one test can loop over several configs; it
  // must run before Esc, Settings or SetupWithBeep, which all go through fc.
  void Start(FlightControllerConfig config) {
    fc = std::make_unique<EmulatedFlightController>(std::move(config));
    fc->Start();
  }
  // The fixed part ends with --data-dir, and `rest` (the subcommand, its arguments and --esc) is
  // appended after it.
  QStringList Esc(const QString& letter, const QStringList& rest) const {
    return QStringList{QStringLiteral("esc"),
                       QStringLiteral("--port"),
                       fc->PortPath(),
                       QStringLiteral("--interface"),
                       letter,
                       QStringLiteral("--data-dir"),
                       dir.path()} +
           rest;
  }
  QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  // The settings block of ESC n as the ESC behind the passthrough in use holds it.
  QByteArray Settings(int n, bool atmel) const {
    // Atmel ESCs keep the settings block at the start of their EEPROM, SiLabs ones at
    // kEepSiLabsAddress inside flash; both are kEepBlockSize bytes long.
    return atmel ? fc->Eeprom(n).left(kEepBlockSize) : fc->Flash(n).mid(kEepSiLabsAddress, kEepBlockSize);
  }
  // Reads ESC n's settings into a setup file with its beep strength set to `beep`; "" when that fails.
  QString SetupWithBeep(const QString& letter, int n, int beep) const {
    // Always the same name, so each call overwrites the setup file of the call before.
    const QString setup = Path("esc.ini");
    const CliRun read = RunQuorixCli(Esc(letter, {QStringLiteral("read-settings"), QStringLiteral("--out"),
                                                  setup, QStringLiteral("--esc"), QString::number(n)}));
    EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
    QFile file(setup);
    // Returning an empty string lets the caller stop with ASSERT_FALSE(setup.isEmpty()) instead of
    // writing a half-made file.
    if (read.exitCode != 0 || !file.open(QIODevice::ReadOnly)) return {};
    QByteArray text = file.readAll();
    file.close();
    // Only the first occurrence of the key is changed.
    const qsizetype at = text.indexOf("Eep_Pgm_Beep_Strength=");
    if (at < 0 || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    // The span from the key up to the next '\r' is replaced, so only the value changes and the
    // line ending stays: with beep 77, "Eep_Pgm_Beep_Strength=40\r\n" becomes
    // "Eep_Pgm_Beep_Strength=77\r\n".
    text.replace(at, text.indexOf('\r', at) - at, "Eep_Pgm_Beep_Strength=" + QByteArray::number(beep));
    // The file was reopened with Truncate, so the whole edited text replaces the old contents.
    file.write(text);
    return setup;
  }
  // The controller was given back: it speaks MSP again.
  void ExpectBackInMsp() const { EXPECT_EQ(fc->CurrentMode(), EmulatedFlightController::Mode::Msp); }

  QTemporaryDir dir;
  std::unique_ptr<EmulatedFlightController> fc;
};

// The printed lines follow from the config: variant CLFL shows as "CLFL Cleanflight", apiMinor 16
// as "API version: 1.16", escs 6 as "Motor count: 6"; the version and the board name come from the
// emulator.
TEST_F(CliFlightController, InfoShowsTheControllerItsStatusAndItsMotors) {
  FlightControllerConfig config;
  config.variant = QStringLiteral("CLFL");
  config.apiMinor = 16;
  config.board = QStringLiteral("RMDO");
  config.armed = true;
  config.escs = 6;
  Start(config);
  const QStringList args{QStringLiteral("fc"), QStringLiteral("--port"), fc->PortPath(),
                         QStringLiteral("info")};
  const CliRun run = RunQuorixCli(args);
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  for (const char* line : {"Variant: CLFL Cleanflight\n", "Version: 4.2.0\n", "API version: 1.16\n",
                           "Board: RMDO\n", "Board name: DoDo\n", "Armed: yes\n", "Motor count: 6\n",
                           "Motors running: 0\n", "Motor stop value: 1000\n"})
    EXPECT_TRUE(run.out.contains(QString::fromLatin1(line))) << line << run.out.toStdString();
  // With --json the same information comes as an array of rows, each an object with string "key"
  // and "value".
  const CliRun json = RunQuorixCli(args + QStringList{QStringLiteral("--json")});
  ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
  const QJsonArray rows = QJsonDocument::fromJson(json.out.toUtf8()).array();
  bool found = false;
  // The loop does not stop at a match, so found reflects the last row keyed "Motor count".
  for (const QJsonValue& row : rows)
    if (row.toObject().value(QStringLiteral("key")).toString() == QLatin1String("Motor count"))
      found = row.toObject().value(QStringLiteral("value")).toString() == QLatin1String("6");
  EXPECT_TRUE(found) << json.out.toStdString();
  // Information only: nothing was sent to the motors.
  EXPECT_TRUE(fc->MotorCommands().isEmpty());
}

TEST_F(CliFlightController, InfoOnAPortWithoutControllerFails) {
  FlightControllerConfig config;
  config.faults.silentAfter = 0;
  Start(config);
  // The faults are injected after Start, so they act on the controller already running rather than
  // through the config.
  fc->InjectFaults(*FlightControllerFaults::Parse(QStringLiteral("silent:1,cli"), nullptr));
  const CliRun run =
      RunQuorixCli({QStringLiteral("fc"), QStringLiteral("--port"), fc->PortPath(), QStringLiteral("info")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.err.contains(QStringLiteral("Connection to Flightcontroler failed!")))
      << run.err.toStdString();
}

// Without --interface the port is taken for a 4-way board: the failure says which letters reach the ESCs
// behind a flight controller.
TEST_F(CliFlightController, WithoutTheInterfaceTheFailureNamesTheFlightControllerLetters) {
  // A default controller, reached with esc but no --interface, so the program treats the port as a
  // 4-way board.
  Start({});
  const CliRun run =
      RunQuorixCli({QStringLiteral("esc"), QStringLiteral("--port"), fc->PortPath(), QStringLiteral("info")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(
      run.err.contains(QStringLiteral("behind a flight controller (quorix-sim fc) --interface E (SiLabs) "
                                      "or 6 (Atmel)")))
      << run.err.toStdString();
}

// One way of reaching the ESCs: the passthrough the controller offers, the ESCs' MCU and the
// --interface letter to give.
struct PassthroughCase {
  const char* name;
  FcPassthroughs passthrough;
  Mcu mcu;
  const char* letter;
  bool fourWay;  // reached through the 4-way passthrough
};

// A SiLabs F330 ESC over 1-wire with letter E, and an Atmel ATmega8 over the 4-way passthrough
// with letter 6.
const PassthroughCase kPassthroughs[] = {
    {"1-wire, SiLabs", FcPassthroughs::OneWire, Mcu::F330, "E", false},
    {"4-way after a refused 1-wire, Atmel", FcPassthroughs::FourWay, Mcu::ATmega8, "6", true},
};

// Read and write the settings of ESC 3 of 4, flash it: the other ESCs stay as they were, and the
// controller speaks MSP again afterwards.
TEST_F(CliFlightController, ReadsWritesAndFlashesEsc3Of4ThroughEitherPassthrough) {
  for (const PassthroughCase& c : kPassthroughs) {
    SCOPED_TRACE(c.name);
    // The MCU decides the bootloader kind, which memory holds the settings block and the size of
    // the flashed image.
    const bool atmel = c.mcu == Mcu::ATmega8;
    FlightControllerConfig config;
    config.passthrough = c.passthrough;
    config.escs = 4;
    config.esc = EscType{c.mcu, atmel ? BootloaderKind::AtmelQxb : BootloaderKind::SiLabsQxb};
    Start(config);
    const QString letter = QLatin1String(c.letter);
    const QStringList esc3{QStringLiteral("--esc"), QStringLiteral("3")};
    // Indexed by ESC number, so slots 0 and 3 stay empty; each holds the memory a write to ESC 3
    // could spill into: EEPROM for Atmel, flash for SiLabs.
    QByteArray others[5];
    for (int n : {1, 2, 4}) others[n] = atmel ? fc->Eeprom(n) : fc->Flash(n);

    const CliRun info = RunQuorixCli(Esc(letter, QStringList{QStringLiteral("info")} + esc3));
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    EXPECT_TRUE(info.out.contains(QStringLiteral("Passthrough: %1\n")
                                      .arg(c.fourWay ? QStringLiteral("4way") : QStringLiteral("1wire"))))
        << info.out.toStdString();
    EXPECT_TRUE(info.out.contains(QStringLiteral("ESC count: 4\n"))) << info.out.toStdString();
    ExpectBackInMsp();
    // The 4-way passthrough is taken only after the 1-wire one was refused.
    EXPECT_EQ(fc->Requests().contains(msp::MSP_SET_PASSTHROUGH), c.fourWay);
    EXPECT_TRUE(fc->Requests().contains(msp::MSP_SET_1WIRE));

    // The value 77 is checked after the write as the byte at the beep strength's offset in ESC 3's
    // block.
    const QString setup = SetupWithBeep(letter, 3, 77);
    ASSERT_FALSE(setup.isEmpty());
    const QByteArray before = Settings(3, atmel);
    const CliRun write =
        RunQuorixCli(Esc(letter, QStringList{QStringLiteral("write-settings"), setup} + esc3));
    ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();
    // Guards against a write that succeeds without changing anything, which the byte check alone
    // could miss if 77 were already stored.
    EXPECT_NE(Settings(3, atmel), before);
    EXPECT_EQ(Settings(3, atmel)[EepOffset(EepParam::Eep_Pgm_Beep_Strength)], char(77));

    // The firmware read back, flashed again as ESC 3's firmware.
    const int imageSize = atmel ? 4096 : kEepSiLabsImageMinSize;
    const QByteArray flashBefore = fc->Flash(3);
    QFile image(Path("fw.bin"));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly | QIODevice::Truncate));
    image.write(flashBefore.left(imageSize));
    image.close();
    const CliRun flash = RunQuorixCli(
        Esc(letter, QStringList{QStringLiteral("flash"), Path("fw.bin"), QStringLiteral("--yes")} + esc3));
    ASSERT_EQ(flash.exitCode, 0) << flash.err.toStdString();
    EXPECT_TRUE(flash.err.contains(QStringLiteral("Flashed and verified."))) << flash.err.toStdString();
    // Only the image's span is compared; bytes past it are not part of what was flashed.
    EXPECT_EQ(fc->Flash(3).left(imageSize), flashBefore.left(imageSize));
    // ESCs 1, 2 and 4 must still match the snapshots taken before any command touched ESC 3.
    for (int n : {1, 2, 4}) EXPECT_EQ(atmel ? fc->Eeprom(n) : fc->Flash(n), others[n]) << "ESC " << n;
    ExpectBackInMsp();
    EXPECT_TRUE(fc->MotorCommands().isEmpty());
  }
}

// One setup file, read from ESC 1 with beep strength 66, is written with --esc all; each of the
// three SiLabs ESCs is then checked at that byte in its flash block.
TEST_F(CliFlightController, WriteSettingsToEveryEscBehindTheController) {
  FlightControllerConfig config;
  config.passthrough = FcPassthroughs::OneWire;
  config.escs = 3;
  Start(config);
  const QString setup = SetupWithBeep(QStringLiteral("E"), 1, 66);
  ASSERT_FALSE(setup.isEmpty());
  const CliRun all = RunQuorixCli(Esc(QStringLiteral("E"), {QStringLiteral("write-settings"), setup,
                                                            QStringLiteral("--esc"), QStringLiteral("all")}));
  ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
  for (int n = 1; n <= 3; ++n)
    EXPECT_EQ(fc->Flash(n).mid(kEepSiLabsAddress, kEepBlockSize)[EepOffset(EepParam::Eep_Pgm_Beep_Strength)],
              char(66))
        << "ESC " << n;
}

// One mismatch case: the ESCs' type, the --interface letter given, the passthrough and the text
// the failure must contain.
struct FamilyCase {
  const char* name;
  EscType escs;
  const char* letter;  // the interface given
  FcPassthroughs passthrough;
  const char* says;
};

// ESCs of the other family behind the controller, through either passthrough, are not worked on through
// the interface given: the failure names the one to give.
TEST_F(CliFlightController, AnEscOfTheOtherFamilyNamesTheInterfaceToUse) {
  const EscType atmel{Mcu::ATmega8, BootloaderKind::AtmelQxb};
  const char* toAtmel = "ESC#2 answers in \"ATMEL Quorix Bootloader\" mode: use --interface 6";
  const char* toSiLabs = "ESC#2 answers in \"SILABS Quorix Bootloader\" mode: use --interface E";
  // EscType{} is the default ESC type, which these cases expect to answer in SiLabs bootloader
  // mode.
  const FamilyCase cases[] = {
      {"Atmel ESCs, --interface E", atmel, "E", FcPassthroughs::OneWire, toAtmel},
      {"SiLabs ESCs, --interface 6", EscType{}, "6", FcPassthroughs::OneWire, toSiLabs},
      {"Atmel ESCs, 4-way passthrough, --interface E", atmel, "E", FcPassthroughs::FourWay, toAtmel},
      {"SiLabs ESCs, 4-way passthrough, --interface 6", EscType{}, "6", FcPassthroughs::FourWay, toSiLabs},
  };
  for (const FamilyCase& c : cases) {
    SCOPED_TRACE(c.name);
    FlightControllerConfig config;
    config.passthrough = c.passthrough;
    config.esc = c.escs;
    Start(config);
    const CliRun run = RunQuorixCli(
        Esc(QLatin1String(c.letter), {QStringLiteral("info"), QStringLiteral("--esc"), QStringLiteral("2")}));
    // Even when the family is wrong, the controller must be handed back to MSP afterwards.
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << run.err.toStdString();
    ExpectBackInMsp();
  }
}

// A passthrough and the letter used to read through it.
struct StopCase {
  const char* name;
  FcPassthroughs passthrough;
  const char* letter;
};

// A controller that hangs in the middle of a read: the read fails with a message, nothing is taken for
// data, and the program ends.
TEST_F(CliFlightController, AControllerThatStopsAnsweringMidReadFailsTheRead) {
  // Both cases give letter E; only the passthrough differs.
  const StopCase cases[] = {{"1-wire", FcPassthroughs::OneWire, "E"},
                            {"4-way", FcPassthroughs::FourWay, "E"}};
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    FlightControllerConfig config;
    config.passthrough = c.passthrough;
    // The fault limit is set well below the 4096 bytes the read asks for, so the controller goes
    // silent partway through.
    config.faults.stopAfterBytes = 400;
    Start(config);
    const CliRun read =
        RunQuorixCli(Esc(QLatin1String(c.letter), {QStringLiteral("read-flash"), QStringLiteral("0"),
                                                   QStringLiteral("4096"), Path("hang.bin")}));
    EXPECT_EQ(read.exitCode, 1) << read.err.toStdString();
    // No output file may exist, so bytes read before the hang are not saved as if they were the
    // flash.
    EXPECT_FALSE(QFile::exists(Path("hang.bin")));
    EXPECT_FALSE(read.err.isEmpty());
  }
}

}  // namespace
