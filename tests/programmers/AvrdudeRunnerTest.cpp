// The avrdude runner against the system's avrdude and an emulated programmer or Arduino board on a
// pseudo-terminal.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "LinkedSimonKEsc.h"
#include "PtyPair.h"
#include "Stk500v1Device.h"
#include "Stk500v2Programmer.h"
#include "base/Errors.h"
#include "base/IntelHex.h"
#include "programmers/avrdude/AvrdudeConnection.h"
#include "programmers/avrdude/AvrdudeRunner.h"
#include "settings/EscSettings.h"
#include "support/ScriptedMessages.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

// Looks a chip up by its short avrdude name, such as "m8" or "m328p", and dereferences the result
// unchecked, so the name must be one AvrChipTypeOfName knows.
AvrChipType Chip(const char* name) {
  return *AvrChipTypeOfName(QLatin1String(name));
}

// Faults for an emulated device whose only change is the signature it reports; the failure cases
// use it for signatures the runner cannot name.
Stk500v1Faults ReportsSignature(std::uint32_t signature) {
  Stk500v1Faults faults;
  faults.signature = signature;
  return faults;
}

// Faults for a device whose target never answers on the programming lines, which the runner then
// reports as the signature 0x000000.
Stk500v1Faults NoTarget() {
  Stk500v1Faults faults;
  faults.targetSilent = true;
  return faults;
}

// Test data that differs by seed: byte i is (i * 7 + seed) % 253, so seed 3 gives 3, 10, 17 and
// on. Every byte stays at or below 252, so none equals 0xFF, the value erased flash reads as, and
// a written byte cannot pass for an erased one.
QByteArray Pattern(int size, int seed) {
  QByteArray data(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) data[i] = char((i * 7 + seed) % 253);
  return data;
}

// An emulated device on a pty and a runner that reaches it through the programmer `programmer`.
class Bench {
 public:
  // The device is built and started first, so its pty path exists before SetPort takes it. With
  // board true the device runs a bootloader and the runner talks to it as the "arduino"
  // programmer; otherwise the runner uses "ArduinoISP" in front of the chip.
  explicit Bench(const AvrChipType& chip, bool board = false, Stk500v1Faults faults = {}) {
    Stk500v1Config config;
    config.chip = chip;
    config.bootloader = board;
    config.faults = faults;
    device = std::make_unique<Stk500v1Device>(config);
    device->Start();
    runner.SelectProgrammer(board ? QStringLiteral("arduino") : QStringLiteral("ArduinoISP"));
    runner.SetPort(device->PortPath());
    runner.SetVerbosity(0);
  }
  // Declared before runner, and members are destroyed in reverse order, so the runner goes first
  // and the device, with its pty, outlives it.
  std::unique_ptr<Stk500v1Device> device;
  AvrdudeRunner runner;
};

// Each test owns a ScriptedMessages; the tests count its boxes and read their texts to see what a
// shown call put up.
class AvrdudeRunnerTest : public ::testing::Test {
 protected:
  ScriptedMessages messages;
};

TEST_F(AvrdudeRunnerTest, IdentifiesTheChipBehindTheProgrammer) {
  const struct {
    const char* chip;
    const char* name;
    int flash;
    int eeprom;
  } cases[] = {
      {"m8", "ATmega8", 8192, 512}, {"m168", "ATmega168", 16384, 512}, {"m328p", "ATmega328P", 32768, 1024}};
  // Each case gets its own Bench, so a chip found in one case cannot carry over to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chip);
    Bench bench(Chip(c.chip));
    // The false argument keeps a failure silent: called with true, a failure is shown in a box and
    // throws SilentAbort, as the test for a programmer that does not answer checks.
    ASSERT_TRUE(bench.runner.ConnectProgrammer(false)) << bench.runner.LastMessage().toStdString();
    // Signature, part name and both memory sizes follow from the one connect; for m328p that is
    // ATmega328P with 32768 bytes of flash and 1024 of EEPROM.
    EXPECT_EQ(bench.runner.DeviceSignature(), Chip(c.chip).signature);
    EXPECT_EQ(bench.runner.Part(), QLatin1String(c.name));
    EXPECT_EQ(bench.runner.FlashSize(), c.flash);
    EXPECT_EQ(bench.runner.EEPromSize(), c.eeprom);
    EXPECT_EQ(bench.runner.LastMessage(),
              QStringLiteral("Avrdude successfully.[%1]").arg(QLatin1String(c.name)));
    // Once the signature is known, the part is named and no longer forced.
    EXPECT_FALSE(bench.runner.Arguments({}).contains(QStringLiteral("-F")));
  }
}

