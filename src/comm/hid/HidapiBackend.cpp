/*
 * Reaches real HID devices through hidapi. Enumerate lists only devices of vendor 0x10C4, numbered
 * from 1 in hidapi's order. Open wraps each opened handle in an HidapiDevice, which closes it in
 * its destructor. The backend calls hid_init when made and hid_exit when destroyed.
 */
#include "comm/hid/HidapiBackend.h"

#include <hidapi.h>
#include <unistd.h>

#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace quorix {

namespace {

// A null pointer from hidapi becomes an empty string.
QString Wide(const wchar_t* text) {
  return text ? QString::fromWCharArray(text) : QString();
}

class HidapiDevice : public HidDevice {
 public:
  explicit HidapiDevice(hid_device* device) : device_(device) {}
  ~HidapiDevice() override { hid_close(device_); }
  HidapiDevice(const HidapiDevice&) = delete;
  HidapiDevice& operator=(const HidapiDevice&) = delete;

  // The FVT report length is returned whatever the device.
  int OutputReportLength() const override { return kFvtReportLength; }
  bool WriteReport(const QByteArray& report) override {
    // Success only when every byte went out; hidapi returns -1 on error.
    return hid_write(device_, reinterpret_cast<const unsigned char*>(report.constData()),
                     size_t(report.size())) == report.size();
  }
  // Both write paths use hid_write here.
  bool SetOutputReport(const QByteArray& report) override { return WriteReport(report); }
  QByteArray ReadReport(int timeoutMs) override {
    // One byte beyond the report for the leading report ID.
    unsigned char buffer[kFvtReportLength + 1];
    const int n = hid_read_timeout(device_, buffer, sizeof buffer, timeoutMs);
    // -1 (error), 0 (time-out) and a lone report ID all give an empty result.
    if (n <= 1) return {};
    // The linker numbers its reports: the report ID comes first.
    return QByteArray(reinterpret_cast<const char*>(buffer) + 1, n - 1);
  }
  QString ProductString() const override {
    // 127 of 128 slots, so the text stays zero-terminated.
    wchar_t text[128] = {};
    return hid_get_product_string(device_, text, 127) == 0 ? Wide(text) : QString();
  }
  QString ErrorText() const override { return Wide(hid_error(device_)); }

 private:
  hid_device* device_;
};

}  // namespace

HidapiBackend::HidapiBackend() {
  hid_init();
}

HidapiBackend::~HidapiBackend() {
  hid_exit();
}

std::vector<HidDeviceInfo> HidapiBackend::Enumerate() {
  std::vector<HidDeviceInfo> out;
  // Product 0 matches every product of the vendor.
  hid_device_info* list = hid_enumerate(kHidVendorSiLabs, 0);
  int number = 0;
  for (const hid_device_info* d = list; d; d = d->next) {
    HidDeviceInfo info;
    info.path = QString::fromLocal8Bit(d->path);
    info.vendorId = d->vendor_id;
    info.productId = d->product_id;
    info.serial = Wide(d->serial_number);
    info.product = Wide(d->product_string);
    info.deviceNumber = ++number;
    out.push_back(info);
  }
  // The list is freed only after its strings were copied into QStrings.
  hid_free_enumeration(list);
  return out;
}

QString HidapiBackend::PermissionMessage(const QString& path) {
  return QStringLiteral(
             "No permission to open the USB device %1.\n\nOn Linux, install the udev rule "
             "60-quorixsuite.rules as the README describes (sudo cp resources/60-quorixsuite.rules "
             "/etc/udev/rules.d/ && sudo udevadm control --reload), then unplug the device and plug it in "
             "again.")
      .arg(path);
}

std::unique_ptr<HidDevice> HidapiBackend::Open(const HidDeviceInfo& info, QString* error) {
  hid_device* device = hid_open_path(info.path.toLocal8Bit().constData());
  if (device) return std::make_unique<HidapiDevice>(device);
  if (error) {
    const QByteArray path = info.path.toLocal8Bit();
    // A path that exists but cannot be read and written gets the permission text; any other
    // failure gets hidapi's global error text.
    if (QFileInfo::exists(info.path) && access(path.constData(), R_OK | W_OK) != 0)
      *error = PermissionMessage(info.path);
    else
      *error = QStringLiteral("Cannot open the USB device %1: %2").arg(info.path, Wide(hid_error(nullptr)));
  }
  return nullptr;
}

}  // namespace quorix
