/*
 * Runs the alternate speed test over a MotorTestLink. Start checks readiness and records the stop
 * values and the present motors. Run sends the plan's outputs step by step while Watch reads
 * status in between, and a scope guard sends the stop values however the run returns. running_ is
 * the one stop flag: Stop, a failed send, a failed status read or arming clears it, and each loop
 * checks it after every wait. stopOwed_ keeps unacknowledged stop values for PollDisarmed to send
 * again.
 */
#include "motortest/SpeedTest.h"

#include <algorithm>

#include "base/EventLoop.h"
#include "base/ScopeGuard.h"
#include "logging/Log.h"
#include "motortest/LogHoldBack.h"
#include "motortest/MotorTest.h"

namespace quorix {

bool SpeedTest::Start(MotorTestLink* link, const MotorValues& stopValues) {
  link_ = link;
  stopValues_ = stopValues;
  ready_ = false;
  present_ = {};
  if (!link_) return false;
  bool stopped = false;
  if (link_->ConnectMsp(true) && link_->CheckMotorsStopped(stopped, true) && stopped) {
    const MotorValues now = link_->MotorsRead();
    MotorValues present{};
    for (int i = 0; i < kMotorOutputs; ++i) {
      // A motor counts as present only with a nonzero output and an index below EscCount.
      present_[i] = now[i] != 0 && i < link_->EscCount();
      // The idle mean uses current outputs, but only for motors that are nonzero in the stop
      // values handed over.
      if (stopValues_[i] != 0) present[i] = now[i];
    }
    idleAverage_ = MotorTest::MeanOfPresent(present);
    ready_ = true;
  }
  return ready_;
}

bool SpeedTest::PollDisarmed() {
  if (!link_ || running_ || !link_->IsConnected()) return false;
  const LogHoldBack holdLog;
  const bool disarmed = link_->ReadStatus() && !link_->IsArmed();
  // The owed stop values are sent only while disarmed, and they stay owed if refused again.
  if (disarmed && stopOwed_) stopOwed_ = !MotorTest::SendStopValues(*link_, stopValues_);
  return disarmed;
}

bool SpeedTest::Run(const SpeedTestPlan& plan, const Hooks& hooks) {
  if (!ready_ || running_ || !link_ || !link_->IsConnected()) return false;
  if (!link_->ReadStatus() || link_->IsArmed()) return false;
  running_ = true;
  const LogHoldBack holdLog;
  // Because running_ is already set, the guard covers every return below, including the failed
  // read.
  const ScopeGuard end([this] {
    running_ = false;
    stopOwed_ = !MotorTest::SendStopValues(*link_, stopValues_);
  });
  if (!link_->ReadMotors()) return false;
  MotorValues values = link_->MotorsRead();

  const qint64 start = MilliSeconds() + qint64(plan.waitStart) * 1000;
  for (qint64 left = start - MilliSeconds(); running_ && left > 0; left = start - MilliSeconds()) {
    // The label shows whole seconds rounded up, e.g. 1500 ms left shows "2" and 900 ms shows "1".
    hooks.countdown(QString::number(left / 1000 + 1));
    Watch(int(std::min<qint64>(left, kStatusInterval)), hooks);
  }
  if (!running_) return false;
  hooks.countdown(QStringLiteral("RUN"));

  if (!Step(values, plan, plan.rampTo, plan.waitAtRamp, hooks)) return false;
  // Each step changes only the chosen motors; the others keep the outputs read at the start.
  for (int loop = 0; loop < plan.loopCount; ++loop)
    if (!Step(values, plan, plan.step1To, plan.step1Settle, hooks) ||
        !Step(values, plan, plan.step2To, plan.step2Settle, hooks))
      return false;
  return true;
}

bool SpeedTest::Step(MotorValues& values, const SpeedTestPlan& plan, int to, int settle, const Hooks& hooks) {
  if (!running_) return false;
  for (int i = 0; i < kMotorOutputs; ++i)
    if (plan.motors[i]) values[i] = quint16(to);
  if (!link_->SendMotorValues(values)) {
    running_ = false;
    return false;
  }
  Watch(settle, hooks);
  return running_;
}

void SpeedTest::Watch(int ms, const Hooks& hooks) {
  const qint64 end = MilliSeconds() + ms;
  // The first pass waits the full slice; a Stop that arrives during the wait ends the loop before
  // another status read.
  for (qint64 left = ms; running_ && left > 0; left = end - MilliSeconds()) {
    hooks.wait(int(std::min<qint64>(left, kStatusInterval)));
    if (!running_) break;
    // Arming or a failed read ends the test, and the guard in Run then sends the stop values.
    if (!link_->ReadStatus() || link_->IsArmed()) {
      LogRedLn(link_->IsArmed() ? QStringLiteral("Speed test ended: the flight controller was armed")
                                : QStringLiteral("Speed test ended: the flight controller did not answer"));
      running_ = false;
    }
  }
}

void SpeedTest::Close() {
  running_ = false;
  // When the link is down nothing is sent, and stopOwed_ keeps its last value.
  if (link_ && link_->IsConnected()) stopOwed_ = !MotorTest::SendStopValues(*link_, stopValues_);
  ready_ = false;
}

}  // namespace quorix
