/*
 * Keeps one program-wide HID manager that polls the backend's enumeration on a timer, which runs
 * only while plug listeners are registered, and compares each enumeration with the last. Enumerate
 * finds arrivals (Toolsticks and FVT linkers in the new list not seen before) and removals
 * (devices seen before and missing now). It then rebuilds the Toolstick list by serial and the FVT
 * lists as display entries plus device infos, and gives each change to every listener. Instance
 * builds the manager on demand over the factory's backend, or over the socket backend wrapping
 * hidapi, and frees it once the last holder lets go.
 */
#include "comm/hid/HidManager.h"

#include <algorithm>
#include <mutex>

#include "base/Bits.h"
#include "comm/hid/HidSocketBackend.h"
#include "comm/hid/HidapiBackend.h"
#include "logging/Log.h"

namespace quorix {

namespace {

// A function-local static, so the factory exists on first use whatever order static objects are
// built in.
std::function<std::unique_ptr<HidBackend>()>& Factory() {
  static std::function<std::unique_ptr<HidBackend>()> factory;
  return factory;
}

// Identity is path plus vendor and product ids; serial and deviceNumber are left out, so a device
// whose number shifts between enumerations is neither removed nor arrived.
bool SameDevice(const HidDeviceInfo& a, const HidDeviceInfo& b) {
  return a.path == b.path && a.vendorId == b.vendorId && a.productId == b.productId;
}

}  // namespace

HidManager::HidManager(std::unique_ptr<HidBackend> backend) : backend_(std::move(backend)) {
  timer_.setInterval(kPollInterval);
  // The lambda captures this; the timer is a member stopped in the destructor, so it cannot fire
  // into a destroyed manager.
  QObject::connect(&timer_, &QTimer::timeout, [this] { Enumerate(); });
  if (LogActive()) {
    LogNavy(QStringLiteral("HidMain "));
    LogGreenLn(QStringLiteral("HID controler start"));
  }
  // The first enumeration fills known_ while no listener exists, so devices present at start are
  // never reported as arrivals.
  Enumerate();
}

HidManager::~HidManager() {
  timer_.stop();
  if (LogActive()) {
    LogNavy(QStringLiteral("HidMain "));
    LogGreenLn(QStringLiteral("HID controler stop"));
  }
}

// The weak_ptr keeps the manager only while someone holds it; after the last release the next call
// builds a new backend and enumerates again. The mutex keeps two first callers from building two
// managers.
std::shared_ptr<HidManager> HidManager::Instance() {
  static std::mutex lock;
  static std::weak_ptr<HidManager> instance;
  std::lock_guard guard(lock);
  std::shared_ptr<HidManager> manager = instance.lock();
  if (!manager) {
    manager =
        std::make_shared<HidManager>(Factory() ? Factory()()
                                               : std::make_unique<HidSocketBackend>(
                                                     std::make_unique<HidapiBackend>(), EmulatedHidFolder()));
    instance = manager;
  }
  return manager;
}

// Only managers made after this call use the factory; a live one keeps its backend.
void HidManager::SetBackendFactory(std::function<std::unique_ptr<HidBackend>()> factory) {
  Factory() = std::move(factory);
}

bool HidManager::IsToolstick(const HidDeviceInfo& d) {
  return d.vendorId == kHidVendorSiLabs &&
         (d.productId == kToolstickProductId || d.productId == kToolstickProductId2);
}

bool HidManager::IsFvtLinker(const HidDeviceInfo& d) {
  return d.vendorId == kHidVendorSiLabs && d.productId == kFvtLinkerProductId;
}

QString HidManager::FvtListEntry(const HidDeviceInfo& d) {
  return QStringLiteral("FVT-USB-Link #") + QString::number(d.deviceNumber);
}

// Owners are keys: registering again swaps the callback in place and keeps its position in the
// call order.
void HidManager::AddPlugListener(PlugListener listener, const void* owner) {
  const auto found = std::find_if(listeners_.begin(), listeners_.end(),
                                  [owner](const Listener& l) { return l.owner == owner; });
  if (found != listeners_.end())
    found->callback = std::move(listener);
  else
    listeners_.push_back({std::move(listener), owner});
  UpdateTimer();
}

void HidManager::RemovePlugListener(const void* owner) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                  [owner](const Listener& l) { return l.owner == owner; }),
                   listeners_.end());
  UpdateTimer();
}

// The timer starts with the first listener and stops with the last; an active timer is not
// restarted, so adding listeners does not delay the next poll.
void HidManager::UpdateTimer() {
  if (listeners_.empty())
    timer_.stop();
  else if (!timer_.isActive())
    timer_.start();
}

void HidManager::Enumerate() {
  const std::vector<HidDeviceInfo> now = backend_->Enumerate();
  const auto known = [](const HidDeviceInfo& d) { return IsToolstick(d) || IsFvtLinker(d); };
  struct Change {
    HidDeviceInfo device;
    bool arrived;
  };
  std::vector<Change> changes;
  for (const HidDeviceInfo& d : now)
    if (known(d) &&
        std::none_of(known_.begin(), known_.end(), [&](const HidDeviceInfo& k) { return SameDevice(k, d); }))
      changes.push_back({d, true});
  // Removals carry the info from the previous enumeration; known_ holds only Toolsticks and FVT
  // linkers, so no filter is needed here.
  for (const HidDeviceInfo& k : known_)
    if (std::none_of(now.begin(), now.end(), [&](const HidDeviceInfo& d) { return SameDevice(k, d); }))
      changes.push_back({k, false});

  // All lists are rebuilt from scratch, in the backend's enumeration order.
  known_.clear();
  fvtDevices_.clear();
  toolsticks_.clear();
  fvtLinkers_.clear();
  // The device list is logged only when something changed, so the polling stays quiet otherwise.
  const bool logging = LogActive() && !changes.empty();
  if (logging) {
    LogNavy(QStringLiteral("HidMain "));
    LogGreenLn(QStringLiteral("Enumerate"));
  }
  for (const HidDeviceInfo& d : now) {
    if (logging)
      LogBlackLn(QStringLiteral("DevID: $%1 VID: $%2 PID: $%3")
                     .arg(HexDigits(d.deviceNumber, 4), HexDigits(d.vendorId, 4), HexDigits(d.productId, 4)));
    if (!known(d)) continue;
    known_.push_back(d);
    if (IsToolstick(d)) {
      toolsticks_ << d.serial;
    } else {
      fvtDevices_.push_back(d);
      fvtLinkers_ << FvtListEntry(d);
    }
  }
  for (const Change& c : changes) {
    const bool fvt = IsFvtLinker(c.device);
    if (LogActive()) {
      LogNavy(QStringLiteral("HIDMain: "));
      LogGreen(
          fvt ? (c.arrived ? QStringLiteral("FVT-USB Tool arrival ")
                           : QStringLiteral("FVT-USB Tool removed "))
              : (c.arrived ? QStringLiteral("Toolstick arrival ") : QStringLiteral("Toolstick removed ")));
      LogFuchsiaLn(fvt ? QStringLiteral("#") + QString::number(c.device.deviceNumber) : c.device.serial);
    }
    // Copied once per change, so a callback that adds or removes listeners does not invalidate the
    // loop.
    const std::vector<Listener> listeners = listeners_;  // a listener may remove itself
    for (const Listener& l : listeners) l.callback(c.device, c.arrived);
  }
}

}  // namespace quorix
