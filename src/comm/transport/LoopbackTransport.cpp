/*
 * Feeds each write to the device's answer function and queues its reply for Read, which takes at
 * most count bytes and never waits. Open starts with an empty queue and fails while the device is
 * hung up.
 */
#include "comm/transport/LoopbackTransport.h"

#include "base/Errors.h"
#include "logging/Log.h"

namespace quorix {

LoopbackTransport::LoopbackTransport(Answer answer, HungUp hungUp, QString name)
    : answer_(std::move(answer)), hungUp_(std::move(hungUp)), name_(std::move(name)) {}

bool LoopbackTransport::Open(bool) {
  // Opening an already open transport keeps its queue.
  if (!open_ && !DeviceHungUp()) {
    open_ = true;
    received_.clear();
  }
  return open_;
}

bool LoopbackTransport::Close() {
  open_ = false;
  received_.clear();
  return true;
}

void LoopbackTransport::LineFailed() {
  if (LogActive()) LogRedLn(QStringLiteral("%1: the device hung up - closing Port now...").arg(name_));
  Close();
  throw SilentAbort();
}

int LoopbackTransport::Write(const QByteArray& data, int) {
  if (!open_) return 0;
  if (DeviceHungUp()) LineFailed();
  received_ += answer_(data);
  return int(data.size());
}

QByteArray LoopbackTransport::Read(int count, int) {
  if (!open_) return {};
  // Bytes queued before a hang-up are still read; only an empty queue ends the operation.
  if (received_.isEmpty() && DeviceHungUp()) LineFailed();
  const QByteArray out = received_.left(count);
  received_.remove(0, out.size());
  return out;
}

}  // namespace quorix
