#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "comm/bootloader/BootloaderProtocol.h"
#include "comm/connection/ConnectionSkeleton.h"
#include "comm/connection/EscConnection.h"
#include "comm/transport/Transport.h"
#include "settings/EscSettings.h"

namespace quorix {

class FvtLinker;

// The connection to an ESC through the Quorix bootloader on its signal wire: a USB-serial adapter whose TX
// and RX are joined, or the FVT USB linker. It owns one BootloaderProtocol and offers the operations of
// every connection, with the 4-way connection's messages; the ESC's bootloader erases pages itself, and
// flash goes in through its data buffer.
class BootloaderConnection : public EscConnection {
 public:
  static constexpr int kDefaultBaudRate = 19200;
  static constexpr int kKeepAliveInterval = 500;
  static constexpr int kSettingsAddress = kEepSiLabsAddress;
  static constexpr int kSettingsSize = kEepBlockSize;

  // Over a serial port (named "COM1" until SetPortName) and, when given, the FVT linker's transport, used
  // for port names that start with "fvt" (IsFvtPortName).
  explicit BootloaderConnection(std::unique_ptr<Transport> usb = nullptr);
  // Over the given serial transport.
  BootloaderConnection(std::unique_ptr<Transport> com, std::unique_ptr<Transport> usb);
  ~BootloaderConnection() override;
  BootloaderConnection(const BootloaderConnection&) = delete;
  BootloaderConnection& operator=(const BootloaderConnection&) = delete;

  static bool IsFvtPortName(const QString& name);

  // The protocol over the line in use (a new one when the port moves between a serial line and a linker).
  BootloaderProtocol& Bootloader() { return *boot_; }
  const BootloaderProtocol& Bootloader() const { return *boot_; }
  BootKind GetKind() const { return boot_->IsConnected() ? boot_->Kind() : BootKind::AutoQXB; }
  // Connecting waits for the ESC to be powered up (with a Cancel button) instead of trying ten times.
  void SetWaitForPowerUp(bool wait) override { waitForPowerUp_ = wait; }
  void SetMultiEscMode(bool multi) { boot_->SetMultiEscMode(multi); }
  // While set, an FVT linker plugged in takes the place of the serial port (unless an ESC is connected),
  // and the serial port comes back when the last linker is gone. Linkers are watched for only then.
  void SetPreferUsb(bool prefer);
  bool IsUsbTransport() const { return boot_->UsesUsb(); }
  bool IsFvtLinkerPresent() const { return FvtLinkerCount() > 0; }
  // The FVT linkers attached (0 without the linker's transport); "fvt:N" names the N-th.
  int FvtLinkerCount() const;
  QList<QStringList> InterfaceInfo() const override;
  bool LineOpen() const override { return boot_->Line().Connected(); }
  int ChangesSent() const override { return boot_->ChangesSent(); }
  // The FVT linkers attached: "fvt:1" ("FVT"), "fvt:2" ("FVT 2")...
  QList<std::pair<QString, QString>> ExtraPorts() const override;
  bool DisconnectEsc();
  bool KeepAliveCheck();

  // ---- EscConnection -----------------------------------------------------------------------------------
  void SetActivityHandler(ActivityHandler handler) override { activityHandler_ = std::move(handler); }
  void SetConnectionLostHandler(ConnectionLostHandler handler) override {
    connectionLostHandler_ = std::move(handler);
  }
  void SetPortName(const QString& name) override;
  QString GetPortName() const override;
  void SetBaudRate(int baud) override;
  int GetBaudRate() const override { return boot_->Baudrate(); }
  // The adapter has no protocol of its own: connecting it opens the line.
  bool ConnectInterface(bool showErrors) override;
  bool DisconnectInterface() override;
  bool InterfaceConnected() const override { return interfaceOpen_; }
  const QString& InterfaceName() const override { return interfaceName_; }

  // One ESC per signal wire: only ESC number 1.
  void SelectEsc(int n) override;
  int EscNumber() const override { return escNumber_; }
  // The number the ESC on the line has behind a flight controller, which switches its signal wire onto
  // the line (the messages name it so).
  void NumberEsc(int n) { escNumber_ = n; }
  bool ConnectEsc(bool showErrors) override;
  void ReleaseEsc() override { DisconnectEsc(); }
  bool EscConnected() const override { return boot_->IsConnected(); }
  bool CheckConnection() override { return KeepAliveCheck(); }
  // Starts the firmware (CMD_RUN); the bootloader is gone until the next power-up.
  bool ResetEsc() override;
  // An ESC that stopped answering answers its bootloader again only after a power cycle.
  bool ReconnectEsc() override { return false; }

  DeviceType DeviceKind() const override;
  QString DeviceName() const override;
  std::uint32_t GetSignature() const override;
  int GetFlashSize() const override;
  int GetPageSize() const override;
  int GetEepromSize() const override;
  int GetUserFlashSize() const override;
  bool CanReadFlash() const override;
  EscConnectionCapabilities Capabilities() const override;
  QString StatusText() const override { return BootloaderAckText(boot_->LastAck()); }
  ConnectionSkeleton& Skeleton() override { return skeleton_; }

  bool ReadFlash(QByteArray& data, int address, int count) override;
  bool ReadEeprom(QByteArray& data, int address, int count) override;
  bool WriteFlash(const QByteArray& data, int address, bool verify) override;
  bool WriteEepromChanges(const QByteArray& newData, QByteArray oldData, bool verify, int address) override;
  bool ErasePage(int address) override;
  // The erase leaves the bootloader's address at the page: the data is written on from there.
  bool RewritePage(const QByteArray& data, int address, bool verify) override;
  bool EraseAll(bool verify, bool showProgress) override;
  bool ReadSettingsBlock(QByteArray& data) override;

 private:
  bool IsSiLabs() const { return DeviceKind() == DeviceType::SiLabs; }
  bool IsAtmel() const { return DeviceKind() == DeviceType::Atmel; }
  // `address` kContinue writes on where the bootloader's address stands (after an erase).
  bool WriteFlashAt(const QByteArray& data, int address, int verifyAddress, bool verify);
  bool EraseAtmel();
  void HandleStatus(int status);
  void OnFvtList(const QStringList& linkers, bool removed);
  // Speaks over the serial line or the linker from now on, with the settings the protocol had.
  void UseLine(bool linker);

  std::unique_ptr<Transport> serial_;
  std::unique_ptr<Transport> usb_;  // the FVT linker's transport, when there is one
  std::unique_ptr<BootloaderProtocol> boot_;
  bool preferUsb_ = false;
  ConnectionSkeleton skeleton_{*this};
  ActivityHandler activityHandler_;
  ConnectionLostHandler connectionLostHandler_;
  bool waitForPowerUp_ = false;
  int escNumber_ = 1;
  bool interfaceOpen_ = false;
  QString interfaceName_;
  QString portName_;
  QString serialPortName_;       // the serial port to go back to from the linker
  FvtLinker* linker_ = nullptr;  // the USB transport, when it is the FVT linker
};

}  // namespace quorix
