#pragma once

#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "comm/hid/HidProtocol.h"

namespace quorix {

// The program-wide watch over the HID devices of vendor 0x10C4: the lists of attached Toolsticks and FVT
// linkers and the listeners told of every arrival and removal. The system gives no plug events here, so the
// enumeration is polled on a timer, only while a listener is registered.
class HidManager {
 public:
  // The device that arrived or was removed (as the last enumeration that listed it saw it).
  using PlugListener = std::function<void(const HidDeviceInfo& device, bool arrived)>;
  static constexpr int kPollInterval = 1000;  // ms

  explicit HidManager(std::unique_ptr<HidBackend> backend);
  ~HidManager();
  HidManager(const HidManager&) = delete;
  HidManager& operator=(const HidManager&) = delete;

  // The program's manager, made on first use over the system's devices and the emulated ones quorix-sim
  // serves (or what SetBackendFactory makes),
  // and kept while anyone holds it.
  static std::shared_ptr<HidManager> Instance();
  static void SetBackendFactory(std::function<std::unique_ptr<HidBackend>()> factory);

  HidBackend& Backend() { return *backend_; }
  // A listener is registered once per owner; registering again replaces its callback.
  void AddPlugListener(PlugListener listener, const void* owner);
  void RemovePlugListener(const void* owner);
  int ListenerCount() const { return int(listeners_.size()); }
  bool Polling() const { return timer_.isActive(); }

  const QStringList& Toolsticks() const { return toolsticks_; }
  const QStringList& FvtLinkers() const { return fvtLinkers_; }
  const std::vector<HidDeviceInfo>& FvtDevices() const { return fvtDevices_; }
  // Enumerates again, logs arrivals and removals and tells the listeners of each.
  void Enumerate();

  static bool IsToolstick(const HidDeviceInfo& d);
  static bool IsFvtLinker(const HidDeviceInfo& d);
  static QString FvtListEntry(const HidDeviceInfo& d);

 private:
  struct Listener {
    PlugListener callback;
    const void* owner;
  };
  void UpdateTimer();

  std::unique_ptr<HidBackend> backend_;
  std::vector<Listener> listeners_;
  std::vector<HidDeviceInfo> known_;
  std::vector<HidDeviceInfo> fvtDevices_;
  QStringList toolsticks_;
  QStringList fvtLinkers_;
  QTimer timer_;
};

}  // namespace quorix
