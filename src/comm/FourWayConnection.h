#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "comm/SerialPort.h"
#include "comm/FourWayProtocol.h"
#include "settings/AvrDevices.h"
#include "settings/SiLabsDevices.h"

namespace quorix {

// The connection to ESCs through a 4-way interface board. The protocol layer (UniSerialInterface.cpp) sends
// one request frame and receives its reply (SendCommand) with checksums, time-outs from the baud rate, the
// echo of one-wire lines and the frame logs. The operations (UniSerialOperations.cpp) connect the board,
// set its mode, identify the ESCs, keep the link alive, and read, write, erase and flash ESC memory.
class FourWayConnection {
 public:
  using ActivityHandler = std::function<void(bool isWrite, bool active)>;
  using ConnectionLostHandler = std::function<void(FourWayConnection* sender)>;

  enum class DeviceType { Unknown = 0, SiLabs = 1, Atmel = 2 };

  static constexpr int kDefaultBaudRate = 38400;
  static constexpr int kSiLabsBootloaderStart = 0x1C00;
  static constexpr int kSettingsAddress = 0x1A00;
  static constexpr int kSettingsSize = 112;

  FourWayConnection();
  virtual ~FourWayConnection();
  FourWayConnection(const FourWayConnection&) = delete;
  FourWayConnection& operator=(const FourWayConnection&) = delete;

  // ---- Protocol ------------------------------------------------------------------------------------------
  // Sends one request and receives its reply: true only for a valid reply with status 0 to the same command.
  bool SendCommand(int command, const QByteArray& params = {}, std::uint16_t address = 0);
  // Detects whether the line echoes what is sent (TX and RX joined).
  bool CheckOneWire();

  SerialPort& Port() { return port_; }
  std::uint8_t Status() const { return status_; }
  QString StatusText() const { return quorix::StatusText(mode_, status_); }
  int ProtocolVersion() const { return protocolVersion_; }
  bool OneWire() const { return oneWire_; }
  int ReplyCommand() const { return replyCommand_; }
  std::uint16_t ReplyAddress() const { return replyAddress_; }
  const QByteArray& ReplyParams() const { return replyParams_; }
  const QString& ErrorText() const { return errorText_; }
  double ByteTimeAllowance() const { return byteTimeAllowance_; }

  // ---- Connection ----------------------------------------------------------------------------------------
  void SetActivityHandler(ActivityHandler handler) { activityHandler_ = std::move(handler); }
  void SetConnectionLostHandler(ConnectionLostHandler handler) { connectionLostHandler_ = std::move(handler); }
  // A port change first disconnects.
  void SetPortName(const QString& name);
  QString GetPortName() const { return port_.PortName(); }
  void SetDefaultBaudRate() { SetBaudRate(kDefaultBaudRate); }
  void SetBaudRate(int baud);
  int GetBaudRate() const { return port_.BaudRate(); }
  void SetWaitForBootloader(bool wait) { waitForBootloader_ = wait; }

  int InterfaceMode() const { return mode_; }
  void SetInterfaceMode(int mode);
  bool ConnectInterface(bool showErrors);
  bool DisconnectInterface();
  bool InterfaceConnected() const { return interfaceConnected_; }
  const QString& InterfaceName() const { return interfaceName_; }
  bool IsMultiEscInterface() const { return multiEsc_; }
  // The mode a board that cannot switch announced by its name; -1 when it did not.
  int FixedMode() const { return fixedMode_; }
  QString GetVersionText() const;

  void SelectEsc(int n);
  int EscNumber() const { return escNumber_; }
  virtual bool ConnectEsc(bool showErrors);
  void ReleaseEsc();
  bool ResetEsc();
  bool EscConnected() const { return escConnected_; }
  bool CheckConnection();

  DeviceType DeviceKind() const { return deviceKind_; }
  const SiLabsDevice& SiLabsInfo() const { return siLabsInfo_; }
  const AvrDevice& AvrInfo() const { return *avrInfo_; }
  int ModeInUse() const { return modeInUse_; }
  char BootloaderMessage() const { return bootloaderMessage_; }
  std::uint8_t C2LineFlags() const { return c2Lines_; }

