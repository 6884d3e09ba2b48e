// The settings page of the main window, offscreen, driven through its real controls and actions: settings
// blocks are read into ESC 1 as a read would leave them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <functional>

#include "app/ui/MainWindow.h"
#include "app/ui/SettingsPage.h"
#include "base/DataFolder.h"
#include "settings/IniFile.h"
#include "settings/ParameterCatalogue.h"
#include "settings/ParameterDefaults.h"
#include "settings/SettingsServices.h"
#include "settings/SettingsTranslator.h"
#include "support/KeepPicture.h"
#include "support/ScriptedMessages.h"
#include "support/TempFolder.h"
#include "support/TestBlocks.h"
#include "support/TestLayouts.h"

using namespace quorix;

namespace {

using enum EepParam;

class SettingsPageTest : public ::testing::Test, protected TempFolder {
 protected:
  // The settings file names interface 12 in the main window's section before the window exists;
  // the window reads it at start and ends with no selected interface, as the last assertion
  // checks.
  void SetUp() override {
    SetDataFolder(dir.path());
    // The page gets its layouts through this shared hook; TearDown clears it so later tests do not
    // see this fixture's layouts.
    SettingsServices::SetLayouts(&layouts);
    // The page is tested without any interface (a first start would take interface [A]).
    QDir().mkpath(SettingsFolder());
    QFile config(SettingsFolder() + QStringLiteral("QuorixSuite.cfg"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[frmQuorixSuiteMain]\nInterface=12\n");
    config.close();
    window = std::make_unique<MainWindow>();
    window->resize(1000, 760);
    window->show();
    // Start-up completes through queued events, so up to fifty rounds are processed before Started
    // is required.
    for (int i = 0; i < 50 && !window->Started(); ++i) QApplication::processEvents();
    ASSERT_TRUE(window->Started());
    ASSERT_EQ(window->GetTarget().SelectedInterface(), InterfaceId::None);
  }
  // The window goes first, before the layout hook and the data folder it may still use are
  // cleared.
  void TearDown() override {
    window.reset();
    SettingsServices::SetLayouts(nullptr);
    SetDataFolder({});
  }

  EscSession& Session() const { return window->Session(); }
  SettingsPage* Page() const { return window->SettingsView(); }
  EscSettings& Edited() const { return Session().EditedSettings(); }

  // Reads the block into ESC 1 as a read of a single ESC leaves it: its slot holds what was read (which
  // Undo restores), the edited settings a copy. `adjust` then changes both, as the ESC held it.
  void Load(const BlockFields& fields, const std::function<void(EscSettings&)>& adjust = {}) {
    // The slot must be marked connected and selected before SelectCurrentEsc copies it into the
    // edits. `adjust` runs on both sides so they still agree and nothing counts as changed;
    // Rebuild makes the page show the new values.
    QByteArray block = MakeBlock(fields);
    EscSlot& slot = Session().Slot(1);
    ASSERT_TRUE(slot.settings.DecodeBlock(block, false, false));
    slot.connected = true;
    slot.selected = true;
    Session().SelectCurrentEsc(1, true);
    if (adjust) {
      adjust(slot.settings);
      adjust(Edited());
    }
    Page()->Rebuild();
  }

  template <typename W>
  W* Child(const QString& name) const {
    W* w = Page()->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
  // Each setting's widgets are named by a prefix and the parameter's name, such as scb_ for the
  // slider, lbl_ for the value text and grb_ for the group.
  QSlider* Slider(EepParam p) const { return Child<QSlider>(QStringLiteral("scb_") + EepParamName(p)); }
  ValueBox* ValueLabel(EepParam p) const { return Child<ValueBox>(QStringLiteral("lbl_") + EepParamName(p)); }
  QGroupBox* Group(EepParam p) const { return Child<QGroupBox>(QStringLiteral("grb_") + EepParamName(p)); }
  QToolButton* DefaultButton(EepParam p) const {
    return Child<QToolButton>(QStringLiteral("sbtnDefault_") + EepParamName(p));
  }
  QToolButton* UndoButton(EepParam p) const {
    return Child<QToolButton>(QStringLiteral("sbtnUndo_") + EepParamName(p));
  }
  QString Text(EepParam p) const { return Page()->ValueText(p); }
  // The byte held in the edited settings, not the slider position; the two differ when a stored
  // step lies outside the slider's range.
  int Stored(EepParam p) const { return *Edited().ParamByte(p); }

  // Sends press and release straight to the widget and synchronously, so neither focus nor an
  // active window is needed.
  static void Key(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(w, &release);
  }
  QAction* Act(const char* name) const { return window->Action(QLatin1String(name)); }
  // The action must be enabled and visible, as it would have to be for a user; the events it
  // queues are run before returning.
  void Trigger(const char* name) const {
    QAction* a = Act(name);
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->isEnabled() && a->isVisible()) << name;
    a->trigger();
    QApplication::processEvents();
  }

  ScriptedMessages messages;
  TestLayouts layouts;
  std::unique_ptr<MainWindow> window;
};

TEST_F(SettingsPageTest, TheKeyboardChangesAValueAndUndoAndDefaultPutItBack) {
  // Beep strength 200 goes into both the slot and the edits, so it counts as unchanged until the
  // keys move it.
  Load({.mode = EscModeKind::Main, .layoutRevision = 20},
       [](EscSettings& q) { q.Eep_Pgm_Beep_Strength = 200; });
  QSlider* power = Slider(Eep_Pgm_Startup_Pwr);
  ASSERT_TRUE(power);
  EXPECT_EQ(Text(Eep_Pgm_Startup_Pwr), QStringLiteral("x 1.00"));
  EXPECT_FALSE(UndoButton(Eep_Pgm_Startup_Pwr)->isEnabled());
  EXPECT_FALSE(DefaultButton(Eep_Pgm_Startup_Pwr)->isEnabled());

  // One step left takes the stored startup power from 11 to 10, which reads x 0.75, and the number
  // box shows the raw step.
  Key(power, Qt::Key_Left);
  EXPECT_EQ(Stored(Eep_Pgm_Startup_Pwr), 10);
  EXPECT_EQ(Text(Eep_Pgm_Startup_Pwr), QStringLiteral("x 0.75"));
  EXPECT_EQ(Child<ValueBox>(QStringLiteral("led_Eep_Pgm_Startup_Pwr"))->text(), QStringLiteral("10"));
  EXPECT_TRUE(UndoButton(Eep_Pgm_Startup_Pwr)->isEnabled());
  EXPECT_TRUE(DefaultButton(Eep_Pgm_Startup_Pwr)->isEnabled());
  // Undo restores the read 11; with nothing left that differs from the read value, Undo turns
  // itself off again.
  UndoButton(Eep_Pgm_Startup_Pwr)->click();
  EXPECT_EQ(Stored(Eep_Pgm_Startup_Pwr), 11);
  EXPECT_EQ(Text(Eep_Pgm_Startup_Pwr), QStringLiteral("x 1.00"));
  EXPECT_FALSE(UndoButton(Eep_Pgm_Startup_Pwr)->isEnabled());

  // Page keys move a wide range by sixteen; Default goes back to MAIN's 120.
  QSlider* beep = Slider(Eep_Pgm_Beep_Strength);
  // 200 + 16 = 216, and the one step down then gives 215.
  Key(beep, Qt::Key_PageUp);
  EXPECT_EQ(Stored(Eep_Pgm_Beep_Strength), 216);
  EXPECT_EQ(Text(Eep_Pgm_Beep_Strength), QStringLiteral("216"));
  Key(beep, Qt::Key_Down);
  EXPECT_EQ(Stored(Eep_Pgm_Beep_Strength), 215);
  // After Default, Default is off but Undo stays on, since 120 differs from the 200 that was read.
  DefaultButton(Eep_Pgm_Beep_Strength)->click();
  EXPECT_EQ(Stored(Eep_Pgm_Beep_Strength), 120);
  EXPECT_EQ(beep->value(), 120);
  EXPECT_FALSE(DefaultButton(Eep_Pgm_Beep_Strength)->isEnabled());
  EXPECT_TRUE(UndoButton(Eep_Pgm_Beep_Strength)->isEnabled());

  // The name: typed, trimmed when stored, undone.
  auto* name = Child<QLineEdit>(QStringLiteral("edt_Eep_Name"));
  // The stored name loses the trailing space. Undo brings back the read name and Default empties
  // it.
  name->setText(QStringLiteral("Rear right "));
  EXPECT_EQ(Edited().Name, QStringLiteral("Rear right"));
  EXPECT_EQ(name->text(), QStringLiteral("Rear right ")) << "the field keeps what is being typed";
  Child<QToolButton>(QStringLiteral("sbtnUNDO_Eep_Name"))->click();
  EXPECT_EQ(Edited().Name, QStringLiteral("Front left"));
  Child<QToolButton>(QStringLiteral("sbtnDEFAULT_Eep_Name"))->click();
  EXPECT_EQ(Edited().Name, QString());
  EXPECT_EQ(name->maxLength(), 16);
  // What the block cannot hold (Latin-1 bytes) is not taken.
  for (const QString& typed : {QStringLiteral("\u20AC"), QStringLiteral("\u00E9")}) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
    QApplication::sendEvent(name, &press);
  }
  EXPECT_EQ(Edited().Name, QStringLiteral("\u00E9"));
}

TEST_F(SettingsPageTest, F1ShowsTheHintOfTheSettingTheFocusIsIn) {
  Load({.mode = EscModeKind::Main, .layoutRevision = 20});
  window->show();
  QCursor::setPos(window->geometry().bottomRight() + QPoint(50, 50));  // the mouse away from the window
  // Qt shows What's This text in a top-level widget of class QWhatsThat, so a visible one means a
  // hint popped up.
  const auto helpShown = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && QLatin1String(w->metaObject()->className()) == QLatin1String("QWhatsThat"))
        return true;
    return false;
  };

