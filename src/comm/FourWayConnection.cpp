// The ESC operations of FourWayConnection: board connection and modes, ESC identification, keep-alive,
// and reading, writing, erasing and flashing ESC memory in the four interface modes.

#include <QStringList>
#include <algorithm>

#include "logging/Progress.h"
#include "comm/FourWayConnection.h"
#include "firmware/DemoFirmware.h"
#include "logging/Log.h"
#include "base/Errors.h"
#include "base/EventLoop.h"
#include "base/MessageFormat.h"
#include "base/MessageBoxes.h"
#include "base/Messages.h"
#include "settings/EscSettings.h"

namespace quorix {

namespace {

// Erased flash reads as 0xFF, so this value is used both to pad images and blocks and to overwrite
// pages that must count as erased.
constexpr char kErased = static_cast<char>(0xFF);
const QByteArray kSiLabsJump("\x02\x1C\x00", 3);  // LJMP 0x1C00, the SiLabs bootloader

// Formats an uppercase, zero-padded hex number with a leading dollar sign, e.g. Hex(0x1C, 4) gives
// "$001C".
QString Hex(qint64 value, int digits) {
  return QStringLiteral("$") + QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// Returns true for empty data as well, because std::all_of holds on an empty range.
bool AllBytes(const QByteArray& data, char value) {
  return std::all_of(data.begin(), data.end(), [value](char c) { return c == value; });
}

// A negative count is clamped to zero, so callers can pass a computed difference that may fall
// below zero and get an empty array.
QByteArray Filled(int count) { return QByteArray(std::max(0, count), kErased); }

// `image` cut or padded with 0xFF to `size` bytes.
QByteArray Sized(const QByteArray& image, int size) {
  // For example, a 3-byte image with size 5 keeps its 3 bytes and gains two 0xFF bytes; a longer
  // image is cut to 5 bytes.
  QByteArray out = image.left(size);
  if (out.size() < size) out.append(Filled(size - int(out.size())));
  return out;
}

}  // namespace

// ---- State and settings -------------------------------------------------------------------------

void FourWayConnection::ResetState() {
  cancelRequested_ = false;
  escNumber_ = 1;
  escConnected_ = false;
  // Family and derivative 0 stand for "no SiLabs device identified"; IdentifyWithInitFlash treats
  // a family of 0 as unknown.
  siLabsInfo_ = SiLabsDeviceInfo(0, 0);
  // Points at row 0 of the AVR table rather than null, so avrInfo_ can be dereferenced even before
  // an ESC is identified.
  avrInfo_ = &AVRDevice(0);
  interfaceConnected_ = false;
  std::fill(std::begin(version_), std::end(version_), 0);
  interfaceName_.clear();
  status_ = 0;
  c2Lines_ = 0;
  bootloaderMessage_ = 0;
  oneWire_ = false;
  protocolVersion_ = 0;
  multiEsc_ = false;
  fixedMode_ = -1;
  deviceKind_ = DeviceType::Unknown;
  skEraseFixed_ = false;
  pageSizeCache_ = 0;
  requestCommand_ = 0;
  requestAddress_ = 0;
  requestParams_.clear();
  replyCommand_ = 0;
  replyAddress_ = 0;
  replyParams_.clear();
  // The allowance is inversely proportional to the baud rate, e.g. 200000 / 19200 ≈ 10.4 at 19200
  // baud; max(1, …) keeps a zero baud rate from dividing by zero.
  byteTimeAllowance_ = 200000.0 / std::max(1, port_.BaudRate());
  // Every reset puts the port back to the same fixed read and write timeouts.
  SerialPort::PortTimeouts& t = port_.Timeouts();
  t.readInterval = 0;
  t.readMultiplier = 0;
  t.readConstant = 50;
  t.writeMultiplier = 0;
  t.writeConstant = 50;
  // Until an ESC reports the mode it actually runs in, the mode in use is taken to be the
  // configured one.
  modeInUse_ = mode_;
}

// Keeping the same port name leaves the connection untouched; any other name first drops the
// interface, because an open connection cannot move to a new port.
void FourWayConnection::SetPortName(const QString& name) {
  if (name == port_.PortName()) return;
  DisconnectInterface();
  port_.SetPortName(name);
}

void FourWayConnection::SetBaudRate(int baud) {
  // The same rate is a no-op; a new one first disconnects, since the board must be queried again
  // at the new speed.
  if (baud == port_.BaudRate()) return;
  DisconnectInterface();
  port_.SetBaudRate(baud);
  // Recomputed here because DisconnectInterface ran ResetState while the old baud rate was still
  // set.
  byteTimeAllowance_ = 200000.0 / std::max(1, baud);
}

void FourWayConnection::SetInterfaceMode(int mode) {
  // Released while mode_ still holds the old mode, because ReleaseEsc decides from mode_ whether
  // to send a C2 reset.
  if (escConnected_) ReleaseEsc();
  mode_ = mode;
  ResetState();
  // The keep-alive interval is read again after ResetState so that it follows the newly set mode.
  keepAliveTimer_->setInterval(KeepAliveInterval());
}

QString FourWayConnection::GetVersionText() const {
  return QStringLiteral("%1.%2.%3.%4").arg(version_[0]).arg(version_[1]).arg(version_[2]).arg(version_[3]);
}

// ---- Board connection ---------------------------------------------------------------------------

bool FourWayConnection::QueryInterface() {
  // The three queries must succeed in order: protocol version, then name, then interface version;
  // the first failure ends the query with false.
  if (!SendCommand(cmd_ProtocolGetVersion)) return false;
  // An empty reply counts as protocol version 0, which ConnectInterface reads as "no answer" when
  // it decides whether to wait for the bootloader.
  protocolVersion_ = replyParams_.isEmpty() ? 0 : static_cast<std::uint8_t>(replyParams_[0]);
  if (LogActive()) LogAppend(LogDepth(), QStringLiteral("v%1").arg(protocolVersion_), LogColor::Fuchsia);
  if (!SendCommand(cmd_InterfaceGetName)) return false;
  QString name = QString::fromLatin1(replyParams_).trimmed();
  if (!SendCommand(cmd_InterfaceGetVersion)) return false;
  const QByteArray version = replyParams_;

  multiEsc_ = false;
  // An 'm' in the first or second character marks a multi-ESC interface and is removed from the
  // name, e.g. "m2X" becomes "2X"; only the first match is taken.
  for (int i : {0, 1}) {
    if (name.size() > i && name[i] == QLatin1Char('m')) {
      multiEsc_ = true;
      name.remove(i, 1);
      break;
    }
  }
  // The first character of the remaining name selects the single mode of a non-switchable
  // interface; any other character, or an empty name, leaves -1.
  fixedMode_ = -1;
  if (!name.isEmpty()) {
    switch (name[0].unicode()) {
      case u'2': fixedMode_ = imAtmQXB; break;
      case u'3': fixedMode_ = imSK; break;
      case u'B': fixedMode_ = imC2; break;
      case u'D': fixedMode_ = imSilQXB; break;
      default: break;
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
  // Returns true at once when already connected, and false when the port cannot be opened, since
  // interfaceConnected_ is false in that case.
  if (interfaceConnected_ || !port_.OpenPort(showErrors)) return interfaceConnected_;
  const bool logging = LogActive();
  const int node = LogDepth();
  if (logging) {
    LogBlueLn(InterfaceModeLogPrefix(mode_) + QStringLiteral(" Serial Connect To Interface:"));
    LogIndent();
  }
  CheckOneWire();
  bool connected = QueryInterface();
  // A second attempt is made only when nothing answered at all (protocol version 0) and waiting is
  // enabled; events keep being pumped during the 2000 ms pause.
  if (!connected && protocolVersion_ == 0 && waitForBootloader_) {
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
    // Boards with an older protocol cannot switch modes, so the requested mode must equal the mode
    // fixed by their name; a fixed mode of -1 never matches.
    if (protocolVersion_ <= kProtocolEepromAndModes) {
      if (mode_ != fixedMode_) {
        if (showErrors)
          ErrorBox(FormatMessage(QStringLiteral("Cannot set interface to \"%s\" mode!\\nCurrent interface is not "
                                                "switchable, only for \"%s\" mode."),
                                 {InterfaceModeDisplayName(mode_), InterfaceModeDisplayName(fixedMode_)}));
        // DisconnectInterface runs ResetState, which clears interfaceConnected_, so the cleanup
        // branch further down also runs.
        DisconnectInterface();
      }
    } else {
      // Newer protocols take the wanted mode as a single parameter byte.
      const bool set = SendCommand(cmd_InterfaceSetMode, QByteArray(1, static_cast<char>(mode_)));
      if (LogActive()) LogAppend(LogDepth(), InterfaceModeSetName(mode_), LogColor::Fuchsia);
      if (!set) {
        DisconnectInterface();
        if (showErrors) ErrorBox(FormatMessage(QStringLiteral("Failed to set interface to appropriate mode!")));
      }
    }
  } else if (showErrors) {
    ErrorBox(FormatMessage(QStringLiteral("Connection to 4-way Interface failed!\\n\\nPlease check usb/serial Port- "
                                          "und power-connections to the Interface!")));
  }

  if (logging && LogActive()) {
    while (LogDepth() > node) LogUnindent();
    LogAppend(node, interfaceConnected_ ? QStringLiteral("OK") : QStringLiteral("FAILED"),
              interfaceConnected_ ? LogColor::Green : LogColor::Red);
    if (interfaceConnected_) {
      LogAppend(node, QStringLiteral(":"), LogColor::Green);
      LogAppend(node, interfaceName_, LogColor::Fuchsia);
      LogAppend(node, QStringLiteral("Rev. ") + GetVersionText(), LogColor::Blue);
    }
  }
  // Any failure leaves a reset state and a closed port; only a successful connection starts the
  // keep-alive timer.
  if (!interfaceConnected_) {
    ResetState();
    StopKeepAlive();
    port_.ClosePort();
  } else {
    StartKeepAlive();
  }
  return interfaceConnected_;
}

bool FourWayConnection::DisconnectInterface() {
  // The exit command is sent only while the board is connected and the port open; the local
  // cleanup below runs in every case.
  if (interfaceConnected_ && port_.Connected()) {
    try {
      SendCommand(cmd_InterfaceExit);
    } catch (const SilentAbort&) {
      // The port failed and is closed already.
    }
  }
  StopKeepAlive();
  ResetState();
  port_.ClosePort();
  // Reports success as "the port is now closed", whether or not the exit command was answered.
  return !port_.Connected();
}

// ---- ESC selection and identification -----------------------------------------------------------

void FourWayConnection::SelectEsc(int n) {
  // ESC numbers run from 1 to 8; commands carry the zero-based index escNumber_ - 1.
  if (n < 1 || n > 8) {
    ErrorBox(QStringLiteral("ESC Number out of Range: ") + QString::number(n));
    return;
  }
  // Selecting the current ESC keeps its connection; any other number releases the old ESC before
  // switching.
  if (n == escNumber_) return;
  if (LogActive()) LogBlueLn(QStringLiteral("New target ESC#%1:").arg(n));
  ReleaseEsc();
  escNumber_ = n;
}

void FourWayConnection::ReleaseEsc() {
  // Only a single-ESC interface in C2 mode is sent a reset for the released ESC; in every case the
  // ESC is then treated as disconnected.
  if (!multiEsc_ && mode_ == imC2 && interfaceConnected_ && port_.Connected())
    SendCommand(cmd_DeviceReset, QByteArray(1, static_cast<char>(escNumber_ - 1)));
  escConnected_ = false;
}

bool FourWayConnection::ResetEsc() {
  return SendCommand(cmd_DeviceReset, QByteArray(1, static_cast<char>(escNumber_ - 1)));
}

void FourWayConnection::LogSiLabsInfo() const {
  const SiLabsDevice& s = siLabsInfo_;
  LogBlue(QStringLiteral("FOUND: "));
  // A family ID of 0 means no device was identified.
  LogFuchsiaLn(s.FamilyId ? s.Name : QStringLiteral("UNKNOW"));
  LogBlue(QStringLiteral("Device family:    "));
  LogGreenLn(McuName(s.FamilyId));
  LogBlue(QStringLiteral("Device signature: "));
  LogGreenLn(Hex(s.FamilyId, 2));
  LogBlue(QStringLiteral("Derivative ID:    "));
  LogGreenLn(Hex(s.DerivativeId, 2));
  LogBlue(QStringLiteral("FlashSize:        "));
  LogGreenLn(Hex(s.FlashSize, 4));
  LogBlue(QStringLiteral("UserFlashSize:    "));
  LogGreenLn(Hex(GetUserFlashSize(), 4));
  LogBlue(QStringLiteral("FlashPage:        "));
  LogGreenLn(Hex(s.PageSize, 4));
}

bool FourWayConnection::IdentifyWithInitFlash() {
  // The expected reply length depends on the protocol: 1 byte up to version 3, 3 bytes from 4 to
  // 105, and 4 bytes from 106 on, the last byte being the mode the ESC reports.
  const int expected = protocolVersion_ <= 3 ? 1 : protocolVersion_ < 106 ? 3 : 4;
  modeInUse_ = mode_;
  if (!SendCommand(cmd_DeviceInitFlash, QByteArray(1, static_cast<char>(escNumber_ - 1)))) return false;
  // Old protocols do not describe the device in this reply; CheckDeviceId has already set
  // deviceKind_ earlier in the ConnectEsc sequence.
  if (protocolVersion_ <= 3) return deviceKind_ != DeviceType::Unknown;  // identified by cmd_DeviceGetID
  const QByteArray& info = replyParams_;
  const bool lengthOk = info.size() == expected;
  const auto byte = [&](int i) { return static_cast<std::uint8_t>(info[i]); };
  const bool logging = LogActive();
  if (mode_ == imC2) {
    if (lengthOk) {
      // In C2 mode the reply holds family ID, derivative ID, the C2 line states and, on newer
      // protocols, the mode.
      siLabsInfo_ = SiLabsDeviceInfo(byte(0), byte(1));
      c2Lines_ = byte(2);
      if (expected == 4) modeInUse_ = byte(3);
      deviceKind_ = siLabsInfo_.FamilyId ? DeviceType::SiLabs : DeviceType::Unknown;
    } else {
      siLabsInfo_ = SiLabsDeviceInfo(0, 0);
      c2Lines_ = 0;
      deviceKind_ = DeviceType::Unknown;
    }
    if (logging) {
      const bool known = deviceKind_ != DeviceType::Unknown;
      LogAppend(LogDepth(), QStringLiteral(":") + siLabsInfo_.Name, known ? LogColor::Fuchsia : LogColor::Red);
      if (lengthOk) {
        // Bit 0 of the line states is C2CK and bit 1 is C2D; both must be set for "OK", e.g. a
        // value of 1 logs WRONG, C2CK HIGH, C2D LOW.
        const bool both = (c2Lines_ & 3) == 3;
        LogBlue(QStringLiteral("C2 Lines: "));
        both ? LogGreen(QStringLiteral("OK")) : LogRed(QStringLiteral("WRONG"));
        LogBlue(QStringLiteral(" C2CK: "));
        (c2Lines_ & 1) ? LogGreen(QStringLiteral("HIGH")) : LogRed(QStringLiteral("LOW"));
        LogBlue(QStringLiteral(" C2D: "));
        (c2Lines_ & 2) ? LogGreenLn(QStringLiteral("HIGH")) : LogRedLn(QStringLiteral("LOW"));
      } else {
        LogRedLn(QStringLiteral("unexpected parameter length"));
      }
      LogSiLabsInfo();
    }
    return deviceKind_ != DeviceType::Unknown;
  }

  deviceKind_ = DeviceType::Unknown;
  if (lengthOk) {
    // The first two bytes form a little-endian short ID, e.g. bytes 0x07 and 0x93 give 0x9307.
    const std::uint16_t signature = static_cast<std::uint16_t>(byte(0) + 256 * byte(1));
    bootloaderMessage_ = static_cast<char>(byte(2));
    if (expected == 4) modeInUse_ = byte(3);
    // A positive row means a table match; row 0 is the empty entry also used as the reset default.
    const int row = FindAVRByShortId(signature);
    if (row > 0) {
      const AvrDevice& found = AVRDevice(row);
      // Table entries with a full signature of at least 0x1E0000 are handled as Atmel; others hold
      // a SiLabs family in bits 8 to 15 and a derivative in bits 0 to 7.
      if (found.Signature >= 0x1E0000) {
        avrInfo_ = &found;
        deviceKind_ = DeviceType::Atmel;
      } else {
        avrInfo_ = &found;
        siLabsInfo_ = SiLabsDeviceInfo(int(found.Signature >> 8) & 0xFF, int(found.Signature) & 0xFF);
        deviceKind_ = DeviceType::SiLabs;
      }
    }
  }
  if (logging) {
    if (!lengthOk) LogRedLn(QStringLiteral("unexpected parameter length"));
    if (deviceKind_ == DeviceType::Atmel) {
      LogBlue(QStringLiteral("FOUND: "));
      LogFuchsiaLn(avrInfo_->DeviceName());
      LogBlue(QStringLiteral("Device family:    "));
      LogGreenLn(QStringLiteral("ATMEL Atmega"));
      LogBlue(QStringLiteral("Device signature: "));
      LogGreenLn(Hex(avrInfo_->Signature, 6));
      LogBlue(QStringLiteral("FlashSize:        "));
      LogGreenLn(Hex(avrInfo_->FlashSize, 4));
      LogBlue(QStringLiteral("EEPromSize:       "));
      LogGreenLn(Hex(avrInfo_->EEPromSize, 4));
      if (mode_ == imAtmQXB) {
        LogBlue(QStringLiteral("BootloaderMsg:    "));
        // The bootloader message character is shown after the "938" prefix; CanReadFlash later
        // relies on this character.
        LogGreenLn(QStringLiteral("938") + QChar(QLatin1Char(bootloaderMessage_)));
      }
    } else if (deviceKind_ == DeviceType::SiLabs) {
      LogSiLabsInfo();
    } else {
      LogBlue(QStringLiteral("FOUND: "));
      LogRedLn(QStringLiteral("UNKNOW"));
    }
  }
  return deviceKind_ != DeviceType::Unknown;
}

bool FourWayConnection::CheckDeviceId() {
  if (!SendCommand(cmd_DeviceGetID)) return false;
  const QByteArray& r = replyParams_;
  if (r.isEmpty()) return false;
  // From kProtocolEepromAndModes on, with at least two bytes, the ID is read big-endian, e.g. 0x93
  // and 0x07 give 0x9307; otherwise only the first byte counts.
  const int id = protocolVersion_ >= kProtocolEepromAndModes && r.size() >= 2
                     ? static_cast<std::uint8_t>(r[0]) * 256 + static_cast<std::uint8_t>(r[1])
                     : static_cast<std::uint8_t>(r[0]);
  bool known = false;
  if (mode_ == imC2 || mode_ == imSilQXB) {
    // Only three SiLabs family IDs are accepted here, and the derivative is left at 0.
    known = id == 0x08 || id == 0x0A || id == 0x2B;
    if (known) {
      siLabsInfo_ = SiLabsDeviceInfo(id, 0);
      deviceKind_ = DeviceType::SiLabs;
    }
  } else {
    // The Atmel ID is prefixed with 0x1E0000 and must be one of five listed signatures, e.g. ID
    // 0x9307 gives 0x1E9307, which is accepted.
    const std::uint32_t signature = 0x1E0000u + std::uint32_t(id);
    known = signature == 0x1E9307 || signature == 0x1E930A || signature == 0x1E930F || signature == 0x1E9406 ||
            signature == 0x1E940B;
    if (known) {
      avrInfo_ = &AVRDevice(FindAVRBySignature(signature));
      deviceKind_ = DeviceType::Atmel;
    }
  }
  if (LogActive()) {
    LogBlue(QStringLiteral("FOUND: "));
    if (!known) {
      LogRedLn(QStringLiteral("UNKNOW"));
    } else {
      const bool siLabs = deviceKind_ == DeviceType::SiLabs;
      LogFuchsiaLn(siLabs ? siLabsInfo_.Name : avrInfo_->DeviceName());
      LogBlue(QStringLiteral("Device family name:      "));
      LogGreenLn(siLabs ? McuName(id) : QStringLiteral("ATMEL Atmega"));
      LogBlue(QStringLiteral("Device signature: "));
      LogGreenLn(Hex(siLabs ? id : 0x1E0000 + id, 6));
    }
  }
  return known;
}

bool FourWayConnection::ConnectEsc(bool showErrors) {
  if (!interfaceConnected_) return false;
  // An existing connection is probed first. CheckConnection may clear escConnected_ or
  // interfaceConnected_, so both flags are checked again afterwards.
  if (escConnected_) CheckConnection();
  if (!interfaceConnected_) return false;
  if (escConnected_) return true;

  const bool logging = LogActive();
  const int node = LogDepth();
  if (logging) {
    LogBlueLn(InterfaceModeLogPrefix(mode_) + QStringLiteral(" Connect to ESC#%1:").arg(escNumber_));
    LogIndent();
  }
  deviceKind_ = DeviceType::Unknown;
  bool ok = false;
  // Newer protocols identify the ESC with the init-flash reply alone. Older ones need a reset, the
  // ID query, C2CK low and then init flash, in that order, and the first failing step stops the
  // chain.
  if (protocolVersion_ > 3) {
    ok = IdentifyWithInitFlash();
  } else {
    ok = ResetEsc() && CheckDeviceId() &&
         SendCommand(cmd_DeviceC2CK_LOW, QByteArray(1, static_cast<char>(escNumber_ - 1))) && IdentifyWithInitFlash();
  }
  escConnected_ = ok;
  // On any failure the device kind is cleared, so the size getters return 0.
  if (!ok) deviceKind_ = DeviceType::Unknown;

  if (!ok && showErrors) {
    // A channel number the board cannot serve gets its own message instead of the general wiring
    // hint.
    if (status_ == FourWayAck::I_InvalidChannel) {
      MessageBox(FormatMessage(QStringLiteral("Serial Interface \"%s\" connected succesfully.\\n\\nConnection to ESC#%d "
                                              "failed!\\nChannel number %d exceeds the capabilities of the current "
                                              "interface!"),
                               {interfaceName_, escNumber_, escNumber_}),
                 MsgKind::Warning, MsgButtons::OK);
    } else {
      QString hint;
      if (protocolVersion_ > 3 && mode_ == imC2) {
        const auto line = [](bool high) {
          return high ? QStringLiteral("HIGH (seems OK, but may be floating)")
                      : QStringLiteral("LOW (Twisted, Shorted or Disconnected?)");
        };
        // Any set line bit gives a per-line hint, e.g. 2 reports WRONG with C2CK LOW and C2D HIGH;
        // 0 means no line was high at all.
        if (c2Lines_ & 3)
          hint = QStringLiteral("\\n\\nHint: C2 Lines: %1\\nC2CK: %2\\nC2D: %3")
                     .arg((c2Lines_ & 3) == 3 ? QStringLiteral("OK") : QStringLiteral("WRONG"), line(c2Lines_ & 1),
                          line(c2Lines_ & 2));
        else
          hint = QStringLiteral("\\n\\nHint: All interface lines are LOW: \\nESC seems to be disconnected or not "
                                "powered up");
      }
      MessageBox(FormatMessage(QStringLiteral("Serial Interface \"%s\" connected succesfully.\\n\\nConnection to ESC#%d "
                                              "failed!\\nPlease check data- und power-connections to the ESC!%s"),
                               {interfaceName_, escNumber_, ConvertLineBreaks(hint)}),
                 MsgKind::Warning, MsgButtons::OK);
    }
  }

  if (logging && LogActive()) {
    while (LogDepth() > node) LogUnindent();
    LogAppend(node, ok ? QStringLiteral("OK") : QStringLiteral("FAILED"), ok ? LogColor::Green : LogColor::Red);
    if (ok) {
      LogAppend(node, QStringLiteral(":"), LogColor::Green);
      // Modes numbered up to imSilQXB show the SiLabs name; all others show the AVR device name.
      LogAppend(node, mode_ <= imSilQXB ? siLabsInfo_.Name : avrInfo_->DeviceName(), LogColor::Fuchsia);
    }
  }
  // The page size is cached here because ErasePage uses it to advance the progress bar.
  if (ok) pageSizeCache_ = GetPageSize();
  return ok;
}

// ---- Keep-alive ---------------------------------------------------------------------------------

void FourWayConnection::HandleLostEsc() { escConnected_ = false; }

void FourWayConnection::HandleLostInterface() {
  // Both activity states are switched off before the state is reset.
  Activity(false, false);
  Activity(true, false);
  ResetState();
  StopKeepAlive();
  port_.ClosePort();
  interfaceConnected_ = false;
  escConnected_ = false;
  // The lost-connection handler is called last, after every flag and the port are already in their
  // disconnected state.
  if (connectionLostHandler_) connectionLostHandler_(this);
}

void FourWayConnection::KeepAliveTick() {
  std::unique_lock lock(lock_);
  // Unless the log level is 4 or higher, logging is suspended for the tick, and every exit path
  // resumes it.
  const bool quiet = LogActive() && LogLevel() < 4;
  if (quiet) SuspendLogging();
  const auto resumeLogging = [&] {
    if (quiet) ResumeLogging();
  };
  // A stopped timer or a missing interface means there is nothing to probe.
  if (!keepAliveTimer_->isActive() || !interfaceConnected_) {
    lock.unlock();
    resumeLogging();
    return;
  }
  // The timer stays stopped during the probe; it restarts only after a successful answer and only
  // when keep-alive is still wanted.
  keepAliveTimer_->stop();
  keepAliveNesting_ = 0;
  port_.SetOpening(true);
  bool ok = false;
  // Any exception thrown during the probe counts as a failed probe, so the tick itself never
  // throws.
  try {
    ok = SendCommand(cmd_InterfaceTestAlive);
  } catch (...) {
    ok = false;
  }
  port_.SetOpening(false);
  resumeLogging();
  // The lock is released before the failure handlers run, and taken again only to restart the
  // timer.
  lock.unlock();
  if (ok) {
    std::lock_guard again(lock_);
    keepAliveNesting_ = 0;
    if (keepAliveWanted_) keepAliveTimer_->start();
  } else if (status_ == FourWayAck::D_GeneralError && port_.Connected()) {
    HandleLostEsc();
  } else {
    HandleLostInterface();
  }
}

bool FourWayConnection::CheckConnection() {
  // Works like the keep-alive tick, but synchronously, and it logs which kind of loss happened.
  if (SendCommand(cmd_InterfaceTestAlive)) return true;
  if (status_ == FourWayAck::D_GeneralError && port_.Connected()) {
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
  if (!escConnected_) return 0;
  if (deviceKind_ == DeviceType::Atmel) return avrInfo_->Signature;
  if (deviceKind_ == DeviceType::SiLabs) return std::uint32_t(siLabsInfo_.FamilyId);
  return 0;
}

int FourWayConnection::GetFlashSize() const {
  if (!escConnected_) return 0;
  if (deviceKind_ == DeviceType::Atmel) return avrInfo_->FlashSize;
  if (deviceKind_ == DeviceType::SiLabs) return siLabsInfo_.FlashSize;
  return 0;
}

int FourWayConnection::GetPageSize() const {
  if (!escConnected_) return 0;
  if (deviceKind_ == DeviceType::Atmel) return avrInfo_->PageSize;
  if (deviceKind_ == DeviceType::SiLabs) return siLabsInfo_.PageSize;
  return 0;
}

int FourWayConnection::GetEepromSize() const {
  return escConnected_ && deviceKind_ == DeviceType::Atmel ? avrInfo_->EEPromSize : 0;
}

// User flash is the part below the bootloader: the top address in C2 mode and the bootloader start
// in SiLabs bootloader mode. For Atmel, 512 or 1024 bytes are subtracted, so an 8192-byte part
// gives 7680 or 7168; any other combination gives 0.
int FourWayConnection::GetUserFlashSize() const {
  if (!escConnected_) return 0;
  if (deviceKind_ == DeviceType::SiLabs) {
    if (mode_ == imC2) return siLabsInfo_.TopAddress;
    if (mode_ == imSilQXB) return kSiLabsBootloaderStart;
  }
  if (deviceKind_ == DeviceType::Atmel) {
    if (mode_ == imAtmQXB) return avrInfo_->FlashSize - 512;
    if (mode_ == imSK) return avrInfo_->FlashSize - 1024;
  }
  return 0;
}

bool FourWayConnection::CanReadFlash() const {
  // Only the Atmel bootloader mode is restricted; the message character must come after 'b', so
  // 'c' can read flash and 'b' cannot.
  return mode_ != imAtmQXB || static_cast<unsigned char>(bootloaderMessage_) > 'b';
}

// ---- Reading ------------------------------------------------------------------------------------

QString FourWayConnection::MemoryName(Memory memory) const {
  return memory == Memory::Flash ? QStringLiteral("Flash") : QStringLiteral("EEprom");
}

bool FourWayConnection::ReadFlash(QByteArray& data, int address, int count) {
  return ReadMemory(Memory::Flash, data, address, count);
}

bool FourWayConnection::ReadEeprom(QByteArray& data, int address, int count) {
  return ReadMemory(Memory::Eeprom, data, address, count);
}

bool FourWayConnection::ReadMemory(Memory memory, QByteArray& data, int address, int count) {
  // Unreadable flash throws instead of returning false, so callers cannot mistake it for a failed
  // transfer.
  if (memory == Memory::Flash && !CanReadFlash())
    throw OperationError(QStringLiteral("Bootloader version does not support reading of flash memory!"));
  const int command = memory == Memory::Flash ? cmd_DeviceRead : cmd_DeviceReadEEprom;
  const QString kind = MemoryName(memory);
  // A progress bar is shown only for transfers of more than 256 bytes.
  const ProgressScope progress(BeginProgress(count, count > 256));
  ProgressText(FormatMessage(QStringLiteral("Reading %s ..."), {kind}));
  const bool logging = LogActive();
  const int node = LogDepth();
  if (logging) {
    LogBlackLn(QStringLiteral("Send_cmd_DeviceRead_Gen[%1]:").arg(kind));
    LogIndent();
  }
  // Cleared before the loop, so after a failure data holds the chunks that were read before it.
  data.clear();
  bool ok = true;
  for (int done = 0; done < count;) {
    // Reads go in chunks of at most 256 bytes; a full chunk is sent as 0 in the single length
    // byte.
    const int n = std::min(256, count - done);
    std::uint16_t wire = static_cast<std::uint16_t>(address + done);
    // In SK mode only the first chunk carries an address, in words for flash, and later chunks
    // send 0xFFFF. For example, flash address 0x200 is sent as 0x100, then 0xFFFF follows.
    if (mode_ == imSK) wire = done == 0 ? static_cast<std::uint16_t>(memory == Memory::Flash ? address / 2 : address) : 0xFFFF;
    // A reply whose length differs from the request also ends the read as failed.
    if (!SendCommand(command, QByteArray(1, static_cast<char>(n & 0xFF)), wire) || replyParams_.size() != n) {
      ok = false;
      break;
    }
    data += replyParams_;
    ProgressStep(n);
    done += n;
  }
  if (logging && LogActive()) {
    if (LogLevel() >= 2) {
      LogGreenLn(QLatin1Char('"') + QString::fromLatin1(data) + QLatin1Char('"'));
      LogHexDump(data, false);
    }
    while (LogDepth() > node) LogUnindent();
    LogAppend(node, QStringLiteral("(%1 Bytes)").arg(data.size()), LogColor::Blue);
    LogAppend(node, ok ? QStringLiteral("OK") : QStringLiteral("FAILED"), ok ? LogColor::Green : LogColor::Red);
  }
  return ok;
}

// ---- Writing ------------------------------------------------------------------------------------

bool FourWayConnection::WriteBlocks(Memory memory, const QByteArray& data, int address) {
  const int command = memory == Memory::Flash ? cmd_DeviceWrite : cmd_DeviceWriteEEprom;
  const int page = std::max(1, GetPageSize());
  for (int done = 0; done < data.size();) {
    int n = std::min<int>(256, int(data.size()) - done);
    // SK flash blocks are limited to one page as well as to 256 bytes.
    if (mode_ == imSK && memory == Memory::Flash) n = std::min(n, page);
    QByteArray block = data.mid(done, n);
    const bool padToPages = memory == Memory::Flash && (mode_ == imAtmQXB || mode_ == imSK);
    // Atmel and SK flash blocks are padded with 0xFF up to whole pages, e.g. a 100-byte block with
    // 64-byte pages is sent as 128 bytes.
    if (padToPages && block.size() % page != 0) block.append(Filled(page - int(block.size()) % page));
    std::uint16_t wire = static_cast<std::uint16_t>(address + done);
    if (mode_ == imSK)
      wire = done == 0 ? static_cast<std::uint16_t>(memory == Memory::Flash ? address / 2 : address) : 0xFFFF;
    if (!SendCommand(command, block, wire)) {
      errorText_ = MemoryName(memory) + QStringLiteral(" writing Block failed");
      return false;
    }
    // Progress counts only the bytes taken from data, not the padding.
    ProgressStep(n);
    done += n;
  }
  return true;
}

bool FourWayConnection::WriteFlash(const QByteArray& data, int address, bool verify) {
  return WriteMemory(Memory::Flash, data, address, verify);
}

bool FourWayConnection::WriteMemory(Memory memory, const QByteArray& data, int address, bool verify,
                                      bool showError) {
  const QString kind = MemoryName(memory);
  QByteArray d = data;
  if (memory == Memory::Flash) {
    // Flash writes are cut at the user flash size, so the bootloader area above it is not written.
    int limit = GetUserFlashSize();
    const int lock = siLabsInfo_.LockByteAddress;
    // Data that covers the SiLabs lock byte with a value other than 0xFF needs confirmation. "Yes"
    // raises the limit to include the lock byte; "No" keeps the user flash limit.
    if (deviceKind_ == DeviceType::SiLabs && lock > 0 && address <= lock && address + d.size() > lock &&
        d[lock - address] != kErased) {
      if (MessageBox(FormatMessage(QStringLiteral("Do you realy want to write to the lock byte?")),
                     MsgKind::Confirmation, MsgButtons::YesNo) == MsgResult::Yes)
        limit = lock + 1;
    }
    // For example, with a limit of 7680, address 7600 and 200 bytes of data, only 80 bytes are
    // written.
    if (address + d.size() > limit) d.truncate(std::max(0, limit - address));
  } else if (address + d.size() > GetEepromSize()) {
    d.truncate(std::max(0, GetEepromSize() - address));
  }
  // Flash is verified only when the bootloader can read it back; EEPROM is always verified when
  // asked.
  const bool verifying = verify && (memory == Memory::Eeprom || CanReadFlash());

  // There are at most two attempts; a second one follows only when verification failed, while a
  // failed write stops at once.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    const bool logging = LogActive();
    const int node = LogDepth();
    if (logging) {
      LogBlackLn(attempt == 1 ? QStringLiteral("cmd_DeviceWrite_Gen[%1]:").arg(kind)
                              : QStringLiteral("cmd_DeviceWrite_Gen[%1](#%2):").arg(kind).arg(attempt));
      LogIndent();
    }
    bool ok = false;
    bool verifyFailed = false;
    QByteArray back;
    {
      // The progress range covers writing and reading back when verifying, so it spans twice the
      // data size.
      const ProgressScope progress(BeginProgress(int(d.size()) * (verifying ? 2 : 1), d.size() > 256));
      ProgressText(FormatMessage(QStringLiteral("Writing %s ..."), {kind}));
      errorText_.clear();
      ok = WriteBlocks(memory, d, address);
      if (ok && verifying) {
        const bool read = ReadMemory(memory, back, address, int(d.size()));
        if (!read || back != d) {
          ok = false;
          verifyFailed = true;
          errorText_ = kind + QStringLiteral(" verify failed");
          // A readback of more than 2 bytes that are all equal is reported as a locked chip rather
          // than as a plain verify failure.
          if (memory == Memory::Flash && back.size() > 2 && AllBytes(back, back[0]))
            errorText_ = QStringLiteral("Chip seems to be locked; please use ISP 6-pin interface...");
        }
      }
    }
    if (logging && LogActive()) {
      LogWrittenVerified(d, back, verifyFailed);
      if (!errorText_.isEmpty()) LogRedLn(errorText_);
      while (LogDepth() > node) LogUnindent();
      LogAppend(node, QStringLiteral("(%1 Bytes)").arg(d.size()), LogColor::Blue);
      LogAppend(node, ok ? QStringLiteral("OK") : QStringLiteral("FAILED"), ok ? LogColor::Green : LogColor::Red);
    }
    if (ok) return true;
    if (!verifyFailed) break;
  }
  if (showError)
    ErrorBox(FormatMessage(QStringLiteral("Failed to write %s!\\n(\"%s\" error)"), {kind, errorText_}));
  return false;
}

bool FourWayConnection::WriteEepromChanges(const QByteArray& newData, QByteArray oldData, bool verify, int address) {
  if (!escConnected_) return false;
  const int start = ProgressPosition();
  const int n = int(newData.size());
  bool ok = true;
  // Old contents shorter than the new data, including an empty array, are first read from the ESC,
  // so only bytes that really differ are written.
  if (oldData.size() < n && !ReadMemory(Memory::Eeprom, oldData, address, n)) {
    ok = false;
    if (errorText_.isEmpty()) errorText_ = StatusText();
  }
  // Only runs of differing bytes are written. For example, new AA BB CC DD against old AA 00 00 DD
  // writes 2 bytes at address + 1.
  for (int i = 0; ok && i < n;) {
    if (newData[i] == oldData[i]) {
      ++i;
      continue;
    }
    int j = i;
    while (j < n && newData[j] != oldData[j]) ++j;
    ok = WriteMemory(Memory::Eeprom, newData.mid(i, j - i), address + i, verify, false);
    i = j;
  }
  // Progress is set to the full expected amount, counting every byte whether or not it was
  // written.
  ProgressSet(start + n * (verify ? 2 : 1));
  // The error box is shown once for the whole call, because each WriteMemory call here has its own
  // box turned off.
  if (!ok) ErrorBox(FormatMessage(QStringLiteral("Failed to write EEProm!\\n(\"%s\" error)"), {errorText_}));
  return ok;
}

// ---- Settings block -----------------------------------------------------------------------------

bool FourWayConnection::ReadSettingsBlock(QByteArray& data) {
  // SiLabs ESCs keep the settings in flash at kSettingsAddress, while Atmel ESCs keep them at the
  // start of the EEPROM.
  if (deviceKind_ == DeviceType::SiLabs) return ReadFlash(data, kSettingsAddress, kSettingsSize);
  if (deviceKind_ == DeviceType::Atmel) return ReadEeprom(data, 0, kSettingsSize);
  return false;
}

bool FourWayConnection::WriteSettingsBlock(const QByteArray& newData, const QByteArray& oldData, bool verify) {
  if (deviceKind_ == DeviceType::SiLabs)
    return ErasePage(kSettingsAddress) && WriteFlash(newData, kSettingsAddress, verify);
  if (deviceKind_ != DeviceType::Atmel) return false;
  // Both blocks must be exactly kSettingsSize bytes, because the ranges below index into them
  // directly.
  if (newData.size() != kSettingsSize || oldData.size() != kSettingsSize)
    throw OperationError(QStringLiteral("Invalid EEprom size to write"));
  // The identity bytes (revisions, the mode word, layout and MCU tags) are never rewritten here.
  struct Range {
    int first;
    int last;
  };
  // The ranges are inclusive (bytes 3 to 12, 15 to 57 and 96 to 111). An unchanged range is
  // skipped, and inside a changed one only the differing runs are written.
  for (const Range r : {Range{3, 12}, Range{15, 57}, Range{96, 111}}) {
    const int length = r.last - r.first + 1;
    const QByteArray changed = newData.mid(r.first, length);
    const QByteArray before = oldData.mid(r.first, length);
    if (changed == before) continue;
    if (!WriteEepromChanges(changed, before, verify, r.first)) return false;
  }
  return true;
}

// ---- Erasing ------------------------------------------------------------------------------------

bool FourWayConnection::ErasePage(int address) {
  const int pageSize = GetPageSize();
  if (pageSize <= 0) return false;
  // For example, address 0x1A00 with 512-byte pages is page 13.
  const int page = address / pageSize;
  const bool logging = LogActive();
  const int node = LogDepth();
  if (logging) {
    LogBlackLn(QStringLiteral("cmd_DevicePageErase ($%1)").arg(address, 4, 16, QLatin1Char('0')));
    LogIndent();
  }
  const int start = ProgressPosition();
  ProgressText(FormatMessage(QStringLiteral("Erasing Flash ...")));
  Activity(true, true);
  bool ok = false;
  try {
    // SiLabs modes erase with one command that carries the page number as a single byte. The other
    // modes overwrite the page with 0xFF and verify it.
    if (mode_ == imC2 || mode_ == imSilQXB)
      ok = SendCommand(cmd_DevicePageErase, QByteArray(1, static_cast<char>(page)), 0);
    else
      ok = WriteMemory(Memory::Flash, Filled(pageSize), address, true);
  } catch (...) {
    // The activity state is cleared before the exception is passed on, just as on the normal path.
    Activity(true, false);
    throw;
  }
  // Progress moves by the page size cached when the ESC was connected.
  ProgressSet(start + pageSizeCache_);
  if (logging && LogActive()) {
    while (LogDepth() > node) LogUnindent();
    LogAppend(node, ok ? QStringLiteral("OK") : QStringLiteral("FAILED"), ok ? LogColor::Green : LogColor::Red);
  }
  Activity(true, false);
  return ok;
}

bool FourWayConnection::WriteJump(const QByteArray& jump, int address) {
  return WriteMemory(Memory::Flash, jump, address, true);
}

bool FourWayConnection::WriteFilled(int address, int count, bool verify) {
  // A count of zero or below writes nothing and counts as success.
  if (count <= 0) return true;
  return WriteMemory(Memory::Flash, Filled(count), address, verify);
}

bool FourWayConnection::SiLabsErasePages(int fromPage, int toPage) {
  const int p = GetPageSize();
  // Both page numbers are inclusive; the first page that fails to erase ends the loop.
  for (int page = fromPage; page <= toPage; ++page)
    if (!ErasePage(page * p)) return false;
  return true;
}

QByteArray FourWayConnection::AtmelBootloaderJump() const {
  // A jump from page 1 to the bootloader: 512 bytes below the top for the Atmel Quorix bootloader, 1024 for SK.
  const bool small = GetFlashSize() == 8192;
  // An 8192-byte flash uses the 2-byte form and larger flashes the 4-byte form; the bytes depend
  // on whether the mode is the Atmel Quorix bootloader or SK.
  if (mode_ == imAtmQXB) return small ? QByteArray("\xDF\xCE", 2) : QByteArray("\x0C\x94\x00\x1F", 4);
  return small ? QByteArray("\xDF\xCD", 2) : QByteArray("\x0C\x94\x00\x1E", 4);
}

bool FourWayConnection::EraseAll(bool verify, bool showProgress) {
  const bool logging = LogActive();
  const int node = LogDepth();
  if (logging) {
    LogNavyLn(QStringLiteral("Send_cmd_DeviceEraseAll:"));
    LogIndent();
  }
  const int p = GetPageSize();
  const int flashSize = GetFlashSize();
  const int userFlash = GetUserFlashSize();
  const int eepromSize = GetEepromSize();
  const bool atmel = deviceKind_ == DeviceType::Atmel;
  // The erased image that verification expects: all 0xFF across user flash, with the SiLabs jump
  // added at page 1 in the SiLabs bootloader mode.
  QByteArray expected = Filled(userFlash);
  const ProgressScope progress(BeginProgress(std::max(1, userFlash + eepromSize), showProgress));
  // Without a known page size nothing is erased and the call fails.
  bool ok = p > 0;
  bool fixed = false;
  if (ok) {
    switch (mode_) {
      case imC2: ok = SendCommand(cmd_DeviceEraseAll); break;
      case imSilQXB: {
        QByteArray head;
        ok = ReadFlash(head, 0, 3);
        // If the first three bytes are blank, a jump is written at address 0 before anything else
        // is erased.
        if (ok && head == Filled(3)) ok = WriteJump(kSiLabsJump, 0);
        // Page 1 is erased and given the jump before page 0 is erased. Pages from 2 up to just
        // below the bootloader start go last, e.g. pages 2 to 13 with 512-byte pages and a start
        // of 7168.
        ok = ok && ErasePage(p) && WriteJump(kSiLabsJump, p) && ErasePage(0) &&
             SiLabsErasePages(2, kSiLabsBootloaderStart / p - 1);
        expected.replace(p, kSiLabsJump.size(), kSiLabsJump);
        break;
      }
      case imAtmQXB:
        // EEPROM is set to 0xFF, writing only the bytes that differ. Then the jump goes to page 1,
        // page 0 is filled and verified, the rest of user flash from page 2 is filled, and page 1
        // is cleared last without verification.
        ok = WriteEepromChanges(Filled(eepromSize), {}, verify, 0) && WriteJump(AtmelBootloaderJump(), p) &&
             WriteFilled(0, p, true) && WriteFilled(2 * p, userFlash - 2 * p, false) && WriteFilled(p, p, false);
        break;
      case imSK: {
        // For example, a flash of 8192 bytes gives a jump address of 3584.
        const int jumpAddress = (flashSize - 1024) / 2;
        const QByteArray jump = flashSize == 8192 ? QByteArray("\xFF\xC6", 2) : QByteArray("\x0C\x94\x00\x1E", 4);
        ok = WriteJump(jump, jumpAddress);
        ProgressText(FormatMessage(QStringLiteral("Erase chip ...")));
        ok = ok && SendCommand(cmd_DeviceEraseAll);
        QByteArray atJump;
        ok = ok && ReadFlash(atJump, jumpAddress, 2);
        // If the chip erase cleared the jump bytes, the erase counts as "fixed", and skEraseFixed_
        // keeps that result for later.
        fixed = ok && atJump == Filled(2);
        skEraseFixed_ = fixed;
        if (ok && !fixed && verify)
          ok = WriteFilled(jumpAddress + p, userFlash - p - jumpAddress, true) && WriteFilled(jumpAddress, p, true);
        break;
      }
      default: ok = false; break;
    }
  }
  // Verification throws instead of returning false. Flash is checked only when it is readable, and
  // EEPROM only on Atmel.
  if (ok && verify) {
    if (CanReadFlash()) {
      QByteArray back;
      if (!ReadFlash(back, 0, userFlash) || back != expected) throw OperationError(QStringLiteral("Flash verify failed."));
    }
    if (atmel) {
      QByteArray back;
      if (!ReadEeprom(back, 0, eepromSize) || back != Filled(eepromSize))
        throw OperationError(QStringLiteral("EEprom verify failed."));
    }
  }
  if (ok) ProgressSet(std::max(1, userFlash + eepromSize));
  if (logging && LogActive()) {
    while (LogDepth() > node) LogUnindent();
    if (!ok)
      LogAppend(node, QStringLiteral("FAILED"), LogColor::Red);
    else if (mode_ == imSK)
      LogAppend(node, fixed ? QStringLiteral("OK [fixed]") : QStringLiteral("OK [unfixed]"),
                fixed ? LogColor::Green : LogColor::Fuchsia);
    else
      LogAppend(node, QStringLiteral("OK"), LogColor::Green);
  }
  return ok;
}

// ---- Flashing -----------------------------------------------------------------------------------

bool FourWayConnection::FlashFirmware(const QByteArray& flashImage, const QByteArray& eepromImage, bool verify,
                                        bool markFailedFirst) {
  const int p = GetPageSize();
  // Flashing needs a connected ESC with a known page size; otherwise it returns false without
  // touching the ESC.
  if (!escConnected_ || p <= 0) return false;
  // A demonstration image would leave a real ESC unable to drive its motor.
  CheckDemonstrationFlash(flashImage, IsEmulatedBoardName(interfaceName_));
  const int userFlash = GetUserFlashSize();
  const QByteArray marker(kFlashFailedMarker);
  const int nameOffset = EepOffset(EepParam::Eep_Name);
  // The progress range assumes the whole user flash is written, and read back again when
  // verifying.
  const ProgressScope progress(BeginProgress(userFlash * (verify ? 2 : 1), true));

  bool ok = false;
  switch (mode_) {
    // C2 erases the whole chip without verification, then writes the complete image from address
    // 0.
    case imC2: ok = EraseAll(false, false) && WriteFlash(flashImage, 0, verify); break;
    case imSilQXB: {
      // The image is cut or padded with 0xFF to end exactly at the bootloader start.
      const QByteArray image = Sized(flashImage, kSiLabsBootloaderStart);
      const int settingsPage = kSettingsAddress;
      // When asked, the name field of the current settings is first overwritten with the failure
      // marker. It stays there until the settings page from the image is written as the last step.
      if (markFailedFirst) {
        QByteArray block;
        if (!ReadSettingsBlock(block)) return false;
        QByteArray marked = block;
        marked.replace(nameOffset, marker.size(), marker);
        if (!WriteSettingsBlock(marked, block, verify)) return false;
      }
      QByteArray head;
      if (!ReadFlash(head, 0, 3)) return false;
      if (head == Filled(3) && !WriteJump(kSiLabsJump, 0)) return false;
      if (!(ErasePage(p) && WriteJump(kSiLabsJump, p) && ErasePage(0))) return false;
      QByteArray page0;
      // Page 0 must read back fully blank before any firmware is written; otherwise the operation
      // throws.
      if (!ReadFlash(page0, 0, p) || page0 != Filled(p))
        throw OperationError(QStringLiteral("Flash page0 empty verify failed."));
      // The order is: erase pages below the settings, write the body from page 2, write page 0,
      // then erase and write page 1 (replacing the jump), and finally erase and write the settings
      // page.
      ok = SiLabsErasePages(2, settingsPage / p - 1) &&
           WriteFlash(image.mid(2 * p, settingsPage - 2 * p), 2 * p, verify) && WriteFlash(image.left(p), 0, verify) &&
           ErasePage(p) && WriteFlash(image.mid(p, p), p, verify) && ErasePage(settingsPage) &&
           WriteFlash(image.mid(settingsPage, p), settingsPage, verify);
      break;
    }
    case imAtmQXB:
    case imSK: {
      const QByteArray image = Sized(flashImage, userFlash);
      // Without an EEPROM image the ESC keeps its EEPROM (its settings) as it is.
      QByteArray eeprom = eepromImage;
      // Reading the EEPROM back keeps the current settings; padding below then makes the data
      // exactly the EEPROM size.
      if (eeprom.isEmpty() && !ReadEeprom(eeprom, 0, GetEepromSize())) return false;
      eeprom = Sized(eeprom, GetEepromSize());
      // The marker is written into the EEPROM name field before the flash is touched.
      if (markFailedFirst && !WriteEepromChanges(marker, {}, verify, nameOffset)) return false;
      // The jump goes to page 1 and page 0 is erased. Everything from page 2 is written, then
      // pages 0 and 1 together, which replaces the jump; the EEPROM is written last, bytes that
      // differ only.
      ok = WriteJump(AtmelBootloaderJump(), p) && ErasePage(0) && WriteFlash(image.mid(2 * p), 2 * p, verify) &&
           WriteFlash(image.left(2 * p), 0, verify) && WriteEepromChanges(eeprom, {}, verify, 0);
      break;
    }
    default: break;
  }
  // On success the bar is set to its end, since the steps above do not always count every byte.
  if (ok) ProgressSet(userFlash * (verify ? 2 : 1));
  return ok;
}

}  // namespace quorix
