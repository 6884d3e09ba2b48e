// The main window driven through its real actions, offscreen, against the emulated 4-way board of --demo on
// a pseudo-terminal, with scripted messages.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>

#include "FourWayBoard.h"
#include "app/DemoBench.h"
#include "app/ui/ActionRules.h"
#include "app/ui/MainWindow.h"
#include "app/ui/SettingsPage.h"
#include "base/DataFolder.h"
#include "base/IntelHex.h"
#include "firmware/DemoFirmware.h"
#include "firmware/FirmwareLibrary.h"
#include "settings/SetupFiles.h"
#include "support/FlashCases.h"
#include "support/KeepPicture.h"
#include "support/ModalDialogs.h"
#include "support/ScriptedMessages.h"
#include "support/TempFolder.h"
#include "support/WindowActions.h"

using namespace quorix;

namespace {

// Each test gets a fresh temporary folder as its data folder, so whatever the window stores stays
// inside the test. `messages` collects the texts the window would show and hands out the answers a
// test scripts in advance. `Open` builds a new bench and window on every call, so a test may call
// it again after resetting both.
class MainWindowFlowTest : public ::testing::Test, protected TempFolder {
 protected:
  void SetUp() override {
    SetDataFolder(dir.path());
    // The firmware library is read from the program's own folder, which holds the hex libraries
    // the window needs to build its firmware lists.
    SharedFirmwareLibrary().SetLibraryFolder(QStringLiteral(QUORIX_PROGRAM_DIR));
  }
  // A window with the demo bench's port chosen and its interface (or `index`) selected by its action.
  void Open(DemoBench::Family family = DemoBench::Family::SiLabs, std::optional<InterfaceId> index = {}) {
    // The bench comes first because its port path and description are passed to the window.
    bench = std::make_unique<DemoBench>(family);
    window = std::make_unique<MainWindow>();
    window->resize(1366, 768);
    window->show();
    // The interface action is triggered before `ChoosePort`. Choosing an interface can move the
    // port to the one remembered for that interface kind, and a port chosen earlier would then be
    // replaced.
    window->AddExtraPort(bench->PortPath(), bench->Description());
    // Without `index` the bench's own interface is chosen. Passing another one, as the
    // wrong-interface test does, leaves the bench answering on an interface the window does not
    // expect.
    const InterfaceId chosen = index ? *index : bench->Interface();
    Trigger(InterfaceOf(chosen).action);
    window->ChoosePort(bench->PortPath());
    // An ASSERT inside a helper only leaves the helper, so the calling test goes on even when the
    // selection failed.
    ASSERT_EQ(window->GetTarget().SelectedInterface(), chosen);
  }
  QAction* Act(const char* name) const {
    QAction* a = window->Action(QLatin1String(name));
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
  void Trigger(const char* name) const { TriggerAction(*window, name); }
  // ESC buttons are found by the names `sbtnESC_1` to `sbtnESC_5`. A missing button gives an empty
  // string, so a list comparison fails instead of crashing.
  QString EscButton(int n) const {
    auto* b = window->findChild<QToolButton*>(QStringLiteral("sbtnESC_%1").arg(n));
    EXPECT_NE(b, nullptr) << n;
    return b ? b->text() : QString();
  }
  // An enter event goes before the drop so the window can accept the drag. Both stack events share
  // `data`, which they do not own, so it is deleted only after both have been handled.
  void Drop(const QStringList& files) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    data->setUrls(urls);
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    // Several event passes let the work the drop queues run to completion before the test looks at
    // the result, including any scripted message boxes.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    delete data;
  }

