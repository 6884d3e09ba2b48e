#pragma once

#include <QString>
#include <array>
#include <functional>

#include "motortest/MotorTestLink.h"

namespace quorix {

// One alternate speed test: after a countdown the chosen motors ramp to a speed and settle, then step
// between two speeds a number of times.
struct SpeedTestPlan {
  int waitStart = 2;                         // s before the start
  int rampTo = 0;                            // output of the ramp
  int waitAtRamp = 500;                      // ms
  int step1To = 0;                           // output of the first step
  int step1Settle = 250;                     // ms
  int step2To = 0;                           // output of the second step
  int step2Settle = 250;                     // ms
  int loopCount = 5;                         // pairs of steps
  std::array<bool, kMotorOutputs> motors{};  // the motors the test drives
};

// The logic of the alternate speed test: the readiness check, the test run and its end. A test keeps
// reading the flight controller's status while it waits, and ends when that fails or shows it armed, when
// it is stopped (a key, the switch, the window closed, a signal), or when it has run; however it ends, the
// outputs handed over as the stop values are sent again.
class SpeedTest {
 public:
  static constexpr int kStatusInterval = 100;  // ms between status reads while a test waits

  struct Hooks {
    std::function<void(int ms)> wait;               // lets up to `ms` pass, processing window messages
    std::function<void(const QString&)> countdown;  // the countdown label: seconds left, then "RUN"
  };

  // Readiness check against `link` (not owned): the MSP link up, disarmed and all motors stopped.
  // `stopValues` are the outputs every test ends with.
  bool Start(MotorTestLink* link, const MotorValues& stopValues);
  bool Ready() const { return ready_; }
  // Mean output of the motors present in the stop values, read when the test frame started.
  int IdleAverage() const { return idleAverage_; }
  // The motors found at the readiness check.
  std::array<bool, kMotorOutputs> MotorsPresent() const { return present_; }

  // Runs `plan`; true when it ran to its end. Nothing runs when not ready or when the flight controller
  // is armed.
  bool Run(const SpeedTestPlan& plan, const Hooks& hooks);
  // Ends a running test at its next step or wait.
  void Stop() { running_ = false; }
  bool Running() const { return running_; }
  // The status poll between tests; true when the flight controller is reachable and disarmed. Stop values
  // that an armed flight controller refused at the end of a test go again once it is disarmed.
  bool PollDisarmed();
  // The stop values sent (when connected); not ready any more.
  void Close();

 private:
  // Lets `ms` pass while the test runs, reading the status every kStatusInterval.
  void Watch(int ms, const Hooks& hooks);
  // Sends `to` for the chosen motors; false when the test ended or the send failed.
  bool Step(MotorValues& values, const SpeedTestPlan& plan, int to, int settle, const Hooks& hooks);

  MotorTestLink* link_ = nullptr;
  MotorValues stopValues_{};
  std::array<bool, kMotorOutputs> present_{};
  int idleAverage_ = 0;
  bool ready_ = false;
  bool running_ = false;
  bool stopOwed_ = false;  // the last test's stop values were not acknowledged
};

}  // namespace quorix
