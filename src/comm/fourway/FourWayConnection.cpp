/*
 * Drives one ESC at a time through a 4-way interface board on a serial line. link_ frames commands
 * and runs the keep-alive. memory_ holds the erase, identify and addressing steps of the current
 * interface mode. skeleton_ holds error text, verified writes and failure reports. Calls go in
 * order: ConnectInterface opens the port, queries the board and sets its mode; SelectEsc and
 * ConnectEsc then identify an ESC; only after that do read, write and erase calls have nonzero
 * sizes to work with. changes_ counts memory-changing commands, so failure reports can tell
 * whether anything was written.
 */
#include "comm/fourway/FourWayConnection.h"

#include <QStringList>
#include <algorithm>

#include "base/Bits.h"
#include "base/Errors.h"
#include "base/EventLoop.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "base/Messages.h"
#include "comm/connection/ActivityLamp.h"
#include "comm/fourway/FourWayAtmelBootloaderMemory.h"
#include "comm/fourway/FourWayC2Memory.h"
#include "comm/fourway/FourWaySiLabsBootloaderMemory.h"
#include "comm/fourway/FourWaySimonKMemory.h"
#include "comm/transport/SerialTransport.h"
#include "logging/Log.h"
#include "logging/LogSection.h"
#include "logging/Progress.h"

