/*
 * Runs a bounded spin of one motor through a MotorTest. It activates the test, checks the
 * requested motor and value against the sliders the test built, and sets the motor once. It then
 * waits through the hooks in slices and polls until the deadline, a stop request, or the test
 * ending by itself. On every early return the MotorTest destructor detaches and deactivates it.
 */
#include "motortest/MotorSpin.h"

#include <algorithm>

#include "base/EventLoop.h"
#include "motortest/MotorTest.h"

namespace quorix {

MotorSpin::End MotorSpin::Run(MotorTestLink& link, const Request& request, const Hooks& hooks,
                              QString* error) {
  MotorTest test;
  test.Attach(&link);
  if (!test.Activate()) {
    *error = QStringLiteral(
        "Motor control refused: the flight controller must be reachable, disarmed and all "
        "its motors stopped.");
    return End::Refused;
  }
  // The index is clamped so that at() cannot throw for any esc; the next line still refuses the
  // number. For example, esc 0 reads slider 1 and is then refused.
  const MotorSlider& slider = test.Sliders().at(std::clamp(request.esc, 1, kMotorOutputs) - 1);
  if (request.esc < 1 || request.esc > kMotorOutputs || !slider.visible || !slider.enabled) {
    *error = QStringLiteral(
                 "There is no motor %1: the flight controller drives motors 1 to %2, and only those "
                 "it reports as present.")
                 .arg(request.esc)
                 .arg(std::min(link.EscCount(), kMotorOutputs));
    return End::Refused;
  }
  if (request.value < slider.minimum || request.value > slider.maximum) {
    *error = QStringLiteral("The value %1 is outside the flight controller's range %2..%3.")
                 .arg(request.value)
                 .arg(slider.minimum)
                 .arg(slider.maximum);
    return End::Refused;
  }
  hooks.say(QStringLiteral("Motor %1 at %2 for %3 s (Ctrl-C stops it)")
                .arg(request.esc)
                .arg(request.value)
                .arg(request.seconds));
  test.ChangeMotor(request.esc, request.value);
  // The deadline is in milliseconds, e.g. 3 seconds from now gives now + 3000.
  const qint64 end = MilliSeconds() + qint64(request.seconds) * 1000;
  End result = End::TimeUp;
  while (test.Active()) {
    const qint64 left = end - MilliSeconds();
    if (left <= 0) break;
    // Each wait is the smaller of the time left and 100 ms, e.g. 250 ms left waits 100 and 40 ms
    // left waits 40, so the spin ends close to its deadline.
    hooks.wait(int(std::min<qint64>(left, MotorTest::kPollInterval)));
    if (hooks.stopAsked()) {
      result = End::StopAsked;
      break;
    }
    test.Poll();
  }
  // ChangeMotor or Poll ended control by itself; its text becomes the error, and Ended replaces
  // TimeUp or StopAsked.
  if (!test.Active()) {
    *error = test.TakeEndText();
    result = End::Ended;
  }
  test.Deactivate();
  hooks.say(QStringLiteral("Motor %1 stopped").arg(request.esc));
  return result;
}

}  // namespace quorix
