/*
 * Holds the motor test page's state: Activate brings the link up and keeps the current outputs as
 * the stop values, but only when the flight controller is disarmed with every motor stopped.
 * ChangeMotor, StopMotors and Poll act only while active and not busy, and each sets busy_ around
 * its link calls. Every failure goes through End, which deactivates, and so sends the snapshot as
 * stop values, then keeps a message for TakeEndText. The sliders are rebuilt from the link on
 * Attach, Detach and Activate, enabled only for present motors while disarmed, and refreshed after
 * each successful read.
 */
#include "motortest/MotorTest.h"

#include <utility>

#include "base/ScopeGuard.h"
#include "logging/Log.h"
#include "motortest/LogHoldBack.h"

namespace quorix {

namespace {

const QString kNoAnswer = QStringLiteral("Motor control ended: the flight controller did not answer.");
const QString kLinkLost =
    QStringLiteral("Motor control ended: the connection to the flight controller was lost.");
const QString kArmed = QStringLiteral("Motor control ended: the flight controller was armed.");

}  // namespace

MotorTest::~MotorTest() {
  Detach();
}

void MotorTest::Attach(MotorTestLink* link) {
  link_ = link;
  RefreshSliders();
}

void MotorTest::Detach() {
  Deactivate();
  link_ = nullptr;
  RefreshSliders();
}

bool MotorTest::Activate() {
  // These are reset first so that a refused Activate leaves no old end text or armed flag behind.
  active_ = false;
  armedSeen_ = false;
  endText_.clear();
  bool ok = false;
  if (link_ && !busy_) {
    const ScopedValue busy(busy_, true);
    bool stopped = false;
    if (link_->ConnectMsp(true) && link_->CheckMotorsStopped(stopped, true) && stopped) {
      snapshot_ = link_->MotorsRead();
      idleAverage_ = MeanOfPresent(snapshot_);
      RefreshSliders();
      UpdateSliderValues();
      // The master slider starts at the idle mean, e.g. outputs 1000, 1000, 1010 and 0 give 3010 /
      // 3 = 1003.
      sliders_[kMaster - 1].value = idleAverage_;
      EnableSliders();
      ok = true;
    }
  }
  active_ = ok;
  // Here active_ is false, so Deactivate sends nothing and only disables the sliders.
  if (!ok) Deactivate();
  return ok;
}

void MotorTest::Deactivate() {
  // Stop values are sent only when control was on and the link is still up; stopTaken_ records the
  // acknowledgement for End.
  if (active_ && link_ && link_->IsConnected()) {
    const ScopedValue busy(busy_, true);
    LogBlueLn(QStringLiteral("Motor control off: stop values sent"));
    stopTaken_ = SendStopValues(*link_, snapshot_);
    if (link_->ReadStatus() && link_->ReadMotors()) UpdateSliderValues();
    link_->Disconnect();
  }
  DisableSliders();
  active_ = false;
  armedSeen_ = false;
}

void MotorTest::End(const QString& why) {
  LogRedLn(why);
  // With this reset, a Deactivate that skips sending makes the text below say the stop values
  // could not be sent.
  stopTaken_ = false;
  Deactivate();
  endText_ = why + (stopTaken_ ? QStringLiteral("\nThe motors were sent their stop values.")
                               : QStringLiteral("\nThe stop values could not be sent: check the motors!"));
}

QString MotorTest::TakeEndText() {
  return std::exchange(endText_, QString());
}

bool MotorTest::ChangeMotor(int number, int value) {
  // Numbers 1 to 8 are single motors and 9 is the master.
  if (!active_ || busy_ || !link_ || number < 1 || number > kMaster) return false;
  // An armed flight controller is refused without ending control; Poll handles arming.
  if (link_->IsArmed()) return false;
  bool sent = false;
  bool answered = false;
  {
    const ScopedValue busy(busy_, true);
    const LogHoldBack holdLog;
    // The outputs are read first so that motors left unchanged are sent their current values
    // rather than stale ones.
    if (link_->ReadMotors()) {
      MotorValues values = link_->MotorsRead();
      // The master changes only nonzero outputs below EscCount. For example, with EscCount 4 and
      // outputs 1000, 1000, 0, 1000, the value 1200 sets motors 1, 2 and 4, and output 3 stays 0.
      if (number == kMaster) {
        for (int i = 0; i < std::min(link_->EscCount(), kMotorOutputs); ++i)
          if (values[i] != 0) values[i] = quint16(value);
      } else {
        values[number - 1] = quint16(value);
      }
      sent = link_->SendMotorValues(values);
      // A read-back after the send confirms the new outputs; if it fails, control ends even though
      // the send succeeded.
      answered = sent && link_->ReadMotors();
      if (answered) UpdateSliderValues();
    }
  }
  // The flight controller may hold the new outputs without having said so: end as on any lost answer.
  if (!answered) End(link_->IsConnected() ? kNoAnswer : kLinkLost);
  return sent;
}

bool MotorTest::StopMotors() {
  if (!active_ || busy_ || !link_) return false;
  bool stopped = false;
  {
    const ScopedValue busy(busy_, true);
    stopped = SendStopValues(*link_, snapshot_) && link_->ReadMotors();
    if (stopped) UpdateSliderValues();
  }
  if (!stopped) End(link_->IsConnected() ? kNoAnswer : kLinkLost);
  return stopped;
}

void MotorTest::Poll() {
  // A nested event loop can call this during another command, and busy_ skips that poll.
  if (!active_ || busy_ || !link_) return;
  QString why;
  {
    const ScopedValue busy(busy_, true);
    const LogHoldBack holdLog;
    if (!link_->IsConnected()) {
      why = kLinkLost;
    } else if (!link_->ReadStatus() || !link_->ReadMotors()) {
      // IsConnected tells a failed read on a live link apart from a lost link.
      why = link_->IsConnected() ? kNoAnswer : kLinkLost;
    } else {
      // The cycle time is a running half-and-half average, e.g. 0 then 1000 gives 500, then 750.
      cycleAverage_ = (cycleAverage_ + link_->CycleTime()) >> 1;
      // While armed, control stays on with the sliders off; stop values go only on the first armed
      // poll, and the disarm that follows ends control.
      if (link_->IsArmed()) {
        DisableSliders();
        // An armed flight controller may refuse the outputs; they go again when it is disarmed.
        if (!armedSeen_) SendStopValues(*link_, snapshot_);
        armedSeen_ = true;
      } else if (armedSeen_) {
        why = kArmed;
      }
      UpdateSliderValues();
    }
  }
  // End runs after the scope above closes, so the stop message of Deactivate is not held back from
  // the log.
  if (!why.isEmpty()) End(why);
}

QString MotorTest::StatusText() const {
  if (!link_ || !link_->IsConnected()) return QStringLiteral("FC disconnected");
  QString text = link_->IsArmed() ? QStringLiteral("ARMED - Controls dsiabled")
                 : active_        ? QStringLiteral("Controls enabled")
                                  : QStringLiteral("Controls disabled");
  if (link_->Is3D()) text.prepend(QStringLiteral("3D mode - "));
  return text;
}

bool MotorTest::SendStopValues(MotorTestLink& link, const MotorValues& values) {
  // Sending stops at the first acknowledgement, after at most three tries.
  for (int attempt = 0; attempt < kStopAttempts; ++attempt)
    if (link.SendMotorValues(values)) return true;
  return false;
}

int MotorTest::MeanOfPresent(const MotorValues& values) {
  int sum = 0;
  int count = 0;
  for (const quint16 v : values) {
    // Zero marks an absent motor, e.g. 1000, 1020 and 0 give 2020 / 2 = 1010.
    if (v == 0) continue;
    sum += v;
    ++count;
  }
  // Integer division truncates.
  return count == 0 ? 0 : sum / count;
}

void MotorTest::RefreshSliders() {
  // Every slider goes back to its defaults first, so a missing or disconnected link leaves them
  // visible, disabled and without a value.
  for (MotorSlider& s : sliders_) s = MotorSlider{};
  if (!link_ || !link_->IsConnected()) return;
  const MotorValues values = link_->MotorsRead();
  for (int i = 0; i < kMaster; ++i) {
    MotorSlider& s = sliders_[i];
    // The master is always visible; motor i is visible only when i is below EscCount.
    s.visible = i == kMaster - 1 || i < link_->EscCount();
    s.minimum = link_->MinCommand();
    s.maximum = link_->MaxThrottle();
    s.value = i == kMaster - 1 ? 0 : values[i];
  }
}

void MotorTest::EnableSliders() {
  const bool armed = link_ && link_->IsArmed();
  const MotorValues values = link_ ? link_->MotorsRead() : MotorValues{};
  // The master is enabled whenever disarmed; a motor also needs a nonzero output and a visible
  // slider.
  for (int i = 0; i < kMaster; ++i)
    sliders_[i].enabled = !armed && (i == kMaster - 1 || (values[i] != 0 && sliders_[i].visible));
}

void MotorTest::DisableSliders() {
  for (MotorSlider& s : sliders_) s.enabled = false;
}

void MotorTest::UpdateSliderValues() {
  const MotorValues values = link_->MotorsRead();
  // Only the eight motor sliders follow the read; the master keeps its value, and this can disable
  // sliders but never enables them.
  for (int i = 0; i < kMotorOutputs; ++i) {
    MotorSlider& s = sliders_[i];
    s.value = values[i];
    // No output (or one below the range) shows as no value, and cannot be moved.
    if (values[i] == 0 || values[i] < s.minimum) s.enabled = false;
  }
}

}  // namespace quorix
