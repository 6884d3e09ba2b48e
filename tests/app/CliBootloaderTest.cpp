// quorix-cli esc --interface C|1: the real program against an emulated ESC with its one-wire bootloader on
// a pseudo-terminal, run on a thread of the test.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "EmulatedBootloaderEsc.h"
#include "base/ScopeGuard.h"
#include "comm/bootloader/BootloaderProtocol.h"
#include "comm/transport/SerialTransport.h"
#include "settings/EscSettings.h"
#include "support/CliRun.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

// Atmel parts (ATmega8 and ATmega168) get the Atmel bootloader and every other MCU the SiLabs one;
// calling Start again replaces the previous emulator.
class CliBootloader : public ::testing::Test {
 protected:
  void Start(Mcu mcu) {
    BootloaderEscConfig config;
    const bool atmel = mcu == Mcu::ATmega8 || mcu == Mcu::ATmega168;
    config.type = EscType{mcu, atmel ? BootloaderKind::AtmelQxb : BootloaderKind::SiLabsQxb};
    esc = std::make_unique<EmulatedBootloaderEsc>(config);
    esc->Start();
  }
  // Builds the argument list only; the caller passes it to RunQuorixCli.
  QStringList Esc(const QString& letter, const QStringList& rest) {
    return QStringList{QStringLiteral("esc"),
                       QStringLiteral("--port"),
                       esc->PortPath(),
                       QStringLiteral("--interface"),
                       letter,
                       QStringLiteral("--data-dir"),
                       dir.path()} +
           rest;
  }
  QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  QByteArray ReadFile(const QString& path) const {
    QFile f(path);
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function with a
    // value; on failure the test compares against empty data.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }

  QTemporaryDir dir;
  std::unique_ptr<EmulatedBootloaderEsc> esc;
};

// One interface letter with its MCU and the device and bootloader lines that info must print.
struct Case {
  const char* letter;
  Mcu mcu;
  const char* device;
  const char* kind;
};

const Case kCases[] = {{"C", Mcu::F330, "Device: C8051F330", "Bootloader: silQXB"},
                       {"1", Mcu::ATmega8, "Device: ATmega8", "Bootloader: atmQXB"}};

TEST_F(CliBootloader, InfoReadWriteFlashAndEraseThroughTheSignalWire) {
  // Every case starts its own emulator, so later cases are unaffected by the flashes and erases of
  // earlier ones.
  for (const Case& c : kCases) {
    Start(c.mcu);
    const QString letter = QString::fromLatin1(c.letter);
    const CliRun info = RunQuorixCli(Esc(letter, {QStringLiteral("info")}));
    ASSERT_EQ(info.exitCode, 0) << c.letter << info.err.toStdString();
    EXPECT_TRUE(info.out.contains(QString::fromLatin1(c.device))) << info.out.toStdString();
    EXPECT_TRUE(info.out.contains(QString::fromLatin1(c.kind))) << info.out.toStdString();
    EXPECT_TRUE(info.out.contains(QStringLiteral("Connection: 1-Wire"))) << info.out.toStdString();

    const CliRun settings = RunQuorixCli(Esc(letter, {QStringLiteral("read-settings")}));
    ASSERT_EQ(settings.exitCode, 0) << settings.err.toStdString();
    EXPECT_TRUE(settings.out.contains(QStringLiteral("Emulated (demo)"))) << settings.out.toStdString();

    const CliRun read = RunQuorixCli(Esc(
        letter, {QStringLiteral("read-flash"), QStringLiteral("0"), QStringLiteral("4096"), Path("f.bin")}));
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    // The 4096 bytes read from address 0 must equal the start of the emulator's flash.
    EXPECT_EQ(ReadFile(Path("f.bin")), esc->Flash().left(4096));

    // The firmware read back, flashed again: the failed marker first, the settings kept. A SiLabs image
    // brings its settings block (one without is refused); an Atmel flash image without its EEPROM image is
    // flashed after a question (--yes).
    const QByteArray before = esc->Flash();
    const QByteArray eepromBefore = esc->Eeprom();
    const bool atmel = c.mcu == Mcu::ATmega8 || c.mcu == Mcu::ATmega168;
    // The SiLabs image is taken at kEepSiLabsImageMinSize, so it carries its settings block; the
    // Atmel image is 4096 bytes with no EEPROM image.
    const int imageSize = atmel ? 4096 : kEepSiLabsImageMinSize;
    QFile image(Path("fw.bin"));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write(before.left(imageSize));
    image.close();
    const CliRun flash =
        RunQuorixCli(Esc(letter, {QStringLiteral("flash"), Path("fw.bin"), QStringLiteral("--yes")}));
    ASSERT_EQ(flash.exitCode, 0) << flash.err.toStdString();
    EXPECT_TRUE(flash.err.contains(QStringLiteral("Flashed and verified."))) << flash.err.toStdString();
    // The unknown-firmware question appears for the Atmel case only; --yes answers it.
    EXPECT_EQ(flash.err.contains(QStringLiteral("unknown firmware file")), atmel) << flash.err.toStdString();
    EXPECT_EQ(esc->Flash().left(imageSize), before.left(imageSize));
    // The flash left the EEPROM as it was, so the settings were kept.
    EXPECT_EQ(esc->Eeprom(), eepromBefore);

    const CliRun erase = RunQuorixCli(Esc(letter, {QStringLiteral("erase-all")}));
    ASSERT_EQ(erase.exitCode, 0) << erase.err.toStdString();
    // Even after erase-all, a power cycle still reaches the bootloader.
    EXPECT_TRUE(esc->PowerCycle()) << c.letter;  // the bootloader is still reached
  }
}

TEST_F(CliBootloader, WrongUseOfTheSignalWireIsTurnedDown) {
  Start(Mcu::F330);
  const CliRun second = RunQuorixCli(
      Esc(QStringLiteral("C"), {QStringLiteral("info"), QStringLiteral("--esc"), QStringLiteral("2")}));
  // Exit code 2 refuses the request before any exchange, since a signal wire carries only one ESC.
  EXPECT_EQ(second.exitCode, 2);
  EXPECT_TRUE(second.err.contains(QStringLiteral("one ESC on a signal wire"))) << second.err.toStdString();
  const CliRun eeprom =
      RunQuorixCli(Esc(QStringLiteral("C"), {QStringLiteral("read-eeprom"), QStringLiteral("0"),
                                             QStringLiteral("16"), Path("e.bin")}));
  EXPECT_NE(eeprom.exitCode, 0);
  // Without --interface the port is taken for a 4-way board: the failure says what to give.
  const CliRun board = RunQuorixCli(
      {QStringLiteral("esc"), QStringLiteral("--port"), esc->PortPath(), QStringLiteral("info")});
  // Taken for a 4-way board, the port fails to connect with exit code 1, and the message names the
  // interface letters to give.
  EXPECT_EQ(board.exitCode, 1);
  EXPECT_TRUE(board.err.contains(QStringLiteral("give --interface C (SiLabs) or 1 (Atmel)")))
      << board.err.toStdString();
  // An FVT linker reaches only the bootloader on the signal wire.
  for (const QStringList& interface :
       {QStringList{}, QStringList{QStringLiteral("--interface"), QStringLiteral("D")}}) {
    const CliRun linker = RunQuorixCli(QStringList{QStringLiteral("esc"), QStringLiteral("--port"),
                                                   QStringLiteral("fvt:1"), QStringLiteral("info")} +
                                       interface);
    // The fvt:1 port is refused with exit code 2 whether no interface or interface D is given.
    EXPECT_EQ(linker.exitCode, 2);
    EXPECT_TRUE(linker.err.contains(QStringLiteral("is an FVT USB linker on the ESC's signal wire")))
        << linker.err.toStdString();
  }
  esc->PowerOff();
  const CliRun silent = RunQuorixCli(Esc(QStringLiteral("C"), {QStringLiteral("info")}));
  // With the emulator powered off, connecting fails with exit code 1 and no wait for a cancel.
  EXPECT_EQ(silent.exitCode, 1);
  EXPECT_TRUE(silent.err.contains(QStringLiteral("Connection to ESC failed!"))) << silent.err.toStdString();
  // The window would wait for the ESC's power-up until Cancel; here nothing can cancel, so the few tries
  // come with the prompt and the failure says when to power up.
  EXPECT_TRUE(silent.err.contains(QStringLiteral("Please connect ESC and power up (cycle power)")))
      << silent.err.toStdString();
  EXPECT_TRUE(silent.err.contains(QStringLiteral("power it up (cycle power) as the connection starts")))
      << silent.err.toStdString();
}

// quorix-sim bootloader --linker in one process and quorix-cli in others, as a user runs them in two
// terminals: the port name quorix-sim prints is all they share (with the user's runtime folder).
TEST_F(CliBootloader, TheEscBehindTheEmulatedLinkerOfQuorixSimIsReadWrittenAndFlashedByThePortItPrints) {
  QTemporaryDir runtime;
  // XDG_RUNTIME_DIR points at a private owner-only directory, so the files quorix-sim leaves there
  // can be inspected and nothing else is disturbed.
  ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
  const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  // The guard restores the previous value, or unsets one that was absent, even when an assertion
  // ends the test early.
  const ScopeGuard restore([&] {
    if (before.isNull())
      qunsetenv("XDG_RUNTIME_DIR");
    else
      qputenv("XDG_RUNTIME_DIR", before);
  });
  const QString quorixSim =
      QFileInfo(QStringLiteral(QUORIX_CLI)).dir().filePath(QStringLiteral("../sim/quorix-sim"));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.letter);
    const QString letter = QString::fromLatin1(c.letter);
    QProcess sim;
    sim.start(quorixSim, {QStringLiteral("bootloader"), QStringLiteral("--linker"), QStringLiteral("--mcu"),
                          c.mcu == Mcu::F330 ? QStringLiteral("F330") : QStringLiteral("m8")});
    // quorix-sim's first output line is the port name; the test waits up to ten seconds for it.
    ASSERT_TRUE(sim.waitForReadyRead(10000)) << sim.readAllStandardError().toStdString();
    const QString port = QString::fromUtf8(sim.readLine()).trimmed();
    EXPECT_EQ(port, QStringLiteral("fvt:1"));
    const auto run = [&](const QStringList& rest) {
      return RunQuorixCli(QStringList{QStringLiteral("esc"), QStringLiteral("--port"), port,
                                      QStringLiteral("--interface"), letter, QStringLiteral("--data-dir"),
                                      dir.path()} +
                          rest);
    };
    const CliRun info = run({QStringLiteral("info")});
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    EXPECT_TRUE(info.out.contains(QString::fromLatin1(c.device))) << info.out.toStdString();
    // Through the linker the connection reports 2-Wire, whereas the direct pseudo-terminal above
    // reports 1-Wire.
    EXPECT_TRUE(info.out.contains(QStringLiteral("Connection: 2-Wire"))) << info.out.toStdString();

