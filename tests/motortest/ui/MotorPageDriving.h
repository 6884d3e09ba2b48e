#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSlider>
#include <functional>

#include "motortest/ui/MotorControl.h"

namespace quorix::test {

// Lets the events run until `done` holds (at most ten seconds, so that a fault fails instead of hanging).
inline bool RunUntil(const std::function<bool()>& done) {
  QElapsedTimer bound;
  bound.start();
  while (!done() && bound.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Moves a motor slider's track bar as a hand would, to the position that stands for `value`.
inline void MoveSlider(MotorControl* control, int minimum, int value) {
  control->TrackBar()->setValue(value - minimum);
}

}  // namespace quorix::test
