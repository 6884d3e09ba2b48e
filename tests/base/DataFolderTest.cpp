/*
 * Checks where settings and data live: under the XDG data and config folders by default, under a
 * folder given to SetDataFolder, or, for a program whose own folder holds the portable marker
 * file, in that folder's Settings subfolder. For each test the fixture points both XDG variables
 * into a temporary folder and clears any chosen folder before and after. A helper runs a copy of
 * the command-line program placed in a given folder to see which extra port list it reads.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "base/DataFolder.h"
#include "support/TempFolder.h"

using namespace quorix;

namespace {

class DataFolderTest : public ::testing::Test, public TempFolder {
 protected:
  void SetUp() override {
    oldData_ = qgetenv("XDG_DATA_HOME");
    oldConfig_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_DATA_HOME", Path(QStringLiteral("xdg-data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", Path(QStringLiteral("xdg-config")).toUtf8());
    // Clearing the chosen folder means a choice left by an earlier test cannot hide the new XDG
    // values.
    SetDataFolder({});
  }
  void TearDown() override {
    // The caller's environment is restored so later tests see their own XDG folders.
    qputenv("XDG_DATA_HOME", oldData_);
    qputenv("XDG_CONFIG_HOME", oldConfig_);
    SetDataFolder({});
  }

  // Runs a copy of quorix-cli (the program and its commands) placed in `folder` and lists the ports it
  // finds in its settings.
  QString PortsListedByCopyIn(const QString& folder) {
    QDir().mkpath(folder);
    const QString copy = folder + QStringLiteral("/quorix-cli");
    const QString module =
        folder + QLatin1Char('/') + QFileInfo(QStringLiteral(QUORIX_CLI_MODULE)).fileName();
    // QFile::copy does not overwrite an existing file, so copies left by an earlier call are
    // removed first.
    QFile::remove(copy);
    QFile::remove(module);
    EXPECT_TRUE(QFile::copy(QStringLiteral(QUORIX_CLI), copy));
    EXPECT_TRUE(QFile::copy(QStringLiteral(QUORIX_CLI_MODULE), module));
    QProcess process;
    // The child gets the same XDG folders as the test, so any difference in what it lists comes
    // from where the copy sits.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("xdg-data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("xdg-config")));
    process.setProcessEnvironment(env);
    process.start(copy, {QStringLiteral("ports")});
    EXPECT_TRUE(process.waitForFinished(30000));
    // Only standard output is returned; the port labels are looked for in it.
    return QString::fromUtf8(process.readAllStandardOutput());
  }

  QByteArray oldData_;
  QByteArray oldConfig_;
};

TEST_F(DataFolderTest, DefaultsToTheXdgDataAndConfigFolders) {
  EXPECT_EQ(DataFolder(), Path(QStringLiteral("xdg-data/QuorixSuite/")));
  EXPECT_EQ(SettingsFolder(), Path(QStringLiteral("xdg-config/QuorixSuite/")));
  EXPECT_EQ(ExtraPortsFileName(), Path(QStringLiteral("xdg-config/QuorixSuite/ExtraPorts.cfg")));
  // One of the calls above creates the settings folder; nothing else in this test makes it.
  EXPECT_TRUE(QFileInfo(Path(QStringLiteral("xdg-config/QuorixSuite"))).isDir());
}

TEST_F(DataFolderTest, AChosenFolderHoldsEverythingWithTheSettingsBelowIt) {
  SetDataFolder(Path(QStringLiteral("chosen")));
  EXPECT_EQ(DataFolder(), Path(QStringLiteral("chosen/")));
  // A chosen folder keeps its settings in a Settings subfolder, and clearing the choice returns to
  // the XDG folder.
  EXPECT_EQ(SettingsFolder(), Path(QStringLiteral("chosen/Settings/")));
  SetDataFolder({});
  EXPECT_EQ(DataFolder(), Path(QStringLiteral("xdg-data/QuorixSuite/")));
}

TEST_F(DataFolderTest, EveryProgramSharesTheXdgFolderAndAMarkedProgramFolderIsPortable) {
  // The same extra port list is read by a program wherever it sits, unless its folder is marked portable.
  QDir().mkpath(Path(QStringLiteral("xdg-config/QuorixSuite")));
  WriteFile(QStringLiteral("xdg-config/QuorixSuite/ExtraPorts.cfg"), "/dev/quorix-shared=Shared list\n");
  EXPECT_TRUE(PortsListedByCopyIn(Path(QStringLiteral("plain"))).contains(QLatin1String("Shared list")));

  const QString portable = Path(QStringLiteral("portable"));
  QDir().mkpath(portable + QStringLiteral("/Settings"));
  // The empty marker file is what makes this folder portable: the copy placed here reads its own
  // Settings/ExtraPorts.cfg and leaves out the shared list.
  WriteFile(QStringLiteral("portable/") + QLatin1String(kPortableMarkerFile), {});
  WriteFile(QStringLiteral("portable/Settings/ExtraPorts.cfg"), "/dev/quorix-own=Own list\n");
  const QString listed = PortsListedByCopyIn(portable);
  EXPECT_TRUE(listed.contains(QLatin1String("Own list"))) << listed.toStdString();
  EXPECT_FALSE(listed.contains(QLatin1String("Shared list"))) << listed.toStdString();
}

}  // namespace
