#pragma once

#include <memory>

#include "comm/hid/HidProtocol.h"

namespace quorix {

// The system's HID devices and, after them, the emulated ones that quorix-sim serves on sockets in a
// folder (EmulatedHidFolder()), so that an emulated FVT linker is listed, opened and used as a plugged-in
// one. A socket device is listed while it answers with its descriptor; a socket file left behind by a
// process that ended is passed over. Only a folder of the user's own that no one else may write is read.
class HidSocketBackend : public HidBackend {
 public:
  // `system` may be null (only the emulated devices).
  HidSocketBackend(std::unique_ptr<HidBackend> system, QString folder);
  ~HidSocketBackend() override;
  HidSocketBackend(const HidSocketBackend&) = delete;
  HidSocketBackend& operator=(const HidSocketBackend&) = delete;

  std::vector<HidDeviceInfo> Enumerate() override;
  std::unique_ptr<HidDevice> Open(const HidDeviceInfo& info, QString* error) override;

 private:
  bool IsSocketPath(const QString& path) const;

  std::unique_ptr<HidBackend> system_;
  QString folder_;
};

}  // namespace quorix
