/*
 * Implements the EscConnection interface for one ESC behind a bootloader, reached through a serial
 * port or an FVT USB linker. Every device operation goes through boot_, which owns both transports
 * and reports a lost connection back through HandleStatus. Each operation logs in a LogSection,
 * lights the activity lamp while talking, and records lastFailure_. Operation objects nest so that
 * only the outermost compound action (erase all, flash, settings write) shows one error box,
 * adding whether anything was written. When USB is preferred, linker add and remove events switch
 * the port automatically while no ESC is connected.
 */
#include "comm/BootloaderConnection.h"

#include <algorithm>

#include "base/Bits.h"
#include "base/Errors.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "comm/ActivityLamp.h"
#include "comm/FourWayProtocol.h"
#include "comm/FvtLinker.h"
#include "comm/SafeFlashOrder.h"
#include "comm/SerialTransport.h"
#include "comm/SettingsBlockWriter.h"
#include "logging/Log.h"
#include "logging/LogSection.h"
#include "logging/Progress.h"

namespace quorix {

namespace {

// This is the byte value of erased flash and EEPROM, used to build the images that erasing is
// verified against.
constexpr char kErased = static_cast<char>(0xFF);

// The serial transport starts on "COM1" until SetPortName picks another port.
std::unique_ptr<Transport> BootloaderSerialPort() {
  auto transport = std::make_unique<SerialTransport>(QStringLiteral("Quorix Bootloader interface"));
  transport->SetName(QStringLiteral("COM1"));
  return transport;
}

QString HexAddress(int address) {
  return QLatin1Char('$') + HexDigits(address, 4);
}

}  // namespace

// A memory operation that reports its own failure, once: while it runs, the operations it is made of keep
// their messages for it.
class BootloaderConnection::Operation {
 public:
  // The count of changes boot_ has sent is noted on entry, so StateAfterFailure can tell whether
  // the failed operation wrote anything.
  explicit Operation(BootloaderConnection& c) : c_(c), changesBefore_(c.boot_.ChangesSent()) {
    // While the depth is above zero, the single-step methods keep their errors in lastFailure_
    // instead of showing a box. ReportFailure shows a box at depth 1, which is the outermost
    // Operation itself.
    ++c_.operationDepth_;
  }
  ~Operation() { --c_.operationDepth_; }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;
  int ChangesBefore() const { return changesBefore_; }

