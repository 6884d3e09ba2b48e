/*
 * Checks what the main window keeps in its data folder between runs and how a new window reads it
 * back: the interface, geometry, checked actions, ISP programmer, background colours, per-family
 * folders and per-interface-kind ports. A test works a window through its actions, destroys it so
 * its state is on disk, reads the files with `IniFile` and opens a fresh window on the same
 * folder. `Open` waits for the window's first idle pass, where the start interface is chosen, and
 * `beforeStart` can set things up just before that pass. A separate test starts the built program
 * in a bare folder and expects it to refuse to run without its hex libraries.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "app/DemoBench.h"
#include "app/ui/MainWindow.h"
#include "base/DataFolder.h"
#include "firmware/FirmwareLibrary.h"
#include "logging/Log.h"
#include "logging/ui/LogWindow.h"
#include "settings/IniFile.h"
#include "support/ScriptedMessages.h"
#include "support/TempFolder.h"

using namespace quorix;

namespace {

// What a window keeps between runs: each test starts in its own data folder and opens the window again
// on the same folder.
class MainWindowStateTest : public ::testing::Test, protected TempFolder {
 protected:
  void SetUp() override {
    SetDataFolder(dir.path());
    SharedFirmwareLibrary().SetLibraryFolder(QStringLiteral(QUORIX_PROGRAM_DIR));
  }
  // The window is destroyed while the data folder still points at the test folder, so its final
  // write lands there. Only then is the folder setting cleared.
  void TearDown() override {
    window.reset();
    SetDataFolder({});
  }

  // A new window up to its first idle pass; `beforeStart` runs before that pass.
  void Open(const std::function<void(MainWindow&)>& beforeStart = {}) {
    // Any earlier window is destroyed first, so what it stores is on disk before the new one reads
    // it.
    window.reset();
    window = std::make_unique<MainWindow>();
    // `beforeStart` runs before `show`, so whatever it sets is already in place when the first
    // idle pass picks the interface.
    if (beforeStart) beforeStart(*window);
    window->show();
    // The test allows at most 50 event passes for the window to report itself started.
    for (int i = 0; i < 50 && !window->Started(); ++i) QApplication::processEvents();
    ASSERT_TRUE(window->Started());
  }
  QAction* Act(const QString& name) const {
    QAction* a = window->Action(name);
    EXPECT_NE(a, nullptr) << name.toStdString();
    return a;
  }
  // Unlike a plain trigger, this refreshes the enabled states and asserts the action is enabled,
  // so a test never fires an action a user could not reach.
  void Trigger(const QString& name) const {
    QAction* a = Act(name);
    ASSERT_TRUE(a);
    window->UpdateActions();
    ASSERT_TRUE(a->isEnabled()) << name.toStdString();
    a->trigger();
    QApplication::processEvents();
  }
  // The configuration file as it is on disk now.
  IniFile Stored(const char* name = "QuorixSuite.cfg") const {
    // The file is read again on every call, so a check sees what the last destroyed window wrote.
    return IniFile(SettingsFolder() + QLatin1String(name));
  }
  QString StoredValue(const char* key) const {
    // The default "-" tells a missing key apart from one stored empty.
    return Stored().ReadString(QStringLiteral("frmQuorixSuiteMain"), QLatin1String(key), QStringLiteral("-"));
  }
  void WriteSettingsFile(const char* name, const QByteArray& text) const {
    QFile f(SettingsFolder() + QLatin1String(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }

  ScriptedMessages messages;
  std::unique_ptr<MainWindow> window;
};

// For each case the window is set to one interface, one geometry and one set of checked actions,
// destroyed, then reopened. The reopened window must come back identical, and the stored values
// are checked in between. Interfaces appear here as their stored numbers, turned into ids through
// `InterfaceFromStored`.
TEST_F(MainWindowStateTest, ARestartRestoresInterfaceGeometryAndCheckedActions) {
  struct Case {
    int interface;
    QRect geometry;
    QStringList checked;  // of the stored actions; the others unchecked
  };
  const Case cases[] = {
      {1, QRect(30, 40, 900, 650), {"actExpertMode", "actDesignSimple", "actMergeThrottle"}},
      {3,
       QRect(0, 0, 1100, 720),
       {"actShowSuccessMsg", "actQuorixRevisionCheckDisabled", "actMergeMotorDir"}},
      {7, QRect(60, 10, 820, 600), {}},
      {6, QRect(12, 34, 960, 700), {"actLogOn", "actLogStayOnTop", "actShowSuccessMsg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interface);
    Open();
    Trigger(QLatin1String(InterfaceOf(InterfaceFromStored(c.interface)).action));
    window->move(c.geometry.topLeft());
    window->resize(c.geometry.size());
    // actLogStayOnTop is offered once the log is open.
    for (const QString& name : WindowStateStore::StoredActions()) {
      if (name == QLatin1String("actLogStayOnTop")) continue;
      // Actions already in the wanted state are left alone, so only changes are triggered.
      if (Act(name)->isChecked() == c.checked.contains(name)) continue;
      // The merge actions are offered with several ESCs connected; the state they leave is the same.
      window->UpdateActions();
      // An action the window does not offer in this state is set directly, which leaves the same
      // checked state that triggering it would.
      if (Act(name)->isEnabled())
        Trigger(name);
      else
        Act(name)->setChecked(c.checked.contains(name));
    }
    // Stay-on-top is handled after the loop because it is offered only once the log is open, and
    // the loop may be what turns the log on.
    if (c.checked.contains(QStringLiteral("actLogStayOnTop"))) Trigger(QStringLiteral("actLogStayOnTop"));
    window.reset();
    // Closing the main window also closes the log window.
    EXPECT_FALSE(LogWindowOpen());
    EXPECT_EQ(StoredValue("Interface"), QString::number(c.interface));
    EXPECT_EQ(StoredValue("actExpertMode"), c.checked.contains(QStringLiteral("actExpertMode"))
                                                ? QStringLiteral("TRUE")
                                                : QStringLiteral("FALSE"));

    Open();
    EXPECT_EQ(window->GetTarget().SelectedInterface(), InterfaceFromStored(c.interface));
    EXPECT_TRUE(Act(QLatin1String(InterfaceOf(InterfaceFromStored(c.interface)).action))->isChecked());
    EXPECT_EQ(window->pos(), c.geometry.topLeft());
    EXPECT_EQ(window->size(), c.geometry.size());
    for (const QString& name : WindowStateStore::StoredActions())
      EXPECT_EQ(Act(name)->isChecked(), c.checked.contains(name)) << name.toStdString();
    // The log window reopens exactly when logging was on, and with its stay-on-top flag restored.
    EXPECT_EQ(LogWindowOpen(), c.checked.contains(QStringLiteral("actLogOn")));
    if (LogWindowOpen()) {
      ASSERT_NE(window->LogHost()->Form(), nullptr);
      EXPECT_TRUE(window->LogHost()->Form()->StayOnTop());
    }
    // Expert mode shows the expert tools page and the longer baud list.
    EXPECT_EQ(window->findChild<QComboBox*>(QStringLiteral("cbxSerialBaudrate"))->count() > 6,
              c.checked.contains(QStringLiteral("actExpertMode")));
    EXPECT_EQ(RevisionCheckDisabled, c.checked.contains(QStringLiteral("actQuorixRevisionCheckDisabled")));
    window.reset();
  }
  // `RevisionCheckDisabled` is a global flag the last case may have set. It is reset so later
  // tests start from the default.
  RevisionCheckDisabled = false;
  EXPECT_EQ(messages.Count(), 0) << messages.Texts().join('|').toStdString();
}

// With no configuration file, the stored default interface is selected. With the adapter box
// emptied, connect, read, flash and verify are all disabled without any message. Closing the
// window then writes the defaults, including the built-in checked states.
TEST_F(MainWindowStateTest, AFirstStartSelectsInterfaceZeroWhichWaitsForAnAdapterWithoutABox) {
  EXPECT_FALSE(QFile::exists(SettingsFolder() + QStringLiteral("QuorixSuite.cfg")));
  Open();
  // Interface [A] (C2 through a Toolstick) is the stored default: it is selected, and nothing that reaches
  // an ESC is offered before the adapter box names an adapter.
  EXPECT_EQ(window->GetTarget().SelectedInterface(), InterfaceFromStored(0));
  window->findChild<QComboBox*>(QStringLiteral("cbxUsbAdapters"))->clear();
  window->UpdateActions();
  for (const char* name : {"actConnect", "actReadSetup", "actFlashQuorix", "actVerifyFlashMemory"})
    EXPECT_FALSE(Act(QLatin1String(name))->isEnabled()) << name;
  EXPECT_EQ(messages.Count(), 0) << messages.Texts().join('|').toStdString();
  window.reset();
  EXPECT_EQ(StoredValue("Interface"), QStringLiteral("0"));
  EXPECT_EQ(StoredValue("AutoCheckForUpdates"), QStringLiteral("24"));
  // The built-in checked states are kept.
  EXPECT_EQ(StoredValue("actShowSuccessMsg"), QStringLiteral("TRUE"));
  EXPECT_EQ(StoredValue("actMergeThrottle"), QStringLiteral("TRUE"));
  EXPECT_EQ(StoredValue("actMergeMotorDir"), QStringLiteral("FALSE"));
}

// The stored file names interface 7, but a start interface set before the first idle pass is
// chosen instead. Once the window has closed and stored `D`, a plain reopen selects `D` as well.
TEST_F(MainWindowStateTest, TheStartInterfaceOfTheDemonstrationWinsOverTheStoredOne) {
  WriteSettingsFile("QuorixSuite.cfg", "[frmQuorixSuiteMain]\r\nInterface=7\r\n");
  // As QuorixSuite --demo starts the window.
  const QString port = Path(QStringLiteral("ttyDEMO"));
  Open([&port](MainWindow& w) {
    w.SetStartInterface(InterfaceId::D, port);
    w.AddExtraPort(port, QStringLiteral("(emulated)"));
    w.GetTarget().SetPortName(port);
  });
  EXPECT_EQ(window->GetTarget().SelectedInterface(), InterfaceId::D);
  EXPECT_EQ(window->GetTarget().PortName(), port);
  window.reset();
  Open();
  EXPECT_EQ(window->GetTarget().SelectedInterface(), InterfaceId::D);
}

// The ISP programmer chosen comes back after a restart; none stored (or one the list does not have) is
// "usbasp".
TEST_F(MainWindowStateTest, TheIspProgrammerIsStoredAndRestored) {
  // A stored programmer that is empty or not in the list falls back to "usbasp". A valid one is
  // shown as stored.
  const struct {
    const char* stored;
    const char* shown;
  } cases[] = {{"", "usbasp"}, {"ArduinoISP", "ArduinoISP"}, {"no-such-programmer", "usbasp"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    WriteSettingsFile(
        "QuorixSuite.cfg",
        QByteArray("[frmQuorixSuiteMain]\r\nInterface=11\r\nAVRDudeProgrammer=") + c.stored + "\r\n");
    Open();
    auto* box = window->findChild<QComboBox*>(QStringLiteral("cbxAVRDudeProgrammer"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->currentData().toString(), QLatin1String(c.shown));
    window.reset();
  }
  Open();
  auto* box = window->findChild<QComboBox*>(QStringLiteral("cbxAVRDudeProgrammer"));
  const int avrisp = box->findData(QStringLiteral("avrispmkII"));
  ASSERT_GE(avrisp, 0);
  // `setCurrentIndex` does not emit `activated`, so it is emitted here the way a user's pick
  // would, for the window to take and store the choice.
  box->setCurrentIndex(avrisp);
  emit box->activated(avrisp);
  window.reset();
  EXPECT_EQ(StoredValue("AVRDudeProgrammer"), QStringLiteral("avrispmkII"));
  Open();
  EXPECT_EQ(window->findChild<QComboBox*>(QStringLiteral("cbxAVRDudeProgrammer"))->currentData().toString(),
            QStringLiteral("avrispmkII"));
}

// The defaults are read from a window with no stored colours, once per family. A stored "0" must
// keep the default. The expected colours put the lowest byte in red, the next in green and the
// third in blue: 65280 is 0xFF00 and gives green, 16711680 is 0xFF0000 and gives blue. "$00FF8000"
// gives red 0, green 0x80, blue 0xFF.
TEST_F(MainWindowStateTest, ColoursStoredAsZeroKeepTheDefaults) {
  Open();
  Trigger(QStringLiteral("act_D_Sil_QXB_4wif_Intf"));
  const QColor siLabsDefault = window->ValueBackground();
  Trigger(QStringLiteral("act_2_Atm_QXB_4wif_Intf"));
  const QColor atmelDefault = window->ValueBackground();
  window.reset();
  struct Case {
    const char* siLabs;
    const char* atmel;
    QColor siLabsShown;
    QColor atmelShown;
  };
  const Case cases[] = {
      {"0", "0", siLabsDefault, atmelDefault},
      {"255", "0", QColor(255, 0, 0), atmelDefault},
      {"0", "$00FF8000", siLabsDefault, QColor(0, 0x80, 0xFF)},
      {"65280", "16711680", QColor(0, 255, 0), QColor(0, 0, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.siLabs) + " " + c.atmel);
    WriteSettingsFile("QuorixSuite.cfg",
                      QByteArray("[frmQuorixSuiteMain]\r\nInterface=3\r\nSiLabsBackgroundColor=") + c.siLabs +
                          "\r\nAVRBackgroundColor=" + c.atmel + "\r\n");
    Open();
    EXPECT_EQ(window->ValueBackground(), c.siLabsShown);
    Trigger(QStringLiteral("act_2_Atm_QXB_4wif_Intf"));
    EXPECT_EQ(window->ValueBackground(), c.atmelShown);
    window.reset();
  }
}

// The Atmel section is written beforehand with only `DirFlashOther` set and `DirSaveLog` empty.
// Switching between two SiLabs interfaces keeps the family, so nothing is saved. Switching to
// Atmel saves every SiLabs folder as its default and loads the Atmel ones: the stored `FlashOther`
// path, and the default for every other folder, including the empty `DirSaveLog`.
TEST_F(MainWindowStateTest, SwitchingFromSiLabsToAtmelWritesTheSiLabsFoldersAndReadsTheAtmelOnes) {
  WriteSettingsFile("SavedDirs.cfg", "[ATMEL]\r\nDirFlashOther=/home/u/simonk/\r\nDirSaveLog=\r\n");
  Open();
  Trigger(QStringLiteral("act_D_Sil_QXB_4wif_Intf"));
  EXPECT_EQ(window->Folders().Family(), McuFamilyKind::SiLabs);
  EXPECT_EQ(window->Folders().Folder(SavedFolder::FlashOther),
            DataFolder() + QStringLiteral("Quorix_HexFiles/"));
  // Another SiLabs interface keeps the family: nothing written yet.
  Trigger(QStringLiteral("act_B_Sil_C2_4wif_Intf"));
  EXPECT_FALSE(Stored("SavedDirs.cfg").SectionExists(QStringLiteral("SILABS")));

  Trigger(QStringLiteral("act_3_Atm_SK_4wif_Intf"));
  const IniFile file = Stored("SavedDirs.cfg");
  for (int i = 0; i < kSavedFolderCount; ++i) {
    const auto folder = static_cast<SavedFolder>(i);
    EXPECT_EQ(file.ReadString(QStringLiteral("SILABS"), SavedFolders::Key(folder), {}),
              SavedFolders::DefaultFolder(McuFamilyKind::SiLabs, folder))
        << SavedFolders::Key(folder).toStdString();
    const QString atmel = folder == SavedFolder::FlashOther
                              ? QStringLiteral("/home/u/simonk/")
                              : SavedFolders::DefaultFolder(McuFamilyKind::Atmel, folder);
    EXPECT_EQ(window->Folders().Folder(folder), atmel) << SavedFolders::Key(folder).toStdString();
  }
  EXPECT_EQ(window->Folders().Family(), McuFamilyKind::Atmel);
}

// Connecting records the port under the interface kind's section. The next window is given two
// sections with different ports, and each interface switch must move both the target's port and
// the port box to the port of that interface's section.
TEST_F(MainWindowStateTest, ThePortIsRememberedPerInterfaceKind) {
  DemoBench bench(DemoBench::Family::SiLabs);
  const QString other = Path(QStringLiteral("ttyOTHER"));
  const auto addPorts = [&](MainWindow& w) {
    w.AddExtraPort(bench.PortPath(), bench.Description());
    w.AddExtraPort(other, QStringLiteral("another adapter"));
  };
  // Connected through the 4-way interface on the bench's port.
  Open(addPorts);
  Trigger(QStringLiteral("act_D_Sil_QXB_4wif_Intf"));
  window->ChoosePort(bench.PortPath());
  Trigger(QStringLiteral("actConnect"));
  ASSERT_TRUE(window->GetTarget().IsInterfaceConnected()) << messages.Texts().join('|').toStdString();
  EXPECT_EQ(Stored("SerialPortSettings.cfg")
                .ReadString(QStringLiteral("AtmSil_4wif"), QStringLiteral("ComPort"), {}),
            bench.PortPath());
  Trigger(QStringLiteral("actConnect"));
  window.reset();

  WriteSettingsFile("SerialPortSettings.cfg",
                    (QStringLiteral("[AtmSil_4wif]\r\nComPort=%1\r\n[AtmelSiLabs_QXB]\r\n"
                                    "ComPort=%2\r\n")
                         .arg(bench.PortPath(), other))
                        .toUtf8());
  struct Case {
    const char* action;
    QString port;
  };
  const Case cases[] = {
      {"act_C_Sil_QXB_Com_Intf", other},              // AtmelSiLabs_QXB
      {"act_2_Atm_QXB_4wif_Intf", bench.PortPath()},  // AtmSil_4wif
      {"act_1_Atm_QXB_Com_Intf", other},
      {"act_B_Sil_C2_4wif_Intf", bench.PortPath()},
  };
  Open(addPorts);
  // The stored interface [D] starts on its port.
  EXPECT_EQ(window->GetTarget().PortName(), bench.PortPath());
  for (const Case& c : cases) {
    Trigger(QLatin1String(c.action));
    EXPECT_EQ(window->GetTarget().PortName(), c.port) << c.action;
    EXPECT_EQ(window->findChild<QComboBox*>(QStringLiteral("cbxComPorts"))->currentData().toString(), c.port)
        << c.action;
  }
}

// The built program is copied to a folder with no hex library, or with only one of the two, and
// run offscreen. Each time it must exit normally with code 1 and print the missing-library message
// naming the folder. No configuration file may be written, since the window never opened.
TEST(MainWindowStart, TheProgramRefusesToStartWithoutTheHexLibraryFiles) {
  struct Case {
    bool siLabs;
    bool atmel;
  };
  const Case cases[] = {{false, false}, {true, false}, {false, true}};
  for (const Case& c : cases) {
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("QuorixSuite"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORIX_SUITE), program));
    for (const auto& [present, family] :
         {std::pair{c.siLabs, McuFamilyKind::SiLabs}, {c.atmel, McuFamilyKind::Atmel}})
      if (present) {
        ASSERT_TRUE(QFile::copy(QDir(QStringLiteral(QUORIX_PROGRAM_DIR)).filePath(HexLibraryFileName(family)),
                                folder.filePath(HexLibraryFileName(family))));
      }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder.path());
    process.start(program, {QStringLiteral("--data-dir"), folder.filePath(QStringLiteral("data"))});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    // The folder is compared in canonical form because that is how the message is expected to name
    // it, with symbolic links in the temporary path resolved.
    EXPECT_TRUE(err.contains(QStringLiteral("One or more hex file librarys not found!\nPlease copy "
                                            "\"QuorixSiLabsHex.rcc\" and \"QuorixAtmelHex.rcc\" into the "
                                            "application folder \"%1/\"\n\nOperation aborted")
                                 .arg(QDir(folder.path()).canonicalPath())))
        << err.toStdString();
    // The window never came up: nothing was written.
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("data/Settings/QuorixSuite.cfg"))));
  }
}

}  // namespace
