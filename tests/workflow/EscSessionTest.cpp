// The session the settings page and the ESC buttons read: the master among the ESC slots, clearing and
// choosing the current ESC, the comparison with the master by the sync options, and what the views are
// told. No device takes part.
#include <gtest/gtest.h>

#include <QStringList>
#include <set>

#include "support/TestBlocks.h"
#include "support/TestLayouts.h"
#include "workflow/EscSession.h"

using namespace quorix;

namespace {

// The fixture installs its own TestLayouts for each test and TearDown removes the pointer again,
// because the layouts die with the fixture and a later test must not reach them through
// SettingsServices.
class EscSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SettingsServices::SetLayouts(&layouts);
    EscSession::Views views;
    // Each view only records what it is told: status texts in order, and one count per settings or
    // slots notification. This lets the tests check how many notifications a call sends.
    views.statusText = [this](const QString& text) { statuses << text; };
    views.settingsChanged = [this] { ++settingsChanged; };
    views.slotsChanged = [this] { ++slotsChanged; };
    session.SetViews(std::move(views));
  }
  void TearDown() override { SettingsServices::SetLayouts(nullptr); }

  // ESC `n` answered and its block named `name` was read into its slot.
  void Hold(int n, const QByteArray& name) {
    BlockFields fields;
    fields.name = name;
    QByteArray block = MakeBlock(fields);
    // An ASSERT inside this void helper ends only the helper, not the test. A failed decode
    // therefore leaves the slot unconnected and shows up as a fatal failure carrying the ESC
    // number.
    ASSERT_TRUE(session.Slot(n).settings.DecodeBlock(block, false, false)) << n;
    session.Slot(n).connected = true;
  }

  TestLayouts layouts;
  EscSession session;
  QStringList statuses;
  int settingsChanged = 0;
  int slotsChanged = 0;
};

// Each row gives the selected ESCs, the connected ESCs, the expected master and the expected first
// selected ESC (0 when none is selected). For example, {{}, {4, 6}} gives master 4 with nothing
// selected, {{8}, {1}} gives master 8 because selection beats connection, and empty sets give
// master 1.
TEST_F(EscSessionTest, TheMasterIsTheFirstSelectedEscElseTheFirstConnectedElseOne) {
  struct Case {
    std::set<int> selected;
    std::set<int> connected;
    int master;
    int firstSelected;
  };
  for (const Case& c : {Case{{}, {}, 1, 0}, Case{{}, {4, 6}, 4, 0}, Case{{3, 5}, {2, 3, 5}, 3, 3},
                        Case{{8}, {1}, 8, 8}, Case{{2, 7}, {}, 2, 2}}) {
    // A fresh session without views is used for each row, so no slot state carries over from the
    // row before.
    EscSession s;
    // Every slot from 1 to kMaxEscs is set, so an ESC missing from both sets is explicitly
    // unselected and unconnected.
    for (int n = 1; n <= kMaxEscs; ++n) {
      s.Slot(n).selected = c.selected.count(n) > 0;
      s.Slot(n).connected = c.connected.count(n) > 0;
    }
    EXPECT_EQ(s.MasterEsc(), c.master) << "master " << c.master;
    EXPECT_EQ(s.FirstSelectedEsc(), c.firstSelected) << "master " << c.master;
    EXPECT_EQ(s.SelectedEscCount(), static_cast<int>(c.selected.size())) << "master " << c.master;
  }
}

TEST_F(EscSessionTest, ClearingSlotsMakesTheMasterCurrentWithItsSettingsEdited) {
  Hold(3, "Three");
  Hold(5, "Five");
  session.Slot(5).selected = true;
  // Only ESCs 1..4 are cleared, so ESC 3 loses its state and ESC 5 keeps its state. ESC 5, still
  // selected, becomes the master and the current ESC, and its settings ("Five") are copied into
  // the edited settings. Each call to ClearEscSlots sends one slots notification.
  session.ClearEscSlots(1, 4);
  EXPECT_FALSE(session.Slot(3).connected) << "ESC 3 was cleared";
  EXPECT_TRUE(session.Slot(5).selected) << "ESC 5 was left";
  EXPECT_EQ(session.CurrentEsc(), 5);
  EXPECT_EQ(session.EditedSettings().Name, QStringLiteral("Five"));
  EXPECT_EQ(slotsChanged, 1);

  // With no range, every slot is cleared. With nothing selected or connected the master falls back
  // to ESC 1, whose settings are empty, so the edited settings lose their layout.
  session.ClearEscSlots();
  EXPECT_EQ(session.CurrentEsc(), 1);
  EXPECT_FALSE(session.EditedSettings().HasLayout());
  EXPECT_EQ(session.SelectedEscCount(), 0);
  EXPECT_EQ(slotsChanged, 2);
}