    const CliRun read = run({QStringLiteral("read-settings"), QStringLiteral("--out"), Path("s.ini")});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    const CliRun write = run({QStringLiteral("write-settings"), Path("s.ini")});
    ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();

    const bool atmel = c.mcu != Mcu::F330;
    const QString size = QString::number(atmel ? 4096 : kEepSiLabsImageMinSize);
    const CliRun image = run({QStringLiteral("read-flash"), QStringLiteral("0"), size, Path("fw.bin")});
    ASSERT_EQ(image.exitCode, 0) << image.err.toStdString();
    const CliRun flash = run({QStringLiteral("flash"), Path("fw.bin"), QStringLiteral("--yes")});
    ASSERT_EQ(flash.exitCode, 0) << flash.err.toStdString();
    EXPECT_TRUE(flash.err.contains(QStringLiteral("Flashed and verified."))) << flash.err.toStdString();
    const CliRun back = run({QStringLiteral("read-flash"), QStringLiteral("0"), size, Path("back.bin")});
    ASSERT_EQ(back.exitCode, 0) << back.err.toStdString();
    // The image read back after flashing must equal the image that was flashed.
    EXPECT_EQ(ReadFile(Path("back.bin")), ReadFile(Path("fw.bin")));

    sim.terminate();
    EXPECT_TRUE(sim.waitForFinished(10000));
    // Once quorix-sim has stopped, its runtime folder is empty and the same port name no longer
    // finds a linker.
    EXPECT_TRUE(QDir(runtime.filePath(QStringLiteral("quorix-sim"))).isEmpty());
    const CliRun gone = run({QStringLiteral("info")});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_TRUE(gone.err.contains(QStringLiteral("No FVT-USB-Tool found."))) << gone.err.toStdString();
  }
}

