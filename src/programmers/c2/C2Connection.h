#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "comm/connection/ConnectionSkeleton.h"
#include "comm/connection/EscConnection.h"
#include "programmers/c2/C2Adapter.h"

namespace quorix {

// The connection to a SiLabs ESC through a C2 adapter of its own (a Toolstick) and the adapter's utility
// library. The "port" is the adapter's serial number. The adapter reaches the whole chip: the flash is
// erased and written whole, bootloader and all, and a locked chip reads as zeros until it is erased. The
// memory operations keep their failures for the skeleton (the adapter is quiet for them); connecting shows
// the adapter's own messages.
class C2Connection : public EscConnection {
 public:
  explicit C2Connection(std::unique_ptr<C2Adapter> adapter);
  ~C2Connection() override;
  C2Connection(const C2Connection&) = delete;
  C2Connection& operator=(const C2Connection&) = delete;

  C2Adapter& Adapter() { return *adapter_; }
  const C2Adapter& Adapter() const { return *adapter_; }

  // ---- EscConnection -----------------------------------------------------------------------------------
  void SetActivityHandler(ActivityHandler handler) override;
  void SetConnectionLostHandler(ConnectionLostHandler handler) override {
    connectionLostHandler_ = std::move(handler);
  }
  // The adapter's serial number.
  void SetPortName(const QString& name) override { serial_ = name; }
  QString GetPortName() const override { return serial_; }
  void SetBaudRate(int) override {}
  int GetBaudRate() const override { return 0; }
  bool ConnectInterface(bool showErrors) override;
  bool DisconnectInterface() override;
  bool InterfaceConnected() const override { return adapter_->AdapterConnected(); }
  const QString& InterfaceName() const override { return interfaceName_; }

  void SelectEsc(int) override {}
  int EscNumber() const override { return 1; }
  bool ConnectEsc(bool showErrors) override;
  void ReleaseEsc() override { adapter_->DisconnectEsc(); }
  bool EscConnected() const override { return adapter_->TargetConnected(); }
  bool CheckConnection() override;
  // Resets the chip and lets it run.
  bool ResetEsc() override { return adapter_->DisconnectEsc(); }
  bool ReconnectEsc() override;

  DeviceType DeviceKind() const override;
  QString DeviceName() const override;
  std::uint32_t GetSignature() const override { return std::uint32_t(adapter_->DeviceId()); }
  int GetFlashSize() const override { return EscConnected() ? adapter_->FlashSize() : 0; }
  int GetPageSize() const override { return EscConnected() ? adapter_->FlashPageSize() : 0; }
  int GetEepromSize() const override { return adapter_->EEPromSize(); }
  int GetUserFlashSize() const override { return EscConnected() ? adapter_->UserFlashSize() : 0; }
  bool CanReadFlash() const override { return true; }
  EscConnectionCapabilities Capabilities() const override;
  QString StatusText() const override { return adapter_->LastResultText(); }
  int ChangesSent() const override { return changes_; }
  ConnectionSkeleton& Skeleton() override { return skeleton_; }

  bool ReadFlash(QByteArray& data, int address, int count) override;
  // No EEPROM on a SiLabs chip.
  bool ReadEeprom(QByteArray& data, int address, int count) override;
  bool WriteFlash(const QByteArray& data, int address, bool verify) override;
  bool WriteEepromChanges(const QByteArray& newData, QByteArray oldData, bool verify, int address) override;
  bool ErasePage(int address) override;
  bool EraseAll(bool verify, bool showProgress) override;
  bool ReadSettingsBlock(QByteArray& data) override;

  QList<QStringList> InterfaceInfo() const override;
  bool LineOpen() const override;

 private:
  // A read of the code memory with the adapter quiet: false after keeping the failure.
  bool ReadCode(QByteArray& data, int address, int count);

  std::unique_ptr<C2Adapter> adapter_;
  ConnectionSkeleton skeleton_{*this};
  ConnectionLostHandler connectionLostHandler_;
  QString serial_;
  QString interfaceName_;
  int changes_ = 0;
};

}  // namespace quorix
