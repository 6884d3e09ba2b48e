#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

#include "comm/connection/ConnectionSkeleton.h"
#include "comm/connection/EscConnection.h"
#include "comm/fourway/FourWayDevice.h"
#include "comm/fourway/FourWayLink.h"
#include "comm/fourway/FourWayMemory.h"
#include "comm/fourway/FourWayProtocol.h"
#include "comm/transport/Transport.h"
#include "settings/EscSettings.h"

namespace quorix {

// The connection to ESCs through a 4-way interface board: connects the board and sets its mode, selects
// and identifies the ESCs, keeps the link alive, and reads, writes and erases ESC memory. The frames travel
// through its FourWayLink; what differs between the interface modes is the FourWayMemory of the mode.
class FourWayConnection : public EscConnection {
 public:
  static constexpr int kDefaultBaudRate = 38400;
  static constexpr int kSiLabsBootloaderStart = 0x1C00;
  static constexpr int kSettingsAddress = kEepSiLabsAddress;
  static constexpr int kSettingsSize = kEepBlockSize;

  // Over a serial port (named "COM1" until SetPortName).
  FourWayConnection();
  // Over the given transport.
  explicit FourWayConnection(std::unique_ptr<Transport> transport);
  ~FourWayConnection() override;
  FourWayConnection(const FourWayConnection&) = delete;
  FourWayConnection& operator=(const FourWayConnection&) = delete;

  // ---- Protocol ------------------------------------------------------------------------------------------
  // Sends one request and receives its reply: true only for a valid reply with status 0 to the same command.
  bool SendCommand(int command, const QByteArray& params = {}, std::uint16_t address = 0);
  // Detects whether the line echoes what is sent (TX and RX joined).
  bool CheckOneWire() { return link_.CheckOneWire(); }
  // The last exchange failed on the way back (time-out, checksum): the request may have been carried out.
  bool ReplyMayBeLost() const;

  FourWayLink& Link() { return link_; }
  Transport& Port() { return link_.Line(); }
  std::uint8_t Status() const { return link_.Status(); }
  QString StatusText() const override { return link_.StatusText(); }
  int ProtocolVersion() const { return link_.ProtocolVersion(); }
  bool OneWire() const { return link_.OneWire(); }
  int ReplyCommand() const { return link_.ReplyCommand(); }
  std::uint16_t ReplyAddress() const { return link_.ReplyAddress(); }
  const QByteArray& ReplyParams() const { return link_.ReplyParams(); }
  int ChangesSent() const override { return changes_; }
  int ReportedMode() const override { return ModeInUse(); }
  int LastStatus() const override { return Status(); }
  QList<QStringList> InterfaceInfo() const override;
  bool LineOpen() const override;
  ConnectionSkeleton& Skeleton() override { return skeleton_; }
  double ByteTimeAllowance() const { return link_.ByteTimeAllowance(); }

  // ---- Connection ----------------------------------------------------------------------------------------
  void SetActivityHandler(ActivityHandler handler) override { link_.SetActivityHandler(std::move(handler)); }
  void SetConnectionLostHandler(ConnectionLostHandler handler) override {
    connectionLostHandler_ = std::move(handler);
  }
  // A port change first disconnects.
  void SetPortName(const QString& name) override;
  QString GetPortName() const override { return link_.Line().Name(); }
  void SetDefaultBaudRate() { SetBaudRate(kDefaultBaudRate); }
  void SetBaudRate(int baud) override;
  int GetBaudRate() const override { return link_.Line().BaudRate(); }
  void SetWaitForBootloader(bool wait) { waitForBootloader_ = wait; }

  int InterfaceMode() const { return mode_; }
  void SetInterfaceMode(int mode);
  // Switches the connected board to `mode` and keeps it connected (the ESC is let go first). False when the
  // board cannot switch or refuses: the mode stays as it was.
  bool SwitchMode(int mode);
  bool ConnectInterface(bool showErrors) override;
  bool DisconnectInterface() override;
  bool InterfaceConnected() const override { return interfaceConnected_; }
  const QString& InterfaceName() const override { return interfaceName_; }
  bool IsMultiEscInterface() const { return multiEsc_; }
  // The mode a board that cannot switch announced by its name; -1 when it did not.
  int FixedMode() const { return fixedMode_; }
  QString GetVersionText() const;

