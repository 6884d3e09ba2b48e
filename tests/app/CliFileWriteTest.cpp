// Every file quorix-cli writes, written where writes fail: with no file size allowed ("File too large", as a
// full disk) and to /dev/full ("No space left on device"). Each write must fail with the system's reason,
// leave the old file as it was and no file cut short; and nothing is written to an ESC whose settings
// could not be saved first.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

#include "FourWayBoard.h"
#include "base/IntelHex.h"
#include "base/ScopeGuard.h"
#include "firmware/DemoFirmware.h"
#include "support/CliRun.h"
#include "support/FlashCases.h"
#include "support/TempFolder.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

const QByteArray kOld = "the old content\n";

bool IsDevFull(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode) &&
         info.st_rdev == makedev(1, 7);
}

class CliFileWrite : public ::testing::Test, protected TempFolder {
 protected:
  void SetUp() override {
    const DemoRelease release = FlashRelease("Kestrel_8", "#QUORIX#Am8A#");
    ASSERT_TRUE(WriteHexFile(DemoEepromImage(release), 0, Path("in.eep"), true));
    QByteArray big(1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = char(i * 13 + i / 251);
    ASSERT_TRUE(WriteHexFile(big, 0, Path("big.hex"), false));
    WriteFile("in.bin", big.left(4096));
    const CliRun ini = RunQuorixCli({"save-ini", Path("in.eep"), Path("in.ini")});
    ASSERT_EQ(ini.exitCode, 0) << ini.err.toStdString();
    const CliRun log = RunQuorixCli({"--log", Path("in.tlg"), "decode", Path("in.eep")});
    ASSERT_EQ(log.exitCode, 0) << log.err.toStdString();
  }
  QStringList Files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::System, QDir::Name); }

  QTemporaryDir outside;  // standard output's file, away from the folder looked at
};

// A command and the file it writes: `suffix` is the file's, empty for a command that writes standard output.
struct Writer {
  const char* what;
  QString suffix;
  std::function<QStringList(const QString& in, const QString& target)> args;
};

std::vector<Writer> Writers() {
  const auto path = [](const QString& in, const char* name) { return in + QLatin1Char('/') + name; };
  return {
      {"save-ini", ".ini",
       [=](auto in, auto t) {
         return QStringList{"save-ini", path(in, "in.eep"), t};
       }},
      {"convert to .eep", ".eep",
       [=](auto in, auto t) {
         return QStringList{"convert", path(in, "in.eep"), t, "--name", "New"};
       }},
      {"convert to .bin", ".bin",
       [=](auto in, auto t) {
         return QStringList{"convert", path(in, "in.eep"), t};
       }},
      {"hex2bin, small", ".bin",
       [=](auto in, auto t) {
         return QStringList{"hex2bin", path(in, "in.eep"), t};
       }},
      {"hex2bin, 1 MiB", ".bin",
       [=](auto in, auto t) {
         return QStringList{"hex2bin", path(in, "big.hex"), t};
       }},
      {"bin2hex by the small program", ".hex",
       [=](auto in, auto t) {
         return QStringList{"bin2hex", path(in, "in.bin"), t};
       }},
      {"bin2hex by the commands", ".hex",
       [=](auto in, auto t) {
         return QStringList{"bin2hex", path(in, "in.bin"), t, "--skip-blank", "-v"};
       }},
      {"--log", ".tlg",
       [=](auto in, auto t) {
         return QStringList{"--log", t, "decode", path(in, "in.eep")};
       }},
      {"load-ini to .eep", ".eep",
       [=](auto in, auto t) {
         return QStringList{"load-ini", path(in, "in.ini"), t};
       }},
      {"load-ini to .bin", ".bin",
       [=](auto in, auto t) {
         return QStringList{"load-ini", path(in, "in.ini"), t};
       }},
      {"log-convert", ".txt",
       [=](auto in, auto t) {
         return QStringList{"log-convert", path(in, "in.tlg"), t};
       }},
      {"catalogue --extract", ".hex",
       [=](auto, auto t) { return QStringList{"catalogue", "--family", "atmel", "--extract", "0", t}; }},
      {"hex2bin to standard output", "",
       [=](auto in, auto) {
         return QStringList{"hex2bin", path(in, "big.hex"), "-"};
       }},
      {"decode to standard output", "",
       [=](auto in, auto) {
         return QStringList{"decode", path(in, "in.eep")};
       }},
      {"layouts to standard output", "",
       [=](auto, auto) {
         return QStringList{"layouts", "--family", "atmel"};
       }},
  };
}

