/*
 * Drives the widget MotorTestPage over FakeFlightController the way a user would. It ticks the
 * cbxActivate check box, moves slider track bars, lets the page's poll timer run through RunUntil,
 * raises SIGTERM and opens the special-tests window with its alternate speed test.
 * ScriptedMessages answers and counts the message boxes, and ModalDialogs runs code while a modal
 * window is shown. Each test then checks what reached the fake, chiefly that every end of motor
 * control leaves the outputs at kStopped with the link down.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <csignal>
#include <functional>
#include <memory>

#include "base/DataFolder.h"
#include "base/StopSignals.h"
#include "motortest/FakeFlightController.h"
#include "motortest/ui/AlternateSpeedTest.h"
#include "motortest/ui/MotorControl.h"
#include "motortest/ui/MotorPageDriving.h"
#include "motortest/ui/MotorTestPage.h"
#include "motortest/ui/MotorTestWindow.h"
#include "support/ModalDialogs.h"
#include "support/ScriptedMessages.h"
#include "support/TempFolder.h"

namespace quorix {
namespace {

using test::FakeFlightController;

// The same stop values as in the logic tests: four ESCs at 1000 and the other outputs at 0.
constexpr MotorValues kStopped{1000, 1000, 1000, 1000, 0, 0, 0, 0};

using test::RunUntil;

// Moves a slider to `value` by hand (the fake's range starts at 1000).
void MoveSlider(MotorControl* control, int value) {
  // For example, 1400 puts the track bar at position 400.
  test::MoveSlider(control, 1000, value);
}

// The page on the fake, motor control ticked on by the check box and motor 2 moved to 1400 by its slider.
class MotorsPage : public ::testing::Test, protected TempFolder {
 public:
  void SetUp() override {
    // Points the data folder at this fixture's temporary folder before the page is created.
    SetDataFolder(dir.path());
    page = std::make_unique<MotorTestPage>();
    // Shown first, because Qt's isVisible is false for every child of a window that was never
    // shown, which would make the visibility checks meaningless.
    page->show();
    page->AttachFlightCtrl(&fc);
    Activate()->click();
    ASSERT_TRUE(page->Logic().Active());
    MoveSlider(page->Control(2), 1400);
    ASSERT_EQ(fc.outputs[1], 1400);
  }
  QCheckBox* Activate() const { return page->findChild<QCheckBox*>(QStringLiteral("cbxActivate")); }

  // Members are destroyed in reverse order: page goes first, so its closing stop values still
  // reach fc, and messages outlives both.
  ScriptedMessages messages;
  FakeFlightController fc;
  std::unique_ptr<MotorTestPage> page;
};

TEST_F(MotorsPage, TheCheckBoxAndTheSlidersDriveTheMotors) {
  EXPECT_TRUE(Activate()->isChecked());
  EXPECT_TRUE(page->Control(1)->isEnabled());
  EXPECT_FALSE(page->Control(5)->isVisible()) << "the board has four ESCs";
  MoveSlider(page->Control(MotorTest::kMaster), 1200);
  EXPECT_EQ(fc.outputs, (MotorValues{1200, 1200, 1200, 1200, 0, 0, 0, 0}));
  EXPECT_EQ(page->Control(3)->Value(), 1200) << "the sliders show what the flight controller reports";
}

struct PageEvent {
  const char* name;
  std::function<void(MotorsPage&)> happen;
};

// Each way the page stops the motors, through the page's own check box, timer and signal handling.
TEST_F(MotorsPage, EveryEndLeavesEveryMotorAtItsStopValue) {
  const PageEvent events[] = {
      {"check box unticked", [](MotorsPage& t) { t.Activate()->click(); }},
      {"page left", [](MotorsPage& t) { t.page->DetachFlightCtrl(); }},
      {"page closed", [](MotorsPage& t) { t.page.reset(); }},
      {"a poll gets no answer",
       [](MotorsPage& t) {
         t.fc.silentExchanges = 1;
         // Waits for the page's own poll timer to run into the silent exchange.
         EXPECT_TRUE(RunUntil([&t] { return !t.page->Logic().Active(); }));
         EXPECT_EQ(t.messages.Count(), 1) << "the user is told why";
       }},
      {"armed from the transmitter, then disarmed",
       [](MotorsPage& t) {
         t.fc.armed = true;
         // The first wait is for a poll to notice the arming and disable the controls; the second
         // is for the disarm to end control.
         EXPECT_TRUE(RunUntil([&t] { return !t.page->Control(1)->isEnabled(); }));
         t.fc.armed = false;
         EXPECT_TRUE(RunUntil([&t] { return !t.page->Logic().Active(); }));
       }},
      {"SIGTERM",
       [](MotorsPage& t) {
         // Local to this case, and RunUntil runs within its lifetime, so the requested signal can
         // still reach StopAll.
         StopSignals stopSignals;
         QObject::connect(&stopSignals, &StopSignals::requested, t.page.get(), &MotorTestPage::StopAll);
         std::raise(SIGTERM);
         EXPECT_TRUE(RunUntil([&t] { return !t.page->Logic().Active(); }));
       }},
  };
  for (const PageEvent& e : events) {
    SCOPED_TRACE(e.name);
    // Each iteration ends with page.reset(), so SetUp rebuilds the page and its activation for
    // every case after the first.
    if (!page) SetUp();
    e.happen(*this);
    EXPECT_EQ(fc.outputs, kStopped);
    EXPECT_FALSE(fc.connected);
    // After page closed there is no page left to check; otherwise the box must have been unticked.
    if (page) {
      EXPECT_FALSE(Activate()->isChecked());
    }
    page.reset();
    // A fresh fake, so the next SetUp starts from the default board.
    fc = FakeFlightController{};
  }
}

TEST_F(MotorsPage, ArmingShowsItAndDisablesEverySlider) {
  fc.armed = true;
  // Waits for the poll timer to notice the arming.
  ASSERT_TRUE(RunUntil([this] { return !page->Control(MotorTest::kMaster)->isEnabled(); }));
  EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("pnlStatus"))->property("text").toString(),
            QStringLiteral("ARMED - Controls dsiabled"));
  for (int n = 1; n <= MotorTest::kMaster; ++n) EXPECT_FALSE(page->Control(n)->isEnabled()) << n;
}

// ---- the special tests ----------------------------------------------------------------------------------

class SpecialTests : public MotorsPage {
 protected:
  // Moves motor 2 back to 1000 so every motor starts stopped, turns on expert mode and counts the
  // commands taken so far.
  void SetUp() override {
    MotorsPage::SetUp();
    MoveSlider(page->Control(2), 1000);
    page->SetExpertMode(true);
    sentBefore = fc.record.size();
  }
  // Opens the window by its button and runs `inside` while it is shown.
  void Open(int warningAnswer, const std::function<void(MotorTestWindow*)>& inside) {
    // Scripts the answer to the warning box that opening the window shows.
    messages.Answer({warningAnswer});
    if (inside)
      dialogs.WhenShown([&inside](QWidget* dialog) { inside(static_cast<MotorTestWindow*>(dialog)); });
    page->findChild<QPushButton*>(QStringLiteral("btnSpecialTest"))->click();
  }
  // After the warning was agreed to: a test of motors 1 and 3 that starts after a second.
  static void Prepare(MotorTestWindow* window) {
    AlternateSpeedTest* frame = window->SpeedTestFrame();
    // The spin boxes are set only once the frame reports Ready.
    ASSERT_TRUE(RunUntil([frame] { return frame->Ready(); }));
    frame->findChild<QSpinBox*>(QStringLiteral("sedWaitStart"))->setValue(1);
    frame->findChild<QSpinBox*>(QStringLiteral("sedWaitAtRamp"))->setValue(1);
    frame->findChild<QSpinBox*>(QStringLiteral("sedStep1SettleTime"))->setValue(1);
    frame->findChild<QSpinBox*>(QStringLiteral("sedStep2SettleTime"))->setValue(1);
    frame->findChild<QSpinBox*>(QStringLiteral("sedRampToPPM"))->setValue(1100);
    // Two loops, which give the two pairs of steps counted in
    // ATestRunsItsStepsAndEndsAtTheStopValues.
    frame->findChild<QSpinBox*>(QStringLiteral("sedLoopCount"))->setValue(2);
    frame->findChild<QCheckBox*>(QStringLiteral("cbxMotor1"))->setChecked(true);
    frame->findChild<QCheckBox*>(QStringLiteral("cbxMotor3"))->setChecked(true);
  }
  static QPushButton* Switch(MotorTestWindow* window) {
    return window->findChild<QPushButton*>(QStringLiteral("swtTest"));
  }

  ModalDialogs dialogs;
  size_t sentBefore = 0;
};

// The page's polls pause while the special tests are shown: a motor the page turned stops first.
TEST_F(MotorsPage, OpeningTheSpecialTestsStopsTheMotorsFirst) {
  page->SetExpertMode(true);
  // Cancel in the warning, so only the effect of opening the window is observed.
  messages.Answer({MsgResult::Cancel});
  page->findChild<QPushButton*>(QStringLiteral("btnSpecialTest"))->click();
  EXPECT_EQ(messages.Texts().value(0), MotorTestWindow::WarningText());
  EXPECT_EQ(fc.outputs, kStopped);
  // The slider follows the reported value back to 1000.
  EXPECT_EQ(page->Control(2)->Value(), 1000);
}

TEST_F(SpecialTests, CancelInTheWarningClosesTheWindowWithoutSendingMoreThanTheStopValues) {
  Open(MsgResult::Cancel, nullptr);
  EXPECT_EQ(page->SpecialTests(), nullptr) << "the window is closed";
  EXPECT_EQ(messages.Texts().value(0), MotorTestWindow::WarningText());
  ASSERT_EQ(fc.record.size(), sentBefore + 1) << "the stop values before the window opens";
  EXPECT_EQ(fc.record.back(), kStopped);
  // Cancelling the window does not end motor control on the page.
  EXPECT_TRUE(page->Logic().Active()) << "the page goes on";
}

TEST_F(SpecialTests, ATestRunsItsStepsAndEndsAtTheStopValues) {
  Open(MsgResult::OK, [](MotorTestWindow* window) {
    Prepare(window);
    Switch(window)->click();
    EXPECT_FALSE(Switch(window)->isChecked()) << "the switch goes off when the test ends";
    window->close();
  });
  // The stop values before the window opens, a ramp and two pairs of steps, the stop values after the test
  // and once more when the window closed.
  ASSERT_EQ(fc.record.size(), sentBefore + 8);
  EXPECT_EQ(fc.record[sentBefore], kStopped);
  // The ramp reaches 1100 only on motors 1 and 3, the ones ticked in Prepare.
  EXPECT_EQ(fc.record[sentBefore + 1], (MotorValues{1100, 1000, 1100, 1000, 0, 0, 0, 0}));
  EXPECT_EQ(fc.record.back(), kStopped);
  EXPECT_EQ(fc.record[fc.record.size() - 2], kStopped);
}

struct TestEnd {
  const char* name;
  std::function<void(MotorTestWindow*)> during;  // runs at the first wait of the countdown
};

TEST_F(SpecialTests, AnEndDuringTheCountdownSendsOnlyTheStopValues) {
  const TestEnd ends[] = {
      {"a key pressed",
       [](MotorTestWindow* window) {
         QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
         QApplication::sendEvent(window, &key);
       }},
      {"the switch turned off", [](MotorTestWindow* window) { Switch(window)->click(); }},
      {"the window closed", [](MotorTestWindow* window) { window->close(); }},
      {"the page left", [this](MotorTestWindow*) { page->DetachFlightCtrl(); }},
  };
  for (const TestEnd& end : ends) {
    SCOPED_TRACE(end.name);
    if (!page) SetUp();
    Open(MsgResult::OK, [&end](MotorTestWindow* window) {
      Prepare(window);
      // Queued with zero delay, so it runs only once the event loop turns during the countdown
      // that the click below starts.
      QTimer::singleShot(0, window, [window, &end] { end.during(window); });
      Switch(window)->click();
      window->close();
    });
    // At least one send after sentBefore, and the loop below requires every one of them to be the
    // stop values.
    ASSERT_GT(fc.record.size(), sentBefore);
    for (size_t i = sentBefore; i < fc.record.size(); ++i) EXPECT_EQ(fc.record[i], kStopped) << i;
    EXPECT_EQ(fc.outputs, kStopped);
    // Page and fake are rebuilt for the next case, as in EveryEndLeavesEveryMotorAtItsStopValue.
    page.reset();
    fc = FakeFlightController{};
  }
}

}  // namespace
}  // namespace quorix
