#pragma once

#include "comm/connection/EscConnection.h"

namespace quorix {

// Lights the read or write lamp of a connection for the life of the scope.
class ActivityLamp {
 public:
  ActivityLamp(const EscConnection::ActivityHandler& handler, bool isWrite)
      : handler_(handler), isWrite_(isWrite) {
    if (handler_) handler_(isWrite_, true);
  }
  ~ActivityLamp() {
    if (handler_) handler_(isWrite_, false);
  }
  ActivityLamp(const ActivityLamp&) = delete;
  ActivityLamp& operator=(const ActivityLamp&) = delete;

 private:
  const EscConnection::ActivityHandler& handler_;
  bool isWrite_;
};

}  // namespace quorix
