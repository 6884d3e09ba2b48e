// quorix-cli saves an ESC's settings before it writes to the ESC, and `backups` lists the copies.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FourWayBoard.h"
#include "support/CliRun.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

// Each test gets a started emulated 4-way board with one F330 ESC and a fresh temporary data
// directory, so the Backups folder starts out absent.
class CliBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    FourWayBoardConfig config;
    config.escs = {EscType{Mcu::F330, BootloaderKind::SiLabsQxb}};
    board = std::make_unique<FourWayBoard>(config);
    board->Start();
  }
  // The quorix-cli invocation always carries the board's port, interface letter D and the
  // temporary data directory, with the command words appended.
  CliRun Esc(const QStringList& rest) {
    return RunQuorixCli(QStringList{QStringLiteral("esc"), QStringLiteral("--port"), board->PortPath(),
                                    QStringLiteral("--interface"), QStringLiteral("D"),
                                    QStringLiteral("--data-dir"), dir.path()} +
                        rest);
  }
  QString Backups() const { return dir.filePath(QStringLiteral("Backups")); }
  // Backup names start with their date and time, so sorting by name is sorting by age, and last()
  // is the newest copy.
  QStringList BackupFiles() const { return QDir(Backups()).entryList(QDir::Files, QDir::Name); }

  QTemporaryDir dir;
  std::unique_ptr<FourWayBoard> board;
};

TEST_F(CliBackup, EveryWriteSavesTheSettingsFirstAndBackupsListsThemNewestFirst) {
  const QString ini = dir.filePath(QStringLiteral("setup.ini"));
  ASSERT_EQ(Esc({QStringLiteral("read-settings"), QStringLiteral("--out"), ini}).exitCode, 0);
  EXPECT_TRUE(BackupFiles().isEmpty()) << "reading saves nothing";

  // An older copy of another ESC, as a previous run left it.
  QDir().mkpath(Backups());
  // A planted backup with an old stamp and a different ESC number, so the listing has to order and
  // show two distinct copies.
  QFile old(Backups() + QStringLiteral("/2001-02-03_040506_Tail_ESC2.ini"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("[Name]\nName=Tail\n");
  old.close();

  // Settings the ESC holds already are not written, so nothing is saved either.
  const CliRun same = Esc({QStringLiteral("write-settings"), ini});
  ASSERT_EQ(same.exitCode, 0) << same.err.toStdString();
  EXPECT_TRUE(same.err.contains(QStringLiteral("ESC#1: Nothing to write. ESC already updated.")))
      << same.err.toStdString();
  // The no-op write saved nothing, leaving only the planted file.
  EXPECT_EQ(BackupFiles().size(), 1);
  QFile file(ini);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray text = file.readAll();
  const int beep = text.indexOf("Eep_Pgm_Beep_Strength=");
  // The replacement runs up to the next '\r', so the setup file is taken to end lines with CR LF;
  // the new value makes the next write real.
  text.replace(beep, text.indexOf('\r', beep) - beep, "Eep_Pgm_Beep_Strength=7");
  file.resize(0);
  file.seek(0);
  file.write(text);
  file.close();

  const CliRun write = Esc({QStringLiteral("write-settings"), ini});
  ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();
  EXPECT_TRUE(write.err.contains(QStringLiteral("ESC#1: Write OK."))) << write.err.toStdString();
  const QStringList files = BackupFiles();
  ASSERT_EQ(files.size(), 2) << files.join(QLatin1Char(' ')).toStdString();
  const QString saved = files.last();
  // The automatic copy is named after the ESC's reported name, with the space turned into a dash,
  // and its ESC number.
  EXPECT_TRUE(saved.endsWith(QStringLiteral("_Emulated-(demo)_ESC1.ini"))) << saved.toStdString();
  EXPECT_TRUE(write.err.contains(QStringLiteral("Settings of ESC#1 saved in ") + Backups() +
                                 QLatin1Char('/') + saved))
      << write.err.toStdString();

  const CliRun list = RunQuorixCli({QStringLiteral("backups"), QStringLiteral("--data-dir"), dir.path()});
  ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
  const QStringList lines = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << list.out.toStdString();
  EXPECT_TRUE(lines[0].startsWith(saved)) << list.out.toStdString();
  EXPECT_TRUE(lines[0].contains(QStringLiteral("Emulated (demo)"))) << list.out.toStdString();
  // The listing shows the copy's date, taken from the first ten characters of its file name.
  EXPECT_TRUE(lines[0].contains(saved.left(10))) << "the date" << list.out.toStdString();
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("2001-02-03_040506_Tail_ESC2.ini")))
      << list.out.toStdString();
  EXPECT_TRUE(lines[1].contains(QStringLiteral("Tail"))) << list.out.toStdString();
  // The planted file's time stamp is shown as parsed from its name.
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("2001-02-03 04:05:06"))) << list.out.toStdString();

  // The written-back copy is a setup file the ESC takes again.
  const CliRun back = Esc({QStringLiteral("write-settings"), Backups() + QLatin1Char('/') + saved});
  EXPECT_EQ(back.exitCode, 0) << back.err.toStdString();
}

TEST_F(CliBackup, OnlyTheNewestFiftyAreKept) {
  QDir().mkpath(Backups());
  for (int i = 0; i < 50; ++i) {
    // Fifty copies stamped 00 to 49 in the last two digits, all older than any copy made now.
    QFile f(Backups() + QStringLiteral("/2001-01-01_0000%1_ESC1.ini").arg(i, 2, 10, QLatin1Char('0')));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // Erasing this page saves a fifty-first copy, so the oldest, stamp 00, is removed to keep the
  // count at fifty.
  const CliRun erase = Esc({QStringLiteral("erase-page"), QStringLiteral("0x1A00")});
  ASSERT_EQ(erase.exitCode, 0) << erase.err.toStdString();
  const QStringList files = BackupFiles();
  ASSERT_EQ(files.size(), 50);
  EXPECT_FALSE(files.contains(QStringLiteral("2001-01-01_000000_ESC1.ini"))) << "the oldest went";
  EXPECT_TRUE(files.contains(QStringLiteral("2001-01-01_000001_ESC1.ini")));
  EXPECT_TRUE(files.last().endsWith(QStringLiteral("_Emulated-(demo)_ESC1.ini")));

  // A page away from the settings saves nothing.
  const CliRun other = Esc({QStringLiteral("erase-page"), QStringLiteral("0x1000")});
  ASSERT_EQ(other.exitCode, 0) << other.err.toStdString();
  EXPECT_EQ(BackupFiles(), files);
}

}  // namespace
