#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "comm/connection/ConnectionSkeleton.h"
#include "comm/connection/EscConnection.h"
#include "programmers/avrdude/AvrdudeRunner.h"

namespace quorix {

// An Atmel ESC programmed over its ISP pins by avrdude: connecting reads the signature and the lock bits,
// the settings live in the EEPROM, a flash erases the whole chip and writes it. Every operation is one or
// more runs of avrdude through the runner, which the fuse editor and the command line share.
class AvrdudeConnection : public EscConnection {
 public:
  explicit AvrdudeConnection(std::unique_ptr<AvrdudeRunner> runner = std::make_unique<AvrdudeRunner>());

  AvrdudeRunner& Runner() { return *runner_; }
  const AvrdudeRunner& Runner() const { return *runner_; }
  // The lock bits as connect read them (0xFF over a bootloader, which cannot read them).
  std::uint8_t LockBits() const { return lock_; }
  // The ESC's memory is read-protected: the lowest lock bit is programmed (never over a bootloader).
  bool Locked() const { return !runner_->BootloaderMode() && (lock_ & 1) == 0; }

  // ---- EscConnection -----------------------------------------------------------------------------------
  void SetActivityHandler(ActivityHandler handler) override { activityHandler_ = std::move(handler); }
  void SetConnectionLostHandler(ConnectionLostHandler handler) override { lostHandler_ = std::move(handler); }
  void SetPortName(const QString& name) override { runner_->SetPort(name); }
  QString GetPortName() const override { return runner_->Port(); }
  // 0 keeps the programmer's own baud rate.
  void SetBaudRate(int baud) override {
    if (baud > 0) runner_->SetBaudRate(baud);
  }
  int GetBaudRate() const override { return runner_->BaudRate(); }
  // Checks the programmer: avrdude is there and the settings make a command line.
  bool ConnectInterface(bool showErrors) override;
  bool DisconnectInterface() override;
  bool InterfaceConnected() const override { return interfaceOpen_; }
  const QString& InterfaceName() const override { return interfaceName_; }

  void SelectEsc(int) override {}
  int EscNumber() const override { return 1; }
  bool ConnectEsc(bool showErrors) override;
  void ReleaseEsc() override;
  bool EscConnected() const override { return escConnected_; }
  // Runs avrdude again: the same chip answers.
  bool CheckConnection() override;
  // avrdude lets the reset line go when it ends: the ESC runs.
  bool ResetEsc() override { return true; }
  // Over ISP the chip answers whatever its flash holds.
  bool ReconnectEsc() override;

  DeviceType DeviceKind() const override { return escConnected_ ? DeviceType::Atmel : DeviceType::Unknown; }
  QString DeviceName() const override;
  std::uint32_t GetSignature() const override;
  int GetFlashSize() const override;
  int GetPageSize() const override;
  int GetEepromSize() const override;
  int GetUserFlashSize() const override;
  bool CanReadFlash() const override { return true; }
  EscConnectionCapabilities Capabilities() const override;
  QString StatusText() const override { return runner_->LastMessage(); }
  int ChangesSent() const override { return changes_; }
  ConnectionSkeleton& Skeleton() override { return skeleton_; }

  bool ReadFlash(QByteArray& data, int address, int count) override;
  bool ReadEeprom(QByteArray& data, int address, int count) override;
  bool WriteFlash(const QByteArray& data, int address, bool verify) override;
  bool WriteEepromChanges(const QByteArray& newData, QByteArray oldData, bool verify, int address) override;
  // Single pages cannot be erased over ISP.
  bool ErasePage(int address) override;
  bool EraseAll(bool verify, bool showProgress) override;
  bool ReadSettingsBlock(QByteArray& data) override;
  // Erases the chip and writes the flash image, the EEPROM image (when given) and the fuse bytes that
  // are not 0 in one run of avrdude.
  bool FlashComplete(const QByteArray& flash, const QByteArray& eeprom, const AvrFuseWrite& fuses);

  std::optional<bool> MemoryLocked() const override {
    return escConnected_ ? std::optional<bool>(Locked()) : std::nullopt;
  }
  QList<QStringList> InterfaceInfo() const override;
  bool LineOpen() const override { return interfaceOpen_; }

 private:
  // A write or erase sent: counted before the run, since a run that fails may have changed the chip.
  void Sent() { ++changes_; }

  std::unique_ptr<AvrdudeRunner> runner_;
  ConnectionSkeleton skeleton_{*this};
  ActivityHandler activityHandler_;
  ConnectionLostHandler lostHandler_;
  bool interfaceOpen_ = false;
  bool escConnected_ = false;
  QString interfaceName_;
  std::uint8_t lock_ = 0xFF;
  int changes_ = 0;
};

}  // namespace quorix
