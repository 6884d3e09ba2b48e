#include "workflow/Target.h"

#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "comm/BootloaderConnection.h"
#include "comm/FourWayConnection.h"
#include "comm/FourWayProtocol.h"
#include "comm/FvtLinker.h"
#include "comm/HidManager.h"
#include "comm/SafeFlashOrder.h"
#include "comm/SettingsBlockWriter.h"
#include "firmware/DemoFirmware.h"

namespace quorix {

Target::Target() : Target(std::make_unique<FourWayConnection>()) {}

Target::Target(std::unique_ptr<FourWayConnection> fourWay)
    : Target(std::move(fourWay),
             std::make_unique<BootloaderConnection>(std::make_unique<FvtLinker>(HidManager::Instance()))) {}

Target::Target(std::unique_ptr<FourWayConnection> fourWay, std::unique_ptr<BootloaderConnection> bootloader)
    : fourWay_(std::move(fourWay)), bootloader_(std::move(bootloader)) {}

Target::~Target() = default;

bool Target::SelectInterface(InterfaceId id) {
  const InterfaceRow& row = InterfaceOf(id);
  if (!row.available) {
    ErrorBox(row.UnavailableText());
    return false;
  }
  selected_ = id;
  // On the signal wire an FVT linker plugged in is taken instead of the serial port.
  bootloader_->SetPreferUsb(row.traits.signalWire);
  const int mode = row.traits.fourWayMode;
  if (mode >= 0 && fourWay_->InterfaceMode() != mode) fourWay_->SetInterfaceMode(mode);
  return true;
}

EscConnection* Target::Connection() const {
  switch (Selected().traits.connection) {
    case ConnectionKind::FourWay:
      return fourWay_.get();
    case ConnectionKind::Bootloader:
      return bootloader_.get();
    default:
      return nullptr;
  }
}

void Target::SetActivityHandler(const EscConnection::ActivityHandler& handler) {
  fourWay_->SetActivityHandler(handler);
  bootloader_->SetActivityHandler(handler);
}

void Target::SetConnectionLostHandler(const EscConnection::ConnectionLostHandler& handler) {
  fourWay_->SetConnectionLostHandler(handler);
  bootloader_->SetConnectionLostHandler(handler);
}

void Target::SetPortName(const QString& name) {
  if (EscConnection* c = Connection())
    c->SetPortName(name);
  else
    fourWay_->SetPortName(name);
}

QString Target::PortName() const {
  const EscConnection* c = Connection();
  return c ? c->GetPortName() : fourWay_->GetPortName();
}

void Target::SetBaudRate(int baud) {
  if (EscConnection* c = Connection())
    c->SetBaudRate(baud);
  else
    fourWay_->SetBaudRate(baud);
}

int Target::BaudRate() const {
  const EscConnection* c = Connection();
  return c ? c->GetBaudRate() : fourWay_->GetBaudRate();
}

bool Target::IsInterfaceConnected() const {
  const EscConnection* c = Connection();
  return c && c->InterfaceConnected();
}

bool Target::IsTargetConnected() const {
  const EscConnection* c = Connection();
  return c && c->EscConnected();
}

int Target::TargetFlashSize() const {
  return IsTargetConnected() ? Connection()->GetFlashSize() : 0;
}
int Target::TargetUserFlashSize() const {
  return IsTargetConnected() ? Connection()->GetUserFlashSize() : 0;
}
int Target::TargetEepromSize() const {
  return IsTargetConnected() ? Connection()->GetEepromSize() : 0;
}
int Target::TargetPageSize() const {
  return IsTargetConnected() ? Connection()->GetPageSize() : 0;
}
std::uint32_t Target::TargetDeviceId() const {
  return IsTargetConnected() ? Connection()->GetSignature() : 0;
}

McuFamilyKind Target::BootloaderKind() const {
  if (!IsTargetConnected()) return McuFamilyKind::None;
  switch (Connection()->DeviceKind()) {
    case EscConnection::DeviceType::SiLabs:
      return McuFamilyKind::SiLabs;
    case EscConnection::DeviceType::Atmel:
      return McuFamilyKind::Atmel;
    default:
      return McuFamilyKind::None;
  }
}

EscConnectionCapabilities Target::Capabilities() const {
  const EscConnection* c = Connection();
  return c ? c->Capabilities() : EscConnectionCapabilities{};
}

int Target::ReportedInterfaceMode() const {
  return Connection() == fourWay_.get() ? fourWay_->ModeInUse() : -1;
}

bool Target::IsMultiEscInterface() const {
  return Connection() == fourWay_.get() && fourWay_->InterfaceConnected() && fourWay_->IsMultiEscInterface();
}

int Target::LastAck() const {
  return Connection() == fourWay_.get() ? fourWay_->Status() : 0;
}

QString Target::InterfaceName() const {
  const EscConnection* c = Connection();
  return c ? c->InterfaceName() : QString();
}

QString Target::StatusText() const {
  const EscConnection* c = Connection();
  return c ? c->StatusText() : QString();
}

bool Target::IsEmulatedTarget() const {
  return IsEmulatedBoardName(InterfaceName());
}

bool Target::OpenInterface(bool showErrors) {
  EscConnection* c = Connection();
  if (!c) return false;
  if (c->InterfaceConnected()) return true;
  return c->ConnectInterface(showErrors);
}

bool Target::CloseInterface() {
  EscConnection* c = Connection();
  if (c && c->InterfaceConnected()) c->DisconnectInterface();
  return !IsInterfaceConnected();
}

void Target::SelectEsc(int n) {
  if (EscConnection* c = Connection()) c->SelectEsc(n);
}

int Target::EscNumber() const {
  const EscConnection* c = Connection();
  return c ? c->EscNumber() : 0;
}

bool Target::ConnectEsc(bool showErrors) {
  EscConnection* c = Connection();
  return c && c->ConnectEsc(showErrors);
}

void Target::DisconnectEsc() {
  if (IsTargetConnected()) Connection()->ReleaseEsc();
}

bool Target::EscStillAnswers() {
  EscConnection* c = Connection();
  if (!c || !c->EscConnected()) return false;
  return c->CheckConnection() && c->EscConnected();
}

bool Target::RestartEsc() {
  EscConnection* c = Connection();
  return c && c->EscConnected() && c->ResetEsc();
}

bool Target::ReadSettingsBlock(QByteArray& data) {
  EscConnection* c = Connection();
  return c && c->ReadSettingsBlock(data);
}

bool Target::WriteSettingsBlock(const QByteArray& newData, const QByteArray& oldData, bool verify) {
  EscConnection* c = Connection();
  return c && SettingsBlockWriter::Write(*c, newData, oldData, verify);
}

bool Target::ReadFlash(QByteArray& data, int address, int count) {
  EscConnection* c = Connection();
  return c && c->ReadFlash(data, address, count);
}

bool Target::ReadEeprom(QByteArray& data, int address, int count) {
  EscConnection* c = Connection();
  return c && c->ReadEeprom(data, address, count);
}

bool Target::WriteFlash(const QByteArray& data, int address, bool verify) {
  EscConnection* c = Connection();
  return c && c->WriteFlash(data, address, verify);
}

bool Target::WriteEepromChanges(const QByteArray& newData, const QByteArray& oldData, bool verify,
                                int address) {
  EscConnection* c = Connection();
  return c && c->WriteEepromChanges(newData, oldData, verify, address);
}

bool Target::ErasePage(int address) {
  EscConnection* c = Connection();
  return c && c->ErasePage(address);
}

bool Target::EraseAll(bool verify, bool showProgress) {
  EscConnection* c = Connection();
  return c && c->EraseAll(verify, showProgress);
}

bool Target::FlashFirmware(const QByteArray& flashImage, const QByteArray& eepromImage, bool verify,
                           bool markFailedFirst) {
  EscConnection* c = Connection();
  if (!c || !c->EscConnected()) return false;
  // A demonstration image would leave a real ESC unable to drive its motor.
  CheckDemonstrationFlash(flashImage, IsEmulatedTarget());
  return SafeFlashOrder::Flash(*c, flashImage, eepromImage, verify, markFailedFirst);
}

}  // namespace quorix
