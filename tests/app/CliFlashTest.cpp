// quorix-cli esc flash, run as the real program against an emulated board: what it refuses, what it asks,
// and the settings it carries over to the new firmware.

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#include "FourWayBoard.h"
#include "base/IntelHex.h"
#include "firmware/DemoFirmware.h"
#include "settings/EscSettings.h"
#include "support/CliRun.h"
#include "support/FlashCases.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

// Decodes a settings block as the tests look at it.
EscSettings Decoded(QByteArray block) {
  EscSettings q;
  q.AcceptUnlisted = true;
  EXPECT_TRUE(q.DecodeBlock(block, false, false));
  return q;
}

// Runs quorix-cli with a pseudo-terminal as its standard input, output and error, as from a terminal,
// typing `answer` once the question's prompt has come; the exit code and all it printed (in `out`).
CliRun RunOnTerminal(const QStringList& args, const QByteArray& answer) {
  std::vector<QByteArray> words{QByteArrayLiteral(QUORIX_CLI)};
  for (const QString& a : args) words.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  EXPECT_GT(pid, 0) << "no pseudo-terminal";
  if (pid < 0) return {-1, {}, {}};
  QByteArray out;
  bool typed = false;
  char buffer[4096];
  // Read until the program has closed the terminal (EIO).
  for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) {
    out.append(buffer, got);
    if (!typed && out.contains("[y/n] ")) {
      EXPECT_EQ(write(terminal, answer.constData(), answer.size()), answer.size());
      typed = true;
    }
  }
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, QString::fromLocal8Bit(out), {}};
}

class CliFlash : public ::testing::Test {
 protected:
  void Start(EscType type) {
    FourWayBoardConfig config;
    config.escs = {type};
    board = std::make_unique<FourWayBoard>(std::move(config));
    board->Start();
    atmel = IsAtmelMcu(type.mcu);
  }
  QString Letter() const { return atmel ? QStringLiteral("2") : QStringLiteral("D"); }
  QStringList Flash(const QString& image, const QStringList& rest = {}) {
    return QStringList{QStringLiteral("esc"),
                       QStringLiteral("--port"),
                       board->PortPath(),
                       QStringLiteral("--interface"),
                       Letter(),
                       QStringLiteral("flash"),
                       image,
                       QStringLiteral("--data-dir"),
                       dir.path()} +
           rest;
  }
  QString Path(const QString& name) const { return dir.filePath(name); }
  // Writes the release's images: NAME.hex and, for Atmel, NAME.eep; returns the .hex path.
  QString WriteImages(const QString& name, const DemoRelease& release, bool eep = true) {
    const QString hex = Path(name + QStringLiteral(".hex"));
    EXPECT_TRUE(WriteHexFile(DemoFlashImage(release), 0, hex, true));
    QFile::remove(Path(name + QStringLiteral(".eep")));
    if (eep && McuIdentityOfTag(release.mcuTag)->family == McuFamilyKind::Atmel) {
      EXPECT_TRUE(WriteHexFile(DemoEepromImage(release), 0, Path(name + QStringLiteral(".eep")), true));
    }
    return hex;
  }
  // The ESC's settings block as it is on the board.
  QByteArray EscBlock() {
    return atmel ? board->Eeprom(1).left(kEepBlockSize)
                 : board->Flash(1).mid(kEepSiLabsAddress, kEepBlockSize);
  }
  // Gives the ESC settings of its own: a name, a startup power and a direction other than the defaults.
  void PersonaliseEsc() {
    EscSettings q = Decoded(EscBlock());
    q.Name = QStringLiteral("Bench ESC");
    q.Eep_Pgm_Startup_Pwr = 5;
    q.Eep_Pgm_Direction = 2;
    QByteArray block = EscBlock();
    ASSERT_TRUE(q.EncodeBlock(block, true, true));
    board->WithEsc(1, [&](EmulatedEsc& esc) {
      if (atmel)
        esc.Eeprom().replace(0, block.size(), block);
      else
        esc.Flash().replace(kEepSiLabsAddress, block.size(), block);
    });
    ASSERT_TRUE(EscBlock() == block);
  }

