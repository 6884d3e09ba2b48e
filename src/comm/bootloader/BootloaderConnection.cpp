/*
 * Talks to an ESC through the Quorix bootloader, over a serial port or over an FVT USB linker. A
 * single BootloaderProtocol runs on whichever line is current. UseLine rebuilds it when a port
 * name starting with "fvt" switches lines, and carries the baud rate and modes over to the new
 * one. The interface (the line) and the ESC connect in separate steps, and interfaceOpen_ tracks
 * the line. Reads, writes and erases go through skeleton_, which logs them, verifies them and
 * records failures. Erasing follows SafeFlashOrder, so a jump to the bootloader remains while
 * pages are cleared.
 */
#include "comm/bootloader/BootloaderConnection.h"

#include <algorithm>

#include "base/Errors.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "comm/connection/ActivityLamp.h"
#include "comm/connection/SafeFlashOrder.h"
#include "comm/fourway/FourWayProtocol.h"
#include "comm/hid/FvtLinker.h"
#include "comm/transport/SerialTransport.h"
#include "logging/Log.h"
#include "logging/LogSection.h"
#include "logging/Progress.h"

namespace quorix {

namespace {

// The fill byte of erased memory. It is used for expected images and to clear the EEPROM.
constexpr char kErased = static_cast<char>(0xFF);

std::unique_ptr<Transport> BootloaderSerialPort() {
  auto transport = std::make_unique<SerialTransport>(QStringLiteral("Quorix Bootloader interface"));
  // The serial line is named "COM1" until SetPortName picks a port.
  transport->SetName(QStringLiteral("COM1"));
  return transport;
}

}  // namespace

BootloaderConnection::BootloaderConnection(std::unique_ptr<Transport> usb)
    : BootloaderConnection(BootloaderSerialPort(), std::move(usb)) {}

BootloaderConnection::BootloaderConnection(std::unique_ptr<Transport> com, std::unique_ptr<Transport> usb)
    : serial_(std::move(com)), usb_(std::move(usb)), interfaceName_(QStringLiteral("Quorix Bootloader")) {
  // boot_ is still null here, so the protocol starts with the default baud rate, single-ESC mode
  // and one wire.
  UseLine(false);
  // Non-owning. It is non-null only when the USB transport is an FVT linker.
  linker_ = dynamic_cast<FvtLinker*>(usb_.get());
  portName_ = serial_->Name();
  serialPortName_ = portName_;
  // The listener captures `this`, so the destructor removes it.
  if (linker_)
    linker_->SetDeviceListListener(
        [this](const QStringList& linkers, bool removed) { OnFvtList(linkers, removed); });
}

BootloaderConnection::~BootloaderConnection() {
  if (linker_) linker_->SetDeviceListListener({});
  boot_->SetOnStatusChanged({});
}

void BootloaderConnection::UseLine(bool linker) {
  // The settings are read from the old protocol before it is destroyed, so a line switch keeps
  // them. The first call uses the defaults instead.
  const int baud = boot_ ? boot_->Baudrate() : kDefaultBaudRate;
  const bool multi = boot_ && boot_->MultiEscMode();
  const bool oneWire = !boot_ || boot_->OneWire();
  // The old callback is cleared before the protocol is destroyed.
  if (boot_) boot_->SetOnStatusChanged({});
  boot_.reset();
  // The protocol holds a reference to a transport owned by this connection. SetPortName asks for
  // the linker only when usb_ exists.
  boot_ = std::make_unique<BootloaderProtocol>(linker ? *usb_ : *serial_, linker,
                                               QStringLiteral("Quorix Bootloader interface"));
  boot_->SetBootsign(QStringLiteral("Quorix"));
  boot_->SetKeepAliveInterval(kKeepAliveInterval);
  boot_->SetBaudrate(baud);
  boot_->SetMultiEscMode(multi);
  boot_->SetOneWire(oneWire);
  boot_->SetOnStatusChanged([this](int status) { HandleStatus(status); });
}

void BootloaderConnection::SetPreferUsb(bool prefer) {
  preferUsb_ = prefer;
  // The linker watches for device changes only while USB is preferred.
  if (linker_) linker_->SetWatching(prefer);
}

int BootloaderConnection::FvtLinkerCount() const {
  return linker_ ? linker_->LinkerCount() : 0;
}

QList<QStringList> BootloaderConnection::InterfaceInfo() const {
  const BootDeviceInfo& d = boot_->DeviceInfo();
  return {{QStringLiteral("Interface"), InterfaceName()},
          {QStringLiteral("Connection"), d.connection},
          {QStringLiteral("Bootloader"), BootKindName(GetKind())},
          {QStringLiteral("Bootloader version"), QString::number(d.bootloaderVersion)},
          {QStringLiteral("Bootloader info"), QString::fromLatin1(d.infoText)}};
}

QList<std::pair<QString, QString>> BootloaderConnection::ExtraPorts() const {
  QList<std::pair<QString, QString>> ports;
  // There is one entry per linker: "fvt:1" is shown as "FVT", and "fvt:2" as "FVT 2".
  for (int n = 1; n <= FvtLinkerCount(); ++n)
    ports.append(
        {QStringLiteral("fvt:%1").arg(n), n == 1 ? QStringLiteral("FVT") : QStringLiteral("FVT %1").arg(n)});
  return ports;
}

void BootloaderConnection::OnFvtList(const QStringList& linkers, bool removed) {
  // When a linker is removed while the USB line is in use, the interface counts as closed and a
  // live ESC connection is reported lost.
  if (removed && boot_->UsesUsb()) {
    interfaceOpen_ = false;
    if (boot_->IsConnected()) boot_->ConnectionLost();
  }
  // Lines are switched automatically only when USB is preferred and no ESC is connected. The
  // connection falls back to the last serial port when no linker remains, and moves to the first
  // linker when one appears.
  if (!preferUsb_ || boot_->IsConnected()) return;
  if (linkers.isEmpty() && boot_->UsesUsb())
    SetPortName(serialPortName_);
  else if (!linkers.isEmpty() && !boot_->UsesUsb())
    SetPortName(QStringLiteral("fvt:1"));
}

bool BootloaderConnection::IsFvtPortName(const QString& name) {
  return name.startsWith(QLatin1String("fvt"), Qt::CaseInsensitive);
}

void BootloaderConnection::HandleStatus(int status) {
  if (status == BootloaderProtocol::StatusLost) {
    interfaceOpen_ = false;
    if (connectionLostHandler_) connectionLostHandler_(this);
  }
}

// ---- Port and interface -------------------------------------------------------------------------------

void BootloaderConnection::SetPortName(const QString& name) {
  // Renaming to the same port keeps the connection. Any other name disconnects first.
  if (name == portName_) return;
  DisconnectInterface();
  portName_ = name;
  // An "fvt" name without a USB transport stays on the serial line. ConnectInterface then refuses
  // it.
  const bool usb = IsFvtPortName(name) && usb_;
  if (usb != boot_->UsesUsb()) UseLine(usb);
  boot_->Line().SetName(name);
  // The last serial name is kept for OnFvtList to fall back to.
  if (!usb) serialPortName_ = name;
}

QString BootloaderConnection::GetPortName() const {
  return portName_;
}

void BootloaderConnection::SetBaudRate(int baud) {
  // A new rate drops the connection first, so the next connect uses it.
  if (baud == boot_->Baudrate()) return;
  DisconnectInterface();
  boot_->SetBaudrate(baud);
}

bool BootloaderConnection::ConnectInterface(bool showErrors) {
  if (interfaceOpen_) return true;
  if (IsFvtPortName(portName_) && !usb_) {
    if (showErrors) ErrorBox(QStringLiteral("No FVT-USB-Tool found."));
    return false;
  }
  // The line reports its own open errors.
  interfaceOpen_ = boot_->Line().Open(showErrors);
  return interfaceOpen_;
}

bool BootloaderConnection::DisconnectInterface() {
  // The ESC is closed before the line under it. This always returns true.
  DisconnectEsc();
  boot_->Line().Close();
  interfaceOpen_ = false;
  return true;
}

// ---- ESC ----------------------------------------------------------------------------------------------

void BootloaderConnection::SelectEsc(int n) {
  // Only ESC 1 exists. Other numbers show an error and change nothing.
  if (n != 1) ErrorBox(QStringLiteral("ESC Number out of Range: ") + QString::number(n));
}

bool BootloaderConnection::ConnectEsc(bool showErrors) {
  if (boot_->IsConnected()) return true;
  LogSection section(QStringLiteral("QXB Connect to ESC:"));
  // A port that cannot be opened is reported by the port itself.
  if (!boot_->Line().Connected() && !boot_->Line().Open(showErrors)) {
    section.Close(false);
    return false;
  }
  bool connected = false;
  {
    const ActivityLamp lamp(activityHandler_, false);
    connected = boot_->Connect(false, waitForPowerUp_,
                               QStringLiteral("Please connect ESC and power up (cycle power)"));
  }
  interfaceOpen_ = connected;
  // An emulated ESC is named so, as an emulated board is: it may take demonstration images.
  interfaceName_ = QStringLiteral("Quorix Bootloader");
  if (connected && boot_->DeviceInfo().bootloaderVersion == kEmulatedBootloaderVersion)
    interfaceName_ += QLatin1Char(' ') + QLatin1String(kEmulatedBoardMark);
  // No box is shown when the user aborted the wait.
  if (!connected && !boot_->AbortRequested() && showErrors) {
    if (boot_->UsesUsb())
      ErrorBox(FormatMessage(QStringLiteral(
          "Connection to ESC failed!\\nPlease check all connections to the ESC.\\n\\nDisconnect "
          "and reconnect the FVT-USB-Tool\\nto the USB port before next try!")));
    else {
      QString text =
          FormatMessage(QStringLiteral("Connection to ESC failed!\\nPlease check usb/serial Port- and "
                                       "power-connections to the Interface!"));
      // The wait for power-up fell back to a few tries (nothing can cancel a longer one): say when to power
      // up.
      if (waitForPowerUp_ && !ProgressCancelOffered())
        text += QStringLiteral(
            "\n\nThe ESC was tried a few times only, as nothing here can cancel a longer "
            "wait: power it up (cycle power) as the connection starts.");
      ErrorBox(text);
    }
  }
  section.Close(connected);
  return connected;
}

bool BootloaderConnection::DisconnectEsc() {
  if (!boot_->IsConnected()) return true;
  LogSection section(QStringLiteral("QXB Disconnect ESC:"));
  const bool ok = boot_->Close();
  interfaceOpen_ = false;
  section.Close(ok);
  return ok;
}

bool BootloaderConnection::KeepAliveCheck() {
  if (!boot_->IsConnected()) return false;
  bool ok = false;
  {
    const ActivityLamp lamp(activityHandler_, false);
    ok = boot_->KeepAlive();
  }
  // A failed keep-alive closes the line and the protocol and is then reported like a lost status
  // from the protocol, so the lost-connection handler runs.
  if (!ok) {
    boot_->Line().Close();
    boot_->Close();
    HandleStatus(BootloaderProtocol::StatusLost);
  }
  return ok;
}

bool BootloaderConnection::ResetEsc() {
  if (!boot_->IsConnected()) return false;
  // The run command is sent with argument 0. The connection is closed whether or not the send
  // succeeded.
  const bool ok = boot_->SendCommand(CMD_RUN, 0);
  boot_->Close();
  interfaceOpen_ = false;
  return ok;
}

// ---- Derived values -----------------------------------------------------------------------------------

EscConnection::DeviceType BootloaderConnection::DeviceKind() const {
  switch (GetKind()) {
    case BootKind::silQXB:
      return DeviceType::SiLabs;
    case BootKind::atmQXB:
      return DeviceType::Atmel;
    default:
      return DeviceType::Unknown;
  }
}

QString BootloaderConnection::DeviceName() const {
  return boot_->IsConnected() ? boot_->DeviceInfo().name : QString();
}

std::uint32_t BootloaderConnection::GetSignature() const {
  const std::uint32_t signature = boot_->DeviceInfo().signature;
  // SiLabs keeps only bits 8 to 15, so 0x00123456 gives 0x34. Atmel keeps the whole value, and
  // other kinds give 0.
  if (IsSiLabs()) return (signature >> 8) & 0xFF;
  return IsAtmel() ? signature : 0;
}

int BootloaderConnection::GetFlashSize() const {
  return boot_->IsConnected() ? boot_->GetFlashSize() : 0;
}

int BootloaderConnection::GetPageSize() const {
  return boot_->IsConnected() ? boot_->GetPageSize() : 0;
}

int BootloaderConnection::GetEepromSize() const {
  return boot_->IsConnected() ? boot_->GetEepromSize() : 0;
}

int BootloaderConnection::GetUserFlashSize() const {
  return boot_->IsConnected() ? boot_->GetAppFlashSize() : 0;
}

bool BootloaderConnection::CanReadFlash() const {
  if (IsSiLabs()) return true;
  const QByteArray& text = boot_->DeviceInfo().infoText;
  // Atmel flash is readable only when the info text is four bytes, starts with "938" and has a
  // fourth byte above 'b': "938c" passes and "938b" does not. SiLabs is always readable.
  return IsAtmel() && text.size() == 4 && text.startsWith("938") && static_cast<std::uint8_t>(text[3]) > 'b';
}

EscConnectionCapabilities BootloaderConnection::Capabilities() const {
  EscConnectionCapabilities c;
  c.hasFlash = true;
  c.canReadFlash = CanReadFlash();
  c.hasEeprom = IsAtmel();
  c.settingsInEeprom = IsAtmel();
  c.canErasePage = true;
  c.canEraseAll = true;
  c.multiEsc = false;
  c.maxEscs = 1;
  // Only the serial line needs the wait for power-up.
  c.needsPowerUpWait = !boot_->UsesUsb();
  c.keepsBootloader = true;
  c.pageSize = GetPageSize();
  c.flashOrder = IsSiLabs()  ? FlashOrder::SiLabsBootloader
                 : IsAtmel() ? FlashOrder::AtmelBootloader
                             : FlashOrder::None;
  // Atmel and unknown kinds take an EEPROM image, while SiLabs keeps its settings in flash.
  c.takesEepromImage = !IsSiLabs();
  return c;
}

// ---- Reading ------------------------------------------------------------------------------------------

bool BootloaderConnection::ReadFlash(QByteArray& data, int address, int count) {
  if (!CanReadFlash())
    throw OperationError(QStringLiteral("Bootloader version does not support reading of flash memory!"));
  LogSection section(QStringLiteral("cmd_DeviceReadFlash:"), LogColor::Black);
  const ActivityLamp lamp(activityHandler_, false);
  // A read that returns fewer bytes than asked for counts as failed.
  const bool ok = boot_->ReadFlash(address, count, data) && data.size() == count;
  section.Append(QStringLiteral("(%1 Bytes)").arg(data.size()), LogColor::Blue);
  section.Close(ok);
  if (!ok) skeleton_.ReadFailed(QStringLiteral("Flash"), address);
  return ok;
}

bool BootloaderConnection::ReadEeprom(QByteArray& data, int address, int count) {
  if (!IsAtmel()) throw OperationError(QStringLiteral("Command not implemented"));
  LogSection section(QStringLiteral("cmd_DeviceReadEEProm:"), LogColor::Black);
  const ActivityLamp lamp(activityHandler_, false);
  const bool ok = boot_->ReadEeprom(address, count, data) && data.size() == count;
  section.Close(ok);
  if (!ok) skeleton_.ReadFailed(QStringLiteral("EEprom"), address);
  return ok;
}

// ---- Writing ------------------------------------------------------------------------------------------

bool BootloaderConnection::WriteFlash(const QByteArray& data, int address, bool verify) {
  return WriteFlashAt(data, address, address, verify);
}

// `address` is where the data is sent, and `verifyAddress` is where it lands and is read back.
// RewritePage sends to kContinue but verifies at the real page.
bool BootloaderConnection::WriteFlashAt(const QByteArray& data, int address, int verifyAddress, bool verify) {
  if (!boot_->IsConnected()) return false;
  QByteArray d = data;
  const int limit = GetUserFlashSize();
  // Data past the user flash is cut off. For example, with a limit of 7168, 512 bytes at 7000
  // become 168. An address at or past the limit sends nothing.
  if (verifyAddress + d.size() > limit) d.truncate(std::max(0, limit - verifyAddress));
  ConnectionSkeleton::Write write;
  write.kind = QStringLiteral("Flash");
  write.title = QStringLiteral("cmd_DeviceWrite");
  write.writeError = QStringLiteral("Write failed");
  write.verifyError = QStringLiteral("Verify failed");
  // The lambdas capture locals by reference and are called only inside WriteVerified.
  write.send = [&] {
    const ActivityLamp lamp(activityHandler_, true);
    return IsSiLabs() ? boot_->WriteFlashBuffered(address, d) : boot_->WriteFlashPaged(address, d);
  };
  // Without readable flash no read-back is set.
  if (verify && CanReadFlash())
    write.readBack = [&](QByteArray& back) {
      const ActivityLamp lamp(activityHandler_, false);
      return boot_->ReadFlash(verifyAddress, int(d.size()), back);
    };
  return skeleton_.WriteVerified(write, d);
}

bool BootloaderConnection::WriteEepromChanges(const QByteArray& newData, QByteArray oldData, bool verify,
                                              int address) {
  if (!IsAtmel()) throw OperationError(QStringLiteral("Command not implemented"));
  const ActivityLamp lamp(activityHandler_, true);
  // Protocol failures are recorded in skeleton_ so that its failure report carries them.
  return skeleton_.WriteEepromChanges(
      newData, std::move(oldData), verify, address, 1,
      [this](int at, int count, QByteArray& data) {
        if (boot_->ReadEeprom(at, count, data)) return true;
        skeleton_.SetErrorText(StatusText());
        return false;
      },
      [this](int at, const QByteArray& run) {
        if (boot_->WriteEeprom(at, run)) return true;
        skeleton_.SetErrorText(boot_->LastError());
        return false;
      });
}

// ---- Settings block -----------------------------------------------------------------------------------

bool BootloaderConnection::ReadSettingsBlock(QByteArray& data) {
  // SiLabs keeps the block in flash at kSettingsAddress, and Atmel keeps it at the start of the
  // EEPROM. Other kinds read nothing.
  if (IsSiLabs()) return ReadFlash(data, kSettingsAddress, kSettingsSize);
  if (IsAtmel()) return ReadEeprom(data, 0, kSettingsSize);
  return false;
}

// ---- Erasing ------------------------------------------------------------------------------------------

bool BootloaderConnection::ErasePage(int address) {
  if (!boot_->IsConnected()) return false;
  LogSection section(QStringLiteral("cmd_DevicePageErase ($%1)").arg(address, 4, 16, QLatin1Char('0')),
                     LogColor::Black);
  const ActivityLamp lamp(activityHandler_, true);
  ProgressText(QStringLiteral("Erasing Flash ..."));
  bool ok = false;
  for (int attempt = 0; attempt < 2 && !ok; ++attempt)  // erasing twice erases the same
    ok = boot_->SetAddress(address) && boot_->EraseFlash(1);
  // Each page counts 30 steps, which matches the (pages + 2) * 30 total in EraseAll.
  ProgressStep(30);
  section.Close(ok);
  if (!ok) {
    skeleton_.SetErrorText(StatusText());
    // The failure is recorded with the page and the protocol's status text.
    skeleton_.Fail(skeleton_.PageEraseFailure(address, GetPageSize(), skeleton_.ErrorText()));
  }
  return ok;
}

bool BootloaderConnection::RewritePage(const QByteArray& data, int address, bool verify) {
  return ErasePage(address) && WriteFlashAt(data, BootloaderProtocol::kContinue, address, verify);
}

// Erases in this order: the EEPROM, then a bootloader jump into page one, then page zero, then
// pages two and up, and page one last. The jump stays until page zero is blank. For example, with
// 7168 bytes of user flash and 512-byte pages, pages 2 to 13 are erased in the loop. The error
// text is set before each stage so a failure names its stage.
bool BootloaderConnection::EraseAtmel() {
  const int p = GetPageSize();
  const int f = GetFlashSize();
  skeleton_.SetErrorText(QStringLiteral("Erase EEprom failed."));
  if (!WriteEepromChanges(QByteArray(GetEepromSize(), kErased), {}, true, 0)) return false;
  skeleton_.SetErrorText(QStringLiteral("Erase Flash Pages failed."));
  const QByteArray jump = SafeFlashOrder::AtmelJump(f, p, f - boot_->DeviceInfo().bootloaderSize);
  if (!WriteFlash(jump, p, true) || !ErasePage(0)) return false;
  for (int page = 2; page < GetUserFlashSize() / p; ++page)
    if (!ErasePage(page * p)) return false;
  if (!ErasePage(p)) return false;
  skeleton_.SetErrorText({});
  return true;
}

bool BootloaderConnection::EraseAll(bool verify, bool showProgress) {
  if (!boot_->IsConnected()) return false;
  LogSection section(
      IsSiLabs() ? QStringLiteral("cmd_DeviceEraseSilAll:") : QStringLiteral("cmd_DeviceEraseAtmAll:"),
      LogColor::Navy);
  const int userFlash = GetUserFlashSize();
  const int p = GetPageSize();
  // For example, with 7168 bytes of user flash and 512-byte pages the total is (14 + 2) * 30 =
  // 480.
  const ProgressScope progress(BeginProgress((userFlash / std::max(1, p) + 2) * 30, showProgress));
  // The scope records changes made during the erase, so StateAfterFailure can say what the ESC
  // holds after a failure.
  const ConnectionSkeleton::Operation operation(skeleton_);
  QByteArray expected(userFlash, kErased);
  bool ok = false;
  if (IsSiLabs()) {
    // `expected` is passed to the SiLabs order, so the verify compares against what that order
    // leaves in flash.
    ok = SafeFlashOrder::EraseSiLabsApplication(*this, expected);
    if (!ok) skeleton_.SetErrorText(skeleton_.LastFailure());
  } else {
    ok = EraseAtmel();
  }
  QString failed = ok ? QString() : skeleton_.ErrorText();
  if (ok && verify && CanReadFlash()) {
    QByteArray back;
    // The whole user flash is read back. The Atmel EEPROM is checked only after the flash passed.
    if (!boot_->ReadFlash(0, userFlash, back) || back != expected)
      failed = QStringLiteral("Verify Flash failed.");
  }
  if (ok && failed.isEmpty() && verify && IsAtmel()) {
    QByteArray back;
    if (!boot_->ReadEeprom(0, GetEepromSize(), back) || back != QByteArray(GetEepromSize(), kErased))
      failed = QStringLiteral("Verify EEProm failed.");
  }
  section.Close(failed.isEmpty());
  if (!failed.isEmpty()) {
    // The report gives the stage text and what the ESC holds after the failure.
    skeleton_.ReportFailure(
        FormatMessage(QStringLiteral("Failed to erase Flash!\\n(\"%s\" error)"), {failed}),
        skeleton_.StateAfterFailure(operation.ChangesBefore()));
    return false;
  }
  return true;
}

}  // namespace quorix