  // In a setting's group the slider answers with the group's hint, not its own.
  QSlider* beep = Slider(Eep_Pgm_Beep_Strength);
  beep->setFocus();
  // The focused slider lies inside its setting's group; the check below only confirms that the
  // group carries a hint to show.
  Trigger("actHelpOnControl");
  EXPECT_TRUE(helpShown());
  EXPECT_FALSE(Group(Eep_Pgm_Beep_Strength)->toolTip().isEmpty());
  // The popup is closed so it cannot take the input of the second part.
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();

  // Where nothing has a hint the status bar says how to ask.
  auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("pgcMain"));
  tabs->tabBar()->setFocus();
  // Kept only for the failure message, to show what the panel said before.
  const QString before = window->statusBar()->findChild<QLabel*>(QStringLiteral("stbMainPanel0"))->text();
  // The tab bar has no hint, so the action writes its guidance into the first status panel instead
  // of opening a popup.
  Trigger("actHelpOnControl");
  EXPECT_TRUE(window->statusBar()
                  ->findChild<QLabel*>(QStringLiteral("stbMainPanel0"))
                  ->text()
                  .startsWith(QStringLiteral("No help for this place")))
      << before.toStdString();
}

TEST_F(SettingsPageTest, UndoIsOfferedOnlyForSettingsReadAtTheSameRevisionAndMode) {
  // ESC 1 was read at layout revision 14; a file of revision 20 (or of another mode) is being edited: the
  // steps it holds stand for other values, so nothing of the ESC is put back into it.
  Load({.mode = EscModeKind::Main, .layoutRevision = 14, .main = 8, .sub = 0});
  // Each other block replaces only the edits, with changed startup power and name; neither offers
  // Undo, because the read ESC is of another revision or mode.
  for (const BlockFields& other : {BlockFields{.mode = EscModeKind::Main, .layoutRevision = 20},
                                   BlockFields{.mode = EscModeKind::Tail, .layoutRevision = 14}}) {
    QByteArray block = MakeBlock(other);
    ASSERT_TRUE(Edited().DecodeBlock(block, false, false));
    Edited().Eep_Pgm_Startup_Pwr = 3;
    Edited().Name = QStringLiteral("From a file");
    Page()->Rebuild();
    EXPECT_FALSE(UndoButton(Eep_Pgm_Startup_Pwr)->isEnabled());
    EXPECT_FALSE(Child<QToolButton>(QStringLiteral("sbtnUNDO_Eep_Name"))->isEnabled());
    // Default stays on, since 3 differs from the startup power default of the edited settings.
    EXPECT_TRUE(DefaultButton(Eep_Pgm_Startup_Pwr)->isEnabled());
  }
}