  QTemporaryDir dir;
  std::unique_ptr<FourWayBoard> board;
  bool atmel = false;
};

// An image for another MCU is refused before anything is written, --yes or not.
TEST_F(CliFlash, AnImageForAnotherMcuIsRefused) {
  for (const RefusedFlash& c : RefusedFlashCases()) {
    SCOPED_TRACE(c.what);
    Start(c.esc);
    const QByteArray flashBefore = board->Flash(1);
    const QByteArray eepromBefore = board->Eeprom(1);
    const QString hex = WriteImages(QStringLiteral("image"), c.image, c.withEeprom);
    QStringList rest{QStringLiteral("--yes")};
    if (c.withEeprom) rest << QStringLiteral("--eep") << Path(QStringLiteral("image.eep"));
    const CliRun run = RunQuorixCli(Flash(hex, rest));
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.text))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Nothing was written to ESC#1."))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("Flashed and verified."))) << run.err.toStdString();
    EXPECT_TRUE(board->Flash(1) == flashBefore) << "nothing was written";
    EXPECT_TRUE(board->Eeprom(1) == eepromBefore) << "nothing was written";
    EXPECT_EQ(board->Writes(), 0);
    board->Stop();
  }
}

// Every flash is a question, the findings in it (another layout, another mode, an image without settings
// of ours, or none at all): without a terminal to ask on and without --yes the answer is No and nothing is
// written; with --yes the image is flashed.
TEST_F(CliFlash, FindingsAreAskedAndTheAnswerObeyed) {
  DemoRelease unlisted = FlashRelease("Kestrel_8", "#QUORIX#Am8A#");
  unlisted.subRevision = 3;  // a release the catalogue does not hold
  struct Case {
    const char* what;
    EscType esc;
    DemoRelease image;
    bool withEep;
    const char* finding;
  };
  const Case cases[] = {
      {"another layout",
       {Mcu::F330, BootloaderKind::SiLabsQxb},
       FlashRelease("QX_20A", "#QUORIX#F330#"),
       false,
       "Found different ESC Layouts!"},
      {"another mode",
       {Mcu::F330, BootloaderKind::SiLabsQxb},
       FlashRelease("QX_12A", "#QUORIX#F330#", EscModeKind::Tail),
       false,
       "Found different ESC modes!"},
      {"another Atmel layout",
       {Mcu::ATmega8, BootloaderKind::AtmelQxb},
       FlashRelease("Kestrel_12", "#QUORIX#Am8A#"),
       true,
       "Found different ESC Layouts!"},
      {"an Atmel image of no catalogue without its EEPROM image",
       {Mcu::ATmega8, BootloaderKind::AtmelQxb},
       unlisted,
       false,
       "You are about to flash a Quorix ESC with an unknown firmware file."},
      {"the ESC's own release",
       {Mcu::F330, BootloaderKind::SiLabsQxb},
       FlashRelease("QX_12A", "#QUORIX#F330#"),
       false,
       "Do You want to flash target ESC#1 :"},
  };
  for (const Case& c : cases) {
    for (const bool yes : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (yes ? " --yes" : ""));
      Start(c.esc);
      const QByteArray flashBefore = board->Flash(1);
      const QByteArray eepromBefore = board->Eeprom(1);
      const QString hex = WriteImages(QStringLiteral("image"), c.image, c.withEep);
      const CliRun run = RunQuorixCli(Flash(hex, yes ? QStringList{QStringLiteral("--yes")} : QStringList{}));
      EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.finding))) << run.err.toStdString();
      if (std::string(c.what).find("without its EEPROM image") != std::string::npos) {
        EXPECT_TRUE(run.err.contains(
            QStringLiteral("No EEPROM image comes with the flash image: ESC#1 keeps its old EEPROM")))
            << run.err.toStdString();
      }
      if (yes) {
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("Flashed and verified."))) << run.err.toStdString();
        EXPECT_TRUE(board->Flash(1).left(64) == DemoFlashImage(c.image).left(64));
      } else {
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("Flashing ESC#1 was cancelled: nothing was written.")))
            << run.err.toStdString();
        EXPECT_TRUE(
            run.err.contains(QStringLiteral("-> answered: No (not asked: no terminal; --yes answers Yes)")))
            << run.err.toStdString();
        EXPECT_TRUE(board->Flash(1) == flashBefore) << "nothing was written";
        EXPECT_TRUE(board->Eeprom(1) == eepromBefore) << "nothing was written";
        EXPECT_EQ(board->Writes(), 0);
      }
      board->Stop();
    }
  }
}