 private:
  BootloaderConnection& c_;
  int changesBefore_;
};

BootloaderConnection::BootloaderConnection(std::unique_ptr<Transport> usb)
    : BootloaderConnection(BootloaderSerialPort(), std::move(usb)) {}

BootloaderConnection::BootloaderConnection(std::unique_ptr<Transport> com, std::unique_ptr<Transport> usb)
    : boot_(std::move(com), QStringLiteral("Quorix Bootloader interface")),
      interfaceName_(QStringLiteral("Quorix Bootloader")) {
  boot_.SetBootsign(QStringLiteral("Quorix"));
  boot_.SetKeepAliveInterval(kKeepAliveInterval);
  boot_.SetBaudrate(kDefaultBaudRate);
  // linker_ is a non-owning view, null when the USB transport is not an FvtLinker. It is taken
  // before the move hands ownership to boot_.
  linker_ = dynamic_cast<FvtLinker*>(usb.get());
  if (usb) boot_.SetUsbTransport(std::move(usb));
  // The callback captures this, so the destructor clears it, along with the linker listener,
  // before the object goes away.
  boot_.SetOnStatusChanged([this](int status) { HandleStatus(status); });
  portName_ = boot_.ComPort().Name();
  // serialPortName_ remembers the last serial port, so dropping back from USB can return to it.
  serialPortName_ = portName_;
  if (linker_)
    linker_->SetDeviceListListener(
        [this](const QStringList& linkers, bool removed) { OnFvtList(linkers, removed); });
}

BootloaderConnection::~BootloaderConnection() {
  if (linker_) linker_->SetDeviceListListener({});
  boot_.SetOnStatusChanged({});
}

void BootloaderConnection::SetPreferUsb(bool prefer) {
  boot_.SetPreferUsb(prefer);
  // The linker list is watched only while USB is preferred, so automatic switching in OnFvtList
  // happens only then.
  if (linker_) linker_->SetWatching(prefer);
}

int BootloaderConnection::FvtLinkerCount() const {
  return linker_ ? linker_->LinkerCount() : 0;
}

QList<QStringList> BootloaderConnection::InterfaceInfo() const {
  const BootDeviceInfo& d = boot_.DeviceInfo();
  return {{QStringLiteral("Interface"), InterfaceName()},
          {QStringLiteral("Connection"), d.connection},
          {QStringLiteral("Bootloader"), BootKindName(GetKind())},
          {QStringLiteral("Bootloader version"), QString::number(d.bootloaderVersion)},
          {QStringLiteral("Bootloader info"), QString::fromLatin1(d.infoText)}};
}

QList<std::pair<QString, QString>> BootloaderConnection::ExtraPorts() const {
  QList<std::pair<QString, QString>> ports;
  // There is one entry per linker: "fvt:1" shows as "FVT" and "fvt:2" as "FVT 2".
  for (int n = 1; n <= FvtLinkerCount(); ++n)
    ports.append(
        {QStringLiteral("fvt:%1").arg(n), n == 1 ? QStringLiteral("FVT") : QStringLiteral("FVT %1").arg(n)});
  return ports;
}

void BootloaderConnection::OnFvtList(const QStringList& linkers, bool removed) {
  // Losing a linker while on USB marks the interface closed and, if an ESC was connected, reports
  // the loss through boot_.
  if (removed && boot_.UsesUsb()) {
    interfaceOpen_ = false;
    if (boot_.IsConnected()) boot_.ConnectionLost();
  }
  // Switching happens only while idle and while USB is preferred. An empty list while on USB
  // returns to the remembered serial port, and a list appearing while on serial moves to "fvt:1".
  if (!boot_.PreferUsb() || boot_.IsConnected()) return;
  if (linkers.isEmpty() && boot_.UsesUsb())
    SetPortName(serialPortName_);
  else if (!linkers.isEmpty() && !boot_.UsesUsb())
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
  // An unchanged name returns early, so setting the same port again does not drop the connection.
  if (name == portName_) return;
  DisconnectInterface();
  portName_ = name;
  // The USB transport is used only for an fvt name when a USB transport exists. Any other name
  // goes to the COM port and becomes the remembered serial port.
  const bool usb = IsFvtPortName(name) && boot_.HasUsbTransport();
  boot_.SetTransport(usb);
  if (usb) {
    boot_.Line().SetName(name);
  } else {
    boot_.ComPort().SetName(name);
    serialPortName_ = name;
  }
}

QString BootloaderConnection::GetPortName() const {
  return portName_;
}

void BootloaderConnection::SetBaudRate(int baud) {
  // An unchanged rate returns early and keeps the connection. A changed rate disconnects first, so
  // the next connect uses the new rate.
  if (baud == boot_.Baudrate()) return;
  DisconnectInterface();
  boot_.SetBaudrate(baud);
}

bool BootloaderConnection::ConnectInterface(bool showErrors) {
  if (interfaceOpen_) return true;
  // An fvt port without a USB transport fails here instead of trying to open the serial line under
  // that name.
  if (IsFvtPortName(portName_) && !boot_.HasUsbTransport()) {
    if (showErrors) ErrorBox(QStringLiteral("No FVT-USB-Tool found."));
    return false;
  }
  interfaceOpen_ = boot_.Line().Open(showErrors);
  return interfaceOpen_;
}

bool BootloaderConnection::DisconnectInterface() {
  DisconnectEsc();
  boot_.Line().Close();
  interfaceOpen_ = false;
  return true;
}

// ---- ESC ----------------------------------------------------------------------------------------------

void BootloaderConnection::SelectEsc(int n) {
  // Only ESC 1 exists on this interface. Any other number only shows an error box and changes
  // nothing.
  if (n != 1) ErrorBox(QStringLiteral("ESC Number out of Range: ") + QString::number(n));
}

bool BootloaderConnection::ConnectEsc(bool showErrors) {
  if (boot_.IsConnected()) return true;
  LogSection section(QStringLiteral("QXB Connect to ESC:"));
  // A port that cannot be opened is reported by the port itself.
  if (!boot_.Line().Connected() && !boot_.Line().Open(showErrors)) {
    section.Close(false);
    return false;
  }
  bool connected = false;
  {
    const ActivityLamp lamp(activityHandler_, false);
    connected = boot_.Connect(false, waitForPowerUp_,
                              QStringLiteral("Please connect ESC and power up (cycle power)"));
  }
  // The interface counts as open only after the ESC answered, so a failed connect leaves
  // ConnectInterface to open the line again.
  interfaceOpen_ = connected;
  // An emulated ESC is named so, as an emulated board is: it may take demonstration images.
  interfaceName_ = QStringLiteral("Quorix Bootloader");
  if (connected && boot_.DeviceInfo().bootloaderVersion == kEmulatedBootloaderVersion)
    interfaceName_ += QLatin1Char(' ') + QLatin1String(kEmulatedBoardMark);
  // No box appears when the user aborted the wait for power-up, only when the connection genuinely
  // failed.
  if (!connected && !boot_.AbortRequested() && showErrors) {
    if (boot_.UsesUsb())
      ErrorBox(FormatMessage(QStringLiteral(
          "Connection to ESC failed!\\nPlease check all connections to the ESC.\\n\\nDisconnect "
          "and reconnect the FVT-USB-Tool\\nto the USB port before next try!")));
    else
      ErrorBox(
          FormatMessage(QStringLiteral("Connection to ESC failed!\\nPlease check usb/serial Port- and "
                                       "power-connections to the Interface!")));
  }
  section.Close(connected);
  return connected;
}

bool BootloaderConnection::DisconnectEsc() {
  if (!boot_.IsConnected()) return true;
  LogSection section(QStringLiteral("QXB Disconnect ESC:"));
  const bool ok = boot_.Close();
  interfaceOpen_ = false;
  section.Close(ok);
  return ok;
}

bool BootloaderConnection::KeepAliveCheck() {
  if (!boot_.IsConnected()) return false;
  bool ok = false;
  {
    const ActivityLamp lamp(activityHandler_, false);
    ok = boot_.KeepAlive();
  }
  // A failed keep-alive tears down the line and protocol and goes through HandleStatus, so the
  // connection-lost handler runs just as for a status reported by boot_.
  if (!ok) {
    boot_.Line().Close();
    boot_.Close();
    HandleStatus(BootloaderProtocol::StatusLost);
  }
  return ok;
}

bool BootloaderConnection::ResetEsc() {
  if (!boot_.IsConnected()) return false;
  // The connection is closed even when the run command fails, since the ESC is expected to leave
  // the bootloader.
  const bool ok = boot_.SendCommand(CMD_RUN, 0);
  boot_.Close();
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
  return boot_.IsConnected() ? boot_.DeviceInfo().name : QString();
}

std::uint32_t BootloaderConnection::GetSignature() const {
  const std::uint32_t signature = boot_.DeviceInfo().signature;
  // For SiLabs, only bits 8 to 15 of the stored signature are returned; for example, 0x1234 gives
  // 0x12. Devices that are neither SiLabs nor Atmel give 0.
  if (IsSiLabs()) return (signature >> 8) & 0xFF;
  return IsAtmel() ? signature : 0;
}

int BootloaderConnection::GetFlashSize() const {
  return boot_.IsConnected() ? boot_.GetFlashSize() : 0;
}

int BootloaderConnection::GetPageSize() const {
  return boot_.IsConnected() ? boot_.GetPageSize() : 0;
}

int BootloaderConnection::GetEepromSize() const {
  return boot_.IsConnected() ? boot_.GetEepromSize() : 0;
}

int BootloaderConnection::GetUserFlashSize() const {
  return boot_.IsConnected() ? boot_.GetAppFlashSize() : 0;
}

bool BootloaderConnection::CanReadFlash() const {
  if (IsSiLabs()) return true;
  const QByteArray& text = boot_.DeviceInfo().infoText;
  // An Atmel bootloader can read flash only when its info text is four bytes, starting with "938",
  // with a fourth byte above 'b'. For example, "938c" qualifies and "938b" does not.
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
  // Waiting for power-up is needed only on the serial path.
  c.needsPowerUpWait = !boot_.UsesUsb();
  c.keepsBootloader = true;
  c.pageSize = GetPageSize();
  return c;
}

// ---- Failures -----------------------------------------------------------------------------------------

void BootloaderConnection::ReportFailure(const QString& what, const QString& state) {
  lastFailure_ = what;
  // Line breaks are flattened so the failure takes one log line.
  if (LogActive()) LogRedLn(QString(what).replace(QLatin1Char('\n'), QLatin1Char(' ')));
  // At depth 0 (a direct call) or 1 (the outermost Operation), the box is shown. Deeper calls only
  // log and keep the text.
  if (operationDepth_ <= 1) ErrorBox(state.isEmpty() ? what : what + QStringLiteral("\n\n") + state);
}

QString BootloaderConnection::StateAfterFailure(int changesBefore) const {
  // If the sent-change count did not move since the Operation began, nothing reached the ESC.
  if (boot_.ChangesSent() == changesBefore) return QStringLiteral("Nothing was written to ESC#1.");
  return QStringLiteral(
      "The flash of ESC#1 is incomplete, but its bootloader is kept: it can be flashed again through this "
      "interface.");
}

// ---- Reading ------------------------------------------------------------------------------------------

bool BootloaderConnection::ReadFlash(QByteArray& data, int address, int count) {
  // An Atmel bootloader without read support throws here instead of returning false.
  if (!CanReadFlash())
    throw OperationError(QStringLiteral("Bootloader version does not support reading of flash memory!"));
  LogSection section(QStringLiteral("cmd_DeviceReadFlash:"), LogColor::Black);
  const ActivityLamp lamp(activityHandler_, false);
  // A short read counts as a failure even when boot_ reports success.
  const bool ok = boot_.ReadFlash(address, count, data) && data.size() == count;
  section.Append(QStringLiteral("(%1 Bytes)").arg(data.size()), LogColor::Blue);
  section.Close(ok);
  if (!ok)
    lastFailure_ = QStringLiteral("Reading Flash at %1 failed (%2).").arg(HexAddress(address), StatusText());
  return ok;
}

bool BootloaderConnection::ReadEeprom(QByteArray& data, int address, int count) {
  if (!IsAtmel()) throw OperationError(QStringLiteral("Command not implemented"));
  LogSection section(QStringLiteral("cmd_DeviceReadEEProm:"), LogColor::Black);
  const ActivityLamp lamp(activityHandler_, false);
  const bool ok = boot_.ReadEeprom(address, count, data) && data.size() == count;
  section.Close(ok);
  if (!ok)
    lastFailure_ = QStringLiteral("Reading EEprom at %1 failed (%2).").arg(HexAddress(address), StatusText());
  return ok;
}

// ---- Writing ------------------------------------------------------------------------------------------

bool BootloaderConnection::WriteFlash(const QByteArray& data, int address, bool verify) {
  return WriteFlashAt(data, address, address, verify);
}

bool BootloaderConnection::WriteFlashAt(const QByteArray& data, int address, int verifyAddress, bool verify) {
  if (!boot_.IsConnected()) return false;
  QByteArray d = data;
  const int limit = GetUserFlashSize();
  // Data running past the user flash is cut, measured from verifyAddress. For example, with a
  // limit of 0x1C00 and verifyAddress 0x1A00, 1024 bytes are cut to 512; past the limit, nothing
  // is left.
  if (verifyAddress + d.size() > limit) d.truncate(std::max(0, limit - verifyAddress));
  LogSection section(QStringLiteral("cmd_DeviceWrite:"), LogColor::Black);
  errorText_.clear();
  bool ok = false;
  QByteArray back;
  bool verifyFailed = false;
  {
    const ActivityLamp lamp(activityHandler_, true);
    // SiLabs is written through boot_'s buffered routine and Atmel through its paged one.
    ok = IsSiLabs() ? boot_.WriteFlashBuffered(address, d) : boot_.WriteFlashPaged(address, d);
  }
  if (!ok) errorText_ = QStringLiteral("Write failed");
  // Verifying is skipped silently when the bootloader cannot read flash, so ok then means written
  // but not verified.
  if (ok && verify && CanReadFlash()) {
    const ActivityLamp lamp(activityHandler_, false);
    // The read-back uses verifyAddress because address may be BootloaderProtocol::kContinue, which
    // is not a real address.
    if (!boot_.ReadFlash(verifyAddress, int(d.size()), back) || back != d) {
      ok = false;
      verifyFailed = true;
      errorText_ = QStringLiteral("Verify failed");
    }
  }
  if (section.Logging()) {
    LogWrittenVerified(d, back, verifyFailed);
    if (!errorText_.isEmpty()) LogRedLn(errorText_);
  }
  section.Append(QStringLiteral("(%1 Bytes)").arg(d.size()), LogColor::Blue);
  section.Close(ok);
  if (!ok) {
    lastFailure_ = FormatMessage(QStringLiteral("Failed to write Flash!\\n(\"%s\" error)"), {errorText_});
    // The box is shown only outside any Operation; inside one, the caller reports lastFailure_.
    if (operationDepth_ == 0) ErrorBox(lastFailure_);
  }
  return ok;
}

bool BootloaderConnection::WriteEepromChanges(const QByteArray& newData, QByteArray oldData, bool verify,
                                              int address) {
  if (!IsAtmel()) throw OperationError(QStringLiteral("Command not implemented"));
  const int n = int(newData.size());
  errorText_.clear();
  bool ok = true;
  // Shorter old data, including none, makes the method read the current EEPROM, so only bytes that
  // really differ are written.
  if (oldData.size() < n && !boot_.ReadEeprom(address, n, oldData)) {
    ok = false;
    errorText_ = StatusText();
  }
  const ActivityLamp lamp(activityHandler_, true);
  // Only runs of differing bytes are written. For example, old "AAAA" and new "ABBA" give one
  // 2-byte write at address+1, verified on its own when verify is set.
  for (int i = 0; ok && i < n;) {
    if (newData[i] == oldData[i]) {
      ++i;
      continue;
    }
    int j = i;
    while (j < n && newData[j] != oldData[j]) ++j;
    const QByteArray run = newData.mid(i, j - i);
    ok = boot_.WriteEeprom(address + i, run);
    if (!ok) errorText_ = boot_.LastError();
    QByteArray back;
    if (ok && verify && (!boot_.ReadEeprom(address + i, j - i, back) || back != run)) {
      ok = false;
      errorText_ = QStringLiteral("EEprom verify failed");
    }
    i = j;
  }
  if (!ok) {
    lastFailure_ = FormatMessage(QStringLiteral("Failed to write EEProm!\\n(\"%s\" error)"), {errorText_});
    if (operationDepth_ == 0) ErrorBox(lastFailure_);
  }
  return ok;
}

// ---- Settings block -----------------------------------------------------------------------------------

bool BootloaderConnection::ReadSettingsBlock(QByteArray& data) {
  // SiLabs keeps the settings in flash at kSettingsAddress, while Atmel keeps them at the start of
  // EEPROM.
  if (IsSiLabs()) return ReadFlash(data, kSettingsAddress, kSettingsSize);
  if (IsAtmel()) return ReadEeprom(data, 0, kSettingsSize);
  return false;
}

bool BootloaderConnection::WriteSettingsBlock(const QByteArray& newData, const QByteArray& oldData,
                                              bool verify) {
  if (IsSiLabs()) return WriteSiLabsSettingsBlock(newData, oldData, verify);
  if (!IsAtmel()) return false;
  return SettingsBlockWriter::WriteAtmelRanges(*this, newData, oldData, verify);
}

bool BootloaderConnection::WriteSiLabsSettingsBlock(const QByteArray& newData, const QByteArray& oldData,
                                                    bool verify) {
  // The Operation keeps ErasePage and WriteFlashAt silent, so a failure is first given to the
  // recovery attempt.
  const Operation operation(*this);
  // The erase leaves the bootloader's address at the page: the block is written on from there.
  if (ErasePage(kSettingsAddress) &&
      WriteFlashAt(newData, BootloaderProtocol::kContinue, kSettingsAddress, verify))
    return true;
  // The failure text is saved before recovery, because the recovery's own reads and writes may
  // replace lastFailure_.
  const QString failure = lastFailure_;
  QString state;
  // The settings are read again only while still connected, so a lost ESC counts as unreadable.
  const auto readNow = [this](QByteArray& now) { return boot_.IsConnected() && ReadSettingsBlock(now); };
  if (SettingsBlockWriter::RecoverSiLabsBlock(*this, newData, oldData, readNow, state)) return true;
  // The box is shown only when recovery also failed, with the state text that recovery produced.
  ReportFailure(QStringLiteral("Writing the settings of ESC#1 failed:\n%1").arg(failure), state);
  return false;
}

// ---- Erasing ------------------------------------------------------------------------------------------

bool BootloaderConnection::ErasePage(int address) {
  if (!boot_.IsConnected()) return false;
  LogSection section(QStringLiteral("cmd_DevicePageErase ($%1)").arg(address, 4, 16, QLatin1Char('0')),
                     LogColor::Black);
  const ActivityLamp lamp(activityHandler_, true);
  ProgressText(QStringLiteral("Erasing Flash ..."));
  bool ok = false;
  for (int attempt = 0; attempt < 2 && !ok; ++attempt)  // erasing twice erases the same
    ok = boot_.SetAddress(address) && boot_.EraseFlash(1);
  // Each page erase advances progress by 30, matching the per-page budget set in EraseAll.
  ProgressStep(30);
  section.Close(ok);
  if (!ok) {
    errorText_ = StatusText();
    lastFailure_ = QStringLiteral("Erasing the flash page at %1 of ESC#1 failed (%2).")
                       .arg(HexAddress(address - address % std::max(1, GetPageSize())), errorText_);
    if (operationDepth_ == 0) ErrorBox(lastFailure_);
  }
  return ok;
}

// The order is as follows: EEPROM is filled with 0xFF, the jump from AtmelJump is written and
// verified into page 1, page 0 is erased, then pages 2 onward, and page 1 is erased last.
bool BootloaderConnection::EraseAtmel() {
  const int p = GetPageSize();
  const int f = GetFlashSize();
  errorText_ = QStringLiteral("Erase EEprom failed.");
  // Empty old data makes WriteEepromChanges read the current EEPROM first, so only bytes not yet
  // 0xFF are written.
  if (!WriteEepromChanges(QByteArray(GetEepromSize(), kErased), {}, true, 0)) return false;
  errorText_ = QStringLiteral("Erase Flash Pages failed.");
  // The jump is built for the address of flash size minus bootloader size.
  const QByteArray jump = SafeFlashOrder::AtmelJump(f, p, f - boot_.DeviceInfo().bootloaderSize);
  if (!WriteFlash(jump, p, true) || !ErasePage(0)) return false;
  // Pages run from 2 up to, but not including, userFlash / p; page 1 still holds the jump at this
  // point.
  for (int page = 2; page < GetUserFlashSize() / p; ++page)
    if (!ErasePage(page * p)) return false;
  if (!ErasePage(p)) return false;
  errorText_.clear();
  return true;
}

bool BootloaderConnection::EraseAll(bool verify, bool showProgress) {
  if (!boot_.IsConnected()) return false;
  LogSection section(
      IsSiLabs() ? QStringLiteral("cmd_DeviceEraseSilAll:") : QStringLiteral("cmd_DeviceEraseAtmAll:"),
      LogColor::Navy);
  const int userFlash = GetUserFlashSize();
  const int p = GetPageSize();
  // The progress budget is 30 per page plus two extra pages' worth. For example, 7168 bytes of
  // user flash with 512-byte pages gives (14 + 2) * 30 = 480.
  const ProgressScope progress(BeginProgress((userFlash / std::max(1, p) + 2) * 30, showProgress));
  const Operation operation(*this);
  QByteArray expected(userFlash, kErased);
  bool ok = false;
  if (IsSiLabs()) {
    // For SiLabs, the reset vector is moved to page one first, then pages from 2 upward are
    // erased. The expected image therefore keeps SiLabsJump at offset p while the rest should read
    // 0xFF.
    ok = SafeFlashOrder::MoveSiLabsResetVectorToPageOne(*this);
    for (int page = 2; ok && page < userFlash / p; ++page) ok = ErasePage(page * p);
    expected.replace(p, SafeFlashOrder::SiLabsJump().size(), SafeFlashOrder::SiLabsJump());
    // Inner steps ran silently inside the Operation, so their recorded failure becomes the text
    // reported below.
    if (!ok) errorText_ = lastFailure_;
  } else {
    ok = EraseAtmel();
  }
  QString failed = ok ? QString() : errorText_;
  if (ok && verify && CanReadFlash()) {
    QByteArray back;
    // The whole user flash is read back and compared with the expected image, including the jump
    // the erase leaves in page one.
    if (!boot_.ReadFlash(0, userFlash, back) || back != expected)
      failed = QStringLiteral("Verify Flash failed.");
  }
  // The EEPROM is checked only on Atmel, and only when the flash step and its verify passed.
  if (ok && failed.isEmpty() && verify && IsAtmel()) {
    QByteArray back;
    if (!boot_.ReadEeprom(0, GetEepromSize(), back) || back != QByteArray(GetEepromSize(), kErased))
      failed = QStringLiteral("Verify EEProm failed.");
  }
  section.Close(failed.isEmpty());
  if (!failed.isEmpty()) {
    ReportFailure(FormatMessage(QStringLiteral("Failed to erase Flash!\\n(\"%s\" error)"), {failed}),
                  StateAfterFailure(operation.ChangesBefore()));
    return false;
  }
  return true;
}

// ---- Flashing -----------------------------------------------------------------------------------------

bool BootloaderConnection::FlashFirmware(const QByteArray& flashImage, const QByteArray& eepromImage,
                                         bool verify, bool markFailedFirst) {
  // A page size of zero means no usable device information, so nothing is attempted.
  if (!boot_.IsConnected() || GetPageSize() <= 0) return false;
  if (IsSiLabs() && !eepromImage.isEmpty())
    throw OperationError(QStringLiteral("EEprom not vaild for SiLabs"));
  const int userFlash = GetUserFlashSize();
  // Verifying doubles the progress budget, since every byte is written and then read back.
  const ProgressScope progress(BeginProgress(userFlash * (verify ? 2 : 1), true));
  const Operation operation(*this);
  // lastFailure_ is cleared so the report shows only a failure recorded during this flash.
  lastFailure_.clear();
  bool ok = false;
  if (IsSiLabs()) {
    ok = SafeFlashOrder::FlashSiLabs(*this, flashImage, verify, markFailedFirst);
  } else {
    const int f = GetFlashSize();
    const QByteArray jump =
        SafeFlashOrder::AtmelJump(f, GetPageSize(), f - boot_.DeviceInfo().bootloaderSize);
    ok = SafeFlashOrder::FlashAtmel(*this, flashImage, eepromImage, jump, verify, markFailedFirst);
  }
  if (!ok)
    ReportFailure(QStringLiteral("Flashing ESC#1 failed:\n%1").arg(lastFailure_),
                  StateAfterFailure(operation.ChangesBefore()));
  return ok;
}

}  // namespace quorix