  void SelectEsc(int n) override;
  int EscNumber() const override { return escNumber_; }
  bool ConnectEsc(bool showErrors) override;
  void ReleaseEsc() override;
  bool ResetEsc() override;
  // In C2 mode the board holds the selected ESC's C2 clock line low.
  bool HoldInReset() override;
  bool ReconnectEsc() override;
  bool EscConnected() const override { return escConnected_; }
  bool CheckConnection() override;

  DeviceType DeviceKind() const override { return device_.kind; }
  QString DeviceName() const override { return device_.Name(); }
  const FourWayDevice& Device() const { return device_; }
  const SiLabsDevice& SiLabsInfo() const { return device_.siLabs; }
  const AvrDevice& AvrInfo() const { return *device_.avr; }
  int ModeInUse() const { return device_.modeInUse; }
  char BootloaderMessage() const { return device_.bootloaderMessage; }
  std::uint8_t C2LineFlags() const { return device_.c2Lines; }

  std::uint32_t GetSignature() const override;
  int GetFlashSize() const override;
  int GetPageSize() const override;
  int GetEepromSize() const override;
  int GetUserFlashSize() const override;
  bool CanReadFlash() const override;
  EscConnectionCapabilities Capabilities() const override;

  // ---- Memory --------------------------------------------------------------------------------------------
  bool ReadFlash(QByteArray& data, int address, int count) override;
  bool ReadEeprom(QByteArray& data, int address, int count) override;
  bool WriteFlash(const QByteArray& data, int address, bool verify) override;
  bool WriteEepromChanges(const QByteArray& newData, QByteArray oldData, bool verify, int address) override;
  bool ErasePage(int address) override;
  bool EraseAll(bool verify, bool showProgress) override;
  bool ReadSettingsBlock(QByteArray& data) override;

  // ---- Keep-alive ----------------------------------------------------------------------------------------
  // The timer's work (public so that a test can run a tick at the moment it chooses).
  void KeepAliveTick() { link_.KeepAliveTick(); }
  bool KeepAliveRunning() const { return link_.KeepAliveRunning(); }
  int KeepAliveInterval() const { return memory_->KeepAliveInterval(); }

 private:
  enum class Memory { Flash, Eeprom };

  void ResetState();
  // The mode's memory model, the link's mode and its keep-alive interval.
  void UseMode(int mode);
  bool QueryInterface();
  bool IdentifyWithInitFlash();
  bool CheckDeviceId();
  void ShowConnectEscError() const;
  void HandleLostEsc();
  void HandleLostInterface();
  void HandleKeepAliveFailure();
  bool ReadMemory(Memory memory, QByteArray& data, int address, int count);
  // The block writer: up to two attempts (the second only after a failed verification); with showError the
  // failure is shown after the last attempt.
  bool WriteMemory(Memory memory, const QByteArray& data, int address, bool verify, bool showError = true);
  bool WriteBlocks(Memory memory, const QByteArray& data, int address);
  // Writes one block; when its reply is lost or damaged on the way back, reads the block back and sends
  // it once more unless it landed (where blocks carry their own address).
  bool SendWriteBlock(Memory memory, const QByteArray& block, int address, std::uint16_t wire);
  static QString MemoryName(Memory memory);

  int changes_ = 0;
  ConnectionSkeleton skeleton_{*this};

  FourWayLink link_;
  std::unique_ptr<FourWayMemory> memory_;
  ConnectionLostHandler connectionLostHandler_;

  int mode_ = imC2;
  int escNumber_ = 1;
  bool waitForBootloader_ = false;
  bool escConnected_ = false;
  FourWayDevice device_;
  bool interfaceConnected_ = false;
  std::uint8_t version_[4] = {0, 0, 0, 0};
  QString interfaceName_;
  bool multiEsc_ = false;
  int fixedMode_ = -1;
  int pageSizeCache_ = 0;
};

}  // namespace quorix
