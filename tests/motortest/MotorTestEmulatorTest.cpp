// The motor tests through the flight-controller link against the emulated flight controller on a
// pseudo-terminal: whatever ends a test, the controller's own record ends with every motor at its stop value.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "EmulatedFlightController.h"
#include "comm/fc/FlightControllerLink.h"
#include "motortest/FlightControllerMotors.h"
#include "motortest/MotorTest.h"
#include "motortest/SpeedTest.h"
#include "support/ScriptedMessages.h"

namespace quorix {
namespace {

using sim::EmulatedFlightController;
using sim::FlightControllerConfig;
using sim::FlightControllerFaults;

// The emulated controller (four motors), the link on its port, and motor control on with motor 2 at 1400.
struct Bench {
  ScriptedMessages messages;
  std::unique_ptr<EmulatedFlightController> fc;
  std::unique_ptr<FlightControllerLink> link;
  std::unique_ptr<FlightControllerMotors> motors;
  std::unique_ptr<MotorTest> page = std::make_unique<MotorTest>();
  EmulatedFlightController::MotorValues stopped{};

  explicit Bench(FlightControllerConfig config = {}) {
    fc = std::make_unique<EmulatedFlightController>(std::move(config));
    fc->Start();
    stopped = fc->Motors();
    link = std::make_unique<FlightControllerLink>();
    link->SetPortName(fc->PortPath());
    motors = std::make_unique<FlightControllerMotors>(*link);
    page->Attach(motors.get());
  }
  void Spin() {
    ASSERT_TRUE(page->Activate());
    ASSERT_TRUE(page->ChangeMotor(2, 1400));
    ASSERT_EQ(fc->Motors()[1], 1400);
  }
  // The controller's reply to the next request carries `fault`.
  void FailNext(int FlightControllerFaults::*fault) {
    FlightControllerFaults faults;
    faults.*fault = 1;  // counted from the requests so far
    fc->InjectFaults(faults);
  }
  // The last motor values the controller took.
  EmulatedFlightController::MotorValues LastTaken() {
    const QList<EmulatedFlightController::MotorCommand> commands = fc->MotorCommands();
    for (auto c = commands.rbegin(); c != commands.rend(); ++c)
      if (!c->refused) return c->values;
    return {};
  }
};

struct Event {
  const char* name;
  std::function<void(Bench&)> happen;
};

TEST(MotorTestOnTheEmulator, EveryEndLeavesEveryMotorAtItsStopValue) {
  const Event events[] = {
      {"unticked", [](Bench& b) { b.page->Deactivate(); }},
      {"page left", [](Bench& b) { b.page->Detach(); }},
      {"page closed", [](Bench& b) { b.page.reset(); }},
      {"a poll's reply corrupt",
       [](Bench& b) {
         b.FailNext(&FlightControllerFaults::corruptReply);
         b.page->Poll();
       }},
      {"a poll's error frame",
       [](Bench& b) {
         b.FailNext(&FlightControllerFaults::errorReply);
         b.page->Poll();
       }},
      {"line lost in the middle of a reply",
       [](Bench& b) {
         b.FailNext(&FlightControllerFaults::longReply);
         b.page->Poll();
       }},
      {"armed from the transmitter, then disarmed",
       [](Bench& b) {
         b.fc->SetArmed(true);
         b.page->Poll();
         EXPECT_FALSE(b.page->Sliders()[0].enabled);
         b.fc->SetArmed(false);
         b.page->Poll();
       }},
  };
  for (const Event& e : events) {
    SCOPED_TRACE(e.name);
    Bench b;
    b.Spin();
    e.happen(b);
    EXPECT_EQ(b.fc->Motors(), b.stopped);
    EXPECT_EQ(b.LastTaken(), b.stopped);
    EXPECT_FALSE(b.link->Connected());
    if (b.page) {
      EXPECT_FALSE(b.page->Active());
    }
  }
}

// A line that is gone cannot carry the stop values: motor control ends and says so, and nothing is thrown
// through the poll (which runs from a timer).
TEST(MotorTestOnTheEmulator, AnUnpluggedLineEndsMotorControlWithoutThrowing) {
  Bench b;
  b.Spin();
  b.fc.reset();
  EXPECT_NO_THROW(b.page->Poll());
  EXPECT_FALSE(b.page->Active());
  EXPECT_EQ(b.page->TakeEndText(),
            QStringLiteral(
                "Motor control ended: the connection to the flight controller was lost.\nThe stop values "
                "could not be sent: check the motors!"));
  EXPECT_NO_THROW(b.page->Detach());
}

struct MotorCountCase {
  const char* board;  // its table count: AFNA six, RMDO eight
  int motors;         // the controller's motors
};

// The sliders are those of the motors the controller reports, not those of its board's table count.
TEST(MotorTestOnTheEmulator, TheSlidersAreTheMotorsTheControllerReports) {
  const MotorCountCase cases[] = {{"AFNA", 4}, {"RMDO", 4}, {"AFNA", 6}, {"RMDO", 8}, {"AFNA", 2}};
  for (const MotorCountCase& c : cases) {
    SCOPED_TRACE(std::string(c.board) + " with " + std::to_string(c.motors) + " motors");
    FlightControllerConfig config;
    config.board = QLatin1String(c.board);
    config.escs = c.motors;
    Bench b(config);
    ASSERT_TRUE(b.page->Activate());
    EXPECT_EQ(b.link->GetEscCount(), c.motors);
    for (int i = 0; i < kMotorOutputs; ++i) {
      const MotorSlider& s = b.page->Sliders()[i];
      EXPECT_EQ(s.visible, i < c.motors) << "slider " << i + 1;
      EXPECT_EQ(s.enabled, i < c.motors) << "slider " << i + 1;
    }
    // The master moves the motors there are, and only those.
    ASSERT_TRUE(b.page->ChangeMotor(MotorTest::kMaster, 1300));
    for (int i = 0; i < kMotorOutputs; ++i)
      EXPECT_EQ(b.LastTaken()[i], i < c.motors ? 1300 : 0) << "motor " << i + 1;
    b.page->Deactivate();
    EXPECT_EQ(b.fc->Motors(), b.stopped);
  }
}

TEST(MotorTestOnTheEmulator, ArmedControllerRefusesMotorControl) {
  FlightControllerConfig config;
  config.armed = true;
  Bench b(config);
  EXPECT_FALSE(b.page->Activate());
  EXPECT_TRUE(b.fc->MotorCommands().isEmpty());
  EXPECT_EQ(
      b.messages.Texts().value(0),
      QStringLiteral("Initialization of flight controller denied!\nPlease check all motors are disarmed!"));
}

TEST(MotorTestOnTheEmulator, SpeedTestEndsAtTheStopValues) {
  const Event events[] = {
      {"ran to its end", [](Bench&) {}},
      {"armed while stepping", [](Bench& b) { b.fc->SetArmed(true); }},
  };
  for (const Event& e : events) {
    SCOPED_TRACE(e.name);
    Bench b;
    ASSERT_TRUE(b.page->Activate());
    SpeedTest test;
    ASSERT_TRUE(test.Start(b.motors.get(), b.page->Snapshot()));
    SpeedTestPlan plan;
    plan.waitStart = 0;
    plan.rampTo = 1100;
    plan.step1To = 1200;
    plan.step2To = 1300;
    plan.waitAtRamp = plan.step1Settle = plan.step2Settle = 1;
    plan.loopCount = 2;
    plan.motors = {true, true, true, true, false, false, false, false};
    int steps = 0;
    const SpeedTest::Hooks hooks{[&](int) {
                                   if (++steps == 2) e.happen(b);
                                 },
                                 [](const QString&) {}};
    test.Run(plan, hooks);
    b.fc->SetArmed(false);
    test.PollDisarmed();
    test.Close();
    EXPECT_EQ(b.fc->Motors(), b.stopped);
    EXPECT_EQ(b.LastTaken(), b.stopped);
  }
}

}  // namespace
}  // namespace quorix