TEST_F(AvrdudeRunnerTest, ReadsAndWritesEepromAndFlash) {
  // The m8 has 8192 bytes of flash and 512 of EEPROM, as the first test's table gives, and every
  // range below fits inside them.
  Bench bench(Chip("m8"));
  const QByteArray eeprom = Pattern(112, 3);
  // Writes the 112 bytes at EEPROM offset 16, so the device's bytes 16 through 127 must match and
  // the rest are not compared.
  ASSERT_TRUE(bench.runner.WriteEepromImage(eeprom, 16, false)) << bench.runner.LastMessage().toStdString();
  EXPECT_EQ(bench.device->Eeprom().mid(16, 112), eeprom);
  QByteArray back;
  // A fresh runner reads what the chip holds, not what it wrote.
  AvrdudeRunner reader;
  // The reader is set up the way Bench sets up its runner and uses the same pty, so both reach one
  // device.
  reader.SelectProgrammer(QStringLiteral("ArduinoISP"));
  reader.SetPort(bench.device->PortPath());
  reader.SetVerbosity(0);
  ASSERT_TRUE(reader.ReadEepromRange(back, 16, 112, false)) << reader.LastMessage().toStdString();
  EXPECT_EQ(back, eeprom);

  // 7 * 1024 = 7168 bytes, below the m8's 8192, so the top 1024 bytes of flash are left unwritten.
  const QByteArray flash = Pattern(7 * 1024, 9);
  const QByteArray settings = Pattern(512, 4);
  // Image and settings go in one call; the 512 settings bytes are the m8's whole EEPROM, so the
  // check after it compares the device's EEPROM whole.
  ASSERT_TRUE(bench.runner.FlashFirmware(flash, settings, {}, false))
      << bench.runner.LastMessage().toStdString();
  EXPECT_EQ(bench.device->Flash().left(flash.size()), flash);
  EXPECT_EQ(bench.device->Eeprom(), settings);
  // Reads 0x200 = 512 bytes from address 0x100 = 256, all inside the image; back still holds the
  // EEPROM read and must come back holding only these 512 bytes.
  ASSERT_TRUE(reader.ReadFlashRange(back, 0x100, 0x200, false));
  EXPECT_EQ(back, flash.mid(0x100, 0x200));
  // Beyond what avrdude gives back the flash reads as erased.
  ASSERT_TRUE(reader.ReadFlashRange(back, 8192 - 16, 16, false));
  EXPECT_EQ(back, QByteArray(16, char(0xFF)));
}

TEST_F(AvrdudeRunnerTest, ConnectingReadsTheLockBitsInTheRunThatFindsTheChip) {
  const struct {
    const char* chip;
    std::uint8_t lock;
  } cases[] = {{"m8", 0xFF}, {"m168", 0xFC}, {"m328p", 0xFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chip);
    Bench bench(Chip(c.chip));
    // The chip is changed directly, not through avrdude: its EEPROM is filled with a pattern and
    // its lock bits are set by a raw four-byte instruction, so what the connection reads can only
    // come from the chip.
    bench.device->WithChip([&](EmulatedAvr& chip) {
      chip.Eeprom() = Pattern(int(chip.Eeprom().size()), 11);
      chip.Instruction(0xAC, 0xE0, 0x00, c.lock);  // write the lock bits
    });
    // Only the first kEepBlockSize bytes are expected back from the settings read; the copy is
    // taken before any connection exists.
    const QByteArray eeprom = bench.device->Eeprom().left(kEepBlockSize);
    auto runner = std::make_unique<AvrdudeRunner>();
    runner->SelectProgrammer(QStringLiteral("ArduinoISP"));
    runner->SetPort(bench.device->PortPath());
    runner->SetVerbosity(0);
    // AvrdudeConnection takes ownership of the runner, so from here on it is reached only through
    // connection.Runner().
    AvrdudeConnection connection(std::move(runner));
    ASSERT_TRUE(connection.ConnectInterface(false));
    ASSERT_TRUE(connection.ConnectEsc(false)) << connection.StatusText().toStdString();
    // The interface and ESC connects together started avrdude once; the count of 2 after the
    // settings read leaves room for only one more run between them.
    EXPECT_EQ(connection.Runner().Runs(), 1);
    EXPECT_EQ(connection.GetSignature(), Chip(c.chip).signature);
    EXPECT_EQ(connection.LockBits(), c.lock);
    QByteArray settings;
    ASSERT_TRUE(connection.ReadSettingsBlock(settings));
    EXPECT_EQ(settings, eeprom);
    EXPECT_EQ(connection.Runner().Runs(), 2);
    // The settings read brought the whole EEPROM: its end is the chip's as well.
    QByteArray high;
    ASSERT_TRUE(connection.ReadEeprom(high, connection.GetEepromSize() - 16, 16));
    EXPECT_EQ(high, bench.device->Eeprom().right(16));
  }
}