TEST_F(SettingsPageTest, DefaultsOfTheFirmwareAndOfAMultiAtLayoutRevision16) {
  // The firmware's startup power is the default, not the built-in 11.
  Load({.mode = EscModeKind::Main, .layoutRevision = 20}, [](EscSettings& q) {
    q.DefaultStartupPower = 9;
    q.Eep_Pgm_Startup_Pwr = 9;
  });
  EXPECT_FALSE(DefaultButton(Eep_Pgm_Startup_Pwr)->isEnabled());
  // Two steps right from 9 give 11, the built-in value, which still counts as changed; Default
  // then goes back to 9, not 11.
  Key(Slider(Eep_Pgm_Startup_Pwr), Qt::Key_Right);
  Key(Slider(Eep_Pgm_Startup_Pwr), Qt::Key_Right);
  EXPECT_EQ(Stored(Eep_Pgm_Startup_Pwr), 11);
  ASSERT_TRUE(DefaultButton(Eep_Pgm_Startup_Pwr)->isEnabled());
  DefaultButton(Eep_Pgm_Startup_Pwr)->click();
  EXPECT_EQ(Stored(Eep_Pgm_Startup_Pwr), 9);

  // MULTI at revision 16: Home puts each governor slider at its minimum, stored as 1, before its
  // Default is pressed. The defaults come out as 9, 9 and 4, where 9 reads x 2.00 and mode 4 reads
  // Off.
  Load({.mode = EscModeKind::Multi, .layoutRevision = 16, .main = 10, .sub = 4});
  for (const EepParam p : {Eep_Pgm_Gov_P_Gain, Eep_Pgm_Gov_I_Gain, Eep_Pgm_Gov_Mode}) {
    Key(Slider(p), Qt::Key_Home);
    ASSERT_EQ(Stored(p), 1) << EepParamName(p).toStdString();
    DefaultButton(p)->click();
  }
  EXPECT_EQ(Stored(Eep_Pgm_Gov_P_Gain), 9);
  EXPECT_EQ(Stored(Eep_Pgm_Gov_I_Gain), 9);
  EXPECT_EQ(Stored(Eep_Pgm_Gov_Mode), 4);
  EXPECT_EQ(Text(Eep_Pgm_Gov_P_Gain), QStringLiteral("x 2.00"));
  EXPECT_EQ(Text(Eep_Pgm_Gov_Mode), QStringLiteral("Off"));
  EXPECT_EQ(Group(Eep_Pgm_Gov_P_Gain)->title(), QStringLiteral("Closed Loop P-Gain"));

  // The misc group's default: programming by TX on, rearming off from layout revision 10.
  Load({.mode = EscModeKind::Main, .layoutRevision = 20},
       [](EscSettings& q) { q.Eep_Enable_TX_Setup = 0, q.Eep_Gov_Rearm_Start = 1; });
  auto* misc = Child<QToolButton>(QStringLiteral("sbtnDefault_Misc"));
  ASSERT_TRUE(misc->isEnabled());
  misc->click();
  EXPECT_EQ(Stored(Eep_Enable_TX_Setup), 1);
  EXPECT_EQ(Stored(Eep_Gov_Rearm_Start), 0);
  EXPECT_FALSE(misc->isEnabled());
}