// With no file size allowed: the command fails with the reason, a new file is not made and an old one keeps
// its content.
TEST_F(CliFileWrite, EveryWriterFailsWholeWhenNoFileSizeIsAllowed) {
  CliRunSetup limited;
  limited.fileSizeLimit = 0;
  for (const Writer& w : Writers()) {
    for (const bool old : {false, true}) {
      SCOPED_TRACE(std::string(w.what) + (old ? ", over an old file" : ", a new file"));
      const bool toFile = !w.suffix.isEmpty();
      const QString target = toFile ? Path("target" + w.suffix) : QStringLiteral("-");
      QFile::remove(target);
      if (old && toFile) WriteFile("target" + w.suffix, kOld);
      limited.standardOutput = outside.filePath("out.txt");
      const QStringList before = Files();
      const CliRun run = RunQuorixCli(w.args(dir.path(), target), 120000, limited);
      EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
      EXPECT_TRUE(run.err.contains(toFile
                                       ? "Cannot write the file \"" + target + "\": File too large"
                                       : QStringLiteral("Cannot write to standard output: File too large")))
          << run.err.toStdString();
      EXPECT_EQ(Files(), before) << "no file made, none left behind";
      if (old && toFile) {
        EXPECT_EQ(ReadFile(target), kOld);
      }
      if (!toFile) {
        EXPECT_EQ(QFileInfo(limited.standardOutput).size(), 0);
      }
    }
  }
}

// To /dev/full (through a link of the name the command wants, or as standard output): the command fails
// with the reason, and the device stays where it is.
TEST_F(CliFileWrite, EveryWriterFailsOnAFullDevice) {
  ASSERT_TRUE(IsDevFull(QStringLiteral("/dev/full")));
  CliRunSetup full;
  full.standardOutput = QStringLiteral("/dev/full");
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.what);
    const bool toFile = !w.suffix.isEmpty();
    const QString target = toFile ? Path("full" + w.suffix) : QStringLiteral("-");
    if (toFile && !QFileInfo(target).isSymLink()) {
      ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), target));
    }
    const QStringList before = Files();
    const CliRun run = RunQuorixCli(w.args(dir.path(), target), 120000, full);
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(toFile ? "Cannot write the file \"" + target + "\": No space left on device"
                                        : QStringLiteral("Cannot write to standard output: No space left on "
                                                         "device")))
        << run.err.toStdString();
    EXPECT_EQ(Files(), before) << "no temporary file left";
    if (toFile) {
      EXPECT_EQ(QFileInfo(target).symLinkTarget(), QStringLiteral("/dev/full"));
    }
    EXPECT_TRUE(IsDevFull(QStringLiteral("/dev/full"))) << "the device is not replaced";
  }
}

// Setup files that are no setup files are named for what they are.
TEST_F(CliFileWrite, LoadIniSaysWhatTheFileIs) {
  const struct {
    QString in;
    const char* text;
  } cases[] = {
      {dir.path(), "it is a directory, not a setup file"},
      {QStringLiteral("/dev/null"), "it is not a setup file (not a regular file)"},
      {Path("missing.ini"), "the file does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.toStdString());
    const CliRun run = RunQuorixCli({"load-ini", c.in, Path("out.bin")});
    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Cannot read the file \"" + c.in + "\": " + c.text))
        << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(Path("out.bin")));
  }
}

