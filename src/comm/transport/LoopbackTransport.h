#pragma once

#include <functional>
#include <memory>

#include "comm/transport/Transport.h"

namespace quorix {

// A transport straight into an in-process device (an emulator): a write hands the bytes to the device and
// queues its answer; a read takes from that queue. Nothing waits: a read that finds too few bytes returns
// what there is, which is what a time-out on a real line gives. A line the device hung up fails like an
// unplugged adapter: it is logged, closed, and the operation ends with SilentAbort.
class LoopbackTransport : public Transport {
 public:
  // The device's side: the bytes the program wrote in, the bytes the device sends back (echo and replies,
  // in order) out.
  using Answer = std::function<QByteArray(const QByteArray& in)>;
  // Whether the device has gone off the line (an unplugged board).
  using HungUp = std::function<bool()>;

  explicit LoopbackTransport(Answer answer, HungUp hungUp = {}, QString name = QStringLiteral("loopback"));

  // A loopback to any device with `QByteArray HandleBytes(const QByteArray&)` and `bool HungUp() const`.
  template <typename Device>
  static std::unique_ptr<LoopbackTransport> To(Device& device) {
    return std::make_unique<LoopbackTransport>(
        [&device](const QByteArray& in) { return device.HandleBytes(in); },
        [&device] { return device.HungUp(); });
  }

  QString Name() const override { return name_; }
  void SetName(const QString& name) override { name_ = name; }
  int BaudRate() const override { return baudRate_; }
  void SetBaudRate(int baud) override { baudRate_ = baud; }
  bool Open(bool showError) override;
  bool Close() override;
  bool Connected() const override { return open_; }
  int Write(const QByteArray& data, int timeoutMs) override;
  QByteArray Read(int count, int timeoutMs) override;
  void ClearBuffers() override { received_.clear(); }
  void SetQuietErrors(bool) override {}

 private:
  bool DeviceHungUp() const { return hungUp_ && hungUp_(); }
  [[noreturn]] void LineFailed();

  Answer answer_;
  HungUp hungUp_;
  QString name_;
  int baudRate_ = 38400;
  bool open_ = false;
  QByteArray received_;
};

}  // namespace quorix