TEST_F(SettingsPageTest, CopyOnOneRevisionAndPasteOnAnotherTranslates) {
  // A revision-14 MAIN with several changed settings is copied; its name is the block's Front
  // left.
  Load({.mode = EscModeKind::Main, .layoutRevision = 14, .main = 8, .sub = 0}, [](EscSettings& q) {
    q.Eep_Pgm_Gov_P_Gain = 10;
    q.Eep_Pgm_Low_Voltage_Lim = 5;
    q.Eep_Pgm_Startup_Pwr = 4;
    q.Eep_Pgm_Beacon_Delay = 2;
    q.Eep_Pgm_Demag_Comp = 3;
    q.Eep_Pgm_Direction = 2;
    q.Eep_Pgm_Ppm_Min_Throttle = 50;
  });
  // Before the copy the tooltip is the action's fixed description; afterwards it lists the
  // clipboard, lines separated by CR LF.
  EXPECT_EQ(Act("actCopyQuorix")->toolTip(),
            QStringLiteral("Copy current Quorix paramter values to clipboard"));
  Trigger("actCopyQuorix");
  EXPECT_TRUE(
      Act("actCopyQuorix")->toolTip().startsWith(QStringLiteral("Clipboard:\r\nName: Front left\r\n")))
      << Act("actCopyQuorix")->toolTip().toStdString();
  EXPECT_FALSE(Act("actPasteQuorix")->isEnabled()) << "the clipboard holds what is edited";

  // The edits are now a revision-20 MAIN named Rear, and the paste tooltip previews the clipboard.
  Load({.mode = EscModeKind::Main, .layoutRevision = 20, .name = "Rear"});
  EXPECT_TRUE(Act("actPasteQuorix")->toolTip().startsWith(QStringLiteral("Paste:\r\nName: Front left")));
  // The expected result is built on its own: a copy of the current edits translated from the
  // clipboard by the translator with the flags given here, which the page's paste must match.
  EscSettings expected;
  Edited().CopyTo(expected);
  QString message;
  ASSERT_TRUE(
      SettingsTranslator().Translate(Session().Clipboard(), expected, false, true, false, false, message));

  // The paste asks once whether to transform across versions; the scripted Yes lets it go on.
  messages.Answer({MsgResult::Yes});
  Trigger("actPasteQuorix");
  ASSERT_EQ(messages.Count(), 1) << messages.Texts().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(messages.Texts()[0], QStringLiteral("Found different version of Quorix.\nSource: Rev.8.0 vs. "
                                                "destination: Rev.14.4\nDo you want to transform the "
                                                "parameters to the best match?"));
  // Beyond matching the translation, the result keeps revision 20 and the destination's name, and
  // the low-voltage step reads 3.3 Volt / cell.
  EXPECT_TRUE(Edited().IsSameSettings(&expected, true, true, true));
  EXPECT_EQ(Edited().Eep_Layout_Revision, 20);
  EXPECT_EQ(Edited().Name, QStringLiteral("Rear")) << "paste keeps the name";
  EXPECT_EQ(Stored(Eep_Pgm_Direction), 1) << "the direction is synchronised only when asked";
  EXPECT_EQ(Stored(Eep_Pgm_Ppm_Min_Throttle), 50);
  EXPECT_EQ(Text(Eep_Pgm_Startup_Pwr),
            ParameterCatalogue::DescribeParam(expected, Eep_Pgm_Startup_Pwr)->ValueText);
  EXPECT_EQ(Text(Eep_Pgm_Low_Voltage_Lim), QStringLiteral("3.3 Volt / cell"));

  // Another mode is never pasted.
  Load({.mode = EscModeKind::Tail, .layoutRevision = 20});
  EXPECT_FALSE(Act("actPasteQuorix")->isEnabled());
}

