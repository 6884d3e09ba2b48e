#pragma once

#include "comm/hid/HidProtocol.h"

namespace quorix {

// The system's HID devices through hidapi (hidraw). A device that cannot be opened for want of permission
// gets a message that says how to give it on Linux.
class HidapiBackend : public HidBackend {
 public:
  HidapiBackend();
  ~HidapiBackend() override;
  HidapiBackend(const HidapiBackend&) = delete;
  HidapiBackend& operator=(const HidapiBackend&) = delete;

  std::vector<HidDeviceInfo> Enumerate() override;
  std::unique_ptr<HidDevice> Open(const HidDeviceInfo& info, QString* error) override;

  // The message for a device that may not be opened.
  static QString PermissionMessage(const QString& path);
};

}  // namespace quorix
