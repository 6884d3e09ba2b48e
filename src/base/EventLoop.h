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

}  // namespace quorix