TEST_F(SettingsPageTest, ARevisionChangeShowsExactlyTheGroupsOfTheNewSettings) {
  // Back and forth, as the page benchmark does: no group of the other revision or mode may stay behind.
  const BlockFields cases[] = {
      {.mode = EscModeKind::Main, .layoutRevision = 12, .main = 6, .sub = 1},
      {.mode = EscModeKind::Multi, .layoutRevision = 20},
      {.mode = EscModeKind::Tail, .layoutRevision = 14, .main = 8, .sub = 0, .layout = "Bec_18A"},
      {.mode = EscModeKind::Main, .layoutRevision = 20, .layout = "Bec_18A"},
      {.mode = EscModeKind::Main, .layoutRevision = 12, .main = 6, .sub = 1},
  };
  // For each block, every parameter in page order, except the two misc settings, must have its
  // group visible exactly when the catalogue shows it for these settings. A shown group carries
  // the catalogue's caption and, except for the name, the catalogue's slider range and value text,
  // computed with the page's current motor setup.
  for (const BlockFields& f : cases) {
    Load(f);
    const std::string what = Edited().ShortDescription().toStdString();
    for (const EepParam p : ParameterCatalogue::SettingsPageOrder()) {
      if (p == Eep_Enable_TX_Setup || p == Eep_Gov_Rearm_Start) continue;
      const bool shown = ParameterCatalogue::IsShownOnPage(Edited(), p);
      ASSERT_EQ(Group(p)->isVisibleTo(Page()), shown) << what << " " << EepParamName(p).toStdString();
      if (!shown) continue;
      const ParameterCatalogue::MotorGearSetup motor = Page()->MotorSetup();
      const auto view = ParameterCatalogue::DescribeParam(Edited(), p, 1, &motor);
      EXPECT_EQ(Group(p)->title(), view->Caption) << what;
      if (p == Eep_Name) continue;
      EXPECT_EQ(Slider(p)->minimum(), view->Min) << what << " " << EepParamName(p).toStdString();
      EXPECT_EQ(Slider(p)->maximum(), view->Max) << what << " " << EepParamName(p).toStdString();
      EXPECT_EQ(Text(p), view->ValueText) << what << " " << EepParamName(p).toStdString();
    }
    // The motor and gear group follows the governor target's visibility, and the description
    // group's title is the layout description.
    EXPECT_EQ(Child<QGroupBox>(QStringLiteral("grb_MotorGearSetup"))->isVisibleTo(Page()),
              ParameterCatalogue::IsShownOnPage(Edited(), Eep_Pgm_Gov_Setup_Target))
        << what;
    EXPECT_EQ(Child<QGroupBox>(QStringLiteral("grb_ESC_Description"))->title(), Edited().LayoutDescription);
  }
}

