/*
 * Drives the motor-test logic (MotorTest), the alternate speed test (SpeedTest) and the
 * single-motor spin (MotorSpin) against FakeFlightController. In the fake, outputs holds the
 * values it currently reports and record lists each set-motor command it took. Most tests are
 * tables of cases, and each case runs on a fresh fake under SCOPED_TRACE. Every way motor control
 * can end is checked by the same assertions: outputs back at kStopped, the link down and the
 * controls off. The speed test and the spin wait only through hooks the tests supply, and these
 * hooks advance a FakeClock, so a case can strike at a chosen millisecond.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <functional>
#include <memory>

#include "base/EventLoop.h"
#include "motortest/FakeFlightController.h"
#include "motortest/MotorSpin.h"
#include "motortest/MotorTest.h"
#include "motortest/SpeedTest.h"

namespace quorix {
namespace {

using test::FakeFlightController;

// Stop values on the fake's default board: four ESC outputs at 1000, and 0 on outputs 5 to 8,
// which carry no motor (the slider checks below expect output 5 hidden).
constexpr MotorValues kStopped{1000, 1000, 1000, 1000, 0, 0, 0, 0};

// Motor control on over the fake, motor 2 spinning at 1400.
struct Spinning {
  // Declared before page, so on destruction the page goes first while the fake that takes its stop
  // values still exists.
  FakeFlightController fc;
  std::unique_ptr<MotorTest> page = std::make_unique<MotorTest>();

  // Motors are numbered from 1 and outputs indexed from 0, so ChangeMotor(2, 1400) appears in
  // outputs[1]. EXPECT is used here because gtest's fatal ASSERT cannot be used in a constructor.
  Spinning() {
    page->Attach(&fc);
    EXPECT_TRUE(page->Activate());
    EXPECT_TRUE(page->ChangeMotor(2, 1400));
    EXPECT_EQ(fc.outputs[1], 1400);
  }
};

// One way motor control can end, applied to a freshly spun-up Spinning.
struct StopEvent {
  const char* name;
  std::function<void(Spinning&)> happen;
  bool endsWithText;  // motor control ended by itself and says why
};

// Whatever ends motor control, every motor is back at its stop value in the flight controller's record.
TEST(MotorTestSafety, EveryEndLeavesEveryMotorAtItsStopValue) {
  const StopEvent events[] = {
      {"unticked", [](Spinning& s) { s.page->Deactivate(); }, false},
      {"page left", [](Spinning& s) { s.page->Detach(); }, false},
      {"page destroyed", [](Spinning& s) { s.page.reset(); }, false},
      {"read fails",
       [](Spinning& s) {
         // One unanswered exchange, which is the status read this poll makes.
         s.fc.silentExchanges = 1;
         s.page->Poll();
       },
       true},
      {"line silent for a while",
       [](Spinning& s) {
         s.fc.silentExchanges = 3;  // the status read and two sends of the stop values
         s.page->Poll();
       },
       true},
      {"send not acknowledged",
       [](Spinning& s) {
         s.fc.silentExchanges = 2;  // the read before the send, and the send
         s.page->ChangeMotor(3, 1300);
       },
       true},
      {"armed from the transmitter, then disarmed",
       [](Spinning& s) {
         // Being armed alone does not end control; only the disarm seen at a later poll does.
         s.fc.armed = true;
         s.page->Poll();
         EXPECT_TRUE(s.page->Active()) << "polls on while armed";
         s.fc.armed = false;
         s.page->Poll();
       },
       true},
  };
  for (const StopEvent& e : events) {
    SCOPED_TRACE(e.name);
    // A new Spinning for each event, so one case's fake and page state cannot leak into the next.
    Spinning s;
    e.happen(s);
    EXPECT_EQ(s.fc.outputs, kStopped);
    // Checked before back(), which would be undefined on an empty record.
    ASSERT_FALSE(s.fc.record.empty());
    EXPECT_EQ(s.fc.record.back(), kStopped);
    EXPECT_FALSE(s.fc.connected) << "the MSP link goes down";
    // After the page destroyed case the page is null, so only the fake can be checked.
    if (s.page) {
      EXPECT_FALSE(s.page->Active());
      // An end text is expected exactly for the ends the page reached by itself (failed read,
      // silence, no acknowledgement, disarm), and never after an untick, leave or destroy.
      EXPECT_EQ(!s.page->TakeEndText().isEmpty(), e.endsWithText);
      for (const MotorSlider& slider : s.page->Sliders()) EXPECT_FALSE(slider.enabled);
    }
  }
}

TEST(MotorTestSafety, ArmingDisablesEverySliderAtTheNextPoll) {
  Spinning s;
  s.fc.armed = true;
  // Arming is only noticed when Poll reads the status, so the poll must come before the checks.
  s.page->Poll();
  for (const MotorSlider& slider : s.page->Sliders()) EXPECT_FALSE(slider.enabled);
  EXPECT_EQ(s.page->StatusText(), QStringLiteral("ARMED - Controls dsiabled"));
  EXPECT_FALSE(s.page->ChangeMotor(1, 1500)) << "nothing goes out while armed";
}

// A state of the fake that must make Activate fail.
struct Refusal {
  const char* name;
  std::function<void(FakeFlightController&)> setUp;
};

TEST(MotorTestSafety, ControlStaysOffAndNothingIsSentUnlessDisarmedAndStopped) {
  const Refusal cases[] = {
      {"armed", [](FakeFlightController& fc) { fc.armed = true; }},
      {"a motor running", [](FakeFlightController& fc) { fc.outputs[2] = 1200; }},
      {"no MSP link", [](FakeFlightController& fc) { fc.refuseConnect = true; }},
      {"no answer to the status", [](FakeFlightController& fc) { fc.silentExchanges = 2; }},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFlightController fc;
    c.setUp(fc);
    MotorTest page;
    page.Attach(&fc);
    // A refused activation sends nothing at all, not even stop values, so the record stays empty.
    EXPECT_FALSE(page.Activate());
    EXPECT_FALSE(page.Active());
    EXPECT_FALSE(page.ChangeMotor(1, 1500));
    EXPECT_TRUE(fc.record.empty());
    for (const MotorSlider& slider : page.Sliders()) EXPECT_FALSE(slider.enabled);
  }
}

TEST(MotorTest, MasterMovesThePresentMotorsOfTheBoardOnly) {
  FakeFlightController fc;
  fc.escCount = 6;
  fc.outputs = {1000, 0, 1000, 1000, 1000, 1000, 1000, 0};  // motor 2 absent, 7 beyond the board
  MotorTest page;
  page.Attach(&fc);
  ASSERT_TRUE(page.Activate());
  EXPECT_TRUE(page.ChangeMotor(MotorTest::kMaster, 1500));
  // Worked case: with escCount 6, output 2 at 0 (no motor) and output 7 at 1000, the master at
  // 1500 moves outputs 1 and 3 to 6. Output 2 stays at 0, and output 7, beyond the six ESCs, stays
  // at 1000.
  EXPECT_EQ(fc.outputs, (MotorValues{1500, 0, 1500, 1500, 1500, 1500, 1000, 0}));
}

TEST(MotorTest, SlidersFollowTheBoardAndItsMotors) {
  FakeFlightController fc;
  fc.outputs = {1000, 0, 1000, 1000, 0, 0, 0, 0};
  MotorTest page;
  page.Attach(&fc);
  ASSERT_TRUE(page.Activate());
  const auto& sliders = page.Sliders();
  EXPECT_TRUE(sliders[0].enabled);
  EXPECT_FALSE(sliders[1].enabled) << "no motor on output 2";
  EXPECT_EQ(sliders[1].value, 0);
  EXPECT_TRUE(sliders[3].visible);
  EXPECT_FALSE(sliders[4].visible) << "beyond the four ESCs of the board";
  // The master's slider sits at index kMaster - 1, after the single motors, because kMaster is
  // used as a motor number counted from 1.
  EXPECT_TRUE(sliders[MotorTest::kMaster - 1].enabled);
  EXPECT_EQ(sliders[MotorTest::kMaster - 1].value, 1000) << "the master starts at the idle average";
  EXPECT_EQ(sliders[0].minimum, 1000);
  EXPECT_EQ(sliders[0].maximum, 2000);
}

TEST(MotorTest, UntickingSendsTheStopValuesOnceAndClosesTheLink) {
  Spinning s;
  // Counts the commands already taken, so exactly one more, the stop values, is expected from the
  // untick.
  const size_t before = s.fc.record.size();
  s.page->Deactivate();
  EXPECT_EQ(s.fc.record.size(), before + 1);
  // disconnects counts how often the link was closed.
  EXPECT_EQ(s.fc.disconnects, 1);
  s.page->Deactivate();
  EXPECT_EQ(s.fc.record.size(), before + 1) << "a second untick sends nothing";
}

TEST(MotorTest, StatusTexts) {
  struct Case {
    const char* name;
    bool activate;
    bool armed;
    bool threeD;
    const char* text;
  };
  const Case cases[] = {
      {"no link", false, false, false, "FC disconnected"},
      {"active", true, false, false, "Controls enabled"},
      {"active in 3D mode", true, false, true, "3D mode - Controls enabled"},
      {"armed", true, true, false, "ARMED - Controls dsiabled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFlightController fc;
    fc.threeD = c.threeD;
    MotorTest page;
    page.Attach(&fc);
    // Without Activate the link stays down, which is the no-link case.
    if (c.activate) {
      ASSERT_TRUE(page.Activate());
    }
    // Armed is set only after activation, which would otherwise be refused, and no Poll follows.
    // So StatusText is expected to read the armed state from the fake by itself.
    fc.armed = c.armed;
    EXPECT_EQ(page.StatusText(), QString::fromUtf8(c.text));
  }
}

// ---- the alternate speed test --------------------------------------------------------------------------

// The test's clock runs only as far as its waits let it.
struct FakeClock {
  qint64 now = 0;
  FakeClock() {
    // Code under test that reads the millisecond clock now sees now, which moves only when a wait
    // hook adds to it.
    SetMilliSecondsClock([this] { return now; });
  }
  // Clears the installed clock so nothing keeps reading now after this object is gone.
  ~FakeClock() { SetMilliSecondsClock({}); }
};

struct SpeedRig {
  // Declared first, so the fake clock is in place before Start runs in the constructor, and it is
  // removed only after the test and the fake are destroyed.
  FakeClock clock;
  FakeFlightController fc;
  SpeedTest test;
  SpeedTestPlan plan;
  QStringList countdown;
  std::function<void()> duringWait;  // runs at every wait
  // The first hook is the wait: it advances the clock by the requested milliseconds and then runs
  // duringWait. The second hook collects each countdown text.
  SpeedTest::Hooks hooks{[this](int ms) {
                           clock.now += ms;
                           if (duringWait) duringWait();
                         },
                         [this](const QString& t) { countdown << t; }};

  SpeedRig() {
    fc.connected = true;
    plan.rampTo = 1100;
    plan.step1To = 1200;
    plan.step2To = 1300;
    // Motors 1 and 3 only, which matches the 1100 at indices 0 and 2 of the first send checked
    // below.
    plan.motors = {true, false, true, false, false, false, false, false};
    // The fake starts disarmed with its motors stopped, so Start is expected to accept.
    EXPECT_TRUE(test.Start(&fc, fc.outputs));
  }
};

TEST(SpeedTest, LoopOfFiveSendsRampTenStepsAndTheStopValues) {
  SpeedRig rig;
  EXPECT_TRUE(rig.test.Run(rig.plan, rig.hooks));
  // Twelve sends: one ramp, two steps for each of the five loops, then the stop values (1 + 10 +
  // 1).
  ASSERT_EQ(rig.fc.record.size(), 12u);
  EXPECT_EQ(rig.fc.record[0], (MotorValues{1100, 1000, 1100, 1000, 0, 0, 0, 0}));
  // Step values reach the chosen motors: index 0 carries step 1 in the second send, and index 2
  // carries step 2 in the third.
  EXPECT_EQ(rig.fc.record[1][0], 1200);
  EXPECT_EQ(rig.fc.record[2][2], 1300);
  EXPECT_EQ(rig.fc.record.back(), kStopped);
  // Whole seconds left plus one, every status interval.
  EXPECT_EQ(rig.countdown.join(QLatin1Char(' ')).toStdString(),
            "3 2 2 2 2 2 2 2 2 2 2 1 1 1 1 1 1 1 1 1 RUN");
  EXPECT_FALSE(rig.test.Running());
}

TEST(SpeedTest, EveryEndSendsTheStopValues) {
  struct Case {
    const char* name;
    qint64 at;  // ms on the test's clock when it happens
    std::function<void(SpeedRig&)> happen;
    size_t sends;  // set-motor commands taken in all, the stop values last
    std::function<void(SpeedRig&)> after = [](SpeedRig&) {};  // after the test ended
  };
  const Case cases[] = {
      {"key during the countdown", 500, [](SpeedRig& r) { r.test.Stop(); }, 1},
      {"window closed while ramping", 2200, [](SpeedRig& r) { r.test.Close(); }, 3},
      // The armed flight controller refuses the stop values; they go at the first poll after it is disarmed.
      {"armed from the transmitter while stepping", 3000, [](SpeedRig& r) { r.fc.armed = true; }, 4,
       [](SpeedRig& r) {
         // PollDisarmed reports whether the stop values have now gone out. It is false while the
         // fake is still armed and true at the first call after disarming.
         EXPECT_FALSE(r.test.PollDisarmed());
         r.fc.armed = false;
         EXPECT_TRUE(r.test.PollDisarmed());
       }},
      {"no answer while stepping", 3000, [](SpeedRig& r) { r.fc.silentExchanges = 1; }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpeedRig rig;
    bool done = false;
    // Fires happen once, at the first wait whose clock has reached at; done keeps later waits from
    // firing it again.
    rig.duringWait = [&rig, &c, &done] {
      if (done || rig.clock.now < c.at) return;
      done = true;
      c.happen(rig);
    };
    // Each case ends the test before it finishes, so Run returns false.
    EXPECT_FALSE(rig.test.Run(rig.plan, rig.hooks));
    EXPECT_FALSE(rig.test.Running());
    c.after(rig);
    // Counted after `after` ran, so the armed case includes the late stop values.
    EXPECT_EQ(rig.fc.record.size(), c.sends);
    EXPECT_EQ(rig.fc.outputs, kStopped);
  }
}

TEST(SpeedTest, NothingRunsUnlessReadyAndDisarmed) {
  SpeedRig rig;
  rig.fc.armed = true;
  // Armed, so Run refuses before sending anything.
  EXPECT_FALSE(rig.test.Run(rig.plan, rig.hooks));
  EXPECT_TRUE(rig.fc.record.empty());
  rig.fc.armed = false;
  rig.fc.outputs[0] = 1500;
  // Start is expected to refuse even though the values passed are the stop values, because the
  // fake reports motor 1 at 1500. Run then stays refused as well.
  EXPECT_FALSE(rig.test.Start(&rig.fc, kStopped)) << "a motor runs";
  EXPECT_FALSE(rig.test.Run(rig.plan, rig.hooks));
  EXPECT_TRUE(rig.fc.record.empty());
}

// ---- one motor spun for a while --------------------------------------------------------------------------

TEST(MotorSpin, EveryEndStopsTheMotor) {
  struct Case {
    const char* name;
    std::function<void(FakeFlightController&, bool& stop, qint64 now)> during;  // at every wait
    MotorSpin::End end;
  };
  const Case cases[] = {
      {"time up", [](FakeFlightController&, bool&, qint64) {}, MotorSpin::End::TimeUp},
      {"Ctrl-C", [](FakeFlightController&, bool& stop, qint64 now) { stop = now >= 1000; },
       MotorSpin::End::StopAsked},
      {"line silent",
       [](FakeFlightController& fc, bool&, qint64 now) { fc.silentExchanges = now == 1000 ? 2 : 0; },
       MotorSpin::End::Ended},
      {"armed, then disarmed",
       [](FakeFlightController& fc, bool&, qint64 now) { fc.armed = now >= 1000 && now < 1500; },
       MotorSpin::End::Ended},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    FakeFlightController fc;
    bool stop = false;
    QStringList said;
    MotorValues spun{};
    // Hooks in order: the wait, the query whether a stop was asked for, and the sink for each line
    // the spin prints.
    const MotorSpin::Hooks hooks{[&](int ms) {
                                   clock.now += ms;
                                   // Captures the outputs whenever motor 3 (index 2) is at 1300,
                                   // so spun shows what every motor did while it ran.
                                   if (fc.outputs[2] == 1300) spun = fc.outputs;
                                   c.during(fc, stop, clock.now);
                                 },
                                 [&stop] { return stop; }, [&said](const QString& line) { said << line; }};
    QString error;
    // Motor 3 at 1300; the 3000 ms bound checked below goes with the request's last field.
    EXPECT_EQ(MotorSpin::Run(fc, {3, 1300, 3}, hooks, &error), c.end);
    EXPECT_EQ(spun, (MotorValues{1000, 1000, 1300, 1000, 0, 0, 0, 0})) << "motor 3 alone spun";
    EXPECT_EQ(fc.outputs, kStopped);
    EXPECT_FALSE(fc.connected);
    EXPECT_LE(clock.now, 3000) << "never past the time asked for";
    // An error text is expected only for End::Ended; time up and a stop request end without one.
    EXPECT_EQ(error.isEmpty(), c.end != MotorSpin::End::Ended) << error.toStdString();
  }
}

TEST(MotorSpin, RefusesWithoutTurningAMotor) {
  struct Case {
    const char* name;
    MotorSpin::Request request;
    std::function<void(FakeFlightController&)> setUp;
    const char* error;
  };
  const Case cases[] = {
      {"armed", {1, 1300, 2}, [](FakeFlightController& fc) { fc.armed = true; }, "Motor control refused"},
      {"motor beyond the board", {5, 1300, 2}, [](FakeFlightController&) {}, "There is no motor 5"},
      {"motor absent",
       {2, 1300, 2},
       [](FakeFlightController& fc) { fc.outputs[1] = 0; },
       "There is no motor 2"},
      {"value above the range", {1, 2100, 2}, [](FakeFlightController&) {}, "The value 2100 is outside"},
      {"value below the range", {1, 900, 2}, [](FakeFlightController&) {}, "The value 900 is outside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    FakeFlightController fc;
    c.setUp(fc);
    // Outputs before the attempt. Anything the fake recorded must equal them, which shows that no
    // motor was turned.
    const MotorValues before = fc.outputs;
    QString error;
    const MotorSpin::Hooks hooks{[&clock](int ms) { clock.now += ms; }, [] { return false; },
                                 [](const QString&) {}};
    EXPECT_EQ(MotorSpin::Run(fc, c.request, hooks, &error), MotorSpin::End::Refused);
    EXPECT_TRUE(error.startsWith(QLatin1String(c.error))) << error.toStdString();
    for (const MotorValues& sent : fc.record) EXPECT_EQ(sent, before);
    // No wait ran, so the refusal came before any timing started.
    EXPECT_EQ(clock.now, 0);
  }
}

}  // namespace
}  // namespace quorix
