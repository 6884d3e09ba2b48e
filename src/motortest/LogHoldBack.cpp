/*
 * Suspends logging for one scope when it is active, not yet suspended and below level 2, and
 * resumes it only if this object suspended it.
 */
#include "motortest/LogHoldBack.h"

#include "logging/Log.h"

namespace quorix {

LogHoldBack::LogHoldBack() : held_(LogLevel() < 2 && LogActive() && !LogSuspended()) {
  if (held_) SuspendLogging();
}

LogHoldBack::~LogHoldBack() {
  if (held_) ResumeLogging();
}

}  // namespace quorix
