#pragma once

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

inline void SleepUntilNs(qint64 ns) {
  std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns)));
}

}  // namespace quorix::sim