TEST_F(AvrdudeRunnerTest, ReadsAndWritesFusesAndLockBits) {
  Bench bench(Chip("m168"));
  ASSERT_TRUE(bench.runner.ReadFuses(false)) << bench.runner.LastMessage().toStdString();
  // The run that found the chip read the fuses of the part guessed; the extended fuse came in a second.
  EXPECT_EQ(bench.runner.Runs(), 2);
  EXPECT_EQ(bench.runner.Fuses().Get(AvrFuses::Low), 0x62);
  EXPECT_EQ(bench.runner.Fuses().Get(AvrFuses::High), 0xDF);
  EXPECT_EQ(bench.runner.Fuses().Get(AvrFuses::Extended), 0xF9);
  EXPECT_EQ(bench.runner.Fuses().Get(AvrFuses::LockByte), 0xFF);
  // The four bytes are low, high, extended and lock, the order the Fuses() reads above use; the
  // checks below show that a lock byte of 0 leaves the chip's lock as it was.
  ASSERT_TRUE(bench.runner.WriteFuses({0xFF, 0xDD, 0xF8, 0}, false))
      << bench.runner.LastMessage().toStdString();
  // Checked on the emulated chip itself, not through another avrdude read.
  bench.device->WithChip([](EmulatedAvr& chip) {
    EXPECT_EQ(chip.LowFuse(), 0xFF);
    EXPECT_EQ(chip.HighFuse(), 0xDD);
    // The bits without a function are written as 0.
    EXPECT_EQ(chip.ExtendedFuse(), 0x00);
    EXPECT_EQ(chip.Lock(), 0xFF) << "a lock byte of 0 is not written";
  });
}

