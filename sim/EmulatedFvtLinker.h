#pragma once

#include <QByteArray>
#include <QList>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "EmulatedBootloaderEsc.h"
#include "comm/hid/HidProtocol.h"

namespace quorix::sim {

struct FvtLinkerConfig {
  std::uint8_t connectAnswer = kFvtConnectAnswer;  // first byte of the answer to "CONN"
  QByteArray version = QByteArray("\x01\x02\x03\x04\x05", 5);
  int outputReportLength = kFvtReportLength;
  QString product = QStringLiteral("FVT-USB-Link (emulated)");
  bool toolstick = false;    // a Toolstick is attached as well (listed before the linker)
  bool openRefused = false;  // opening fails as without permission
};

// The HID devices of vendor 0x10C4 as the program's HID interface sees them, with one emulated FVT USB
// linker whose signal wire leads to an emulated bootloader ESC (in-process). The linker answers "CONN" with
// its version and passes data reports to the wire and the wire's bytes back in input reports; it keeps the
// echo of its one-wire line to itself. Devices can be plugged in and out.
class EmulatedFvtLinker : public HidBackend {
 public:
  EmulatedFvtLinker(FvtLinkerConfig config, EmulatedBootloaderEsc& esc);
  ~EmulatedFvtLinker() override;

  std::vector<HidDeviceInfo> Enumerate() override;
  std::unique_ptr<HidDevice> Open(const HidDeviceInfo& info, QString* error) override;

  void Plug(bool in);
  bool Plugged() const { return plugged_; }
  void PlugToolstick(bool in);
  // The data reports the program sent, as they came.
  QList<QByteArray> DataReports() const;

  class Device;

 private:
  friend class Device;
  FvtLinkerConfig config_;
  EmulatedBootloaderEsc& esc_;
  bool plugged_ = true;
  mutable std::mutex mutex_;
  QList<QByteArray> dataReports_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorix::sim