TEST_F(EscSessionTest, ChoosingTheCurrentEscCopiesItsSettingsOnlyWhenAsked) {
  Hold(2, "Two");
  // With copy off, only the current ESC changes: the edited settings stay empty and no settings
  // notification is sent. With copy on, the settings are copied and one notification is sent.
  session.SelectCurrentEsc(2, false);
  EXPECT_EQ(session.CurrentEsc(), 2);
  EXPECT_FALSE(session.EditedSettings().HasLayout());
  EXPECT_EQ(settingsChanged, 0);
  session.SelectCurrentEsc(2, true);
  EXPECT_EQ(session.EditedSettings().Name, QStringLiteral("Two"));
  EXPECT_EQ(settingsChanged, 1);
  // Numbers outside 1..8 are the nearest ESC.
  session.SelectCurrentEsc(12, false);
  EXPECT_EQ(session.CurrentEsc(), kMaxEscs);
  session.SelectCurrentEsc(0, false);
  EXPECT_EQ(session.CurrentEsc(), 1);
  // Another family: the edited settings, the current ESC's and the clipboard are emptied.
  session.SelectCurrentEsc(2, true);
  // The clipboard is filled first so that ResetSettings can be seen to empty it as well.
  session.EditedSettings().CopyTo(session.Clipboard());
  session.ResetSettings();
  EXPECT_FALSE(session.EditedSettings().HasLayout());
  EXPECT_FALSE(session.Clipboard().HasLayout());
  EXPECT_FALSE(session.Slot(2).settings.HasLayout());
  // The text reaches the statusText view exactly once and is also kept for StatusText().
  session.SetStatusText(QStringLiteral("ESC#2 setup read successfully"));
  EXPECT_EQ(statuses, QStringList{QStringLiteral("ESC#2 setup read successfully")});
  EXPECT_EQ(session.StatusText(), statuses.last());
}

// A slave is in sync with the master when they differ only in what the sync options leave to each ESC.
TEST_F(EscSessionTest, ASlaveComparedWithTheMasterByTheSyncOptions) {
  // throttleDiffers and directionDiffers make the slave differ from the master. mergeThrottle and
  // mergeMotorDir are the sync options, and inSync is the expected result. For example, a
  // differing throttle with mergeThrottle on is out of sync, while with mergeThrottle off it stays
  // in sync and settingsDiffer still reports the difference.
  struct Case {
    const char* what;
    bool throttleDiffers;
    bool directionDiffers;
    bool mergeThrottle;
    bool mergeMotorDir;
    bool inSync;
  };
  for (const Case& c : {Case{"same", false, false, true, true, true},
                        Case{"throttle, synced", true, false, true, false, false},
                        Case{"throttle, kept", true, false, false, false, true},
                        Case{"direction, synced", false, true, false, true, false},
                        Case{"direction, kept", false, true, true, false, true}}) {
    EscSession s;
    // Both ESCs are connected and selected, so ESC 1, the first selected, is the master and ESC 2
    // is the slave.
    for (const int n : {1, 2}) {
      BlockFields fields;
      fields.name = "ESC " + QByteArray::number(n);
      QByteArray block = MakeBlock(fields);
      ASSERT_TRUE(s.Slot(n).settings.DecodeBlock(block, false, false)) << c.what;
      s.Slot(n).connected = true;
      s.Slot(n).selected = true;
    }
    EscSettings& slave = s.Slot(2).settings;
    if (c.throttleDiffers) slave.Eep_Pgm_Ppm_Min_Throttle = s.Slot(1).settings.Eep_Pgm_Ppm_Min_Throttle + 1;
    // The direction is flipped between 1 and 2, so the slave's value always differs from the
    // master's, whatever the master holds.
    if (c.directionDiffers) slave.Eep_Pgm_Direction = s.Slot(1).settings.Eep_Pgm_Direction == 1 ? 2 : 1;
    s.mergeThrottle = c.mergeThrottle;
    s.mergeMotorDir = c.mergeMotorDir;
    s.CompareWithMaster(2);
    const EscSlot& slot = s.Slot(2);
    EXPECT_EQ(slot.inSync, c.inSync) << c.what;
    EXPECT_EQ(slot.directionDiffers, c.directionDiffers) << c.what;
    // The difference flags are set whatever the sync options are. Only inSync depends on the
    // options.
    EXPECT_EQ(slot.settingsDiffer, c.throttleDiffers) << c.what;
    EXPECT_FALSE(slot.modeDiffers) << c.what;
    // The master is not compared with itself.
    s.CompareWithMaster(1);
    EXPECT_FALSE(s.Slot(1).inSync) << c.what;
  }
}

}  // namespace