// An STK500v2 programmer (avrdude -c stk500v2) with an ATmega168 behind it: the chip found, fuses read and
// written, flash and EEPROM written in one run that also sets the fuses, and read back by a fresh runner.
TEST_F(AvrdudeRunnerTest, AnStk500v2ProgrammerReachesTheWholeChip) {
  // The programmer emulates STK500v2 on its own pty, with the ATmega168 the config names behind
  // it.
  Stk500v2ProgrammerConfig config;
  config.chip = Chip("m168");
  Stk500v2Programmer programmer(config);
  programmer.Start();
  // Sets up any runner for this programmer, so the writer and the fresh reader below are
  // configured alike.
  const auto runnerOn = [&](AvrdudeRunner& runner) {
    runner.SelectProgrammer(QStringLiteral("stk500v2"));
    runner.SetPort(programmer.PortPath());
    runner.SetVerbosity(0);
  };
  AvrdudeRunner runner;
  runnerOn(runner);
  // ReadFuses on a fresh runner also finds the chip, so the signature is known afterwards without
  // a ConnectProgrammer call.
  ASSERT_TRUE(runner.ReadFuses(false)) << runner.LastMessage().toStdString();
  EXPECT_EQ(runner.DeviceSignature(), Chip("m168").signature);
  EXPECT_EQ(runner.Fuses().Get(AvrFuses::Low), 0x62);
  EXPECT_EQ(runner.Fuses().Get(AvrFuses::High), 0xDF);
  EXPECT_EQ(runner.Fuses().Get(AvrFuses::Extended), 0xF9);

  const QByteArray flash = Pattern(7 * 1024, 5);
  const QByteArray settings = Pattern(512, 8);
  // Low and high fuses go along with the image; extended and lock are 0, and the checks below look
  // only at low and high.
  ASSERT_TRUE(runner.FlashFirmware(flash, settings, {0xF7, 0xDD, 0, 0}, false))
      << runner.LastMessage().toStdString();
  programmer.WithChip([&](EmulatedAvr& chip) {
    EXPECT_EQ(chip.Flash().left(flash.size()), flash);
    EXPECT_EQ(chip.Eeprom(), settings);
    EXPECT_EQ(chip.LowFuse(), 0xF7);
    EXPECT_EQ(chip.HighFuse(), 0xDD);
  });
  // A second runner that never wrote anything, so what it reads comes from the chip.
  AvrdudeRunner reader;
  runnerOn(reader);
  QByteArray back;
  ASSERT_TRUE(reader.ReadFlashRange(back, 0x400, 0x100, false)) << reader.LastMessage().toStdString();
  EXPECT_EQ(back, flash.mid(0x400, 0x100));
  // Reads the EEPROM whole, 512 bytes from 0, which must give back the settings written with the
  // firmware.
  ASSERT_TRUE(reader.ReadEepromRange(back, 0, 512, false));
  EXPECT_EQ(back, settings);
}

TEST_F(AvrdudeRunnerTest, FailuresSayWhat) {
  const struct {
    const char* name;
    Stk500v1Faults faults;
    const char* start;
  } cases[] = {
      {"a chip that is not on the table", ReportsSignature(0x1E9999),
       "Avrdude successfully. But unknow MCU: \"0x1e9999\""},
      {"a chip without a fuse layout", ReportsSignature(0x1E9403),
       "Avrdude successfully. But unknow MCU: \"0x1e9403\""},
      {"no chip on the programming lines", NoTarget(), "Avrdude successfully. But unknow MCU: \"0x000000\""},
  };
  // Each case emulates the same m8 with the case's faults added, so only the faults differ between
  // cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench(Chip("m8"), false, c.faults);
    // A signature the runner cannot name fails the connect even though avrdude itself ran, and
    // leaves the device unknown.
    EXPECT_FALSE(bench.runner.ConnectProgrammer(false));
    EXPECT_TRUE(bench.runner.LastMessage().startsWith(QLatin1String(c.start)))
        << bench.runner.LastMessage().toStdString();
    EXPECT_FALSE(bench.runner.DeviceKnown());
  }
  // The signature changes under a runner that knew it: avrdude refuses the part.
  Bench bench(Chip("m8"));
  ASSERT_TRUE(bench.runner.ConnectProgrammer(false));
  // After a good connect as m8, the device starts reporting another signature; the next avrdude
  // run still names the part the runner knew, and fails.
  bench.device->InjectFaults(ReportsSignature(0x1E9406));
  QByteArray data;
  EXPECT_FALSE(bench.runner.ReadEepromRange(data, 0, 16, false));
  EXPECT_TRUE(bench.runner.LastMessage().startsWith(QLatin1String("Avrdude FAILED!")))
      << bench.runner.LastMessage().toStdString();
}

TEST_F(AvrdudeRunnerTest, AProgrammerThatDoesNotAnswerFails) {
  // A pty pair with nothing on its other end: the port opens but nothing answers.
  PtyPair silent;
  AvrdudeRunner runner;
  runner.SelectProgrammer(QStringLiteral("ArduinoISP"));
  runner.SetPort(silent.SlavePath());
  runner.SetVerbosity(0);
  EXPECT_FALSE(runner.ConnectProgrammer(false));
  EXPECT_TRUE(runner.LastMessage().startsWith(QLatin1String("Avrdude FAILED!")))
      << runner.LastMessage().toStdString();
  // Shown, the failure ends the operation after one box.
  EXPECT_THROW(runner.ConnectProgrammer(true), SilentAbort);
  // The quiet call before added no box, so the one box counted is the shown call's.
  ASSERT_EQ(messages.Count(), 1);
  EXPECT_TRUE(messages.Texts().last().startsWith(QLatin1String("Avrdude FAILED!")));
}