TEST_F(SettingsPageTest, ASliderMovedDuringARebuildChangesNothing) {
  // A stored step beyond the slider's range: the rebuild puts the slider at its end, which must not be
  // taken for the user's move.
  Load({.mode = EscModeKind::Main, .layoutRevision = 20}, [](EscSettings& q) { q.Eep_Pgm_Startup_Pwr = 20; });
  EXPECT_EQ(Stored(Eep_Pgm_Startup_Pwr), 20);
  EXPECT_EQ(Text(Eep_Pgm_Startup_Pwr), QStringLiteral("Unknown"));
  EXPECT_EQ(Slider(Eep_Pgm_Startup_Pwr)->value(), 13);

  // Another slider moved while the page is being rebuilt.
  bool moved = false;
  // When Rebuild sets the governor slider to the new mode, this handler moves the beep slider to
  // 50. The page must not take that move as the user's, so the stored beep strength keeps its
  // value, and the new mode 2 is kept too.
  QObject::connect(Slider(Eep_Pgm_Gov_Mode), &QSlider::valueChanged, Page(), [&] {
    if (!Page()->IsRebuilding()) return;
    Slider(Eep_Pgm_Beep_Strength)->setValue(50);
    moved = true;
  });
  const int beep = Stored(Eep_Pgm_Beep_Strength);
  Edited().Eep_Pgm_Gov_Mode = 2;
  Page()->Rebuild();
  EXPECT_TRUE(moved);
  EXPECT_EQ(Stored(Eep_Pgm_Beep_Strength), beep);
  EXPECT_EQ(Stored(Eep_Pgm_Gov_Mode), 2);
}

TEST_F(SettingsPageTest, TheFlashFailedNameDisablesTheNameAndPaste) {
  Load({.mode = EscModeKind::Main, .layoutRevision = 20});
  // Copy, then change a value, so the clipboard differs from the edits and Paste becomes
  // available.
  Trigger("actCopyQuorix");
  Key(Slider(Eep_Pgm_Gov_P_Gain), Qt::Key_Right);
  EXPECT_TRUE(Act("actPasteQuorix")->isEnabled());
  EXPECT_TRUE(Group(Eep_Name)->isEnabled());

  // With the flash-failed marker as its name, the rebuilt page turns off the name and Paste while
  // Copy stays available.
  Edited().Name = QLatin1String(kFlashFailedMarker);
  Page()->Rebuild();
  EXPECT_FALSE(Group(Eep_Name)->isEnabled());
  EXPECT_FALSE(Child<QLineEdit>(QStringLiteral("edt_Eep_Name"))->isEnabled());
  EXPECT_FALSE(Act("actPasteQuorix")->isEnabled());
  EXPECT_TRUE(Act("actCopyQuorix")->isEnabled());
}

TEST_F(SettingsPageTest, TheSimpleDesignHidesTheNumbersAndTheExpertOneRestoresTheWidths) {
  // Factory settings, as a person would see them after pressing every Default button.
  Load({.mode = EscModeKind::Main, .layoutRevision = 20, .layout = "Bec_18A"}, [](EscSettings& q) {
    // Each setting with a known default gets it; those without one keep the block's value.
    for (const EepParam p : ParameterCatalogue::SettingsPageOrder())
      if (const std::optional<int> value = ParameterDefaults::DefaultValue(q, p))
        *q.ParamByte(p) = static_cast<std::uint8_t>(*value);
  });
  // Counts the number boxes, named led_, that the page shows.
  const auto numbers = [this] {
    int shown = 0;
    for (ValueBox* box : Page()->findChildren<ValueBox*>())
      if (box->objectName().startsWith(QLatin1String("led_")) && box->isVisibleTo(Page())) ++shown;
    return shown;
  };
  // Compares the value label and slider widths of each shown setting group, leaving out the name
  // and the governor target.
  const auto widths = [this](int value, int slider) {
    for (const EepParam p : ParameterCatalogue::SettingsPageOrder()) {
      auto* group = Page()->findChild<QGroupBox*>(QStringLiteral("grb_") + EepParamName(p));
      if (!group || !group->isVisibleTo(Page()) || p == Eep_Name || p == Eep_Pgm_Gov_Setup_Target) continue;
      EXPECT_EQ(ValueLabel(p)->width(), value) << EepParamName(p).toStdString();
      EXPECT_EQ(Slider(p)->width(), slider) << EepParamName(p).toStdString();
    }
  };
  // Expert design: more than twenty number boxes, with labels and sliders both 115 wide.
  EXPECT_GT(numbers(), 20);
  widths(115, 115);
  KeepPicture(window.get(), QStringLiteral("SettingsPageExpert"));

  // The simple design hides every number box and widens labels to 151 and sliders to 152; a
  // slider's tooltip then carries its stored value.
  Trigger("actDesignSimple");
  EXPECT_EQ(numbers(), 0);
  widths(151, 152);
  EXPECT_EQ(Slider(Eep_Pgm_Beep_Strength)->toolTip(), QString::number(Stored(Eep_Pgm_Beep_Strength)));
  // The governor target's value text keeps its place.
  const QRect target = ValueLabel(Eep_Pgm_Gov_Setup_Target)->geometry();
  KeepPicture(window.get(), QStringLiteral("SettingsPageSimple"));

  // The same action again restores the expert design: its widths return, the tooltip is cleared
  // and the governor target label is where it was.
  Trigger("actDesignSimple");
  EXPECT_GT(numbers(), 20);
  widths(115, 115);
  EXPECT_EQ(Slider(Eep_Pgm_Beep_Strength)->toolTip(), QString());
  EXPECT_EQ(ValueLabel(Eep_Pgm_Gov_Setup_Target)->geometry(), target);
}

