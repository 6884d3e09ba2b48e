#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "comm/bootloader/BootloaderWireProtocol.h"
#include "comm/transport/Transport.h"

namespace quorix {

// The kind of bootloader the boot information showed.
enum class BootKind { AutoQXB = 0, silQXB = 1, atmQXB = 2 };
QString BootKindName(BootKind kind);

// What a bootloader tells about itself in its boot information, completed from the AVR device table.
struct BootDeviceInfo {
  int tableIndex = 0;
  QString connection;  // "1-Wire" or "2-Wire"
  QString name;
  std::uint32_t signature = 0;  // the table's full signature
  int sramSize = 0;
  int eepromSize = 0;
  int flashSize = 0;
  int appFlashSize = 0;
  int pageSize = 0;
  int bootloaderSize = 0;
  int bufferSize = 0;
  int sramStart = 0;
  int bootloaderVersion = 0;
  bool versioning = false;
  bool cryptography = false;
  bool flashEncrypted = false;
  bool eepromEncrypted = false;
  QByteArray infoText;
  QString appVersionText;
  int appVersion = 0;
  std::uint16_t infoCrc = 0;
};

// The client of the bootloader an ESC runs on its signal wire after power-up: wakes it with the boot
// signature, decodes its boot information, keeps the link alive and offers the bootloader's commands, over
// a serial line (one-wire: the line echoes every byte sent) or the FVT USB linker.
class BootloaderProtocol {
 public:
  enum Status { StatusLost = 0, StatusClosed = 1, StatusWaiting = 2, StatusConnected = 3 };
  using StatusChangedHandler = std::function<void(int status)>;
  using ConnectHandler = std::function<void(const BootDeviceInfo& info)>;

  // `com` is the serial line; the display name names the device in its messages.
  // Over `line`, which outlives it: a serial line, or an FVT linker (`linker`), which keeps the echo to
  // itself and sets its own pace.
  BootloaderProtocol(Transport& line, bool linker, QString displayName);
  ~BootloaderProtocol();
  BootloaderProtocol(const BootloaderProtocol&) = delete;
  BootloaderProtocol& operator=(const BootloaderProtocol&) = delete;

  const QString& DisplayName() const { return displayName_; }
  // The line is an FVT linker.
  bool UsesUsb() const { return useUsb_; }
  Transport& Line() { return *line_; }
  const Transport& Line() const { return *line_; }

  int Baudrate() const { return baud_; }
  void SetBaudrate(int baud);
  double ByteTimeAllowance() const { return allowance_; }
  const QString& Bootsign() const { return bootsign_; }
  void SetBootsign(const QString& sign) { bootsign_ = sign; }
  const QString& Bootsign2() const { return bootsign2_; }
  void SetBootsign2(const QString& sign) { bootsign2_ = sign; }
  int SizeOfBootInfo() const;
  bool OneWire() const { return oneWire_; }
  void SetOneWire(bool oneWire) { oneWire_ = oneWire; }
  bool MultiEscMode() const { return multiEscMode_; }
  void SetMultiEscMode(bool multi) { multiEscMode_ = multi; }
  void SetOnStatusChanged(StatusChangedHandler handler) { onStatusChanged_ = std::move(handler); }
  void SetOnConnect(ConnectHandler handler) { onConnect_ = std::move(handler); }

  int GetStatus() const { return status_; }
  bool IsConnected() const { return status_ == StatusConnected; }
  BootKind Kind() const { return kind_; }
  const BootDeviceInfo& DeviceInfo() const { return info_; }
  std::uint32_t DeviceIDConnected() const { return IsConnected() ? info_.signature : 0; }
  std::uint8_t LastAck() const { return lastAck_; }
  // The ms a buffer header is given to be refused before its data go out.
  int BufferHeaderWindow() const { return QuietWindowMs(); }
  std::uint8_t SuccessCode() const { return successCode_; }
  bool AbortRequested() const { return abort_; }
  // Program and erase commands sent so far (each may have changed the ESC's memory).
  int ChangesSent() const { return changes_; }
  // The last failure of a write operation ("" when none failed).
  const QString& LastError() const { return lastError_; }

  int GetEepromSize() const { return info_.eepromSize; }
  int GetPageSize() const { return info_.pageSize; }
  int GetFlashSize() const { return info_.flashSize; }
  int GetAppFlashSize() const { return info_.appFlashSize; }

