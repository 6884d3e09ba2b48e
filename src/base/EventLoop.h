#pragma once

#include <QtGlobal>
#include <functional>

namespace quorix {

// Core code keeps the windows alive through these; the GUI installs its handlers, the CLI leaves them empty.

// Processes pending window messages (a no-op until the GUI installs its pump).
void ProcessMessages();
// Installs the pump; an empty function makes ProcessMessages a no-op.
void SetMessagePump(std::function<void()> pump);
// The millisecond clock (monotonic).
qint64 MilliSeconds();
// Replaces the clock MilliSeconds reads (an empty function: the monotonic clock again), so that a test
// can let a long wait pass without waiting for it.
void SetMilliSecondsClock(std::function<qint64()> clock);
// Waits `ms` milliseconds while processing messages.
void WaitPumping(int ms);
// Shows the busy cursor (on) or restores the previous one (off); a no-op until the GUI installs it.
void SetHourglassHandler(std::function<void(bool on)> handler);
// Busy cursor on / back to the previous cursor; both process messages.
void BeginHourglass();
void EndHourglass();

// Holds the window's actions while an operation waits with messages processed, so that no other operation
// can start meanwhile (`hourglass`: with the busy cursor); a no-op until the GUI installs its handler, which
// is called with (true, hourglass) and then with (false, hourglass). Holds nest.
void SetActionHoldHandler(std::function<void(bool hold, bool hourglass)> handler);
class ActionHold {
 public:
  explicit ActionHold(bool hourglass);
  ~ActionHold();
  ActionHold(const ActionHold&) = delete;
  ActionHold& operator=(const ActionHold&) = delete;

 private:
  bool hourglass_;
};

}  // namespace quorix