// A file name in another encoding than UTF-8 is read and written as it is.
TEST_F(CliFileWrite, FileNamesThatAreNotUtf8AreOpened) {
  const QByteArray folder = QFile::encodeName(dir.path());
  const QByteArray in = folder + "/caf\xE9.eep";
  const QByteArray out = folder + "/caf\xE9.ini";
  ASSERT_EQ(::rename(QFile::encodeName(Path("in.eep")).constData(), in.constData()), 0);
  // The folder's files go here, however the test ends: Qt cannot name them.
  const ScopeGuard remove([&] {
    ::unlink(in.constData());
    ::unlink(out.constData());
  });
  // The arguments go to the program as bytes (a QString cannot hold them), its messages to a file.
  const QByteArray program = QUORIX_CLI;
  const QByteArray command = "save-ini";
  const QByteArray errFile = QFile::encodeName(outside.filePath("err.txt"));
  std::vector<char*> argv{const_cast<char*>(program.constData()), const_cast<char*>(command.constData()),
                          const_cast<char*>(in.constData()), const_cast<char*>(out.constData()), nullptr};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 2, errFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.constData(), &files, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&files);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << ReadFile(outside.filePath("err.txt")).constData();
  struct stat info {};
  ASSERT_EQ(::stat(out.constData(), &info), 0) << "the file is written under the name given";
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_GT(info.st_size, 0);
}

// The ESC's settings are saved before a write; when they cannot be, nothing is written to it.
class CliBackupWrite : public ::testing::Test {
 protected:
  void Start(EscType type) {
    FourWayBoardConfig config;
    config.escs = {type};
    board = std::make_unique<FourWayBoard>(config);
    board->Start();
  }
  CliRun Esc(const QString& letter, const QStringList& rest, const CliRunSetup& setup = {}) {
    return RunQuorixCli(
        QStringList{"esc", "--port", board->PortPath(), "--interface", letter, "--data-dir", dir.path()} +
            rest,
        120000, setup);
  }
  QStringList BackupFiles() const {
    return QDir(dir.filePath("Backups")).entryList(QDir::Files | QDir::Hidden | QDir::System);
  }

  QTemporaryDir dir;
  std::unique_ptr<FourWayBoard> board;
};

TEST_F(CliBackupWrite, NothingIsWrittenToTheEscWithoutACompleteBackup) {
  // The port's lock file still fits; the copy of the settings does not, and is cut short.
  CliRunSetup limited;
  limited.fileSizeLimit = 100;
  Start({Mcu::F330, BootloaderKind::SiLabsQxb});
  const QString ini = dir.filePath("setup.ini");
  ASSERT_EQ(Esc("D", {"read-settings", "--out", ini}).exitCode, 0);
  QFile file(ini);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray text = file.readAll();
  const int beep = text.indexOf("Eep_Pgm_Beep_Strength=");
  text.replace(beep, text.indexOf('\r', beep) - beep, "Eep_Pgm_Beep_Strength=7");
  file.resize(0);
  file.write(text);
  file.close();
  const QString hex = dir.filePath("image.hex");
  ASSERT_TRUE(WriteHexFile(DemoFlashImage(FlashRelease("QX_12A", "#QUORIX#F330#")), 0, hex, true));

  const struct {
    const char* what;
    QStringList args;
  } cases[] = {
      {"write-settings", {"write-settings", ini}},
      {"flash", {"flash", hex, "--yes"}},
      {"erase-all", {"erase-all"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray flash = board->Flash(1);
    const CliRun run = Esc("D", c.args, limited);
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Nothing was written: the settings of ESC#1 could not be saved in " +
                                 dir.filePath("Backups") + "/ (File too large)"))
        << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("saved in " + dir.filePath("Backups") + "/2")) << "no copy is named";
    EXPECT_FALSE(run.err.contains("write-settings \"")) << "no copy to write back";
    EXPECT_EQ(board->Writes(), 0);
    EXPECT_TRUE(board->Flash(1) == flash);
    EXPECT_TRUE(BackupFiles().isEmpty()) << BackupFiles().join(' ').toStdString();
  }
  // Where the copy can be saved the write goes ahead.
  const CliRun write = Esc("D", {"write-settings", ini});
  EXPECT_EQ(write.exitCode, 0) << write.err.toStdString();
  EXPECT_EQ(BackupFiles().size(), 1);
}

}  // namespace