TEST_F(SettingsPageTest, TheGovernorTargetFromTheMotorAndGearInputs) {
  // MAIN at revision 14 with governor mode 3, range 1 and target step 180, the case in which the
  // target group is drawn normally.
  Load({.mode = EscModeKind::Main, .layoutRevision = 14, .main = 8, .sub = 0}, [](EscSettings& q) {
    q.Eep_Pgm_Gov_Mode = 3;
    q.Eep_Pgm_Gov_Range = 1;
    q.Eep_Pgm_Gov_Setup_Target = 180;
  });
  // Sets a named spin box of the motor and gear group; each change recomputes the target text, its
  // colour and its hint.
  const auto input = [this](const char* name, int value) {
    auto* spin = Child<QSpinBox>(QLatin1String(name));
    ASSERT_TRUE(spin);
    spin->setValue(value);
  };
  input("spe_LipoCells", 3);
  input("spe_Pole", 10);
  input("spe_Teeth", 13);
  input("spe_MainGearTeeth", 150);
  input("spe_KVCompensation", 81);
  EXPECT_EQ(
      Child<QSpinBox>(QStringLiteral("spe_KVCompensation"))->toolTip(),
      QStringLiteral("Enter compensation factor (% Value) for Lipo\r\nvoltage drop and Motor KV loss under "
                     "load.\r\nDefault is 81%"));
  // The motor turns 23392 rpm; the KV decides where that stands against the 85 % and 100 % marks.
  const struct {
    int kv;
    QColor colour;
    const char* hint;
    const char* label;
  } cases[] = {
      {3500, QColor(0, 128, 0), "Motor: 23392 RPM = 65%", "Motor @65%"},
      {2500, QColor(0, 0, 255), "Motor: 23392 RPM = 92%", "Motor @92%"},
      {2000, QColor(255, 0, 0), "Motor: 23392 RPM = 115%", "Motor @115%"},
  };
  // The rotor's 2027 rpm times the gear 150/13 gives the motor's roughly 23392 rpm for every KV.
  // Only the percentage changes: 65 % is below 85 % and green, 92 % lies between the marks and is
  // blue, 115 % is above 100 % and red.
  for (const auto& c : cases) {
    input("spe_KV", c.kv);
    EXPECT_EQ(Text(Eep_Pgm_Gov_Setup_Target), QStringLiteral("THR 70 % = 2027 rpm")) << c.kv;
    EXPECT_EQ(ValueLabel(Eep_Pgm_Gov_Setup_Target)->TextColour(), c.colour) << c.kv;
    EXPECT_EQ(ValueLabel(Eep_Pgm_Gov_Setup_Target)->toolTip(), QLatin1String(c.hint));
    EXPECT_EQ(Child<QLabel>(QStringLiteral("lblMotorPercent"))->text(), QLatin1String(c.label));
  }
  KeepPicture(Child<QGroupBox>(QStringLiteral("grb_MotorGearSetup")), QStringLiteral("MotorGearSetup"));
  KeepPicture(Group(Eep_Pgm_Gov_Setup_Target), QStringLiteral("GovernorTarget"));
  // While the governor mode uses the target, its group has the same text colour as an ordinary
  // setting.
  const QColor normal = Group(Eep_Pgm_Beep_Strength)->palette().color(QPalette::WindowText);
  EXPECT_EQ(Group(Eep_Pgm_Gov_Setup_Target)->palette().color(QPalette::WindowText), normal);
  // Only the Setup governor mode uses the target: otherwise both groups are grey.
  Key(Slider(Eep_Pgm_Gov_Mode), Qt::Key_Right);
  // One step right takes mode 3 to 4.
  EXPECT_EQ(Stored(Eep_Pgm_Gov_Mode), 4);
  EXPECT_NE(Group(Eep_Pgm_Gov_Setup_Target)->palette().color(QPalette::WindowText), normal);
  EXPECT_NE(Child<QGroupBox>(QStringLiteral("grb_MotorGearSetup"))->palette().color(QPalette::WindowText),
            normal);
  // A TAIL ESC has no governor.
  Load({.mode = EscModeKind::Tail, .layoutRevision = 14, .main = 8, .sub = 0});
  EXPECT_FALSE(Child<QGroupBox>(QStringLiteral("grb_MotorGearSetup"))->isVisibleTo(Page()));
}