TEST_F(AvrdudeRunnerTest, WithoutAvrdudeItSaysSo) {
  AvrdudeRunner runner;
  runner.SelectProgrammer(QStringLiteral("ArduinoISP"));
  // A port that is not empty, since an empty port fails with its own message, as the next test
  // shows.
  runner.SetPort(QStringLiteral("/dev/null"));
  // The program path points at an avrdude that is not there; the message names the program as it
  // was given, for an absolute path here and for a bare name below.
  runner.SetProgram(QStringLiteral("/nonexistent/avrdude"));
  EXPECT_FALSE(runner.ConnectProgrammer(false));
  EXPECT_EQ(runner.LastMessage(), QStringLiteral("AVRDude not available (/nonexistent/avrdude)"));
  runner.SetProgram(QStringLiteral("no-such-avrdude-here"));
  QByteArray data;
  EXPECT_FALSE(runner.ReadFlashRange(data, 0, 16, false));
  EXPECT_EQ(runner.LastMessage(), QStringLiteral("AVRDude not available (no-such-avrdude-here)"));
}

TEST_F(AvrdudeRunnerTest, SettingsThatMakeNoCommandLineAreRefused) {
  const struct {
    const char* programmer;
    // A QString, so the first case can give a null port.
    QString port;
    int baud;
    const char* message;
  } cases[] = {
      {"ArduinoISP", QString(), 19200, "Invalid serial port number: \"\""},
      {"ArduinoISP", QStringLiteral("/dev/null"), 100, "Invalid serial port baudrate: 100"},
  };
  for (const auto& c : cases) {
    AvrdudeRunner runner;
    runner.SelectProgrammer(QLatin1String(c.programmer));
    runner.SetPort(c.port);
    runner.SetBaudRate(c.baud);
    EXPECT_FALSE(runner.ConnectProgrammer(false));
    EXPECT_EQ(runner.LastMessage(), QLatin1String(c.message));
    // A count of 0 shows that each refusal comes before avrdude is started.
    EXPECT_EQ(runner.Runs(), 0);
  }
  AvrdudeRunner runner;
  // An unknown programmer name is refused at once by SelectProgrammer: it shows a box whose text
  // ends in "Operation aborted" and throws.
  EXPECT_THROW(runner.SelectProgrammer(QStringLiteral("no-such-programmer")), SilentAbort);
  EXPECT_EQ(messages.Texts().last(),
            QStringLiteral("Unknown AVRDude Programmer: \"no-such-programmer\"\n\nOperation aborted"));
}

// File and port names reach avrdude as they are: blanks, quotes, colons and leading dashes change nothing.
TEST_F(AvrdudeRunnerTest, FileAndPortNamesWithBlanksQuotesAndDashes) {
  Bench bench(Chip("m8"));
  QTemporaryDir folder;
  // The port is a symlink in a temporary folder whose name holds a -P option, quotes and a shell
  // separator, and the runner must hand the path over as one argument.
  const QString port = folder.filePath(QStringLiteral("-P usb \"port\" 'one'; echo"));
  ASSERT_TRUE(QFile::link(bench.device->PortPath(), port));
  bench.runner.SetPort(port);
  const QByteArray flash = Pattern(1000, 2);
  // The hex file name looks like a -U option and holds a shell command substitution.
  const QString file = folder.filePath(QStringLiteral("-U flash:w:x.hex:i \"quoted\" $(touch y).hex"));
  ASSERT_TRUE(WriteHexFile(flash, 0, file, false));
  // "-e" is passed to avrdude as an extra argument along with the file.
  ASSERT_TRUE(bench.runner.WriteFlashFile(file, false, {QStringLiteral("-e")}))
      << bench.runner.LastMessage().toStdString();
  EXPECT_EQ(bench.device->Flash().left(flash.size()), flash);
  // Arguments({}) gives the command line the runner builds; the entry after -P must be the whole
  // path, unsplit.
  const QStringList args = bench.runner.Arguments({});
  const int at = args.indexOf(QStringLiteral("-P"));
  ASSERT_GE(at, 0);
  EXPECT_EQ(args.value(at + 1), port);
  // A relative name resolves against the working directory, where a shell that ran the file name's
  // $(touch y) would have made this file.
  EXPECT_FALSE(QFile::exists(QStringLiteral("y")));
}

