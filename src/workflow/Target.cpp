#include "workflow/Target.h"

#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "comm/BootloaderConnection.h"
#include "comm/FourWayConnection.h"
#include "comm/FourWayProtocol.h"
#include "comm/FvtLinker.h"
#include "comm/HidManager.h"
#include "firmware/DemoFirmware.h"

namespace quorix {

namespace {

using F = McuFamilyKind;
using C = ConnectionKind;

constexpr std::array<InterfaceKind, kInterfaceCount + 1> kInterfaces{{
    {0, "act_A_Sil_C2_Toolstick_Intf", "[A]", "SILABS C2 (Toolstick)", 10, F::SiLabs, C::C2Adapter, -1},
    {1, "act_B_Sil_C2_4wif_Intf", "[B]", "SILABS C2 (4way-if)", 11, F::SiLabs, C::FourWay, imC2},
    {2, "act_C_Sil_QXB_Com_Intf", "[C]", "SILABS Quorix Bootloader (USB/Com)", 12, F::SiLabs, C::Bootloader,
     -1},
    {3, "act_D_Sil_QXB_4wif_Intf", "[D]", "SILABS Quorix Bootloader (4way-if)", 13, F::SiLabs, C::FourWay,
     imSilQXB},
    {4, "act_E_Sil_QXB_CF_Intf", "[E]", "SILABS Quorix Bootloader (Cleanflight)", 14, F::SiLabs,
     C::FlightController, -1},
    {5, "act_1_Atm_QXB_Com_Intf", "[1]", "ATMEL Quorix Bootloader (USB/Com)", 1, F::Atmel, C::Bootloader, -1},
    {6, "act_2_Atm_QXB_4wif_Intf", "[2]", "ATMEL Quorix Bootloader (4way-if)", 2, F::Atmel, C::FourWay,
     imAtmQXB},
    {7, "act_3_Atm_SK_4wif_Intf", "[3]", "ATMEL SK Bootloader (4way-if)", 3, F::Atmel, C::FourWay, imSK},
    {8, "act_4_Atm_SK_AULinker_Intf", "[4]", "ATMEL SK Bootloader (ArduinoUSBLinker)", 4, F::Atmel, C::SimonK,
     -1},
    {9, "act_5_Atm_SK_TGYLinker_Intf", "[5]", "ATMEL SK Bootloader (Afro/Turnigy USB Linker)", 5, F::Atmel,
     C::SimonK, -1},
    {10, "act_6_Atm_QXB_CF_Intf", "[6]", "ATMEL Quorix Bootloader (Cleanflight)", 6, F::Atmel,
     C::FlightController, -1},
    {11, "act_X_Atm_Isp_Intf", "[X]", "ATMEL ISP Interface (AVRDude)", 18, F::Atmel, C::Avrdude, -1},
    {12, "", "[]", "[]", -1, F::None, C::None, -1},
}};

}  // namespace

const std::array<InterfaceKind, kInterfaceCount + 1>& InterfaceTable() {
  return kInterfaces;
}

const InterfaceKind& InterfaceOf(int index) {
  return kInterfaces[index >= 0 && index <= kNoInterface ? index : kNoInterface];
}

int InterfaceOfLabel(const QString& label) {
  QString text = label.trimmed().toUpper();
  if (!text.startsWith(QLatin1Char('['))) text = QLatin1Char('[') + text + QLatin1Char(']');
  for (const InterfaceKind& kind : kInterfaces)
    if (kind.index != kNoInterface && text == QLatin1String(kind.label)) return kind.index;
  return -1;
}

int FourWayInterfaceOfMode(int mode) {
  for (const InterfaceKind& kind : kInterfaces)
    if (kind.connection == ConnectionKind::FourWay && kind.fourWayMode == mode) return kind.index;
  return -1;
}

bool IsFourWayInterface(int index) {
  return InterfaceOf(index).connection == ConnectionKind::FourWay;
}
bool IsFlightControllerInterface(int index) {
  return index == 4 || index == 10;
}
bool IsDirectBootloaderInterface(int index) {
  return index == 2 || index == 5;
}
bool IsC2Interface(int index) {
  return index == 0 || index == 1;
}

Target::Target() : Target(std::make_unique<FourWayConnection>()) {}

Target::Target(std::unique_ptr<FourWayConnection> fourWay)
    : Target(std::move(fourWay),
             std::make_unique<BootloaderConnection>(std::make_unique<FvtLinker>(HidManager::Instance()))) {}

Target::Target(std::unique_ptr<FourWayConnection> fourWay, std::unique_ptr<BootloaderConnection> bootloader)
    : fourWay_(std::move(fourWay)), bootloader_(std::move(bootloader)) {}

Target::~Target() = default;

bool Target::IsInterfaceAvailable(int index) {
  const ConnectionKind kind = InterfaceOf(index).connection;
  return kind == ConnectionKind::FourWay || kind == ConnectionKind::None ||
         IsDirectBootloaderInterface(index);
}

QString Target::UnavailableText(int index) {
  if (IsInterfaceAvailable(index)) return {};
  const InterfaceKind& kind = InterfaceOf(index);
  return QStringLiteral("The interface %1 %2 cannot be used with this version of the program yet.")
      .arg(QLatin1String(kind.label), QLatin1String(kind.caption));
}

bool Target::SelectInterface(int index) {
  if (index < 0 || index > kNoInterface) return false;
  if (!IsInterfaceAvailable(index)) {
    ErrorBox(UnavailableText(index));
    return false;
  }
  selected_ = index;
  // On the signal wire ([C], [1]) an FVT linker plugged in is taken instead of the serial port.
  bootloader_->SetPreferUsb(IsDirectBootloaderInterface(index));
  const int mode = InterfaceOf(index).fourWayMode;
  if (mode >= 0 && fourWay_->InterfaceMode() != mode) fourWay_->SetInterfaceMode(mode);
  return true;
}

EscConnection* Target::Connection() const {
  switch (InterfaceOf(selected_).connection) {
    case ConnectionKind::FourWay:
      return fourWay_.get();
    case ConnectionKind::Bootloader:
      return IsDirectBootloaderInterface(selected_) ? bootloader_.get() : nullptr;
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
  return c && c->WriteSettingsBlock(newData, oldData, verify);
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
  return c->FlashFirmware(flashImage, eepromImage, verify, markFailedFirst);
}

}  // namespace quorix