  // ---- Connection --------------------------------------------------------------------------------------
  // With `waitForPowerUp` the ESC is tried until it answers or the Cancel of the window showing `waitText`
  // is pressed; where no Cancel can be pressed (ProgressCancelOffered) it gets the usual tries, with the
  // window as a prompt.
  bool Connect(bool reconnect, bool waitForPowerUp, const QString& waitText);
  bool Close();
  void Abort() { abort_ = true; }
  // The line went away under the connection (the linker was unplugged): closed, status 0.
  void ConnectionLost();

  // ---- Commands ----------------------------------------------------------------------------------------
  bool SetAddress(int address);
  bool SetBuffer(const QByteArray& data);
  // Raises OperationError when the data exceed the bootloader's buffer.
  bool SetBufferChecked(const QByteArray& data);
  bool ProgramFlash() { return SendCommand(CMD_PROG_FLASH, 1); }
  bool ProgramEeprom() { return SendCommand(CMD_PROG_EEPROM, 1); }
  bool EraseFlash(int pages);
  bool SendCommand(std::uint8_t code, std::uint8_t parameter);
  bool KeepAlive() { return SendCommand(CMD_KEEP_ALIVE, 0); }

  // ---- Memory ------------------------------------------------------------------------------------------
  // count 0: the whole memory.
  bool ReadEeprom(int address, int count, QByteArray& data);
  bool ReadFlash(int address, int count, QByteArray& data);
  bool WriteEeprom(int address, const QByteArray& data);
  bool WriteFlashPaged(int address, const QByteArray& data);
  // kContinue as address writes on at the bootloader's current address.
  static constexpr int kContinue = 0xFFFF;
  bool WriteFlashBuffered(int address, const QByteArray& data);

  // ---- Keep-alive --------------------------------------------------------------------------------------
  void SetKeepAliveInterval(int ms);
  int KeepAliveInterval() const { return keepAliveTimer_->interval(); }
  bool KeepAliveRunning() const { return keepAliveTimer_->isActive(); }
  // The timer's work (public so that a test can run a tick at the moment it chooses).
  void KeepAliveTick();

  // Decodes a boot information reply into `info`, `kind` and the success code; false when it is wrong or
  // names an unknown device. `twoWire` names the connection kind.
  static bool DecodeBootInfo(const QByteArray& reply, bool twoWire, BootDeviceInfo& info, BootKind& kind,
                             std::uint8_t& successCode);

 private:
  class KeepAliveHold;

  void SetStatus(int status);
  bool OpenTransport();
  bool BootStart(const QString& sign);
  bool SendFrame(const QByteArray& frame, bool appendCrc);
  // Reads until the line is quiet.
  void Drain();
  // Receives a reply of `n` bytes into data_ (the ACK in lastAck_).
  bool Receive(int n, int timeoutMs, bool bootInfo = false, bool exactTimeout = false);
  // How long to listen for a refusal of a buffer header before the data go out.
  int QuietWindowMs() const;
  bool AckAccepted(std::uint8_t ack, bool keepAlive);
  bool ReadMemory(bool eeprom, int address, int count, QByteArray& data);
  bool WriteBlocks(int address, const QByteArray& data, int blockSize, bool eeprom, bool checked,
                   bool setAddressOnce);
  void LogDeviceInfo() const;
  int Ms(double value) const;
  bool TwoWire() const { return useUsb_ || !oneWire_; }

  QString displayName_;
  Transport* line_;
  const bool useUsb_;
  int baud_ = 0;
  QString bootsign_ = QStringLiteral("BOOTLOADER");
  QString bootsign2_;
  bool oneWire_ = true;
  bool multiEscMode_ = false;
  double allowance_ = 0;
  StatusChangedHandler onStatusChanged_;
  ConnectHandler onConnect_;

  int status_ = StatusClosed;
  BootKind kind_ = BootKind::AutoQXB;
  BootDeviceInfo info_;
  std::uint8_t successCode_ = 0;  // 0: none learnt yet
  std::uint8_t lastAck_ = NO_ANSWER;
  std::uint8_t currentCommand_ = 0;
  int lastBufferLength_ = 0;
  static constexpr int kAnswersToTime = 3;
  double slowestAnswerMs_ = 0;  // of the immediate answers timed on this line at this rate
  int answersTimed_ = 0;
  QString timedLine_;       // the line and rate they were timed on
  int currentAddress_ = 0;  // where the bootloader's address stands, as far as the program knows
  int changes_ = 0;
  bool abort_ = false;
  QByteArray data_;
  QString lastError_;

  std::unique_ptr<QTimer> keepAliveTimer_;
  std::recursive_mutex lock_;
  int holdNesting_ = 0;
};

}  // namespace quorix