TEST_F(AvrdudeRunnerTest, AnArduinoBoardsBootloaderKeepsItsFusesToItself) {
  Bench bench(Chip("m328p"), true);
  // Selecting "arduino" for a board puts the runner in bootloader mode.
  EXPECT_TRUE(bench.runner.BootloaderMode());
  EXPECT_FALSE(bench.runner.ReadFuses(false));
  EXPECT_EQ(bench.runner.LastMessage(), QStringLiteral("Cannot read fuses in bootloader mode."));
  const QByteArray flash = Pattern(3000, 5);
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("sketch.hex"));
  ASSERT_TRUE(WriteHexFile(flash, 0, file, false));
  // "-D" goes to avrdude as an extra argument; the image still reaches the device through the
  // bootloader.
  ASSERT_TRUE(bench.runner.WriteFlashFile(file, false, {QStringLiteral("-D")}))
      << bench.runner.LastMessage().toStdString();
  EXPECT_EQ(bench.device->Flash().left(flash.size()), flash);
  // The application gets the m328p's 32768 bytes less 1024, that is 31744.
  EXPECT_EQ(bench.runner.FlashSizeForApp(), 32768 - 1024);
}

TEST_F(AvrdudeRunnerTest, TheArduinoUsbLinkerIsSetToTheBaudRateBeforeAvrdudeSpeaks) {
  const struct {
    const char* name;
    int linkerBaud;       // the rate the linker runs at
    int baud;             // the rate chosen
    bool stopped;         // nothing answers on the port
    const char* message;  // "" when the connect succeeds
  } cases[] = {
      {"the linker runs at the rate chosen", 19200, 19200, false, ""},
      {"another rate is set and stored", 19200, 38400, false, ""},
      {"no linker", 19200, 19200, true, "No ArduinoUSBLinker found at %1"},
      {"a rate the linker does not take", 19200, 12345, false,
       "Unable to set baud rate to ArduinoUSBLinker at %1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An ESC built as an ATmega8, behind an emulated Arduino linker that runs at linkerBaud.
    LinkedSimonKEsc linked(LinkerKind::Arduino, SimonKEscConfig(Mcu::ATmega8), c.linkerBaud);
    // Stopping the linker leaves nothing to answer on the port, which is the "no linker" case.
    if (c.stopped) linked.Arduino()->Stop();
    // A snapshot of the linker's stored settings, taken before the runner touches them, to compare
    // with afterwards.
    const ArduinoLinkerSettings stored = linked.Arduino()->Stored();
    AvrdudeRunner runner;
    runner.SelectProgrammer(QStringLiteral("arduinousblinker"));
    // Selecting "arduinousblinker" on its own puts the runner in bootloader mode.
    EXPECT_TRUE(runner.BootloaderMode());
    runner.SetPort(linked.PortPath());
    runner.SetBaudRate(c.baud);
    runner.SetVerbosity(0);
    const bool ok = runner.ConnectProgrammer(false);
    // An empty message marks a case that must connect; a non-empty one is expected with %1
    // replaced by the port path.
    if (*c.message) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(runner.LastMessage(), QString::fromLatin1(c.message).arg(linked.PortPath()));
      EXPECT_EQ(runner.Runs(), 0);  // avrdude never started
      continue;
    }
    ASSERT_TRUE(ok) << runner.LastMessage().toStdString();
    // The signature is the one of the ATmega8 the ESC was built as, read through the linker.
    EXPECT_EQ(runner.DeviceSignature(), 0x1E9307u);
    EXPECT_EQ(linked.Arduino()->Current().baud, c.baud);
    // The linker runs at the chosen rate afterwards, but its stored rate changes only when the
    // rate was changed: 19200 to 38400 stores 38400, while 19200 to 19200 keeps what was stored
    // before.
    EXPECT_EQ(linked.Arduino()->Stored().baud, c.baud == c.linkerBaud ? stored.baud : c.baud);
  }
}

}  // namespace
