// The ESC buttons of the multiple-ESC group: what each shows for the state of its ESC against the master,
// and the clicks that choose the ESCs to work on, against the emulated board of --demo.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QMouseEvent>
#include <QToolButton>

#include "app/DemoBench.h"
#include "app/ui/EscButtonFace.h"
#include "app/ui/MainWindow.h"
#include "base/DataFolder.h"
#include "firmware/FirmwareLibrary.h"
#include "settings/SettingsServices.h"
#include "support/ScriptedMessages.h"
#include "support/TempFolder.h"
#include "support/TestBlocks.h"
#include "support/TestLayouts.h"

using namespace quorix;

namespace {

// Every hint ends with these click rules, where %1 is the ESC number; the loop appends
// kTail.arg(2) to each expected hint.
const QString kTail = QStringLiteral(
    "Left click adds ESC#%1 to Multiple ESC configuration.\nRight click selects ESC#%1 as a Single target.");

// The test layouts are installed only while the MULTI block of revision 20 is decoded and its
// Description is taken, and they are removed again before the faces are computed.
TEST(EscButtonFaceTest, CaptionHintAndColourForAHandfulOfStates) {
  TestLayouts layouts;
  SettingsServices::SetLayouts(&layouts);
  EscSettings listed;
  QByteArray block = MakeBlock({.mode = EscModeKind::Multi, .layoutRevision = 20, .name = "Arm 2"});
  ASSERT_TRUE(listed.DecodeBlock(block, false, false));
  // The direction is changed before Description() is taken, so every expected hint built from
  // listed carries that text.
  listed.Eep_Pgm_Direction = 2;
  const QString description = listed.Description();
  EscSettings failed = listed;
  // failed has the same settings as listed except for the flash-failed name, which gives the "f"
  // caption and the blue colour in its case.
  failed.Name = QLatin1String(kFlashFailedMarker);
  SettingsServices::SetLayouts(nullptr);

  // QColor() is the invalid colour that the "selected, nothing there" case expects, meaning no
  // colour is set.
  const QColor grey(128, 128, 128), blue(0, 0, 255), green(0, 128, 0), orange(255, 128, 0);
  struct Case {
    const char* what;
    EscSlot slot;
    QString caption;
    QString hint;  // without the click rules at its end
    QColor colour;
  };
  // Builds a connected slot holding the given settings, then lets the case's lambda change the
  // flags that set it apart.
  const auto slot = [](const EscSettings& q, std::function<void(EscSlot&)> set) {
    EscSlot s;
    s.settings = q;
    s.connected = true;
    set(s);
    return s;
  };
  // Default settings stand for slots where no ESC was read.
  const EscSettings none;
  const Case cases[] = {
      {"nothing there", slot(none, [](EscSlot& s) { s.connected = false; }), "",
       "ESC#2: deselected\n\n No ESC Found\n\n", grey},
      {"selected, nothing there", slot(none, [](EscSlot& s) { s.connected = false, s.selected = true; }), "?",
       "ESC#2:  No ESC Found\n\n", QColor()},
      {"the master", slot(listed, [](EscSlot& s) { s.selected = true; }), "2",
       "ESC#2: [MASTER]\n\n" + description + "\n\n", blue},
      {"in sync", slot(listed, [](EscSlot& s) { s.selected = s.inSync = true; }), "2",
       "ESC#2: [SLAVE]\n\nSetup in Sync with Master\n\n" + description + "\n\n", green},
      {"in sync but for direction and throttle",
       slot(listed, [](EscSlot& s) { s.selected = s.inSync = s.directionDiffers = s.settingsDiffer = true; }),
       "2",
       "ESC#2: [SLAVE]\n\nSetup in Sync with Master\n     -> Motor Direction: Reversed\n     -> "
       "Min/Center/Max Throttle diff\n\n" +
           description + "\n\n",
       orange},
      {"another layout revision",
       slot(listed, [](EscSlot& s) { s.selected = s.layoutRevisionDiffers = true; }), "2",
       "ESC#2: [SLAVE]\n\nEEprom Layout different from Master\n\n" + description + "\n\n", grey},
      {"not in sync", slot(listed, [](EscSlot& s) { s.selected = true; }), "2",
       "ESC#2: [SLAVE]\n\nSetup NOT in Sync with Master\n\n" + description + "\n\n", grey},
      {"another mode", slot(listed, [](EscSlot& s) { s.modeDiffers = true; }), "m",
       "ESC#2: deselected\n\nESC Mode different from Master\n\n" + description + "\n\n", grey},
      {"deselected", slot(listed, [](EscSlot&) {}), "..", "ESC#2: deselected\n\n" + description + "\n\n",
       grey},
      {"locked", slot(none, [](EscSlot& s) { s.locked = true; }), "x",
       "ESC#2: deselected\n\n Unknown firmware (Memory is locked)\n\n", blue},
      {"another family",
       slot(none, [](EscSlot& s) { s.kindMismatch = true, s.targetKind = McuFamilyKind::Atmel; }), "b",
       "ESC#2: deselected\n\n Found Atmel (expected SiLabs)\n\n", blue},
      {"erased", slot(none, [](EscSlot& s) { s.targetKind = McuFamilyKind::SiLabs; }), "u",
       "ESC#2: deselected\n\n Found SiLabs: Erased or of unknown firmware\n\n", blue},
      {"flash failed", slot(failed, [](EscSlot& s) { s.selected = true; }), "f",
       "ESC#2: [SLAVE]\n\nSetup NOT in Sync with Master\n\n" + failed.Description() + "\n\n", blue},
  };
  for (const Case& c : cases) {
    // ESC 2 against master 2 ("the master") or master 1.
    const int master = QLatin1String(c.what) == QLatin1String("the master") ? 2 : 1;
    // The last argument is the family that is expected, which is why the "another family" hint
    // reads "expected SiLabs".
    const EscButtonFace face = FaceOfEscButton(c.slot, 2, master, McuFamilyKind::SiLabs);
    EXPECT_EQ(face.caption, c.caption) << c.what;
    EXPECT_EQ(face.hint, c.hint + kTail.arg(2)) << c.what;
    EXPECT_EQ(face.colour, c.colour) << c.what;
  }
}

class EscButtonClicksTest : public ::testing::Test, protected TempFolder {
 protected:
  // Points the data folder at the temporary folder, loads the firmware library from the program
  // folder, connects a window to the emulated SiLabs bench through its interface and port, and
  // reads the setup, so the slots hold the emulated ESCs before any test looks at them.
  void SetUp() override {
    SetDataFolder(dir.path());
    SharedFirmwareLibrary().SetLibraryFolder(QStringLiteral(QUORIX_PROGRAM_DIR));
    bench = std::make_unique<DemoBench>(DemoBench::Family::SiLabs);
    window = std::make_unique<MainWindow>();
    window->show();
    window->AddExtraPort(bench->PortPath(), bench->Description());
    window->Action(QLatin1String(InterfaceOf(bench->Interface()).action))->trigger();
    window->ChoosePort(bench->PortPath());
    window->UpdateActions();
    window->Action(QStringLiteral("actReadSetup"))->trigger();
    QApplication::processEvents();
  }
  // Sends only a mouse press, with no release, at (5,5) inside button sbtnESC_n, carrying the
  // given button and modifiers; the test relies on the press alone choosing the ESCs.
  void Click(int n, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
    auto* b = window->findChild<QToolButton*>(QStringLiteral("sbtnESC_%1").arg(n));
    // An ASSERT in a void helper ends only the helper, not the test.
    ASSERT_TRUE(b);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), b->mapToGlobal(QPointF(5, 5)), button, button,
                      modifiers);
    QApplication::sendEvent(b, &press);
  }
  // Lists the selected slot numbers in ascending order, from 1 to kMaxEscs.
  QList<int> Selected() const {
    QList<int> numbers;
    for (int n = 1; n <= kMaxEscs; ++n)
      if (window->Session().Slot(n).selected) numbers << n;
    return numbers;
  }
  // The title of the multiple-ESC group names the master or the single target, so it tells which
  // mode the selection is in.
  QString Caption() const {
    return window->findChild<QGroupBox*>(QStringLiteral("grb_MultipleESC"))->title();
  }

  // Scripted answers and a record of the messages the window shows during the test.
  ScriptedMessages messages;
  std::unique_ptr<DemoBench> bench;
  std::unique_ptr<MainWindow> window;
};