  ScriptedMessages messages;
  std::unique_ptr<DemoBench> bench;
  std::unique_ptr<MainWindow> window;
};

// Every catalogue row except `None` must have an action whose text is label, space, caption, and
// which is enabled exactly when the row is available. The only checked action is `D`, the
// interface `Open` picks for the default SiLabs bench.
TEST_F(MainWindowFlowTest, TheInterfaceMenuHoldsTwelveInterfacesAndOnlyTheBuiltOnesAreOffered) {
  Open();
  for (const InterfaceRow& row : InterfaceCatalogue()) {
    if (row.id == InterfaceId::None) continue;
    QAction* a = Act(row.action);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text(), QLatin1String(row.label) + QLatin1Char(' ') + QLatin1String(row.caption));
    EXPECT_EQ(a->isEnabled(), row.available()) << row.action;
    EXPECT_EQ(a->isChecked(), row.id == InterfaceId::D) << row.action;
  }
  EXPECT_EQ(window->findChild<QTabWidget*>(QStringLiteral("pgcMain"))->tabText(0),
            QStringLiteral("SiLabs ESC Setup"));
  auto* ports = window->findChild<QComboBox*>(QStringLiteral("cbxComPorts"));
  ASSERT_TRUE(ports);
  // The bench's port is listed with its description, which marks it "(emulated)".
  EXPECT_TRUE(ports->currentText().contains(QStringLiteral("(emulated)")))
      << ports->currentText().toStdString();
  KeepPicture(window.get(), QStringLiteral("MainWindowDemo"));
}

