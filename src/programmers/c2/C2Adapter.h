#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "programmers/c2/SiUtilLibrary.h"
#include "settings/SiLabsDevices.h"

namespace quorix {

class HidManager;
struct HidDeviceInfo;

// A SiLabs USB debug adapter (a Toolstick) and the SiLabs MCU on its C2 port, through the adapter's utility
// library. Every library result passes CheckResult: without quiet a failure shows the library's message with
// "Operation aborted" and ends the operation (SilentAbort); with quiet it is a false result. The adapters
// attached come from the HID manager, which tells of every Toolstick plugged in or out.
class C2Adapter {
 public:
  // The memories, numbered as the library's callers pass them (1 is none).
  enum Space { Code = 0, Ram = 2, Xram = 3, ScratchPad = 4 };
  static constexpr int kSettingsAddress = 0x1A00;
  static constexpr int kSettingsSize = 112;

  using DataFlowHandler = std::function<void(bool isWrite, bool active)>;
  // The adapters attached, and whether the connected one was the one removed.
  using AdapterListHandler = std::function<void(const QStringList& adapters, bool connectedRemoved)>;

  // `hid` may be null: no adapter list (then only an adapter named by its serial is used).
  C2Adapter(std::unique_ptr<SiUtilLibrary> library, std::shared_ptr<HidManager> hid);
  ~C2Adapter();
  C2Adapter(const C2Adapter&) = delete;
  C2Adapter& operator=(const C2Adapter&) = delete;

  SiUtilLibrary& Library() { return *library_; }
  const SiUtilLibrary& Library() const { return *library_; }

  bool CheckResult(SiUtilResult result);
  bool OpenUsb();
  bool CloseUsb();
  bool ConnectAdapter(const QString& serial, bool showError);
  bool DisconnectAdapter();
  bool IsAdapterConnected();
  bool ConnectToEsc(bool showError);
  bool DisconnectEsc();
  bool ReadDeviceInfo();
  bool ReadMemory(int space, QByteArray& data, int length, int address);
  bool WriteMemory(int space, const QByteArray& data, int address);
  bool WriteCode(const QByteArray& data, int address) { return WriteMemory(Code, data, address); }
  bool WriteSettings(const QByteArray& block) { return WriteMemory(Code, block, kSettingsAddress); }
  bool ErasePage(int address);
  // Erases the whole code flash (the lock byte with it): the library does it with no adapter connected, so
  // the adapter is disconnected before and connected again after; `showErrors`: a reconnect that fails is
  // told in the adapter's boxes.
  bool EraseFlash(bool showErrors = true);
  bool FlashFirmware(const QByteArray& image);
  bool TargetGo();
  bool TargetHalt();
  bool TargetResetCall();

  int DeviceId() const { return targetConnected_ ? device_.FamilyId : 0; }
  int FlashPageSize() const { return device_.PageSize; }
  int FlashSize() const { return device_.FlashSize; }
  int UserFlashSize() const { return device_.TopAddress; }
  int EEPromSize() const { return 0; }
  const SiLabsDevice& DeviceInfo() const { return device_; }

  bool LibraryOpen() const { return libraryOpen_; }
  bool AdapterConnected() const { return adapterConnected_; }
  bool TargetConnected() const { return targetConnected_; }
  const QString& AdapterSerial() const { return serial_; }
  const QString& UsbLibraryVersion() const { return usbVersion_; }
  SiUtilResult LastResult() const { return lastResult_; }
  const QString& LastResultText() const { return lastResultText_; }
  bool Quiet() const { return quiet_; }
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  void SetOnDeviceDataFlow(DataFlowHandler handler) { dataFlow_ = std::move(handler); }
  void SetOnAdapterListChanged(AdapterListHandler handler);
  // The Toolsticks attached, by serial number.
  QStringList Adapters() const;

  // A HID device arrived or was removed.
  void HandleDeviceChange(const HidDeviceInfo& device, bool arrived);

 private:
  // Calls a library function through Run (the name logged and passed for the bounded wait).
  SiUtilResult Call(const char* name, const std::function<SiUtilResult()>& call);
  void DataFlow(bool isWrite, bool active) {
    if (dataFlow_) dataFlow_(isWrite, active);
  }
  // Calls a library function with the data-flow lamp lit and passes its result through CheckResult.
  bool Checked(bool isWrite, const char* name, const std::function<SiUtilResult()>& call);
  bool TargetCall(const char* name, const QString& logText);

  std::unique_ptr<SiUtilLibrary> library_;
  std::shared_ptr<HidManager> hid_;
  SiUtilResult lastResult_ = kSiUtilOk;
  QString lastResultText_ = QStringLiteral("OK");
  bool libraryOpen_ = false;
  bool adapterConnected_ = false;
  bool targetConnected_ = false;
  bool destroying_ = false;
  bool quiet_ = false;
  QString serial_;
  SiLabsDevice device_;
  QString usbVersion_;
  DataFlowHandler dataFlow_;
  AdapterListHandler adapterList_;
  qint64 elapsed_ = 0;
};

}  // namespace quorix