TEST_F(EscButtonClicksTest, RightShiftLeftAndLeftClicksChooseTheEscs) {
  // Read: ESCs 1 to 3 run MAIN and are chosen, ESC 4 runs MULTI and is not.
  ASSERT_EQ(Selected(), (QList<int>{1, 2, 3}));
  EXPECT_EQ(Caption(), QStringLiteral("Multiple ESC / Master#1"));
  // The copy action appears only when one ESC is the single target.
  EXPECT_FALSE(window->Action(QStringLiteral("actCopyQuorix"))->isVisible()) << "only for a single target";

  // The sync options decide whether another direction keeps ESC 2 in sync; toggling one redraws the buttons.
  window->Session().Slot(2).settings.Eep_Pgm_Direction = 2;
  const auto esc2 = [this] { return window->findChild<QToolButton*>(QStringLiteral("sbtnESC_2")); };
  QAction* motorDir = window->Action(QStringLiteral("actMergeMotorDir"));
  ASSERT_FALSE(motorDir->isChecked());
  // With actMergeMotorDir checked, a differing direction puts ESC 2 out of sync (grey); unchecked
  // again, the difference is allowed and listed in an orange hint.
  motorDir->trigger();
  EXPECT_TRUE(esc2()->toolTip().contains(QStringLiteral("Setup NOT in Sync with Master")));
  EXPECT_EQ(esc2()->palette().color(QPalette::ButtonText), QColor(128, 128, 128));
  motorDir->trigger();
  EXPECT_TRUE(esc2()->toolTip().contains(
      QStringLiteral("Setup in Sync with Master\n     -> Motor Direction: Reversed")));
  EXPECT_EQ(esc2()->palette().color(QPalette::ButtonText), QColor(255, 128, 0));

  // A right click makes ESC 2 the single target: it becomes the current ESC, the group title
  // changes, and the copy and paste buttons appear.
  Click(2, Qt::RightButton);
  EXPECT_EQ(Selected(), QList<int>{2});
  EXPECT_EQ(window->Session().CurrentEsc(), 2);
  EXPECT_EQ(Caption(), QStringLiteral("Single ESC#2"));
  EXPECT_TRUE(window->Action(QStringLiteral("actCopyQuorix"))->isVisible());
  auto* copy = window->findChild<QToolButton*>(QStringLiteral("btnCopyQuorix"));
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->isVisibleTo(window.get()));
  EXPECT_TRUE(window->findChild<QToolButton*>(QStringLiteral("btnPasteQuorix"))->isVisibleTo(window.get()));
  // Its caption turns green while the clipboard holds the settings shown.
  const QColor green(0, 128, 0);
  EXPECT_NE(copy->palette().color(QPalette::ButtonText), green);
  // After a copy, pasting is disabled while the clipboard holds the settings shown.
  copy->click();
  EXPECT_EQ(copy->palette().color(QPalette::ButtonText), green);
  EXPECT_FALSE(window->Action(QStringLiteral("actPasteQuorix"))->isEnabled());

  // Shift: the master and every ESC after it up to the one clicked, whatever its mode.
  Click(4, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(Selected(), (QList<int>{2, 3, 4}));
  EXPECT_EQ(Caption(), QStringLiteral("Multiple ESC / Master#2"));

  // A plain click toggles; a new master is shown on the page.
  Click(1, Qt::LeftButton);
  EXPECT_EQ(Selected(), (QList<int>{1, 2, 3, 4}));
  EXPECT_EQ(window->Session().CurrentEsc(), 1);
  Click(1, Qt::LeftButton);
  EXPECT_EQ(Selected(), (QList<int>{2, 3, 4}));
  EXPECT_EQ(window->Session().CurrentEsc(), 2);

  // A master carrying the flash-failed marker gives way before the click is taken.
  window->Session().Slot(2).settings.Name = QLatin1String(kFlashFailedMarker);
  // The marked master 2 is dropped first, which leaves {3, 4}; the click then toggles 3 off,
  // leaving {4}, which becomes current.
  Click(3, Qt::LeftButton);
  EXPECT_EQ(Selected(), QList<int>{4});
  EXPECT_EQ(window->Session().CurrentEsc(), 4);
  // With nothing selected, the title names no master.
  Click(4, Qt::LeftButton);
  EXPECT_EQ(Selected(), QList<int>{});
  EXPECT_EQ(Caption(), QStringLiteral("Multiple ESC"));
}

}  // namespace
