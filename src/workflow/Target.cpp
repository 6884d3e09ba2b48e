/*
 * Target owns the single EscConnection built by the selected interface's catalogue row, and routes
 * the workflows' questions and memory operations through it. With no connection, or no connected
 * ESC, it answers 0, an empty value, nullptr or false. SelectInterface stores the outgoing
 * connection's port and baud rate in lines_, keyed by connection kind, before dropping it. It then
 * builds the new connection, re-attaches the stored handlers and restores that kind's last port
 * and a baud rate. Without a connection, the port and baud setters and getters use the 4-way entry
 * of lines_. Flashing runs CheckDemonstrationFlash on the image before SafeFlashOrder or the
 * avrdude connection writes it.
 */
#include "workflow/Target.h"

#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "comm/connection/SafeFlashOrder.h"
#include "comm/connection/SettingsBlockWriter.h"
#include "comm/fourway/FourWayProtocol.h"
#include "firmware/DemoFirmware.h"
#include "programmers/avrdude/AvrdudeConnection.h"

namespace quorix {

Target::Target(ConnectionContext context) : context_(std::move(context)) {}

Target::~Target() = default;

bool Target::SelectInterface(InterfaceId id) {
  // An unavailable row returns false before anything is touched, so the old connection, selection
  // and lines stay as they were.
  const InterfaceRow& row = InterfaceOf(id);
  if (!row.available()) {
    ErrorBox(row.UnavailableText());
    return false;
  }
  // This must run before selected_ changes: Selected() still names the outgoing interface, so its
  // port and baud are filed under the old kind.
  if (connection_) {
    Line& line = LineOf(Selected().traits.connection);
    line = {connection_->GetPortName(), connection_->GetBaudRate()};
  }
  connection_.reset();
  selected_ = id;
  // A row without a factory leaves the new interface selected with no connection, and every query
  // then takes its no-connection answer.
  if (!row.make) return true;
  connection_ = row.make(row, context_);
  // The handlers live in Target, so each newly built connection gets them again here.
  if (activityHandler_) connection_->SetActivityHandler(activityHandler_);
  if (connectionLostHandler_) connection_->SetConnectionLostHandler(connectionLostHandler_);
  // The port and baud rate the kind's connection last had; the row's baud rate when the kind always uses
  // one, or when none was set yet.
  int baud = 0;
  // find rather than LineOf, so a kind never used before gets no entry.
  const auto known = lines_.find(row.traits.connection);
  if (known != lines_.end()) {
    connection_->SetPortName(known->second.port);
    baud = known->second.baud;
  }
  // Example: a stored baud of 38400 with fixedBaud 19200 gives 19200; a stored 0 with defaultBaud
  // 115200 gives 115200; all zero skips SetBaudRate and leaves the connection's own rate.
  if (row.port.fixedBaud > 0)
    baud = row.port.fixedBaud;
  else if (baud <= 0)
    baud = row.port.defaultBaud;
  if (baud > 0) connection_->SetBaudRate(baud);
  return true;
}

AvrdudeConnection* Target::IspConnection() const {
  if (!connection_ || !Selected().traits.isp) return nullptr;
  // Yields nullptr if the ISP row's connection is not an AvrdudeConnection.
  return dynamic_cast<AvrdudeConnection*>(connection_.get());
}

void Target::SetIspProgrammer(const QString& id) {
  if (context_.ispProgrammer == id) return;
  // context_ is updated first because row.make reads it; re-selecting files the current port and
  // baud, then hands them to the rebuilt connection.
  context_.ispProgrammer = id;
  if (connection_ && Selected().traits.isp) SelectInterface(selected_);
}

std::optional<bool> Target::MemoryLocked() const {
  return connection_ ? connection_->MemoryLocked() : std::nullopt;
}

void Target::SetActivityHandler(const EscConnection::ActivityHandler& handler) {
  activityHandler_ = handler;
  if (connection_) connection_->SetActivityHandler(handler);
}

void Target::SetConnectionLostHandler(const EscConnection::ConnectionLostHandler& handler) {
  connectionLostHandler_ = handler;
  if (connection_) connection_->SetConnectionLostHandler(handler);
}

void Target::SetPortName(const QString& name) {
  if (connection_)
    connection_->SetPortName(name);
  else
    LineOf(ConnectionKind::FourWay).port = name;
}

QString Target::PortName() const {
  if (connection_) return connection_->GetPortName();
  const auto known = lines_.find(ConnectionKind::FourWay);
  // Read without inserting; with no entry this is Line's default port.
  return known != lines_.end() ? known->second.port : Line().port;
}

void Target::SetBaudRate(int baud) {
  if (connection_)
    connection_->SetBaudRate(baud);
  else
    LineOf(ConnectionKind::FourWay).baud = baud;
}

int Target::BaudRate() const {
  if (connection_) return connection_->GetBaudRate();
  const auto known = lines_.find(ConnectionKind::FourWay);
  if (known != lines_.end() && known->second.baud > 0) return known->second.baud;
  // A missing or zero stored baud falls back to the default baud of the first row of
  // FourWayInterfacesBootloaderFirst().
  return InterfaceOf(FourWayInterfacesBootloaderFirst().front()).port.defaultBaud;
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
  // Each target query answers 0 unless an ESC is connected, even when the interface is open.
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
    // Any other device type maps to None, just as when no ESC is connected.
    default:
      return McuFamilyKind::None;
  }
}