// On a terminal the question waits for the answer typed: n leaves the ESC as it was, y flashes.
TEST_F(CliFlash, OnATerminalTheQuestionWaitsForTheAnswer) {
  DemoRelease release = FlashRelease("QX_12A", "#QUORIX#F330#");
  release.startupPower = 12;
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "y" : "n");
    Start({Mcu::F330, BootloaderKind::SiLabsQxb});
    const QByteArray flashBefore = board->Flash(1);
    const QString hex = WriteImages(QStringLiteral("image"), release);
    const CliRun run = RunOnTerminal(Flash(hex), yes ? QByteArrayLiteral("y\n") : QByteArrayLiteral("n\n"));
    EXPECT_TRUE(run.out.contains(QStringLiteral("Do You want to flash target ESC#1 :")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Yes, No? [y/n] "))) << run.out.toStdString();
    if (yes) {
      EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
      EXPECT_TRUE(run.out.contains(QStringLiteral("Flashed and verified."))) << run.out.toStdString();
      EXPECT_GT(board->Writes(), 0);
    } else {
      EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
      EXPECT_TRUE(run.out.contains(QStringLiteral("Flashing ESC#1 was cancelled: nothing was written.")))
          << run.out.toStdString();
      EXPECT_TRUE(board->Flash(1) == flashBefore) << "nothing was written";
      EXPECT_EQ(board->Writes(), 0);
    }
    board->Stop();
  }
}

// The settings the ESC had are carried over onto the new firmware's by default; --no-keep-settings leaves
// the image's defaults. An Atmel image without --eep gets the .eep beside it, not the old EEPROM.
TEST_F(CliFlash, SettingsAreCarriedOverUnlessTheDefaultsAreWanted) {
  struct Case {
    const char* what;
    EscType esc;
    DemoRelease image;
    bool keep;
  };
  DemoRelease siLabs = FlashRelease("QX_12A", "#QUORIX#F330#");
  siLabs.startupPower = 12;
  DemoRelease kestrel = FlashRelease("Kestrel_8", "#QUORIX#Am8A#");
  kestrel.startupPower = 12;
  const Case cases[] = {
      {"SiLabs, kept", {Mcu::F330, BootloaderKind::SiLabsQxb}, siLabs, true},
      {"SiLabs, defaults", {Mcu::F330, BootloaderKind::SiLabsQxb}, siLabs, false},
      {"Atmel, kept", {Mcu::ATmega8, BootloaderKind::AtmelQxb}, kestrel, true},
      {"Atmel, defaults", {Mcu::ATmega8, BootloaderKind::AtmelQxb}, kestrel, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.esc);
    PersonaliseEsc();
    const QString hex = WriteImages(QStringLiteral("fw"), c.image);
    QStringList rest{QStringLiteral("--yes")};
    if (!c.keep) rest << QStringLiteral("--no-keep-settings");
    const CliRun run = RunQuorixCli(Flash(hex, rest));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Flashed and verified."))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Settings of ESC#1 saved in"))) << "the backup comes first";
    // The findings the window's confirmation shows, in the question --yes answers.
    for (const char* finding :
         {"Do You want to flash target ESC#1 :", "ESC#1 and Hex File have the same Firmware Revision: 14.4",
          "Bootloader: the bootloader of ESC#1 is kept", "-> answered: Yes"}) {
      EXPECT_TRUE(run.err.contains(QString::fromLatin1(finding))) << finding << "\n" << run.err.toStdString();
    }
    if (atmel) {
      EXPECT_TRUE(run.err.contains(QStringLiteral("No --eep given: the EEPROM image")))
          << run.err.toStdString();
    }
    const EscSettings now = Decoded(EscBlock());
    EXPECT_EQ(now.LayoutName, c.image.layoutName);
    if (c.keep) {
      EXPECT_TRUE(run.err.contains(QStringLiteral("carried over"))) << run.err.toStdString();
      EXPECT_EQ(now.Eep_Pgm_Startup_Pwr, 5);
      EXPECT_EQ(now.Eep_Pgm_Direction, 2);
      EXPECT_EQ(now.Name, QStringLiteral("Bench ESC")) << "the ESC's name is one of its settings";
    } else {
      EXPECT_TRUE(EscBlock() == DemoSettingsBlock(c.image)) << "the image's own settings block";
      EXPECT_EQ(now.Eep_Pgm_Startup_Pwr, 12);
    }
    board->Stop();
  }
}

