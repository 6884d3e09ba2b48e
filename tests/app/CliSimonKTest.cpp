// quorix-cli esc --interface 4|5: the real program against an emulated ESC with the SimonK bootloader behind
// an emulated USB linker on a pseudo-terminal, run on a thread of the test.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "LinkedSimonKEsc.h"
#include "support/CliRun.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

struct Case {
  // The value handed to --interface. In kCases, "5" always goes with the Afro linker and "4" with
  // the Arduino linker.
  const char* letter;
  LinkerKind kind;
  // The rate given to LinkedSimonKEsc when the emulated linker is built.
  int baud;
  Mcu mcu;
  // The text the info output must contain. It is also the SCOPED_TRACE label that tells the cases
  // apart when one fails.
  const char* device;
};

// Each linker kind with each of the two MCUs, making four cases. The baud always follows the kind:
// 9600 with Afro, 19200 with Arduino.
const Case kCases[] = {{"5", LinkerKind::Afro, 9600, Mcu::ATmega8, "Device: ATmega8"},
                       {"5", LinkerKind::Afro, 9600, Mcu::ATmega168, "Device: ATmega168"},
                       {"4", LinkerKind::Arduino, 19200, Mcu::ATmega8, "Device: ATmega8"},
                       {"4", LinkerKind::Arduino, 19200, Mcu::ATmega168, "Device: ATmega168"}};

class CliSimonK : public ::testing::Test {
 protected:
  void Start(const Case& c) {
    // Start can be called more than once in one test. Resetting first destroys the previous
    // emulator and its pseudo-terminal before the next one is built, so two are never alive at
    // once.
    linked.reset();
    linked = std::make_unique<LinkedSimonKEsc>(c.kind, SimonKEscConfig(c.mcu), c.baud);
    // A pointer borrowed from linked. It dangles after the next Start or once the fixture is gone.
    esc = &linked->Esc();
    // Tests may overwrite letter after Start to pair an interface with the wrong linker kind.
    letter = QString::fromLatin1(c.letter);
  }
  // Every run gets the same prefix: the current emulator's port, the chosen interface and the
  // temporary folder as data directory. The command and its arguments follow it.
  CliRun Run(const QStringList& rest) {
    return RunQuorixCli(QStringList{QStringLiteral("esc"), QStringLiteral("--port"), linked->PortPath(),
                                    QStringLiteral("--interface"), letter, QStringLiteral("--data-dir"),
                                    dir.path()} +
                        rest);
  }
  QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  void WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    // ASSERT_TRUE in a void helper returns only from the helper, not from the test that called it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
  }
  QByteArray ReadFile(const QString& path) const {
    QFile f(path);
    // EXPECT rather than ASSERT because the function returns a value. If the file cannot be
    // opened, the result is empty and the comparison that follows fails visibly.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }

  // Shared by all loop iterations of a test, so files such as f.bin are overwritten from case to
  // case.
  QTemporaryDir dir;
  std::unique_ptr<LinkedSimonKEsc> linked;
  EmulatedSimonKEsc* esc = nullptr;
  QString letter;
};