namespace quorix {

namespace {

// The byte of erased flash, used to pad blocks and to compare erased images.
constexpr char kErased = static_cast<char>(0xFF);

// The memory steps of an interface mode (an unknown mode number gets those of C2).
std::unique_ptr<FourWayMemory> MemoryOfMode(int mode) {
  // Mode numbers other than the three bootloader modes fall back to C2.
  switch (mode) {
    case imSilQXB:
      return std::make_unique<FourWaySiLabsBootloaderMemory>();
    case imAtmQXB:
      return std::make_unique<FourWayAtmelBootloaderMemory>();
    case imSK:
      return std::make_unique<FourWaySimonKMemory>();
    default:
      return std::make_unique<FourWayC2Memory>();
  }
}

// These four commands are counted in changes_.
bool ChangesMemory(int command) {
  return command == cmd_DeviceEraseAll || command == cmd_DevicePageErase || command == cmd_DeviceWrite ||
         command == cmd_DeviceWriteEEprom;
}

// Statuses with which board or ESC turn a request down before touching memory.
bool RefusedUntouched(std::uint8_t status) {
  using namespace FourWayAck;
  // A failed memory command with one of these statuses is not counted as a change, because nothing
  // was touched.
  return status == I_InvalidCmd || status == I_InvalidCrc || status == I_InvalidChannel ||
         status == I_InvalidParam || status == D_InvalidCommand || status == D_GeneralError;
}

// The port is named COM1 until SetPortName replaces it.
std::unique_ptr<Transport> FourWaySerialPort() {
  auto transport = std::make_unique<SerialTransport>(QStringLiteral("4-way Interface"));
  transport->SetName(QStringLiteral("COM1"));
  return transport;
}

}  // namespace

FourWayConnection::FourWayConnection() : FourWayConnection(FourWaySerialPort()) {}

// Starts with the C2 memory steps. The keep-alive asks interfaceConnected_ whether to run and
// calls HandleKeepAliveFailure when a probe fails.
FourWayConnection::FourWayConnection(std::unique_ptr<Transport> transport)
    : link_(std::move(transport)), memory_(MemoryOfMode(imC2)) {
  link_.Line().SetBaudRate(kDefaultBaudRate);
  link_.SetKeepAliveHandlers([this] { return interfaceConnected_; }, [this] { HandleKeepAliveFailure(); });
  ResetState();
}

// The keep-alive is stopped before the port is closed.
FourWayConnection::~FourWayConnection() {
  link_.StopKeepAlive();
  link_.Line().Close();
}

// ---- State and settings -------------------------------------------------------------------------

void FourWayConnection::ResetState() {
  escNumber_ = 1;
  escConnected_ = false;
  device_ = FourWayDevice{};
  interfaceConnected_ = false;
  std::fill(std::begin(version_), std::end(version_), 0);
  interfaceName_.clear();
  multiEsc_ = false;
  fixedMode_ = -1;
  pageSizeCache_ = 0;
  link_.Reset();
  device_.modeInUse = mode_;
}

// An unchanged name is a no-op. Otherwise the board is disconnected first, since the open port
// belongs to the old name.
void FourWayConnection::SetPortName(const QString& name) {
  if (name == link_.Line().Name()) return;
  DisconnectInterface();
  link_.Line().SetName(name);
}

void FourWayConnection::SetBaudRate(int baud) {
  if (baud == link_.Line().BaudRate()) return;
  DisconnectInterface();
  link_.SetBaudRate(baud);
}

// Only changes the local side: no command is sent. The keep-alive interval is set after memory_
// has been replaced.
void FourWayConnection::UseMode(int mode) {
  mode_ = mode;
  memory_ = MemoryOfMode(mode);
  link_.SetMode(mode);
  link_.SetKeepAliveInterval(KeepAliveInterval());
}

// The ESC is released while the old memory_ still decides whether a reset is sent. Afterwards the
// interface counts as not connected.
void FourWayConnection::SetInterfaceMode(int mode) {
  if (escConnected_) ReleaseEsc();
  UseMode(mode);
  ResetState();
}

// Unlike SetInterfaceMode, this keeps the board connected. Boards at kProtocolEepromAndModes or
// below cannot switch modes. The local mode changes only after the board accepts the new one.
bool FourWayConnection::SwitchMode(int mode) {
  if (mode == mode_) return true;
  if (!interfaceConnected_ || ProtocolVersion() <= kProtocolEepromAndModes) return false;
  ReleaseEsc();
  const bool set = SendCommand(cmd_InterfaceSetMode, QByteArray(1, static_cast<char>(mode)));
  if (LogActive()) LogBlueLn(InterfaceModeSetName(mode) + (set ? QString() : QStringLiteral(" FAILED")));
  if (!set) return false;
  UseMode(mode);
  // The released ESC's identity no longer holds in the new mode.
  device_ = FourWayDevice{};
  device_.modeInUse = mode_;
  pageSizeCache_ = 0;
  return true;
}

QList<QStringList> FourWayConnection::InterfaceInfo() const {
  const QString multi = multiEsc_ ? QStringLiteral("yes") : QStringLiteral("no");
  return {{QStringLiteral("Interface"), InterfaceName()},
          {QStringLiteral("Version"), GetVersionText()},
          {QStringLiteral("Protocol"), QString::number(ProtocolVersion())},
          {QStringLiteral("Mode"), InterfaceModeDisplayName(InterfaceMode())},
          {QStringLiteral("Multi-ESC"), multi},
          {QStringLiteral("ESC"), QString::number(EscNumber())}};
}

bool FourWayConnection::LineOpen() const {
  return link_.Line().Connected();
}

QString FourWayConnection::GetVersionText() const {
  return QStringLiteral("%1.%2.%3.%4").arg(version_[0]).arg(version_[1]).arg(version_[2]).arg(version_[3]);
}

// Power-up waiting applies only to InitFlash on single-ESC boards in modes that wait. A memory
// command counts as a change when it succeeds, or when it fails with a status that does not prove
// the request was refused, since a lost reply may follow a completed write.
bool FourWayConnection::SendCommand(int command, const QByteArray& params, std::uint16_t address) {
  skeleton_.SetErrorText({});
  const bool waitForPowerUp = command == cmd_DeviceInitFlash && memory_->WaitsForPowerUp() && !multiEsc_;
  const bool ok = link_.SendCommand(command, params, address, waitForPowerUp);
  if (ChangesMemory(command) && (ok || !RefusedUntouched(Status()))) ++changes_;
  return ok;
}

// These statuses mean the reply went missing, so the command may still have reached the ESC.
bool FourWayConnection::ReplyMayBeLost() const {
  const std::uint8_t status = Status();
  return status == FourWayAck::ComTimeoutError || status == FourWayAck::LocalCrcError ||
         status == FourWayAck::ComReadError;
}

// escConnected_ is cleared first so ConnectEsc identifies the ESC again instead of returning
// early. A different signature counts as failure and leaves the ESC disconnected.
bool FourWayConnection::ReconnectEsc() {
  if (!interfaceConnected_ || !link_.Line().Connected()) return false;
  if (LogActive()) LogRedLn(QStringLiteral("ESC#%1 does not answer: connecting it again").arg(escNumber_));
  const std::uint32_t signature = device_.Signature();
  escConnected_ = false;
  if (ConnectEsc(false) && device_.Signature() == signature) return true;
  escConnected_ = false;
  return false;
}

// ---- Board connection ---------------------------------------------------------------------------

bool FourWayConnection::QueryInterface() {
  if (!SendCommand(cmd_ProtocolGetVersion)) return false;
  const QByteArray& reply = link_.ReplyParams();
  link_.SetProtocolVersion(reply.isEmpty() ? 0 : static_cast<std::uint8_t>(reply[0]));
  if (LogActive()) LogAppend(LogDepth(), QStringLiteral("v%1").arg(ProtocolVersion()), LogColor::Fuchsia);
  if (!SendCommand(cmd_InterfaceGetName)) return false;
  QString name = QString::fromLatin1(link_.ReplyParams()).trimmed();
  if (!SendCommand(cmd_InterfaceGetVersion)) return false;
  const QByteArray version = link_.ReplyParams();

  // An 'm' at position 0 or 1 marks a multi-ESC board and is removed. For example, "m2..." becomes
  // "2...", which fixes the mode to imAtmQXB.
  multiEsc_ = false;
  for (int i : {0, 1}) {
    if (name.size() > i && name[i] == QLatin1Char('m')) {
      multiEsc_ = true;
      name.remove(i, 1);
      break;
    }
  }
  fixedMode_ = -1;
  if (!name.isEmpty()) {
    // Other leading characters leave fixedMode_ at -1.
    switch (name[0].unicode()) {
      case u'2':
        fixedMode_ = imAtmQXB;
        break;
      case u'3':
        fixedMode_ = imSK;
        break;
      case u'B':
        fixedMode_ = imC2;
        break;
      case u'D':
        fixedMode_ = imSilQXB;
        break;
      default:
        break;
    }
  }
  interfaceName_ = name;
  if (LogActive()) LogAppend(LogDepth(), name, LogColor::Fuchsia);

  std::fill(std::begin(version_), std::end(version_), 0);
  if (!version.isEmpty()) {
    const int b = static_cast<std::uint8_t>(version[0]);
    version_[0] = static_cast<std::uint8_t>(b <= 100 ? b : b / 10);
    version_[1] = static_cast<std::uint8_t>(b <= 100 ? 0 : b % 10);
  }
  if (version.size() > 1) {
    const int c = static_cast<std::uint8_t>(version[1]);
    version_[2] = static_cast<std::uint8_t>(c / 10);
    version_[3] = static_cast<std::uint8_t>(c % 10);
  }
  if (LogActive()) LogAppend(LogDepth(), QStringLiteral("v") + GetVersionText(), LogColor::Fuchsia);
  return true;
}

bool FourWayConnection::ConnectInterface(bool showErrors) {
  // Returns true at once if already connected, and false if the port will not open.
  if (interfaceConnected_ || !link_.Line().Open(showErrors)) return interfaceConnected_;
  LogSection section(InterfaceModeLogPrefix(mode_) + QStringLiteral(" Serial Connect To Interface:"));
  CheckOneWire();
  bool connected = QueryInterface();
  // The query is retried once after 2000 ms, and only when no version came back and waiting for a
  // bootloader is enabled.
  if (!connected && ProtocolVersion() == 0 && waitForBootloader_) {
    if (LogActive()) {
      LogNavy(QStringLiteral("Wait for Bootloader: "));
      LogFuchsia(QStringLiteral("2000"));
      LogGreenLn(QStringLiteral(" ms"));
    }
    WaitPumping(2000);
    connected = QueryInterface();
  }
  interfaceConnected_ = connected;

  if (connected) {
    // Old boards cannot switch modes, so the requested mode must match the one the name fixed, or
    // the board is disconnected.
    if (ProtocolVersion() <= kProtocolEepromAndModes) {
      if (mode_ != fixedMode_) {
        if (showErrors)
          ErrorBox(
              FormatMessage(QStringLiteral("Cannot set interface to \"%s\" mode!\\nCurrent interface is not "
                                           "switchable, only for \"%s\" mode."),
                            {InterfaceModeDisplayName(mode_), InterfaceModeDisplayName(fixedMode_)}));
        DisconnectInterface();
      }
    } else {
      const bool set = SendCommand(cmd_InterfaceSetMode, QByteArray(1, static_cast<char>(mode_)));
      if (LogActive()) LogAppend(LogDepth(), InterfaceModeSetName(mode_), LogColor::Fuchsia);
      if (!set) {
        DisconnectInterface();
        if (showErrors)
          ErrorBox(FormatMessage(QStringLiteral("Failed to set interface to appropriate mode!")));
      }
    }
  } else if (showErrors) {
    ErrorBox(FormatMessage(
        QStringLiteral("Connection to 4-way Interface failed!\\n\\nPlease check usb/serial Port- "
                       "and power-connections to the Interface!")));
  }

  // DisconnectInterface above has already cleared interfaceConnected_, so a refused mode is logged
  // as a failure here.
  section.Close(interfaceConnected_);
  if (interfaceConnected_) {
    section.Append(QStringLiteral(":"), LogColor::Green);
    section.Append(interfaceName_, LogColor::Fuchsia);
    section.Append(QStringLiteral("Rev. ") + GetVersionText(), LogColor::Blue);
  }
  // A failed connect leaves the port closed and the keep-alive stopped. A successful one starts
  // the keep-alive.
  if (!interfaceConnected_) {
    ResetState();
    link_.StopKeepAlive();
    link_.Line().Close();
  } else {
    link_.StartKeepAlive(KeepAliveInterval());
  }
  return interfaceConnected_;
}

// Sends exit only to a connected board on an open port. The result tells whether the port ended up
// closed.
bool FourWayConnection::DisconnectInterface() {
  if (interfaceConnected_ && link_.Line().Connected()) {
    try {
      SendCommand(cmd_InterfaceExit);
    } catch (const SilentAbort&) {
      // The port failed and is closed already.
    }
  }
  link_.StopKeepAlive();
  ResetState();
  link_.Line().Close();
  return !link_.Line().Connected();
}

// ---- ESC selection and identification -----------------------------------------------------------

void FourWayConnection::SelectEsc(int n) {
  // Channels are 1 to 8; the wire carries them zero-based as n - 1.
  if (n < 1 || n > 8) {
    ErrorBox(QStringLiteral("ESC Number out of Range: ") + QString::number(n));
    return;
  }
  // The old ESC is released before the number changes, so a reset goes to the right channel. No
  // connection is made here.
  if (n == escNumber_) return;
  if (LogActive()) LogBlueLn(QStringLiteral("New target ESC#%1:").arg(n));
  ReleaseEsc();
  escNumber_ = n;
}

// Only single-ESC boards in modes that reset on release get the reset command. The connected flag
// is cleared in every case.
void FourWayConnection::ReleaseEsc() {
  if (!multiEsc_ && memory_->ResetsEscOnRelease() && interfaceConnected_ && link_.Line().Connected())
    SendCommand(cmd_DeviceReset, QByteArray(1, static_cast<char>(escNumber_ - 1)));
  escConnected_ = false;
}

bool FourWayConnection::ResetEsc() {
  return SendCommand(cmd_DeviceReset, QByteArray(1, static_cast<char>(escNumber_ - 1)));
}

bool FourWayConnection::IdentifyWithInitFlash() {
  const int protocol = ProtocolVersion();
  // The reply length the memory steps must see: 1 up to protocol 3, 3 up to 105, and 4 from 106
  // on.
  const int expected = protocol <= 3 ? 1 : protocol < 106 ? 3 : 4;
  device_.modeInUse = mode_;
  if (!SendCommand(cmd_DeviceInitFlash, QByteArray(1, static_cast<char>(escNumber_ - 1)))) return false;
  // On protocol 3 and below, the kind was already set by CheckDeviceId.
  if (protocol <= 3) return device_.kind != DeviceType::Unknown;  // identified by cmd_DeviceGetID
  return memory_->Identify(link_.ReplyParams(), expected, device_, GetUserFlashSize());
}

bool FourWayConnection::CheckDeviceId() {
  if (!SendCommand(cmd_DeviceGetID)) return false;
  const QByteArray& r = link_.ReplyParams();
  if (r.isEmpty()) return false;
  // From kProtocolEepromAndModes on, a 2-byte reply is read high byte first. For example, 0x12
  // 0x34 gives 0x1234, and for Atmel the signature 0x1E1234, which is not in the list and so is
  // unknown.
  const int id = ProtocolVersion() >= kProtocolEepromAndModes && r.size() >= 2
                     ? static_cast<std::uint8_t>(r[0]) * 256 + static_cast<std::uint8_t>(r[1])
                     : static_cast<std::uint8_t>(r[0]);
  bool known = false;
  // SiLabs modes accept three ids; the other modes accept five Atmel signatures.
  if (memory_->SiLabsMode()) {
    known = id == 0x08 || id == 0x0A || id == 0x2B;
    if (known) {
      device_.siLabs = SiLabsDeviceInfo(id, 0);
      device_.kind = DeviceType::SiLabs;
    }
  } else {
    const std::uint32_t signature = 0x1E0000u + std::uint32_t(id);
    known = signature == 0x1E9307 || signature == 0x1E930A || signature == 0x1E930F ||
            signature == 0x1E9406 || signature == 0x1E940B;
    if (known) {
      device_.avr = &AVRDevice(FindAVRBySignature(signature));
      device_.kind = DeviceType::Atmel;
    }
  }
  if (LogActive()) {
    LogBlue(QStringLiteral("FOUND: "));
    if (!known) {
      LogRedLn(QStringLiteral("UNKNOW"));
    } else {
      const bool siLabs = device_.IsSiLabs();
      LogFuchsiaLn(device_.Name());
      LogBlue(QStringLiteral("Device family name:      "));
      LogGreenLn(siLabs ? McuName(id) : QStringLiteral("ATMEL Atmega"));
      LogBlue(QStringLiteral("Device signature: "));
      LogGreenLn(QLatin1Char('$') + HexDigits(siLabs ? id : 0x1E0000 + id, 6));
    }
  }
  return known;
}

// An invalid channel gets its own message. Other failures get the mode's hint appended.
void FourWayConnection::ShowConnectEscError() const {
  if (Status() == FourWayAck::I_InvalidChannel) {
    MessageBox(FormatMessage(
                   QStringLiteral("Serial Interface \"%s\" connected successfully.\\n\\nConnection to ESC#%d "
                                  "failed!\\nChannel number %d exceeds the capabilities of the current "
                                  "interface!"),
                   {interfaceName_, escNumber_, escNumber_}),
               MsgKind::Warning, MsgButtons::OK);
    return;
  }
  const QString hint = memory_->ConnectFailureHint(device_, ProtocolVersion());
  MessageBox(FormatMessage(
                 QStringLiteral("Serial Interface \"%s\" connected successfully.\\n\\nConnection to ESC#%d "
                                "failed!\\nPlease check data- and power-connections to the ESC!%s"),
                 {interfaceName_, escNumber_, ConvertLineBreaks(hint)}),
             MsgKind::Warning, MsgButtons::OK);
}

bool FourWayConnection::ConnectEsc(bool showErrors) {
  if (!interfaceConnected_) return false;
  // A connected ESC is probed first. The probe may drop the ESC, which leads to identifying it
  // again, or drop the whole interface, which makes the call return false.
  if (escConnected_) CheckConnection();
  if (!interfaceConnected_) return false;
  if (escConnected_) return true;

  LogSection section(InterfaceModeLogPrefix(mode_) + QStringLiteral(" Connect to ESC#%1:").arg(escNumber_));
  device_.kind = DeviceType::Unknown;
  bool ok = false;
  if (ProtocolVersion() > 3) {
    ok = IdentifyWithInitFlash();
  } else {
    // Protocol 3 and below need a reset, an id query and C2CK held low before InitFlash.
    ok = ResetEsc() && CheckDeviceId() &&
         SendCommand(cmd_DeviceC2CK_LOW, QByteArray(1, static_cast<char>(escNumber_ - 1))) &&
         IdentifyWithInitFlash();
  }
  escConnected_ = ok;
  if (!ok) device_.kind = DeviceType::Unknown;
  if (!ok && showErrors) ShowConnectEscError();

  section.Close(ok);
  if (ok) {
    section.Append(QStringLiteral(":"), LogColor::Green);
    section.Append(memory_->SiLabsMode() ? device_.siLabs.Name : device_.avr->DeviceName(),
                   LogColor::Fuchsia);
  }
  // The page size is cached only after escConnected_ is set, because GetPageSize returns 0 before
  // that.
  if (ok) pageSizeCache_ = GetPageSize();
  return ok;
}

// ---- Keep-alive ---------------------------------------------------------------------------------

void FourWayConnection::HandleLostEsc() {
  escConnected_ = false;
}

// The handler is called last, after the state has been cleared and the port closed.
void FourWayConnection::HandleLostInterface() {
  if (const ActivityHandler& lamps = link_.ActivityHandler()) {
    lamps(false, false);
    lamps(true, false);
  }
  ResetState();
  link_.StopKeepAlive();
  link_.Line().Close();
  interfaceConnected_ = false;
  escConnected_ = false;
  if (connectionLostHandler_) connectionLostHandler_(this);
}

// D_GeneralError on a still-open port means the board answered but the ESC did not, so only the
// ESC is dropped.
void FourWayConnection::HandleKeepAliveFailure() {
  if (Status() == FourWayAck::D_GeneralError && link_.Line().Connected())
    HandleLostEsc();
  else
    HandleLostInterface();
}

// Only the C2 mode holds the ESC this way. Other modes return false without sending anything.
bool FourWayConnection::HoldInReset() {
  return mode_ == imC2 && interfaceConnected_ &&
         SendCommand(cmd_DeviceC2CK_LOW, QByteArray(1, static_cast<char>(escNumber_ - 1)));
}

// Losses are handled the same way as keep-alive failures. The call returns false whenever the
// probe fails.
bool FourWayConnection::CheckConnection() {
  if (SendCommand(cmd_InterfaceTestAlive)) return true;
  if (Status() == FourWayAck::D_GeneralError && link_.Line().Connected()) {
    if (LogActive()) LogRedLn(QStringLiteral("Device connection lost..."));
    HandleLostEsc();
  } else {
    if (LogActive()) LogRedLn(QStringLiteral("Interface hangs Disconnecting..."));
    HandleLostInterface();
  }
  return false;
}

// ---- Derived values -----------------------------------------------------------------------------

std::uint32_t FourWayConnection::GetSignature() const {
  return escConnected_ ? device_.Signature() : 0;
}

int FourWayConnection::GetFlashSize() const {
  return escConnected_ ? device_.FlashSize() : 0;
}

int FourWayConnection::GetPageSize() const {
  return escConnected_ ? device_.PageSize() : 0;
}

int FourWayConnection::GetEepromSize() const {
  return escConnected_ ? device_.EepromSize() : 0;
}

int FourWayConnection::GetUserFlashSize() const {
  return escConnected_ ? memory_->UserFlashSize(device_) : 0;
}

// Not gated by escConnected_: it depends on the device record only.
bool FourWayConnection::CanReadFlash() const {
  return memory_->CanReadFlash(device_);
}

EscConnectionCapabilities FourWayConnection::Capabilities() const {
  EscConnectionCapabilities c;
  c.hasFlash = true;
  c.canReadFlash = CanReadFlash();
  c.hasEeprom = !memory_->SiLabsMode();
  c.settingsInEeprom = !memory_->SiLabsMode();
  c.canErasePage = true;
  c.canEraseAll = true;
  c.multiEsc = multiEsc_;
  c.maxEscs = 8;
  // Matches the power-up wait condition in SendCommand.
  c.needsPowerUpWait = memory_->WaitsForPowerUp() && !multiEsc_;
  c.keepsBootloader = memory_->KeepsBootloader();
  c.pageSize = GetPageSize();
  c.flashOrder = memory_->Order();
  c.takesEepromImage = true;
  return c;
}

// ---- Reading ------------------------------------------------------------------------------------

QString FourWayConnection::MemoryName(Memory memory) {
  return memory == Memory::Flash ? QStringLiteral("Flash") : QStringLiteral("EEprom");
}

bool FourWayConnection::ReadFlash(QByteArray& data, int address, int count) {
  return ReadMemory(Memory::Flash, data, address, count);
}

bool FourWayConnection::ReadEeprom(QByteArray& data, int address, int count) {
  return ReadMemory(Memory::Eeprom, data, address, count);
}

// Reads in chunks of at most 256 bytes; the count byte of a full chunk is 0 (256 & 0xFF). For
// example, 600 bytes go as 256, 256 and 88. Each reply must hold exactly the requested bytes.
// After a failure, data holds what was read before it.
bool FourWayConnection::ReadMemory(Memory memory, QByteArray& data, int address, int count) {
  if (memory == Memory::Flash && !CanReadFlash())
    throw OperationError(QStringLiteral("Bootloader version does not support reading of flash memory!"));
  const bool flash = memory == Memory::Flash;
  const int command = flash ? cmd_DeviceRead : cmd_DeviceReadEEprom;
  const QString kind = MemoryName(memory);
  // A progress bar is shown only for reads over 256 bytes.
  const ProgressScope progress(BeginProgress(count, count > 256));
  ProgressText(FormatMessage(QStringLiteral("Reading %s ..."), {kind}));
  LogSection section(QStringLiteral("Send_cmd_DeviceRead_Gen[%1]:").arg(kind), LogColor::Black);
  data.clear();
  bool ok = true;
  for (int done = 0; done < count;) {
    const int n = std::min(256, count - done);
    const std::uint16_t wire = memory_->WireAddress(flash, address, done);
    if (!SendCommand(command, QByteArray(1, static_cast<char>(n & 0xFF)), wire) ||
        link_.ReplyParams().size() != n) {
      ok = false;
      break;
    }
    data += link_.ReplyParams();
    ProgressStep(n);
    done += n;
  }
  if (section.Logging() && LogLevel() >= 2) {
    LogGreenLn(QLatin1Char('"') + QString::fromLatin1(data) + QLatin1Char('"'));
    LogHexDump(data, false);
  }
  section.Append(QStringLiteral("(%1 Bytes)").arg(data.size()), LogColor::Blue);
  section.Close(ok);
  if (!ok) skeleton_.ReadFailed(kind, address);
  return ok;
}

// ---- Writing ------------------------------------------------------------------------------------

bool FourWayConnection::WriteBlocks(Memory memory, const QByteArray& data, int address) {
  const bool flash = memory == Memory::Flash;
  // At least 1, so the padding arithmetic cannot divide by zero without an ESC.
  const int page = std::max(1, GetPageSize());
  for (int done = 0; done < data.size();) {
    const int n = memory_->WriteBlockSize(flash, int(data.size()) - done, page);
    QByteArray block = data.mid(done, n);
    // For example, page 64 and a 100-byte block get 28 erased bytes, making 128. Progress still
    // counts only the 100 data bytes.
    if (flash && memory_->PadsFlashToPages() && block.size() % page != 0)
      block.append(QByteArray(page - int(block.size()) % page, kErased));
    if (!SendWriteBlock(memory, block, address + done, memory_->WireAddress(flash, address, done)))
      return false;
    ProgressStep(n);
    done += n;
  }
  return true;
}

// A lost reply leads to reading the block back. If it matches, that counts as success; otherwise
// the block is sent once more. Definite refusals, unreadable flash and SK blocks fail at once.
bool FourWayConnection::SendWriteBlock(Memory memory, const QByteArray& block, int address,
                                       std::uint16_t wire) {
  const int command = memory == Memory::Flash ? cmd_DeviceWrite : cmd_DeviceWriteEEprom;
  if (SendCommand(command, block, wire)) return true;
  // Blocks that continue at the previous one's end (SK) cannot be read back or sent again on their own.
  const bool readable = memory == Memory::Eeprom || CanReadFlash();
  if (!ReplyMayBeLost() || !readable || memory_->Mode() == imSK) return false;
  if (LogActive()) LogRedLn(QStringLiteral("No valid reply: reading the block back"));
  QByteArray back;
  if (ReadMemory(memory, back, address, int(block.size())) && back == block) return true;
  return SendCommand(command, block, wire);
}

bool FourWayConnection::WriteFlash(const QByteArray& data, int address, bool verify) {
  return WriteMemory(Memory::Flash, data, address, verify);
}

bool FourWayConnection::WriteMemory(Memory memory, const QByteArray& data, int address, bool verify,
                                    bool showError) {
  const QString kind = MemoryName(memory);
  QByteArray d = data;
  // Flash writes are cut off at the user flash end. The SiLabs lock byte is only written when the
  // data covers it with a non-erased value and the user confirms, which moves the limit to one
  // past it.
  if (memory == Memory::Flash) {
    int limit = GetUserFlashSize();
    const int lock = device_.siLabs.LockByteAddress;
    if (device_.IsSiLabs() && lock > 0 && address <= lock && address + d.size() > lock &&
        d[lock - address] != kErased) {
      if (MessageBox(FormatMessage(QStringLiteral("Do you really want to write to the lock byte?")),
                     MsgKind::Confirmation, MsgButtons::YesNo) == MsgResult::Yes)
        limit = lock + 1;
    }
    if (address + d.size() > limit) d.truncate(std::max(0, limit - address));
  } else if (address + d.size() > GetEepromSize()) {
    d.truncate(std::max(0, GetEepromSize() - address));
  }
  // Verification is skipped when the flash cannot be read back.
  const bool verifying = verify && (memory == Memory::Eeprom || CanReadFlash());
  ConnectionSkeleton::Write write;
  write.kind = kind;
  write.title = QStringLiteral("cmd_DeviceWrite_Gen[%1]").arg(kind);
  write.attempts = 2;
  write.showsProgress = true;
  write.writeError = kind + QStringLiteral(" writing Block failed");
  write.verifyError = kind + QStringLiteral(" verify failed");
  write.reportsLockedChip = memory == Memory::Flash;
  // Both lambdas refer to the local copy d, which stays alive through WriteVerified.
  write.send = [&] { return WriteBlocks(memory, d, address); };
  if (verifying)
    write.readBack = [&](QByteArray& back) { return ReadMemory(memory, back, address, int(d.size())); };
  return skeleton_.WriteVerified(write, d, showError);
}

// Rejects the whole write before touching the ESC when it is not connected or the range leaves the
// EEPROM. For example, 20 bytes at 500 in a 512-byte EEPROM are refused as bytes 500 to 519.
// Otherwise only the runs that differ from oldData are written.
bool FourWayConnection::WriteEepromChanges(const QByteArray& newData, QByteArray oldData, bool verify,
                                           int address) {
  const int n = int(newData.size());
  // Every failure below says why this write failed; the text of an earlier one is never reported again.
  skeleton_.SetErrorText({});
  skeleton_.ClearLastFailure();
  if (!escConnected_ || address < 0 || address + n > GetEepromSize()) {
    skeleton_.SetErrorText(
        !escConnected_
            ? QStringLiteral("ESC#%1 is not connected; nothing was written").arg(escNumber_)
            : QStringLiteral(
                  "bytes %1 to %2 lie outside the %3 bytes of EEPROM of ESC#%4; nothing was written")
                  .arg(address)
                  .arg(address + n - 1)
                  .arg(GetEepromSize())
                  .arg(escNumber_));
    skeleton_.WriteFailed(QStringLiteral("EEProm"), true);
    return false;
  }
  const int start = ProgressPosition();
  bool ok = true;
  // oldData shorter than the new data is replaced by a fresh read.
  if (oldData.size() < n && !ReadMemory(Memory::Eeprom, oldData, address, n)) {
    ok = false;
    skeleton_.SetErrorText(QStringLiteral("reading the EEPROM before the write failed: ") + StatusText());
  }
  ok = ok && ConnectionSkeleton::WriteChangedRuns(newData, oldData, [&](int offset, const QByteArray& run) {
         return WriteMemory(Memory::Eeprom, run, address + offset, verify, false);
       });
  // Progress ends at n, or 2n with verification, whether or not runs were skipped.
  ProgressSet(start + n * (verify ? 2 : 1));
  if (!ok) skeleton_.WriteFailed(QStringLiteral("EEProm"), true);
  return ok;
}

// ---- Settings block -----------------------------------------------------------------------------

bool FourWayConnection::ReadSettingsBlock(QByteArray& data) {
  // SiLabs keeps its settings in flash at kSettingsAddress, and Atmel at the start of EEPROM. An
  // unknown device reads nothing.
  if (device_.IsSiLabs()) return ReadFlash(data, kSettingsAddress, kSettingsSize);
  if (device_.IsAtmel()) return ReadEeprom(data, 0, kSettingsSize);
  return false;
}

// ---- Erasing ------------------------------------------------------------------------------------

bool FourWayConnection::ErasePage(int address) {
  const int pageSize = GetPageSize();
  // Without a connected ESC, the page size is 0 and nothing is sent.
  if (pageSize <= 0) return false;
  LogSection section(QStringLiteral("cmd_DevicePageErase ($%1)").arg(address, 4, 16, QLatin1Char('0')),
                     LogColor::Black);
  const ConnectionSkeleton::Operation operation(skeleton_);
  const int start = ProgressPosition();
  ProgressText(FormatMessage(QStringLiteral("Erasing Flash ...")));
  const ActivityLamp lamp(link_.ActivityHandler(), true);
  skeleton_.SetErrorText({});
  const bool ok = memory_->ErasePage(*this, address, pageSize);
  ProgressSet(start + pageSizeCache_);
  section.Close(ok);
  if (!ok) {
    const QString reason = skeleton_.ErrorText().isEmpty() ? StatusText() : skeleton_.ErrorText();
    // Comparing changes_ with its value at the start tells the report whether anything reached the
    // ESC.
    skeleton_.ReportFailure(
        skeleton_.PageEraseFailure(address, pageSize, reason),
        operation.ChangesBefore() == changes_
            ? QStringLiteral("Nothing was written to ESC#%1.").arg(escNumber_)
            : QStringLiteral("The page may be erased in part; nothing else on ESC#%1 was changed.")
                  .arg(escNumber_));
  }
  return ok;
}

bool FourWayConnection::EraseAll(bool verify, bool showProgress) {
  LogSection section(QStringLiteral("Send_cmd_DeviceEraseAll:"), LogColor::Navy);
  const int userFlash = GetUserFlashSize();
  const int eepromSize = GetEepromSize();
  // Starts as all erased user flash. The memory steps get it by reference for the verify below.
  QByteArray expected(std::max(0, userFlash), kErased);
  const ProgressScope progress(BeginProgress(std::max(1, userFlash + eepromSize), showProgress));
  const ConnectionSkeleton::Operation operation(skeleton_);
  bool ok = GetPageSize() > 0 && memory_->EraseAll(*this, verify, expected);
  // A failure is reported only when an ESC was connected.
  if (!ok && GetPageSize() > 0)
    skeleton_.ReportFailure(
        QStringLiteral("Erasing ESC#%1 failed:\n%2").arg(escNumber_).arg(skeleton_.LastFailure()),
        skeleton_.StateAfterFailure(operation.ChangesBefore()));
  if (ok && verify) {
    // The flash is compared only where it can be read. Atmel EEPROM must read back as all 0xFF,
    // and a mismatch throws.
    if (CanReadFlash()) {
      QByteArray back;
      if (!ReadFlash(back, 0, userFlash) || back != expected)
        throw OperationError(QStringLiteral("Flash verify failed."));
    }
    if (device_.IsAtmel()) {
      QByteArray back;
      if (!ReadEeprom(back, 0, eepromSize) || back != QByteArray(eepromSize, kErased))
        throw OperationError(QStringLiteral("EEprom verify failed."));
    }
  }
  // Progress is set to its full total only on success.
  if (ok) ProgressSet(std::max(1, userFlash + eepromSize));
  memory_->CloseEraseAllLog(section, ok);
  return ok;
}

}  // namespace quorix