// Besides the read itself, this test checks that the multiple-ESC group appearing on connect moves
// neither the read and connect buttons nor the window width.
TEST_F(MainWindowFlowTest, ConnectThenReadFourEscsWithTheMultipleEscCheck) {
  Open();
  // At the window's first size the buttons stay where the mouse expects them when the multiple-ESC
  // group appears on connecting.
  window->resize(1000, 700);
  // Events are processed after the resize so the layout has settled before the buttons are
  // measured.
  QApplication::processEvents();
  // Positions are taken in window coordinates, so a shift anywhere in a parent layout shows up as
  // a change.
  const auto placeOf = [this](const char* name) {
    QWidget* w = window->findChild<QWidget*>(QLatin1String(name));
    EXPECT_TRUE(w) << name;
    return w ? QRect(w->mapTo(window.get(), QPoint()), w->size()) : QRect();
  };
  const QRect readBefore = placeOf("btnReadSetuo");
  const QRect connectBefore = placeOf("btnConnect");
  Trigger("actConnect");
  EXPECT_TRUE(window->GetTarget().IsInterfaceConnected());
  EXPECT_TRUE(window->findChild<QGroupBox*>(QStringLiteral("grb_MultipleESC"))->isVisible());
  QApplication::processEvents();
  EXPECT_EQ(placeOf("btnReadSetuo"), readBefore);
  EXPECT_EQ(placeOf("btnConnect"), connectBefore);
  EXPECT_EQ(window->width(), 1000);
  EXPECT_TRUE(Act("actConnect")->isChecked());
  // Connecting alone shows no message.
  EXPECT_EQ(messages.Count(), 0) << messages.Texts().join('|').toStdString();

  // Reading the four emulated ESCs gives exactly two messages: the ESC-mode difference notice and
  // the success line, which also ends up in the first status bar panel.
  Trigger("actReadSetup");
  ASSERT_EQ(messages.Count(), 2) << messages.Texts().join('|').toStdString();
  EXPECT_TRUE(messages.Texts()[0].contains(QStringLiteral("ESC Mode different from Master")));
  EXPECT_EQ(messages.Texts()[1], QStringLiteral("ESC#1 setup read successfully"));
  const QStringList buttons{EscButton(1), EscButton(2), EscButton(3), EscButton(4), EscButton(5)};
  // Three ESCs are shown by number, the fourth as "m", and the fifth slot stays empty.
  EXPECT_EQ(buttons, (QStringList{"1", "2", "3", "m", ""}));
  EXPECT_EQ(window->findChild<QGroupBox*>(QStringLiteral("grb_MultipleESC"))->title(),
            QStringLiteral("Multiple ESC / Master#1"));
  EXPECT_FALSE(window->SettingsView()->ValueText(EepParam::Eep_Pgm_Startup_Pwr).isEmpty());
  EXPECT_EQ(window->SettingsView()->ValueText(EepParam::Eep_Name), QStringLiteral("Emulated (demo)"));
  EXPECT_EQ(window->statusBar()->findChild<QLabel*>(QStringLiteral("stbMainPanel0"))->text(),
            QStringLiteral("ESC#1 setup read successfully"));
  // A read must never write to the board.
  EXPECT_EQ(bench->Board().Writes(), 0);
  KeepPicture(window.get(), QStringLiteral("MainWindowAfterRead"));

  // Right click on ESC 2: a single target, whose settings the page shows.
  auto* b2 = window->findChild<QToolButton*>(QStringLiteral("sbtnESC_2"));
  // A right press at local point (5, 5), with its matching global point, is enough to make ESC 2
  // the single target. No release event is needed.
  QMouseEvent right(QEvent::MouseButtonPress, QPointF(5, 5), b2->mapToGlobal(QPointF(5, 5)), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(b2, &right);
  EXPECT_EQ(window->Session().SelectedEscCount(), 1);
  EXPECT_EQ(window->Session().CurrentEsc(), 2);
  EXPECT_EQ(window->findChild<QGroupBox*>(QStringLiteral("grb_MultipleESC"))->title(),
            QStringLiteral("Single ESC#2"));

  // `actConnect` toggles, so a second trigger disconnects and the ESC buttons are cleared.
  Trigger("actConnect");
  EXPECT_FALSE(window->GetTarget().IsInterfaceConnected());
  EXPECT_EQ(EscButton(1), QString());
}

// The Atmel bench is reached through interface `Two`. Its read reports a multiple-ESC
// configuration with three ESCs selected.
TEST_F(MainWindowFlowTest, ReadsTheAtmelBench) {
  Open(DemoBench::Family::Atmel);
  EXPECT_EQ(window->GetTarget().SelectedInterface(), InterfaceId::Two);
  Trigger("actReadSetup");
  ASSERT_EQ(messages.Count(), 2) << messages.Texts().join('|').toStdString();
  EXPECT_TRUE(
      messages.Texts()[0].startsWith(QStringLiteral("Found Multiple ESC configuration in Atmel mode:")));
  EXPECT_EQ(window->Session().SelectedEscCount(), 3);
  EXPECT_TRUE(window->Session().EditedSettings().IsAtmel());
}

// The ISP bench: the ESC's settings read from its EEPROM through avrdude and the emulated ArduinoISP.
TEST_F(MainWindowFlowTest, ReadsTheIspBench) {
  // The ISP programmer is chosen after `Open` because the ISP interface shows the programmer box
  // only once it is selected.
  Open(DemoBench::Family::Isp);
  window->ChooseIspProgrammer(bench->IspProgrammer());
  EXPECT_TRUE(window->GetTarget().Selected().traits.isp);
  EXPECT_TRUE(window->findChild<QComboBox*>(QStringLiteral("cbxAVRDudeProgrammer"))->isVisible());
  Trigger("actReadSetup");
  EXPECT_TRUE(window->Session().EditedSettings().IsAtmel()) << messages.Texts().join('|').toStdString();
  EXPECT_EQ(window->Session().EditedSettings().Name.trimmed(), QStringLiteral("Demo MULTI"))
      << messages.Texts().join(QLatin1Char('|')).toStdString();
  KeepPicture(window.get(), QStringLiteral("MainWindowIsp"));
}

// The SiLabs bench is opened on interface `Two`. The read then finds the other family and asks
// once whether to switch. The single scripted Yes must be used up, after which the read goes on
// through `D` and succeeds.
TEST_F(MainWindowFlowTest, AWrongInterfaceIsFoundAndSwitchedWhenTheUserAgrees) {
  Open(DemoBench::Family::SiLabs, InterfaceId::Two);
  messages.Answer({MsgResult::Yes});
  Trigger("actReadSetup");
  EXPECT_EQ(messages.UnusedAnswers(), 0);
  const QStringList switchQuestion = messages.Texts().filter(QStringLiteral("Switch to"));
  ASSERT_EQ(switchQuestion.size(), 1) << messages.Texts().join('|').toStdString();
  EXPECT_EQ(switchQuestion[0],
            QStringLiteral("Expected ATMEL Quorix Bootloader device, but SILABS Quorix Bootloader "
                           "device found\nSwitch to SILABS Quorix Bootloader mode?"));
  EXPECT_EQ(window->GetTarget().SelectedInterface(), InterfaceId::D);
  EXPECT_TRUE(Act("act_D_Sil_QXB_4wif_Intf")->isChecked());
  EXPECT_FALSE(Act("act_2_Atm_QXB_4wif_Intf")->isChecked());
  EXPECT_TRUE(window->Session().EditedSettings().HasLayout());
  EXPECT_TRUE(messages.Texts().contains(QStringLiteral("ESC#1 setup read successfully")));
}

// The board stops answering after 3, 8 or 14 exchanges. Whatever point the read reaches, a message
// must be shown, nothing written, every selected slot left with a settings layout, and no busy
// cursor or disabled read action left behind.
TEST_F(MainWindowFlowTest, ABoardThatStopsAnsweringDuringTheReadIsReportedAndNothingIsWritten) {
  for (const int after : {3, 8, 14}) {
    // A fresh `ScriptedMessages` for each pass, whose texts are checked through `local`.
    ScriptedMessages local;
    Open();
    sim::FourWayFaults faults;
    faults.boardGoneAfter = after;
    bench->Board().InjectFaults(faults);
    Trigger("actReadSetup");
    EXPECT_FALSE(local.Texts().isEmpty()) << after;
    EXPECT_EQ(bench->Board().Writes(), 0) << after;
    for (int n = 1; n <= kMaxEscs; ++n) {
      const EscSlot& slot = window->Session().Slot(n);
      if (slot.selected) {
        EXPECT_TRUE(slot.settings.HasLayout()) << after << " ESC " << n;
      }
    }
    // The window is usable again: nothing is left busy.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << after;
    window->UpdateActions();
    EXPECT_TRUE(Act("actReadSetup")->isEnabled()) << after;
    // The window is dropped before the bench it talks to, and both are rebuilt by the next pass's
    // `Open`.
    window.reset();
    bench.reset();
  }
}

TEST_F(MainWindowFlowTest, DroppedHexAndSetupFilesFillTheSettingsPage) {
  Open();
  // A tail-mode release is written as a hex file. Dropping it asks whether to read its setup, and
  // the scripted Yes loads tail mode into the edited settings.
  DemoRelease release = FlashRelease("QX_12A", "#QUORIX#F330#", EscModeKind::Tail);
  const QString hex = Path(QStringLiteral("tail.hex"));
  ASSERT_TRUE(WriteHexFile(DemoFlashImage(release), 0, hex, true));
  messages.Answer({MsgResult::Yes});
  Drop({hex});
  EXPECT_EQ(messages.Texts().value(0), QStringLiteral("Read setup from hex file \"%1\"?").arg(hex));
  EXPECT_EQ(window->Session().EditedSettings().EscMode, EscModeKind::Tail);
  EXPECT_TRUE(window->Session().EditedSettings().HasLayout());

  // The same release in multi mode, with its name changed, is decoded from its settings block so
  // that an ini file can be saved from it.
  EscSettings multi;
  release.mode = EscModeKind::Multi;
  QByteArray block = DemoSettingsBlock(release);
  ASSERT_TRUE(multi.DecodeBlock(block, false, true));
  multi.Name = QStringLiteral("From ini");
  const QString ini = Path(QStringLiteral("setup.ini"));
  // The file answer is queued before `SaveToIniFile`, which asks for a file name and gets `ini`
  // from the script.
  messages.AnswerFiles({ini});
  ASSERT_TRUE(SaveToIniFile(multi));
  messages.Answer({MsgResult::Yes});
  Drop({ini});
  EXPECT_EQ(messages.Texts().last(), QStringLiteral("Import settings from file \"%1\"?").arg(ini));
  EXPECT_EQ(window->Session().EditedSettings().EscMode, EscModeKind::Multi);
  EXPECT_EQ(window->SettingsView()->ValueText(EepParam::Eep_Name), QStringLiteral("From ini"));

  // Two files, or a file of another kind: the one message, or nothing.
  const int shown = messages.Count();
  // Two files give only the single-file message. A text file gives no message at all, so the count
  // stays one above `shown`.
  Drop({hex, ini});
  EXPECT_EQ(messages.Texts().mid(shown), QStringList{"Drag and drop is only allowed for a single file."});
  Drop({WriteFile(QStringLiteral("notes.txt"), "text")});
  EXPECT_EQ(messages.Count(), shown + 1);
}

// The about box is closed as soon as it is shown, and its title is recorded. Expert mode raises
// the baud list from 6 to 11 entries and shows tab 2, and a second trigger drops the list back to
// 6.
TEST_F(MainWindowFlowTest, TheAboutBoxAndExpertMode) {
  Open();
  ModalDialogs dialogs;
  QString title;
  dialogs.WhenShown([&title](QWidget* d) {
    title = d->windowTitle();
    d->close();
  });
  Trigger("actShowAbout");
  EXPECT_EQ(title, QStringLiteral("Info about..."));
  auto* baud = window->findChild<QComboBox*>(QStringLiteral("cbxSerialBaudrate"));
  EXPECT_EQ(baud->count(), 6);
  auto* pages = window->findChild<QTabWidget*>(QStringLiteral("pgcMain"));
  EXPECT_FALSE(pages->isTabVisible(2));
  Trigger("actExpertMode");
  EXPECT_EQ(baud->count(), 11);
  EXPECT_TRUE(pages->isTabVisible(2));
  Trigger("actExpertMode");
  EXPECT_EQ(baud->count(), 6);
}

// `ComputeActionStates` is checked with no window involved. Each state is a copy of the previous
// one with a field or two changed, and each case names only the actions it cares about. Every
// named action must be present in the result before its enabled flag is compared.
TEST(ActionRulesTest, TheIdleRulesForAHandfulOfStates) {
  struct Case {
    const char* what;
    WindowState state;
    std::map<QString, bool> expected;
  };
  WindowState none;
  WindowState fourWay;
  fourWay.selectedInterface = InterfaceId::D;
  WindowState read = fourWay;
  read.interfaceConnected = true;
  read.multipleEscMode = true;
  read.selectedEscCount = 3;
  read.editedHasLayout = true;
  WindowState single = read;
  single.selectedEscCount = 1;
  WindowState failed = single;
  failed.editedIsFlashFailed = true;
  WindowState toolstick;
  toolstick.selectedInterface = InterfaceId::A;
  WindowState c2 = single;
  c2.selectedInterface = InterfaceId::B;
  c2.targetConnected = true;
  WindowState otherPage = read;
  otherPage.setupPageActive = false;
  const std::vector<Case> cases{
      {"no interface", none, {{"actReadSetup", false}, {"actConnect", false}, {"actWriteSetup", false}}},
      {"4-way chosen",
       fourWay,
       {{"actReadSetup", true},
        {"actConnect", true},
        {"actWriteSetup", false},
        {"actReadMem", false},
        {"actCheckMultiESC", false}}},
      {"three ESCs read",
       read,
       {{"actWriteSetup", true},
        {"actReadMem", false},
        {"actCheckMultiESC", true},
        {"actMergeThrottle", true},
        {"actRestartESC", false}}},
      {"one ESC",
       single,
       {{"actReadMem", true}, {"actDeviceErasePage", true}, {"actIdentifyFlashMemoryAtmel", true}}},
      {"flash failed", failed, {{"actWriteSetup", false}}},
      {"Toolstick without adapter", toolstick, {{"actReadSetup", false}, {"actConnect", false}}},
      {"C2 with ESC",
       c2,
       {{"actRestartESC", true}, {"actTargetRestart", true}, {"actIdentifyFlashMemoryAtmel", false}}},
      {"another page", otherPage, {{"actSaveSetupToIniFile", false}, {"actMergeThrottle", false}}},
  };
  for (const Case& c : cases) {
    const ActionStates states = ComputeActionStates(c.state);
    for (const auto& [name, enabled] : c.expected) {
      ASSERT_TRUE(states.count(name)) << c.what << " " << name.toStdString();
      EXPECT_EQ(states.at(name).enabled, enabled) << c.what << " " << name.toStdString();
    }
  }
}

}  // namespace
