/*
 * Drives one HID USB linker found through HidManager. Open picks a linker by the number after the
 * colon in its name, opens it and checks it with a handshake. Writes go out split over data
 * reports, and reads come from a buffer that input reports fill under a lock. While watched or
 * open, it listens for plug events, closes itself when its own linker is unplugged, and passes
 * each change of the linker list to the list listener. Closing or a failed write drops the device
 * and any unread bytes.
 */
#include "comm/hid/FvtLinker.h"

#include <algorithm>

#include "base/Bits.h"
#include "base/EventLoop.h"
#include "base/MessageBoxes.h"
#include "logging/Log.h"

namespace quorix {

namespace {

void LogTitle(const QString& what) {
  if (!LogActive()) return;
  LogNavy(QStringLiteral("FVT_USBLinker "));
  LogGreenLn(what);
}

}  // namespace

FvtLinker::FvtLinker(std::shared_ptr<HidManager> manager) : manager_(std::move(manager)) {}

void FvtLinker::SetWatching(bool on) {
  watching_ = on;
  UpdateListening();
}

void FvtLinker::UpdateListening() {
  // Listening is on while watched or open. Registration changes only when that wish flips, so
  // repeated calls never add a second listener.
  const bool wanted = watching_ || IsOpen();
  if (wanted == listening_) return;
  listening_ = wanted;
  if (!wanted) {
    manager_->RemovePlugListener(this);
    return;
  }
  manager_->AddPlugListener([this](const HidDeviceInfo& device, bool arrived) { OnPlug(device, arrived); },
                            this);
  // What changed while nobody watched is told now.
  manager_->Enumerate();
}

FvtLinker::~FvtLinker() {
  manager_->RemovePlugListener(this);
  CloseLinker();
}

// "fvt:2" gives 2. A name without a colon, with no number after it, or with a number below 1 gives
// 0, which lets OpenLinker take the first linker that opens.
int FvtLinker::ListPosition(const QString& name) {
  const qsizetype colon = name.indexOf(QLatin1Char(':'));
  if (colon < 0) return 0;
  bool ok = false;
  const int n = name.mid(colon + 1).toInt(&ok);
  return ok && n > 0 ? n : 0;
}

int FvtLinker::LinkerCount() const {
  return int(manager_->FvtDevices().size());
}

void FvtLinker::SetDeviceListListener(DeviceListListener listener) {
  listListener_ = std::move(listener);
  if (listListener_) listListener_(manager_->FvtLinkers(), false);
}

void FvtLinker::OnPlug(const HidDeviceInfo& device, bool arrived) {
  if (device.vendorId != kHidVendorSiLabs || device.productId != kFvtLinkerProductId) return;
  // Known by its path: its number is its place in the list, which other devices plugged in change.
  const bool ours = !arrived && IsOpen() && device.path == info_.path;
  if (ours) CloseLinker();
  // Every change of the list is told (removed only for the linker in use), so that the owner can go back
  // to its serial port when no linker is left.
  if (listListener_) listListener_(manager_->FvtLinkers(), ours);
}

bool FvtLinker::Open(bool showError) {
  if (OpenLinker()) return true;
  if (showError && !quiet_) ErrorBox(openError_);
  return false;
}

bool FvtLinker::OpenLinker() {
  if (IsOpen()) return true;
  LogTitle(QStringLiteral("Connect"));
  openError_.clear();
  manager_->Enumerate();
  const std::vector<HidDeviceInfo>& linkers = manager_->FvtDevices();
  // Position 0 tries the linkers in list order until one opens, keeping the last open error; a
  // position n tries only the nth linker.
  const int wanted = ListPosition(name_);
  if (linkers.empty()) {
    openError_ = QStringLiteral("No FVT-USB-Tool found.");
  } else if (wanted > int(linkers.size())) {
    openError_ = QStringLiteral("No FVT-USB-Tool %1 found: %2 attached (fvt:1 is the first).")
                     .arg(name_)
                     .arg(linkers.size());
  } else {
    for (std::size_t i = 0; i < linkers.size(); ++i) {
      if (wanted > 0 && int(i) + 1 != wanted) continue;
      const HidDeviceInfo& d = linkers[i];
      QString error;
      device_ = manager_->Backend().Open(d, &error);
      if (device_) {
        info_ = d;
        break;
      }
      openError_ = error;
    }
  }
  // A device that opens but fails the handshake is dropped again, so IsOpen stays false.
  if (device_ && !Handshake()) {
    openError_ = QStringLiteral(
        "The FVT-USB-Tool does not answer.\n\nDisconnect and reconnect the FVT-USB-Tool "
        "to the USB port before next try!");
    device_.reset();
  }
  if (LogActive()) {
    if (device_) {
      LogBlackLn(QStringLiteral("ConID: ") + connectionText_);
      LogGreenLn(QStringLiteral("OK"));
    } else {
      LogRedLn(QStringLiteral("FAILED"));
    }
  }
  // Starts listening once the linker is open, or stops when nothing is left to listen for.
  UpdateListening();
  return IsOpen();
}

bool FvtLinker::Handshake() {
  // Read takes bytes from the front of the buffer, so stale bytes are dropped first lest they be
  // taken for the answer.
  ClearBuffers();
  // The command report is all zero apart from the report id in byte 0 and "CONN" in bytes 1..4.
  QByteArray report(kFvtCommandReportLength, '\0');
  report[0] = static_cast<char>(kFvtCommandReport);
  report.replace(1, 4, "CONN");
  if (!device_->SetOutputReport(report)) {
    if (!quiet_) ErrorBox(device_->ErrorText());
    return false;
  }
  const QByteArray answer = Read(8, 1000);
  // The answer needs 8 bytes within 1000 ms, with the connect-answer id first.
  if (answer.size() < 8 || static_cast<std::uint8_t>(answer[0]) != kFvtConnectAnswer) return false;
  const auto b = [&](int i) { return int(static_cast<std::uint8_t>(answer[i])); };
  version_ = QByteArray(1, answer[1]) + answer[3] + answer[5] + answer[6] + answer[7];
  // Bytes 1, 3, 5, 6 and 7 make the version: values 1, 2, 3, 4 and 5 give "V1.02_030405" after the
  // product string.
  connectionText_ = device_->ProductString() + QLatin1Char(' ') +
                    QString::asprintf("V%d.%.2d_%.2d%.2d%.2d", b(1), b(3), b(5), b(6), b(7));
  return true;
}

void FvtLinker::CloseLinker() {
  device_.reset();
  version_.clear();
  connectionText_.clear();
  ClearBuffers();
}

bool FvtLinker::Close() {
  CloseLinker();
  UpdateListening();
  return true;
}

int FvtLinker::WriteBytes(const QByteArray& bytes) {
  if (!IsOpen()) return 0;
  LogTitle(QStringLiteral("Write"));
  // Byte 0 of each report is the report id and byte 1 the payload length, so a 64-byte report
  // carries 62 bytes and 100 bytes go as 62 and 38.
  const int chunk = device_->OutputReportLength() - 2;
  int sent = 0;
  while (sent < bytes.size()) {
    const QByteArray payload = bytes.mid(sent, chunk);
    QByteArray report(device_->OutputReportLength(), '\0');
    report[0] = static_cast<char>(kFvtDataReport);
    report[1] = static_cast<char>(payload.size());
    report.replace(2, payload.size(), payload);
    if (LogActive()) {
      LogTitle(QStringLiteral("WriteFile"));
      LogBlackLn(QStringLiteral("Report ID: $") + HexDigits(kFvtDataReport, 2));
      LogHexDump(report, false);
    }
    // A failed report closes the linker and returns the bytes sent before it; when the linker is
    // closed nothing is written and 0 comes back.
    if (!device_->WriteReport(report)) {
      if (LogActive()) LogRedLn(QStringLiteral("MSG: ") + device_->ErrorText());
      CloseLinker();
      break;
    }
    sent += int(payload.size());
  }
  return sent;
}

// The timeout is ignored.
int FvtLinker::Write(const QByteArray& data, int) {
  return WriteBytes(data);
}

void FvtLinker::Fill(int count, int timeoutMs) {
  // A negative timeout counts as 0.
  const qint64 end = MilliSeconds() + std::max(0, timeoutMs);
  while (IsOpen()) {
    {
      std::lock_guard guard(lock_);
      // With a count of 0 or less the loop never stops early and gathers whatever arrives until
      // the deadline.
      if (count > 0 && buffer_.size() >= count) return;
    }
    const int left = int(end - MilliSeconds());
    if (left < 0) return;
    // Each read waits between 1 and 50 ms, so the count, the deadline and the open state are
    // checked often; the lock is not held during the read.
    const QByteArray report = device_->ReadReport(std::max(1, std::min(left, 50)));
    if (report.isEmpty()) continue;
    // Byte 0 is the payload length, capped at what the report holds: a 64-byte report claiming 70
    // gives 63 bytes.
    const int length = std::min<int>(static_cast<std::uint8_t>(report[0]), int(report.size()) - 1);
    std::lock_guard guard(lock_);
    buffer_ += report.mid(1, length);
  }
}

QByteArray FvtLinker::Read(int count, int timeoutMs) {
  if (!IsOpen()) return {};
  const qint64 start = MilliSeconds();
  Fill(count, timeoutMs);
  std::lock_guard guard(lock_);
  // At most `count` bytes leave the front of the buffer. Any extra bytes stay for the next read,
  // and a timeout returns fewer than `count`.
  const QByteArray out = buffer_.left(count);
  buffer_.remove(0, out.size());
  if (LogActive() && LogLevel() >= 3) {
    LogBlackLn(
        QStringLiteral("FVT_USBLinker ReadStr: TimeOut: %1 ms BytesToWait: %2").arg(timeoutMs).arg(count));
    LogBlackLn(QStringLiteral("Duration ms: %1 %2")
                   .arg(MilliSeconds() - start)
                   .arg(out.size() >= count ? QStringLiteral("OK") : QStringLiteral("TIMEOUT")));
  }
  return out;
}

void FvtLinker::ClearBuffers() {
  std::lock_guard guard(lock_);
  buffer_.clear();
}

}  // namespace quorix
