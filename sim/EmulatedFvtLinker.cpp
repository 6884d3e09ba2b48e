/*
 * Emulates an HID backend that lists an optional Toolstick and the FVT linker, and opens a Device
 * only for the linker. A Device passes each data report's payload to the bootloader ESC's
 * HandleBytes and splits the ESC's answer into input reports. ReadReport then hands these back one
 * per call. A "CONN" command report queues the version answer instead. Every Device call first
 * checks the shared alive flag and then the linker's plugged flag, so a Device stops answering
 * once it is unplugged or its linker is destroyed.
 */
#include "EmulatedFvtLinker.h"

namespace quorix::sim {

class EmulatedFvtLinker::Device : public HidDevice {
 public:
  Device(EmulatedFvtLinker& linker, std::shared_ptr<bool> alive)
      : linker_(linker), alive_(std::move(alive)) {}

  int OutputReportLength() const override { return linker_.config_.outputReportLength; }
  bool WriteReport(const QByteArray& report) override {
    // The report must be exactly the configured output length and carry the data report ID, or
    // nothing is sent or recorded.
    if (!Attached() || report.size() != OutputReportLength() || std::uint8_t(report[0]) != kFvtDataReport)
      return false;
    // Byte 1 is the payload length, clamped to what follows the two header bytes; a 64-byte report
    // claiming 200 bytes yields 62.
    const int length = std::min<int>(std::uint8_t(report[1]), int(report.size()) - 2);
    const QByteArray payload = report.mid(2, length);
    {
      std::lock_guard lock(linker_.mutex_);
      // The whole report, header included, is kept under the mutex because DataReports may be read
      // from another thread.
      linker_.dataReports_.append(report);
    }
    // The ESC answers at once, so the reply is already queued when the program next calls
    // ReadReport.
    Queue(linker_.esc_.HandleBytes(payload));
    return true;
  }
  bool SetOutputReport(const QByteArray& report) override {
    if (!Attached() || report.size() != kFvtCommandReportLength) return false;
    // Other command reports of the right length are accepted and answered with nothing; only
    // "CONN" queues a reply.
    if (std::uint8_t(report[0]) == kFvtCommandReport && report.mid(1, 4) == "CONN") {
      const QByteArray& v = linker_.config_.version;
      // Byte 0 is connectAnswer and the five version bytes go to positions 1, 3, 5, 6 and 7,
      // leaving bytes 2 and 4 zero; version needs at least five bytes.
      QByteArray answer(8, '\0');
      answer[0] = static_cast<char>(linker_.config_.connectAnswer);
      answer[1] = v[0];
      answer[3] = v[1];
      answer[5] = v[2];
      answer[6] = v[3];
      answer[7] = v[4];
      Queue(answer);
    }
    return true;
  }
  QByteArray ReadReport(int) override {
    // The length argument is ignored: each call returns one whole queued report, or an empty array
    // when none is waiting.
    if (!Attached() || reports_.empty()) return {};
    QByteArray report = reports_.front();
    reports_.pop_front();
    return report;
  }
  QString ProductString() const override { return linker_.config_.product; }
  QString ErrorText() const override {
    return Attached() ? QString() : QStringLiteral("The device is not connected.");
  }

 private:
  // alive_ is tested first, so after the linker's destructor has cleared it the linker's plugged_
  // is not read.
  bool Attached() const { return *alive_ && linker_.plugged_; }
  // Input reports: [payload length, payload...] of up to the report's length less the length byte.
  void Queue(const QByteArray& bytes) {
    // Each input report is a length byte plus up to kFvtReportLength - 1 payload bytes; if that
    // came to 63, a 100-byte answer would queue [63, ...] and [37, ...], and an empty answer would
    // queue nothing.
    const int chunk = kFvtReportLength - 1;
    for (qsizetype i = 0; i < bytes.size(); i += chunk) {
      const QByteArray payload = bytes.mid(i, chunk);
      reports_.push_back(QByteArray(1, static_cast<char>(payload.size())) + payload);
    }
  }

  EmulatedFvtLinker& linker_;
  std::shared_ptr<bool> alive_;
  std::deque<QByteArray> reports_;
};

EmulatedFvtLinker::EmulatedFvtLinker(FvtLinkerConfig config, EmulatedBootloaderEsc& esc)
    : config_(std::move(config)), esc_(esc) {}

EmulatedFvtLinker::~EmulatedFvtLinker() {
  *alive_ = false;
}

// The toolstick, when present, is listed first, so with both attached the linker carries number 2.
std::vector<HidDeviceInfo> EmulatedFvtLinker::Enumerate() {
  // Numbered by their place in the list, as the system's list numbers them.
  std::vector<HidDeviceInfo> out;
  if (config_.toolstick)
    out.push_back({QStringLiteral("emulated:toolstick"), kHidVendorSiLabs, kToolstickProductId,
                   QStringLiteral("TS0001"), QStringLiteral("ToolStick (emulated)"), int(out.size()) + 1});
  if (plugged_)
    out.push_back({QStringLiteral("emulated:fvt"), kHidVendorSiLabs, kFvtLinkerProductId,
                   QStringLiteral("FVT0001"), config_.product, int(out.size()) + 1});
  return out;
}

std::unique_ptr<HidDevice> EmulatedFvtLinker::Open(const HidDeviceInfo& info, QString* error) {
  // Opening the Toolstick's entry always fails, as does any open while unplugged or with
  // openRefused set.
  if (!plugged_ || info.productId != kFvtLinkerProductId || config_.openRefused) {
    if (error) *error = QStringLiteral("Cannot open the USB device %1").arg(info.path);
    return nullptr;
  }
  // The Device shares alive_, so it can tell when the linker is gone.
  return std::make_unique<Device>(*this, alive_);
}

void EmulatedFvtLinker::Plug(bool in) {
  // Unplugging makes existing Devices fail without discarding their queued reports; plugging in
  // again lets those Devices read them.
  plugged_ = in;
}

void EmulatedFvtLinker::PlugToolstick(bool in) {
  config_.toolstick = in;
}

QList<QByteArray> EmulatedFvtLinker::DataReports() const {
  std::lock_guard lock(mutex_);
  return dataReports_;
}

}  // namespace quorix::sim
