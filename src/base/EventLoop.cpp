/*
 * Keeps the message pump, the clock, the busy-cursor handler and the action-hold handler in
 * function-local statics, each empty until a front end installs one. With no handler installed,
 * every call through these does nothing, except MilliSeconds, which then reads steady_clock.
 */
#include "base/EventLoop.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>

namespace quorix {

namespace {
std::function<void()>& Pump() {
  static std::function<void()> pump;
  return pump;
}

std::function<qint64()>& Clock() {
  static std::function<qint64()> clock;
  return clock;
}

std::function<void(bool)>& Hourglass() {
  static std::function<void(bool)> handler;
  return handler;
}

std::function<void(bool, bool)>& HoldHandler() {
  static std::function<void(bool, bool)> handler;
  return handler;
}
}  // namespace

void ProcessMessages() {
  if (Pump()) Pump()();
}

void SetMessagePump(std::function<void()> pump) {
  Pump() = std::move(pump);
}

qint64 MilliSeconds() {
  if (Clock()) return Clock()();
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SetMilliSecondsClock(std::function<qint64()> clock) {
  Clock() = std::move(clock);
}

void WaitPumping(int ms) {
  // The deadline is fixed once, so a test clock that jumps ahead ends the wait at the next check;
  // a wait of 0 or less still pumps once.
  const qint64 end = MilliSeconds() + ms;
  for (;;) {
    ProcessMessages();
    const qint64 left = end - MilliSeconds();
    if (left <= 0) break;
    // Sleep a little so that a wait without window messages does not spin.
    QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, 5)));
  }
}

void SetHourglassHandler(std::function<void(bool)> handler) {
  Hourglass() = std::move(handler);
}

void BeginHourglass() {
  if (Hourglass()) Hourglass()(true);
  ProcessMessages();
}

void EndHourglass() {
  if (Hourglass()) Hourglass()(false);
  ProcessMessages();
}

void SetActionHoldHandler(std::function<void(bool hold, bool hourglass)> handler) {
  HoldHandler() = std::move(handler);
}

// The handler is looked up at construction and again at destruction, so one installed in between
// sees only the release.
ActionHold::ActionHold(bool hourglass) : hourglass_(hourglass) {
  if (HoldHandler()) HoldHandler()(true, hourglass_);
}

ActionHold::~ActionHold() {
  if (HoldHandler()) HoldHandler()(false, hourglass_);
}

}  // namespace quorix