// An Atmel image of the catalogue flashed without --eep gets the catalogue's EEPROM image, not the old
// EEPROM; the catalogue's EEPROM image of an ATmega168 firmware names its MCU, so an ATmega8 refuses it.
TEST_F(CliFlash, AnAtmelCatalogueImageWithoutEepGetsTheCataloguesEeprom) {
  const CliRun listing =
      RunQuorixCli({QStringLiteral("catalogue"), QStringLiteral("--family"), QStringLiteral("atmel")});
  ASSERT_EQ(listing.exitCode, 0) << listing.err.toStdString();
  // The first entry whose line holds all the words.
  const auto entryWith = [&](const QStringList& words) {
    for (const QString& line : listing.out.split(QLatin1Char('\n'))) {
      const QStringList fields = line.split(QLatin1Char('\t'));
      if (std::all_of(words.begin(), words.end(), [&](const QString& w) { return fields.contains(w); }))
        return fields.first();
    }
    return QString();
  };
  struct Case {
    const char* what;
    QStringList words;
    bool flashed;
  };
  const Case cases[] = {
      {"the ESC's own firmware",
       {QStringLiteral("Kestrel_8"), QStringLiteral("Main"), QStringLiteral("Am8A")},
       true},
      {"an ATmega168 firmware", {QStringLiteral("Main"), QStringLiteral("Am168")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString entry = entryWith(c.words);
    ASSERT_FALSE(entry.isEmpty()) << listing.out.toStdString();
    const QString hex = Path(QStringLiteral("entry.hex"));
    const QString eep = Path(QStringLiteral("entry-own.eep"));  // not beside: the catalogue's is found
    ASSERT_EQ(RunQuorixCli({QStringLiteral("catalogue"), QStringLiteral("--family"), QStringLiteral("atmel"),
                            QStringLiteral("--extract"), entry, hex, QStringLiteral("--eep"), eep})
                  .exitCode,
              0);
    Start({Mcu::ATmega8, BootloaderKind::AtmelQxb});
    PersonaliseEsc();
    const QByteArray eepromBefore = board->Eeprom(1);
    const QByteArray flashBefore = board->Flash(1);
    const CliRun run = RunQuorixCli(Flash(hex, {QStringLiteral("--yes")}));
    if (c.flashed) {
      ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
      EXPECT_TRUE(
          run.err.contains(QStringLiteral("the firmware catalogue's EEPROM image of this firmware is taken")))
          << run.err.toStdString();
      const QByteArray catalogueBlock = ReadHexFileImage(eep).left(kEepBlockSize);
      const EscSettings now = Decoded(EscBlock());
      EXPECT_EQ(now.LayoutName, Decoded(catalogueBlock).LayoutName);
      EXPECT_EQ(now.Eep_Pgm_Startup_Pwr, 5) << "the ESC's settings carried over";
      EXPECT_EQ(now.Eep_Pgm_Direction, 2);
    } else {
      EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
      EXPECT_TRUE(run.err.contains(QStringLiteral("Found different MCU classes!"))) << run.err.toStdString();
      EXPECT_TRUE(board->Eeprom(1) == eepromBefore);
      EXPECT_TRUE(board->Flash(1) == flashBefore);
      EXPECT_EQ(board->Writes(), 0);
    }
    board->Stop();
  }
}

}  // namespace