  std::uint32_t GetSignature() const;
  int GetFlashSize() const;
  int GetPageSize() const;
  int GetEepromSize() const;
  int GetUserFlashSize() const;
  bool CanReadFlash() const;

  // ---- Memory --------------------------------------------------------------------------------------------
  bool ReadFlash(QByteArray& data, int address, int count);
  bool ReadEeprom(QByteArray& data, int address, int count);
  bool WriteFlash(const QByteArray& data, int address, bool verify);
  bool WriteEepromChanges(const QByteArray& newData, QByteArray oldData, bool verify, int address);
  bool ErasePage(int address);
  bool EraseAll(bool verify, bool showProgress);
  bool ReadSettingsBlock(QByteArray& data);
  bool WriteSettingsBlock(const QByteArray& newData, const QByteArray& oldData, bool verify);
  bool FlashFirmware(const QByteArray& flashImage, const QByteArray& eepromImage, bool verify, bool markFailedFirst);

  // ---- Keep-alive ----------------------------------------------------------------------------------------
  // The timer's work (public so that a test can run a tick at the moment it chooses).
  void KeepAliveTick();
  bool KeepAliveRunning() const;
  int KeepAliveInterval() const;

 private:
  enum class Memory { Flash, Eeprom };

  // Protocol
  bool SendRequest();
  bool WriteBytes(const QByteArray& data);
  bool ReceiveReply();
  QByteArray ReadHeaderWaitingForPowerUp();
  void LogSentFrame(const QByteArray& frame, qint64 elapsedMs) const;
  void LogReceivedFrame(const QByteArray& received, qint64 elapsedMs) const;
  int Ms(double value) const;
  void Activity(bool isWrite, bool active);
  void SuspendKeepAlive();
  void ResumeKeepAlive();
  void StartKeepAlive();
  void StopKeepAlive();

  // Operations
  void ResetState();
  bool QueryInterface();
  bool IdentifyWithInitFlash();
  bool CheckDeviceId();
  void HandleLostEsc();
  void HandleLostInterface();
  bool ReadMemory(Memory memory, QByteArray& data, int address, int count);
  // The block writer: up to two attempts (the second only after a failed verification); with showError the
  // failure is shown after the last attempt.
  bool WriteMemory(Memory memory, const QByteArray& data, int address, bool verify, bool showError = true);
  bool WriteBlocks(Memory memory, const QByteArray& data, int address);
  bool WriteJump(const QByteArray& jump, int address);
  bool WriteFilled(int address, int count, bool verify);
  bool SiLabsErasePages(int fromPage, int toPage);
  void LogSiLabsInfo() const;
  QString MemoryName(Memory memory) const;
  QByteArray AtmelBootloaderJump() const;

  SerialPort port_;
  std::unique_ptr<QTimer> keepAliveTimer_;
  std::recursive_mutex lock_;
  ActivityHandler activityHandler_;
  ConnectionLostHandler connectionLostHandler_;

  // Protocol state
  double byteTimeAllowance_ = 0;
  bool oneWire_ = false;
  int protocolVersion_ = 0;
  int requestCommand_ = 0;
  std::uint16_t requestAddress_ = 0;
  QByteArray requestParams_;
  int replyCommand_ = 0;
  std::uint16_t replyAddress_ = 0;
  QByteArray replyParams_;
  std::uint8_t status_ = 0;
  QString errorText_;

  // Connection state
  int mode_ = imC2;
  int escNumber_ = 1;
  bool waitForBootloader_ = false;
  bool escConnected_ = false;
  SiLabsDevice siLabsInfo_;
  const AvrDevice* avrInfo_;
  bool interfaceConnected_ = false;
  std::uint8_t version_[4] = {0, 0, 0, 0};
  QString interfaceName_;
  std::uint8_t c2Lines_ = 0;
  bool multiEsc_ = false;
  bool cancelRequested_ = false;
  DeviceType deviceKind_ = DeviceType::Unknown;
  int fixedMode_ = -1;
  int modeInUse_ = imC2;
  char bootloaderMessage_ = 0;
  int keepAliveNesting_ = 0;
  bool keepAliveWanted_ = false;
  bool skEraseFixed_ = false;
  int pageSizeCache_ = 0;
};

}  // namespace quorix
