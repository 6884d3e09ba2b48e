#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

#include "comm/hid/HidManager.h"
#include "comm/hid/HidProtocol.h"
#include "comm/transport/Transport.h"

namespace quorix {

// One FVT USB linker: a one-wire adapter on the ESC's signal wire reached through HID reports. Opening it
// checks out the linker its port name chooses (ListPosition) and shakes hands ("CONN"); bytes go out as data
// reports and come back in input reports into a receive buffer. It is a Transport, so that the bootloader
// protocol runs over it as over a serial line (without the echo: the linker keeps it to itself).
class FvtLinker : public Transport {
 public:
  // (the FVT list, removed: the open linker was unplugged); called at once, then on every arrival and
  // removal of a linker.
  using DeviceListListener = std::function<void(const QStringList& fvtList, bool removed)>;

  explicit FvtLinker(std::shared_ptr<HidManager> manager);
  ~FvtLinker() override;
  FvtLinker(const FvtLinker&) = delete;
  FvtLinker& operator=(const FvtLinker&) = delete;

  // The linker a port name chooses: "fvt:N" the N-th of the FVT list (1 the first), 0 ("fvt") the first
  // one that opens.
  static int ListPosition(const QString& name);
  int LinkerCount() const;
  bool IsPresent() const { return LinkerCount() > 0; }
  bool IsOpen() const { return device_ != nullptr; }
  bool OpenLinker();
  void CloseLinker();
  // The five version bytes and "product V1.02_030405" after the handshake.
  const QByteArray& Version() const { return version_; }
  const QString& ConnectionText() const { return connectionText_; }
  // What the last failed open said (no linker, no permission, no handshake).
  const QString& OpenError() const { return openError_; }
  void SetDeviceListListener(DeviceListListener listener);
  // Whether arrivals and removals are watched for (the device manager polls only while someone
  // watches): while `on`, and while a linker is open, so that its removal is seen.
  void SetWatching(bool on);
  // Writes `bytes` as data reports; the number of bytes sent.
  int WriteBytes(const QByteArray& bytes);
  void SetReadTimeout(int ms) { readTimeout_ = ms; }

  // ---- Transport ---------------------------------------------------------------------------------------
  QString Name() const override { return name_; }
  void SetName(const QString& name) override { name_ = name; }
  int BaudRate() const override { return baudRate_; }
  void SetBaudRate(int baud) override { baudRate_ = baud; }
  bool Open(bool showError) override;
  bool Close() override;
  bool Connected() const override { return IsOpen(); }
  int Write(const QByteArray& data, int timeoutMs) override;
  QByteArray Read(int count, int timeoutMs) override;
  void ClearBuffers() override;
  void SetQuietErrors(bool quiet) override { quiet_ = quiet; }

 private:
  bool Handshake();
  // Takes the input reports that came within `timeoutMs` into the buffer until it holds `count` bytes.
  void Fill(int count, int timeoutMs);
  void OnPlug(const HidDeviceInfo& device, bool arrived);
  // Registers with the device manager while watching or open, and leaves it otherwise.
  void UpdateListening();

  std::shared_ptr<HidManager> manager_;
  std::unique_ptr<HidDevice> device_;
  bool watching_ = false;
  bool listening_ = false;
  HidDeviceInfo info_;
  QByteArray version_;
  QString connectionText_;
  QString openError_;
  QString name_ = QStringLiteral("fvt:1");
  int baudRate_ = 19200;
  int readTimeout_ = 50;
  bool quiet_ = false;
  std::mutex lock_;
  QByteArray buffer_;
  DeviceListListener listListener_;
};

}  // namespace quorix