EscConnectionCapabilities Target::Capabilities() const {
  const EscConnection* c = Connection();
  return c ? c->Capabilities() : EscConnectionCapabilities{};
}

int Target::ReportedInterfaceMode() const {
  return connection_ ? connection_->ReportedMode() : -1;
}

bool Target::IsMultiEscInterface() const {
  // Multiple ESCs are reported only once the interface is connected, whatever the capabilities
  // say.
  return connection_ && connection_->InterfaceConnected() && connection_->Capabilities().multiEsc;
}

int Target::LastAck() const {
  return connection_ ? connection_->LastStatus() : 0;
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
  // An empty emulatedPort_ never matches here, so only the interface's board name decides.
  if (!emulatedPort_.isEmpty() && connection_ && connection_->GetPortName() == emulatedPort_) return true;
  return IsEmulatedBoardName(InterfaceName());
}

bool Target::OpenInterface(bool showErrors) {
  EscConnection* c = Connection();
  if (!c) return false;
  // An interface that is already open counts as success without reconnecting.
  if (c->InterfaceConnected()) return true;
  return c->ConnectInterface(showErrors);
}

bool Target::CloseInterface() {
  EscConnection* c = Connection();
  if (c && c->InterfaceConnected()) c->DisconnectInterface();
  // True whenever nothing is left connected afterwards, including when there is no connection at
  // all.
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

void Target::SetWaitForPowerUp(bool wait) {
  if (EscConnection* c = Connection()) c->SetWaitForPowerUp(wait);
}

void Target::DisconnectEsc() {
  if (IsTargetConnected()) Connection()->ReleaseEsc();
}

bool Target::EscStillAnswers() {
  EscConnection* c = Connection();
  if (!c || !c->EscConnected()) return false;
  // The check must succeed, and the ESC must still be marked connected after it, because the check
  // itself may drop an ESC that stopped answering.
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
  // SettingsBlockWriter gets oldData along with newData, so what is written is decided against the
  // block the ESC held.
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
                           bool markFailedFirst, const QByteArray& knownBlock) {
  EscConnection* c = Connection();
  // Flashing needs a connected ESC; otherwise it returns false before the image is checked.
  if (!c || !c->EscConnected()) return false;
  // A demonstration image would leave a real ESC unable to drive its motor.
  CheckDemonstrationFlash(flashImage, IsEmulatedTarget());
  return SafeFlashOrder::Flash(*c, flashImage, eepromImage, verify, markFailedFirst, knownBlock);
}

bool Target::FlashOverIsp(const QByteArray& flashImage, const QByteArray& eepromImage,
                          const AvrFuseWrite& fuses) {
  AvrdudeConnection* c = IspConnection();
  // Only a connected ISP connection can flash this way; any other interface gets false.
  if (!c || !c->EscConnected()) return false;
  CheckDemonstrationFlash(flashImage, IsEmulatedTarget());
  return c->FlashComplete(flashImage, eepromImage, fuses);
}

}  // namespace quorix
