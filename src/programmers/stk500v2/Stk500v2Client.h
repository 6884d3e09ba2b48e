#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "comm/transport/Transport.h"

namespace quorix {

// The client of a device that speaks the STK500v2 message format (the SimonK bootloader behind a USB
// linker): frames the commands with their sequence numbers, checks the answers, keeps the link alive with
// a heartbeat every 2000 ms and offers block-wise flash and EEPROM access, the device signature and the
// bootloader's chip erase with its marker check. It speaks over the line it is given. Commands never
// throw for a bad answer: they return false and LastError() says why; a protocol error closes the line,
// so that the next command fails at once until the link is opened again. A line that fails itself (an
// unplugged adapter) ends the operation with SilentAbort, as every transport does.
class Stk500v2Client {
 public:
  enum Status { StatusLost = 0, StatusDisconnected = 1, StatusConnecting = 2, StatusConnected = 3 };
  // Header, body and checksum of an answer together.
  static constexpr int kReceiveBuffer = 1024;
  static constexpr int kHeartbeatInterval = 2000;
  static constexpr int kAnswerTimeout = 500;
  static constexpr int kChipEraseTimeout = 2000;
  static constexpr int kEepromByteTimeout = 15;  // added per byte of an EEPROM block
  static constexpr int kMaxBlock = 256;          // bytes of one block read or EEPROM block write
  static constexpr int kBootloaderSize = 1024;   // the top of the flash holds the bootloader

  // How the bootloader programs the devices it knows; row 0 is the one of an unlisted device.
  struct IspParams {
    std::uint32_t signature;
    int eraseDelay;
    int pollMethod;
    int flashBlockSize;
  };
  static const IspParams& IspParamsRow(int row);
  static int IspRowOf(std::uint32_t signature);

  explicit Stk500v2Client(Transport& line);
  ~Stk500v2Client();
  Stk500v2Client(const Stk500v2Client&) = delete;
  Stk500v2Client& operator=(const Stk500v2Client&) = delete;

  Transport& Line() { return line_; }
  const Transport& Line() const { return line_; }
  // The read and write lamps: (isWrite, active) around every command.
  void SetActivityHandler(std::function<void(bool isWrite, bool active)> handler) {
    activity_ = std::move(handler);
  }
  // Called when the heartbeat goes unanswered.
  void SetOnConnectionLost(std::function<void()> handler) { onLost_ = std::move(handler); }

  // ---- Link -------------------------------------------------------------------------------------------
  // Sequence number 0, time-outs reset, the line opened; whether it is open.
  bool OpenLink(bool showError);
  // Closes the line; status disconnected when it is closed.
  bool CloseLink();
  void ResetTimeouts() { answerTimeout_ = kAnswerTimeout; }
  bool PortOpened() const { return line_.Connected(); }

  Status GetStatus() const { return status_; }
  bool IsConnected() const { return status_ == StatusConnected; }
  const QString& ProgSignature() const { return progSignature_; }
  const QString& LastError() const { return lastError_; }
  std::uint32_t AvrSignature() const { return avrSignature_; }
  bool IsFixedSkBootErase() const { return fixedSkBootErase_; }
  int IspRow() const { return ispRow_; }
  // From the AVR device table by the signature; 0 while it is not known.
  QString DeviceName() const;
  int FlashSize() const;
  int FlashPageSize() const;
  int EepromSize() const;
  int FlashSizeForApp() const { return FlashSize() > 0 ? FlashSize() - kBootloaderSize : 0; }

  int SequenceNumber() const { return sequence_; }
  int AnswerTimeout() const { return answerTimeout_; }
  std::uint8_t AnswerId() const { return answerId_; }
  std::uint8_t AnswerStatus() const { return answerStatus_; }
  const QByteArray& AnswerData() const { return answerData_; }
  // Program and erase commands sent so far (each may have changed the device's memory).
  int ChangesSent() const { return changes_; }

  // ---- Commands ---------------------------------------------------------------------------------------
  // Connected when the device names itself.
  bool SignOn();
  // The signature by ISP instructions through CMD_SPI_MULTI; sets the IspParams row.
  bool ReadSignature();
  // The signature by CMD_READ_SIGNATURE_ISP.
  bool ReadSignatureDirect();
  // Flash: a word address; EEPROM: a byte address.
  bool LoadAddress(std::uint32_t address);
  bool ReadFlashBlock(int n, QByteArray& data);
  bool ReadEepromBlock(int n, QByteArray& data);
  bool ProgramFlashBlock(const QByteArray& data);
  bool ProgramEepromBlock(const QByteArray& data);
  bool ChipEraseCommand();
  bool SpiMulti(int numTx, int numRx, int rxStart, const QByteArray& tx, QByteArray& rx);
  bool Heartbeat();
  // The heartbeat with the log held back (below the most detailed level).
  bool CheckAlive();

  // ---- Transfers (16-bit byte addresses and lengths) ----------------------------------------------------
  // Length 0: up to the end of the memory. The data are empty on failure.
  bool ReadFlash(int address, int length, QByteArray& data);
  bool ReadEeprom(int address, int length, QByteArray& data);
  // Without read-back: the caller verifies.
  bool WriteFlash(int address, const QByteArray& data);
  bool WriteEeprom(int address, const QByteArray& data);
  // The bootloader's chip erase, with a marker written first that tells whether the erase cleared the
  // whole application area; when it did not and `fixErase` is set, the rest is cleared by hand.
  bool ChipErase(bool fixErase);

  // ---- Heartbeat --------------------------------------------------------------------------------------
  bool HeartbeatRunning() const { return heartbeat_->isActive(); }
  // The timer's work (public so that a test can run a tick at the moment it chooses).
  void HeartbeatTick();

 private:
  enum class Kind { Read, Write, Heartbeat };
  bool Transact(const QByteArray& body, Kind kind);
  bool SendFrame(const QByteArray& body);
  bool ReceiveAnswer(QString& detail);
  bool ReadBlock(std::uint8_t command, int n, QByteArray& data);
  bool ProgramBlock(std::uint8_t command, const QByteArray& data);
  bool ReadMemory(bool flash, int address, int length, QByteArray& data);
  std::optional<std::uint8_t> SpiReadByte(std::uint8_t instruction, std::uint8_t high, std::uint8_t low);
  void SetStatus(Status status);
  void Fail(const QString& error) { lastError_ = error; }

  Transport& line_;
  std::function<void(bool, bool)> activity_;
  std::function<void()> onLost_;
  Status status_ = StatusDisconnected;
  int sequence_ = 0;
  int answerTimeout_ = kAnswerTimeout;
  QString commandText_;
  std::uint8_t answerId_ = 0;
  std::uint8_t answerStatus_ = 0;
  QByteArray answerData_;
  int ispRow_ = 0;
  QString progSignature_;
  QString lastError_;
  std::uint32_t avrSignature_ = 0;
  bool fixedSkBootErase_ = false;
  int changes_ = 0;
  std::unique_ptr<QTimer> heartbeat_;
  std::recursive_mutex lock_;
};

}  // namespace quorix