// quorix-sim bootloader --box: a programming box's bootloader, which answers the boot signature "BOOT" with
// the identification given.
TEST(QuorixSimBox, AnswersBootWithTheIdentificationGiven) {
  const QString quorixSim =
      QFileInfo(QStringLiteral(QUORIX_CLI)).dir().filePath(QStringLiteral("../sim/quorix-sim"));
  QProcess sim;
  sim.start(quorixSim, {QStringLiteral("bootloader"), QStringLiteral("--mcu"), QStringLiteral("m8"),
                        QStringLiteral("--box"), QStringLiteral("TDLX_T160")});
  ASSERT_TRUE(sim.waitForReadyRead(10000)) << sim.readAllStandardError().toStdString();
  const QString port = QString::fromUtf8(sim.readLine()).trimmed();
  // The guard stops quorix-sim on every exit from the test, including a failed assertion.
  const ScopeGuard stop([&] {
    sim.terminate();
    sim.waitForFinished(10000);
  });
  // The test talks to quorix-sim directly, with a serial transport and the bootloader protocol,
  // without quorix-cli.
  SerialTransport line(QStringLiteral("QuorixSuite-Box/Device"));
  line.SetName(port);
  BootloaderProtocol boot(line, false, QStringLiteral("QuorixSuite-Box/Device"));
  // The boot signature is set before Connect, which then expects the identification given with
  // --box.
  boot.SetBootsign(QStringLiteral("BOOT"));
  ASSERT_TRUE(boot.Connect(false, false, {}));
  EXPECT_EQ(boot.DeviceInfo().infoText, QByteArray("TDLX_T160"));
  EXPECT_EQ(boot.DeviceInfo().name, QStringLiteral("ATmega8"));
  boot.Close();

  // --box with a SiLabs MCU is refused: quorix-sim exits with a nonzero code and names the MCUs it
  // accepts.
  QProcess silabs;
  silabs.start(quorixSim, {QStringLiteral("bootloader"), QStringLiteral("--mcu"), QStringLiteral("F330"),
                           QStringLiteral("--box"), QStringLiteral("RBBX")});
  ASSERT_TRUE(silabs.waitForFinished(10000));
  EXPECT_NE(silabs.exitCode(), 0);
  EXPECT_TRUE(silabs.readAllStandardError().contains("--box: needs --mcu m8 or m168"));
}

}  // namespace
