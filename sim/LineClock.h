#pragma once

#include <sys/prctl.h>

#include <QtGlobal>
#include <chrono>
#include <thread>

namespace quorix::sim {

// The emulators' clock for pacing bytes at a line's baud rate: monotonic nanoseconds.
inline qint64 NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Sleeps until a byte's time on the line. The kernel lets a sleeping thread wake up to its timer slack
// (50 us by default) late, more than half a byte at 115200 baud, and a line does not idle between the bytes
// of a frame: the pacing threads ask for wake-ups on time.
inline void SleepUntilNs(qint64 ns) {
  thread_local const bool precise = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
  (void)precise;
  std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns)));
}

}  // namespace quorix::sim
