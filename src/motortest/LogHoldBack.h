#pragma once

namespace quorix {

// Holds the log back for the life of a scope unless its detail level is 2 or more, so that the motor
// tests' polls do not fill it.
class LogHoldBack {
 public:
  LogHoldBack();
  ~LogHoldBack();
  LogHoldBack(const LogHoldBack&) = delete;
  LogHoldBack& operator=(const LogHoldBack&) = delete;

 private:
  bool held_ = false;
};

}  // namespace quorix
