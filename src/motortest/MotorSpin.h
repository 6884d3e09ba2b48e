#pragma once

#include <QString>
#include <functional>

#include "motortest/MotorTestLink.h"

namespace quorix {

// One motor spun for a bounded time, as `quorix-cli motor` does: motor control on (refused unless the
// flight controller is disarmed with all motors stopped), the motor set, the status polled every 100 ms
// until the time is up, a stop is asked for, or the flight controller stops answering or is armed; then
// every motor back at its stop value and the MSP link down.
class MotorSpin {
 public:
  enum class End { TimeUp, StopAsked, Ended, Refused };

  struct Request {
    int esc = 1;
    int value = 0;
    int seconds = 1;
  };

  struct Hooks {
    std::function<void(int ms)> wait;         // lets up to `ms` pass
    std::function<bool()> stopAsked;          // a signal came
    std::function<void(const QString&)> say;  // a line for the user
  };

  // Spins `request.esc` over `link` (not owned); `error` says why when it was refused or ended early.
  static End Run(MotorTestLink& link, const Request& request, const Hooks& hooks, QString* error);
};

}  // namespace quorix