TEST_F(SettingsPageTest, TheMotorSetupIsKeptAfterAWriteAndFoundAgainByTheEscName) {
  Load({.mode = EscModeKind::Main, .layoutRevision = 20, .name = "Heli"});
  auto* setups = Child<QComboBox>(QStringLiteral("cbxMotorSetups"));
  auto* kv = Child<QSpinBox>(QStringLiteral("spe_KV"));
  // The setup T-Rex 600 with KV 1220 is stored for the ESC named Heli: its values go under its own
  // section of MotorGovSetup.txt, and ESCMotorSetup.cfg links the ESC name to it.
  setups->setEditText(QStringLiteral("T-Rex 600"));
  kv->setValue(1220);
  window->StoreMotorSetup();
  const IniFile setupsFile(SettingsFolder() + QStringLiteral("MotorGovSetup.txt"));
  EXPECT_EQ(setupsFile.ReadInteger(QStringLiteral("T-Rex 600"), QStringLiteral("KV"), 0), 1220);
  const IniFile escFile(SettingsFolder() + QStringLiteral("ESCMotorSetup.cfg"));
  EXPECT_EQ(escFile.ReadString(QStringLiteral("Heli"), QStringLiteral("MotorSetup"), {}),
            QStringLiteral("T-Rex 600"));
  EXPECT_EQ(setups->findText(QStringLiteral("T-Rex 600")), 0) << "the list is refilled";

  // A name without a setup of its own shows itself and keeps the inputs; the ESC's name finds its setup.
  kv->setValue(1000);
  auto* name = Child<QLineEdit>(QStringLiteral("edt_Eep_Name"));
  // With no setup stored for Other, the list shows that name and the KV stays 1000; typing Heli
  // back selects T-Rex 600 and loads its 1220.
  name->setText(QStringLiteral("Other"));
  EXPECT_EQ(setups->currentText(), QStringLiteral("Other"));
  EXPECT_EQ(kv->value(), 1000);
  name->setText(QStringLiteral("Heli"));
  EXPECT_EQ(setups->currentText(), QStringLiteral("T-Rex 600"));
  EXPECT_EQ(kv->value(), 1220);

  // Nothing is kept for another mode.
  const QByteArray before = ReadFile(SettingsFolder() + QStringLiteral("MotorGovSetup.txt"));
  Load({.mode = EscModeKind::Tail, .layoutRevision = 20, .name = "Tail"});
  window->StoreMotorSetup();
  EXPECT_EQ(ReadFile(SettingsFolder() + QStringLiteral("MotorGovSetup.txt")), before);
}

TEST_F(SettingsPageTest, TabGoesThroughTheSlidersInThePageOrder) {
  Load({.mode = EscModeKind::Main, .layoutRevision = 20});
  // Focus only moves within an active window; the name field is where the round starts and where
  // it ends.
  QApplication::setActiveWindow(window.get());
  auto* name = Child<QLineEdit>(QStringLiteral("edt_Eep_Name"));
  name->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), name);
  QStringList order;
  // Tab is pressed at most sixty times, stopping once focus is back at the name; only sliders are
  // recorded, by the name after their scb_ prefix.
  for (int i = 0; i < 60; ++i) {
    Key(QApplication::focusWidget(), Qt::Key_Tab);
    const QWidget* w = QApplication::focusWidget();
    if (w && w->objectName().startsWith(QLatin1String("scb_"))) order << w->objectName().mid(4);
    if (w == name) break;
  }
  // The expected order is the page order of the shown settings, without the name and the two misc
  // settings.
  QStringList expected;
  for (const EepParam p : ParameterCatalogue::SettingsPageOrder())
    if (p != Eep_Name && p != Eep_Enable_TX_Setup && p != Eep_Gov_Rearm_Start &&
        ParameterCatalogue::IsShownOnPage(Edited(), p))
      expected << EepParamName(p);
  EXPECT_EQ(order, expected);
}

}  // namespace