TEST_F(CliSimonK, ConnectReadWriteVerifyFlashAndEraseThroughBothLinkerKinds) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.device);
    SCOPED_TRACE(c.letter);
    // Replaces the emulator for each case. Everything below runs against a fresh ESC.
    Start(c);
    const CliRun info = Run({QStringLiteral("info")});
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    EXPECT_TRUE(info.out.contains(QString::fromLatin1(c.device))) << info.out.toStdString();
    EXPECT_TRUE(info.out.contains(QStringLiteral("Programmer signature: STK500_2 (emulated)")))
        << info.out.toStdString();

    const CliRun settings = Run({QStringLiteral("read-settings"), QStringLiteral("--out"), Path("s.ini")});
    ASSERT_EQ(settings.exitCode, 0) << settings.err.toStdString();
    // Writes back the settings just read. The EEPROM check then expects the 16 bytes at offset 96
    // to start with that text.
    const CliRun write = Run({QStringLiteral("write-settings"), Path("s.ini")});
    ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();
    EXPECT_TRUE(esc->Eeprom().mid(96, 16).startsWith("Emulated (demo)"));

    // Reads 4096 bytes from address 0 into f.bin; they must equal the emulator's first 4096 flash
    // bytes.
    const CliRun read =
        Run({QStringLiteral("read-flash"), QStringLiteral("0"), QStringLiteral("4096"), Path("f.bin")});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    EXPECT_EQ(ReadFile(Path("f.bin")), esc->Flash().left(4096));

    // A written block is read back and compared.
    QByteArray pattern(256, Qt::Uninitialized);
    // i*7+3 cut to a byte: i=0 gives 3, i=1 gives 10, and i=40 gives 283, stored as 27.
    for (int i = 0; i < pattern.size(); ++i) pattern[i] = char(i * 7 + 3);
    WriteFile(Path("p.bin"), pattern);
    // 0x1000 is 4096, the first byte past the region saved in f.bin. The later flash must
    // therefore erase this block.
    const CliRun block = Run({QStringLiteral("write-flash"), QStringLiteral("0x1000"), Path("p.bin")});
    ASSERT_EQ(block.exitCode, 0) << block.err.toStdString();
    EXPECT_EQ(esc->Flash().mid(0x1000, 256), pattern);

    // The firmware read back, flashed again: the flash-failed mark first, the settings kept.
    const QByteArray eepromBefore = esc->Eeprom();
    const CliRun flash = Run({QStringLiteral("flash"), Path("f.bin"), QStringLiteral("--yes")});
    ASSERT_EQ(flash.exitCode, 0) << flash.err.toStdString();
    EXPECT_TRUE(flash.err.contains(QStringLiteral("Flashed and verified."))) << flash.err.toStdString();
    EXPECT_EQ(esc->Flash().left(4096), ReadFile(Path("f.bin")));
    // Everything below the last 1024 bytes is treated as the application area. With 8192 bytes of
    // flash, app is 7168.
    const int app = esc->Flash().size() - 1024;
    // The flash wrote only f.bin's 4096 bytes but erased the whole application area, including the
    // pattern written at 0x1000.
    EXPECT_EQ(esc->Flash().mid(4096, app - 4096), QByteArray(app - 4096, char(0xFF)));
    EXPECT_EQ(esc->Eeprom(), eepromBefore);

    // Snapshot of the region from app to the end, taken before erase-all, to show that region
    // survives it.
    const QByteArray bootloader = esc->Flash().mid(app);
    const CliRun erase = Run({QStringLiteral("erase-all")});
    ASSERT_EQ(erase.exitCode, 0) << erase.err.toStdString();
    // erase-all clears the application area only.
    EXPECT_EQ(esc->Flash().left(app), QByteArray(app, char(0xFF)));
    EXPECT_EQ(esc->Flash().mid(app), bootloader);
    EXPECT_TRUE(esc->PowerCycle()) << "the bootloader is still reached";
  }
}

// Through [4] the ArduinoUSBLinker is told the baud rate chosen before the ESC is connected; a linker that
// cannot be found stops the connect with the reason.
TEST_F(CliSimonK, TheArduinoLinkerIsSetToTheChosenBaudRateFirst) {
  // The emulated Arduino linker is built with 57600. After info, both its current and its stored
  // rate must read 19200.
  Start({"4", LinkerKind::Arduino, 57600, Mcu::ATmega8, "Device: ATmega8"});
  const CliRun info = Run({QStringLiteral("info")});
  ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
  EXPECT_TRUE(info.out.contains(QStringLiteral("Device: ATmega8"))) << info.out.toStdString();
  EXPECT_EQ(linked->Arduino()->Current().baud, 19200);
  EXPECT_EQ(linked->Arduino()->Stored().baud, 19200) << "not made its power-on default";

  Start({"5", LinkerKind::Afro, 19200, Mcu::ATmega8, "Device: ATmega8"});
  letter = QStringLiteral("4");  // an Afro linker answers no settings command
  const CliRun none = Run({QStringLiteral("info")});
  // With the Afro linker, the [4] path fails before the ESC is ever reached.
  EXPECT_NE(none.exitCode, 0);
  EXPECT_TRUE(none.err.contains(QStringLiteral("Unable to set baud rate to ArduinoUSBLinker at ")))
      << none.err.toStdString();
}

TEST_F(CliSimonK, AnEscThatDoesNotAnswerOrASecondEscIsTurnedDown) {
  // Afro linker with ATmega8 on interface 5.
  Start(kCases[0]);
  const CliRun second = Run({QStringLiteral("info"), QStringLiteral("--esc"), QStringLiteral("2")});
  // Exit code 2 for an option that is turned down, as opposed to 1 for a device that does not
  // answer below.
  EXPECT_EQ(second.exitCode, 2);
  EXPECT_TRUE(second.err.contains(QStringLiteral("--esc: one ESC"))) << second.err.toStdString();
  // The linker still answers but the ESC does not, so the error comes from the Stk500v2 connection
  // as a timeout.
  esc->PowerOff();
  const CliRun silent = Run({QStringLiteral("info")});
  EXPECT_EQ(silent.exitCode, 1);
  EXPECT_TRUE(silent.err.contains(QStringLiteral("Stk500v2 connection to ESC at ")) &&
              silent.err.contains(QStringLiteral("Timeout (no answer)")))
      << silent.err.toStdString();
}

}  // namespace
