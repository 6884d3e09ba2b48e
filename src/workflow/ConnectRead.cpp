/*
 * Drives the connection side of the ESC tool through two shared objects: Target, which holds the
 * selected interface, its line and the ESC connection, and EscSession, which holds the per-ESC
 * slots, the master, the edited settings and the status text. SelectInterface fixes the interface
 * and loads the firmware library of its MCU family; OpenInterface and ConnectTarget then open the
 * line and reach the current ESC. ReadSetup reads the master's settings block, and
 * ClassifyFirmwareState stores firmwareState_, which AskToFlash reads next, so the two must run in
 * that order. CheckMultipleEsc walks a range of ESC numbers, filling each slot in turn.
 */
#include "workflow/ConnectRead.h"

#include <QFileInfo>

#include "base/Errors.h"
#include "base/EventLoop.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "base/ScopeGuard.h"
#include "comm/fourway/FourWayConnection.h"
#include "comm/fourway/FourWayProtocol.h"
#include "firmware/FirmwareLibrary.h"
#include "logging/Log.h"
#include "logging/LogSection.h"
#include "logging/Progress.h"
#include "workflow/LibraryLoader.h"

namespace quorix {

namespace {

// A block of all 0xFF, or of bytes equal to their offsets, was not read from anything.
bool BlockHoldsSomething(const QByteArray& block) {
  // For example, the block {0xFF, 0x01, 0xFF} gives false because byte 1 equals its offset. Any
  // other byte value gives true, and an empty block gives false.
  for (qsizetype i = 0; i < block.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(block[i]);
    if (b != 0xFF && b != static_cast<std::uint8_t>(i & 0xFF)) return true;
  }
  return false;
}

// Interfaces that reach the ESC through a bootloader of one family: an ESC of the other family answers
// them, but is not theirs to work on.
bool FamilyMustMatch(const InterfaceRow& row) {
  // ConnectTarget uses this to fail a connection whose bootloader reports a family other than the
  // selected one.
  return row.IsFourWay() || row.traits.connection == ConnectionKind::Bootloader ||
         row.traits.flightController;
}

// What a Quorix bootloader of `family` is called in the interface questions.
QString QuorixBootloaderName(McuFamilyKind family) {
  // Atmel maps to the Atmel bootloader mode; every other family, None included, maps to the SiLabs
  // one.
  return InterfaceModeDisplayName(family == McuFamilyKind::Atmel ? imAtmQXB : imSilQXB);
}

// The fixed pause WaitForFlightController pumps events for.
constexpr int kFlightControllerWaitMs = 3000;

bool AllBytes(const QByteArray& data, char value) {
  // Empty data gives false, so an empty read never counts as locked or as erased.
  return !data.isEmpty() && std::all_of(data.begin(), data.end(), [value](char c) { return c == value; });
}

}  // namespace

// The target reports a lost connection through this lambda. The lambda captures this, so this
// object must outlive that registration.
ConnectRead::ConnectRead(Target& target, EscSession& session) : target_(target), session_(session) {
  target_.SetConnectionLostHandler([this](EscConnection*) { ConnectionLost(); });
}

// ---- State -------------------------------------------------------------------------------------------

int ConnectRead::EscCheckCount() const {
  // With no interface selected, no ESC is checked.
  const InterfaceRow& row = target_.Selected();
  if (row.id == InterfaceId::None) return 0;
  if (!session_.MultipleEscMode()) return 1;
  // A 4-way board is checked over the full slot range. A flight controller's motor count is
  // clamped, so a reported 0 still checks one ESC.
  if (row.IsFourWay()) return kMaxEscs;
  // Behind a flight controller: its motor count.
  return std::clamp(target_.Capabilities().maxEscs, 1, kMaxEscs);
}

// ---- Interface selection -----------------------------------------------------------------------------

bool ConnectRead::SelectInterface(InterfaceId id) {
  // Reselecting the current interface closes nothing and reloads nothing.
  if (id == target_.SelectedInterface()) return true;
  if (!InterfaceOf(id).available()) {
    ErrorBox(InterfaceOf(id).UnavailableText());
    return false;
  }
  // Two kinds through the flight controller share its line: only what was found behind it is forgotten
  // (the new kind's connection identifies the controller again).
  if (target_.Selected().traits.flightController && InterfaceOf(id).traits.flightController) {
    session_.ClearEscSlots();
    session_.SetMultipleEscMode(false);
    session_.SetMultipleEscChecked(false);
  } else {
    // Any other switch drops the ESC and closes the interface before the new selection.
    CloseAllConnections();
  }
  const McuFamilyKind oldFamily = target_.SelectedFamily();
  target_.SelectInterface(id);
  const McuFamilyKind family = target_.SelectedFamily();
  // The library and settings are reloaded only when the MCU family changes. Switching between two
  // interfaces of one family keeps what is loaded.
  if (family != oldFamily) {
    SettingsServices::SetSelectedMcuFamily(family);
    session_.ResetSettings();
    if (family != McuFamilyKind::None) {
      session_.SetStatusText(QStringLiteral("Loading ESC Data..."));
      // A loadLibrary hook, when set, replaces the built-in loader.
      if (!(hooks_.loadLibrary ? hooks_.loadLibrary(family) : LoadLibraryOf(family))) {
        session_.SetStatusText(QStringLiteral("Loading ESC Data FAILED."));
        // On a failed load the selection falls back to None, so no interface stays selected
        // without its library.
        target_.SelectInterface(InterfaceId::None);
        SettingsServices::SetSelectedMcuFamily(McuFamilyKind::None);
        return false;
      }
      session_.SetStatusText(QStringLiteral("ESC Data loaded."));
    }
  }
  session_.Refresh();
  return true;
}

bool ConnectRead::LoadLibraryOf(McuFamilyKind family) {
  // A single loader, built on the first call, serves every family and every ConnectRead object.
  static LibraryLoader loader(SharedFirmwareLibrary());
  LibrarySources sources;
  const QString external = DefaultExternalHexFolder(family);
  // The external hex folder joins the sources only when it exists as a directory.
  if (QFileInfo(external).isDir()) sources.hexDir = external;
  try {
    // OperationError and InputError become an error box and a false result; any other exception
    // passes on to the caller.
    return loader.LoadHexLibrary(family, sources);
  } catch (const OperationError& e) {
    ErrorBox(e.Text());
  } catch (const InputError& e) {
    ErrorBox(e.Text());
  }
  return false;
}

// ---- Connect and disconnect --------------------------------------------------------------------------

namespace {

// The frame of every connect and disconnect: busy meanwhile, the settings page refreshed afterwards.
class BusyFrame {
 public:
  // Frames nest: ConnectAll calls OpenInterface and ConnectTarget, which make their own frames.
  // Each inner frame calls busy(false) and refreshes when it ends, before the outer one does. The
  // Hooks are held by reference and must outlive the frame.
  BusyFrame(const ConnectRead::Hooks& hooks, std::function<void()> refresh)
      : hooks_(hooks), refresh_(std::move(refresh)) {
    if (hooks_.busy) hooks_.busy(true);
  }
  ~BusyFrame() {
    if (hooks_.busy) hooks_.busy(false);
    refresh_();
  }
  // Copying is disabled, so busy(false) and the refresh run once for each frame.
  BusyFrame(const BusyFrame&) = delete;
  BusyFrame& operator=(const BusyFrame&) = delete;

 private:
  const ConnectRead::Hooks& hooks_;
  std::function<void()> refresh_;
};

}  // namespace

bool ConnectRead::ConnectAll() {
  // The frame is declared before the log section, so the section closes first and the refresh
  // comes last.
  const BusyFrame frame(hooks_, [this] { session_.Refresh(); });
  LogSection section(QStringLiteral("Connect to Interface/Device:"));
  bool ok = true;
  if (!target_.IsInterfaceConnected())
    ok = OpenInterface(true);
  else if (LogActive())
    LogBlackLn(QStringLiteral("Interface connected."));
  // The ESC is connected here only in single-ESC mode with ESC 1 or none current. In multi-ESC
  // mode CheckMultipleEsc connects each ESC in turn.
  if (ok && !session_.MultipleEscMode() && session_.CurrentEsc() <= 1) {
    const InterfaceRow& row = target_.Selected();
    // A 4-way board connects here only in C2 mode; every other interface always connects.
    if (!row.IsFourWay() || row.traits.c2) ok = ConnectTarget(true);
  }
  section.Close(ok);
  return ok;
}

bool ConnectRead::DisconnectAll() {
  const BusyFrame frame(hooks_, [this] { session_.Refresh(); });
  LogSection section(QStringLiteral("Disconnect Interface/Device:"));
  bool ok = true;
  if (target_.IsInterfaceConnected()) {
    // The ESC is let go before the line closes. The result reflects only the interface close.
    DisconnectTarget();
    ok = CloseInterface();
  } else if (LogActive()) {
    LogBlackLn(QStringLiteral("Interface/Device not connected."));
  }
  section.Close(ok);
  return ok;
}

bool ConnectRead::OpenInterface(bool showErrors) {
  // An interface that is already open returns before any busy frame or slot clearing.
  if (target_.IsInterfaceConnected()) return true;
  const BusyFrame frame(hooks_, [this] { session_.Refresh(); });
  // The slots are cleared before the connection check, so a missing connection still leaves empty
  // slots.
  session_.ClearEscSlots();
  if (target_.Connection() == nullptr) return false;
  const bool ok = target_.OpenInterface(showErrors);
  // Only 4-way and flight-controller interfaces set multi-ESC mode, taking it from what the opened
  // interface reports. Other interfaces leave the mode unchanged.
  if (ok && (target_.Selected().IsFourWay() || target_.Selected().traits.flightController))
    session_.SetMultipleEscMode(target_.IsMultiEscInterface());
  return ok;
}

bool ConnectRead::ConnectTarget(bool showErrors) {
  const BusyFrame frame(hooks_, [this] { session_.Refresh(); });
  bool ok = false;
  if (target_.Connection() != nullptr && target_.IsInterfaceConnected()) {
    const InterfaceRow& row = target_.Selected();
    target_.SelectEsc(session_.CurrentEsc());
    // The ESC on its signal wire is waited for until it is powered up. Behind the flight controller an ESC
    // is waited for only while it is the one the user works on: the master, selected alone. Else a few
    // tries, as an absent ESC among several must not stop the others.
    if (row.traits.signalWire)
      target_.SetWaitForPowerUp(true);
    else if (row.traits.flightController)
      target_.SetWaitForPowerUp(session_.IsMasterCurrent() && session_.SelectedEscCount() == 1);
    // A target that is already connected counts as success without reconnecting.
    ok = target_.IsTargetConnected() || target_.ConnectEsc(showErrors);
    // The board must report the mode of the selected row. For example, a board answering in SimonK
    // mode while the row expects C2 fails here, though the target stays connected.
    if (ok && row.IsFourWay()) ok = target_.ReportedInterfaceMode() == row.traits.fourWayMode;
    // The ESC found must be of the family the interface is for; the interface for the other family is
    // offered afterwards (FindInterfaceMatch).
    if (ok && FamilyMustMatch(row)) ok = target_.BootloaderKind() == target_.SelectedFamily();
  }
  // The slot follows the target's real state, not ok. A mismatched ESC is therefore recorded as
  // connected with kindMismatch set, which CheckMultipleEsc and MultipleEscSummary both test.
  EscSlot& slot = CurrentSlot();
  if (target_.IsTargetConnected()) {
    slot.connected = true;
    slot.targetKind = target_.BootloaderKind();
    slot.kindMismatch = slot.targetKind != target_.SelectedFamily();
  } else {
    slot.connected = false;
    slot.targetKind = McuFamilyKind::None;
    slot.kindMismatch = false;
  }
  return ok;
}

bool ConnectRead::DisconnectTarget() {
  const BusyFrame frame(hooks_, [this] { session_.Refresh(); });
  target_.DisconnectEsc();
  return !target_.IsTargetConnected();
}

bool ConnectRead::CloseInterface() {
  const BusyFrame frame(hooks_, [this] { session_.Refresh(); });
  if (target_.IsInterfaceConnected()) {
    // Slots and multi-ESC flags are cleared only when a line was actually open.
    session_.ClearEscSlots();
    session_.SetMultipleEscMode(false);
    session_.SetMultipleEscChecked(false);
    target_.CloseInterface();
  }
  return !target_.IsInterfaceConnected();
}

bool ConnectRead::CloseAllConnections() {
  // The ESC is let go before the line closes; the result is that of the close.
  DisconnectTarget();
  return CloseInterface();
}

bool ConnectRead::CheckEscConnection() {
  if (!target_.IsTargetConnected()) return false;
  BeginHourglass();
  // The guard ends the hourglass on both return paths.
  const ScopeGuard hourglass([] { EndHourglass(); });
  if (target_.EscStillAnswers()) return true;
  ErrorBox(QStringLiteral("ESC connection lost."));
  return false;
}

bool ConnectRead::OpenFourWayBoard() {
  // Port and baud are saved first because each candidate is selected afresh, and both are applied
  // again before every open.
  const QString port = target_.PortName();
  const int baud = target_.BaudRate();
  for (const InterfaceId id : FourWayInterfacesBootloaderFirst()) {
    // A candidate that cannot be selected, because it is unavailable or its library fails, ends
    // the search. An interface that selects but will not open moves on to the next one.
    if (!SelectInterface(id)) return false;
    target_.SetPortName(port);
    target_.SetBaudRate(baud);
    if (OpenInterface(false)) return true;
  }
  return false;
}

void ConnectRead::ConnectionLost() {
  // The slots keep what was read; the current ESC is connected only as far as the connection says.
  if (!target_.IsTargetConnected()) CurrentSlot().connected = false;
  // The multi-ESC flags are dropped only when the whole line is gone, not when a single ESC is
  // lost.
  if (!target_.IsInterfaceConnected()) {
    session_.SetMultipleEscMode(false);
    session_.SetMultipleEscChecked(false);
  }
  session_.SetStatusText(QStringLiteral("Connection lost."));
  session_.Refresh();
}

// ---- Checks and reads --------------------------------------------------------------------------------

bool ConnectRead::CheckFlashState(bool& locked, bool checkSimonK) {
  // Cleared first, so a false result always leaves locked false.
  locked = false;
  if (!target_.IsTargetConnected()) return false;
  LogSection section(QStringLiteral("Checking ESC#%1 Flash State").arg(session_.CurrentEsc()));
  bool determined = false;
  QByteArray data;
  // The SimonK bootloader reads a locked flash as 0x11 bytes.
  const auto readSimonK = [&] {
    if (!target_.ReadFlash(data, 0, 128)) return;
    determined = true;
    locked = checkSimonK && AllBytes(data, 0x11);
  };
  // Lock bits known from the connection take precedence over every interface rule below.
  if (const std::optional<bool> known = target_.MemoryLocked()) {
    // A programmer read the lock bits on connecting.
    determined = true;
    locked = *known;
  } else if (target_.Selected().IsFourWay()) {
    switch (target_.ReportedInterfaceMode()) {
      case imC2:
        // Three bytes at address 0 that are all zero mean locked. A failed read also counts as
        // locked, but only with D_InvalidCommand or D_GeneralError; any other failure leaves the
        // state undetermined.
        if (target_.ReadFlash(data, 0, 3)) {
          determined = true;
          locked = AllBytes(data, 0);
        } else if (target_.LastAck() == FourWayAck::D_InvalidCommand ||
                   target_.LastAck() == FourWayAck::D_GeneralError) {
          determined = true;
          locked = true;
        }
        break;
      // A Quorix bootloader answering means unlocked without any read.
      case imSilQXB:
      case imAtmQXB:
        determined = true;
        break;
      case imSK:
        readSimonK();
        break;
      // Any other reported mode leaves the state undetermined, so the result is false.
      default:
        break;
    }
  } else if (target_.Selected().traits.simonK) {
    readSimonK();
  } else if (target_.Selected().traits.signalWire || target_.Selected().traits.flightController) {
    // A bootloader that answers runs from an unlocked flash.
    determined = true;
  } else if (target_.Selected().traits.c2Adapter) {
    // A locked chip reads as zeros through the adapter.
    QByteArray data;
    if (target_.ReadFlash(data, 0, 3)) {
      determined = true;
      locked = AllBytes(data, 0);
    }
  }
  // The slot's lock flag changes only when the state was determined.
  if (determined) CurrentSlot().locked = locked;
  section.Close(determined);
  if (determined) {
    if (locked)
      section.Append(QStringLiteral("Locked"), LogColor::Red);
    else
      section.Append(QStringLiteral("Unlocked"), LogColor::Green);
  }
  return determined;
}

bool ConnectRead::ReadEscSettings(QByteArray& buffer, bool /*readEeprom*/) {
  // Cleared first, so a failed read leaves the buffer empty for the caller.
  buffer.clear();
  bool read = target_.ReadSettingsBlock(buffer) && BlockHoldsSomething(buffer);
  EscSlot& slot = CurrentSlot();
  bool decoded = false;
  if (read) {
    // DecodeBlock works on a copy, so the buffer keeps the bytes as read for ClassifyFirmwareState
    // and the flash hook.
    QByteArray copy = buffer;
    decoded = slot.settings.DecodeBlock(copy, false, false);
    // CompareWithMaster sets the slot's difference flags. The slot is selected only when its mode
    // matches the master's, and a flash-failed marker is never compared or selected.
    if (decoded && !slot.settings.IsFlashFailedMarker()) {
      session_.CompareWithMaster(session_.CurrentEsc());
      if (!slot.modeDiffers) slot.selected = true;
    }
    if (decoded && LogActive() && LogLevel() > 1) slot.settings.LogSettings();
  }
  // The same reset ReadSetup applies before reading, done here when the read or the decode fails.
  if (!decoded) slot.settings.LayoutIndex = 0;
  session_.RedrawButtons();
  return read && decoded;
}

bool ConnectRead::ReadCurrentEsc(QByteArray& buffer, bool& locked, bool& read) {
  locked = false;
  read = false;
  buffer.clear();
  // The chain stops at the first failure, with read left false. A true result means the ESC
  // answered and its flash state is known, even when its settings could not be read.
  if (!ConnectTarget(true) || !CheckEscConnection() || !CheckFlashState(locked, false)) return false;
  CurrentSlot().settings.Reset();
  read = ReadEscSettings(buffer, !locked);
  return true;
}

bool ConnectRead::ClassifyFirmwareState(bool locked, QByteArray& buffer) {
  // Every path sets firmwareState_, and AskToFlash acts on the value left here.
  firmwareState_ = FirmwareState::Unknown;
  if (locked) {
    firmwareState_ = FirmwareState::Locked;
  } else if (!buffer.isEmpty()) {
    // An all-0xFF block is taken as erased and cleared, so ReadSetup decodes nothing from it.
    if (AllBytes(buffer, char(0xFF))) {
      firmwareState_ = FirmwareState::Erased;
      buffer.clear();
    } else if (target_.Selected().traits.c2Adapter && AllBytes(buffer, 0)) {
      firmwareState_ = FirmwareState::Locked;
    } else {
      EscSettings& q = CurrentSlot().settings;
      QByteArray copy = buffer;
      if (q.DecodeBlock(copy, false, true)) {
        if (q.IsFlashFailedMarker())
          firmwareState_ = FirmwareState::FlashFailed;
        else if (q.Eep_FW_Main_Revision == 9 && (q.Eep_FW_Sub_Revision == 0 || q.Eep_FW_Sub_Revision == 10))
          firmwareState_ = FirmwareState::Unsupported;
        else
          firmwareState_ = FirmwareState::Valid;
      } else {
        // An undecodable block is judged by byte 2 as a layout revision. For example, 5 gives
        // Unsupported, 22 gives Valid, and 10 stays Unknown. A block of two bytes or fewer reads
        // as 0 and so counts as Unsupported.
        const int layoutRevision = buffer.size() > 2 ? static_cast<std::uint8_t>(buffer[2]) : 0;
        if (layoutRevision < 7)
          firmwareState_ = FirmwareState::Unsupported;
        else if (layoutRevision >= 21 && layoutRevision <= 24)
          firmwareState_ = FirmwareState::Valid;
      }
    }
  } else if (target_.Selected().traits.readFailureMeansLocked &&
             target_.LastAck() == FourWayAck::D_CommandFailed) {
    firmwareState_ = FirmwareState::Locked;
  }
  // True for every state but Valid, i.e. whenever AskToFlash has something to ask.
  return firmwareState_ != FirmwareState::Valid;
}

bool ConnectRead::AskToFlash() {
  const QString name = EscName();
  // Line breaks in these texts are written as a backslash followed by n and passed through
  // ConvertLineBreaks before display.
  const QString question = QStringLiteral("\\n\\nDo You want to Flash it with Quorix Firmware?");
  const auto ask = [](const QString& text, MsgKind kind) {
    return MessageBox(ConvertLineBreaks(text), kind, MsgButtons::YesCancel) == MsgResult::Yes;
  };
  const EscSettings& q = CurrentSlot().settings;
  switch (firmwareState_) {
    case FirmwareState::Valid:
      return false;
    case FirmwareState::Unknown:
      return ask(QStringLiteral("Unknown or invald ") + name + QStringLiteral(" Type.") + question,
                 MsgKind::Warning);
    case FirmwareState::Locked: {
      const QString head = QStringLiteral("The Memory of ") + name +
                           QStringLiteral(" seems to be locked.\\n\\n(Typical for newly acquired ESCs)");
      // Only C2 interfaces are offered a flash of a locked chip. Every other interface gets an
      // information box and false.
      if (target_.Selected().traits.c2) return ask(head + question, MsgKind::Confirmation);
      MessageBox(ConvertLineBreaks(head + QStringLiteral("\\n\\nYou cannot flash locked ESC with current "
                                                         "bootloader interface.")) +
                     QStringLiteral("\r\nPlease use a ISP 6-pin interface type!"),
                 MsgKind::Warning, MsgButtons::Cancel);
      return false;
    }
    case FirmwareState::Erased:
      // For Atmel ESCs an all-0xFF block may also come from other firmware, so the question says
      // so.
      if (target_.SelectedFamily() == McuFamilyKind::Atmel)
        return ask(name + QStringLiteral(" seems to be flash with SimonK or other firmware, or was erased "
                                         "before.\\n\\nDo You want to Flash it with Quorix Firmware?"),
                   MsgKind::Confirmation);
      return ask(name + QStringLiteral(" seems to be erased before.\\n\\nDo You want to Flash it with Quorix "
                                       "Firmware?"),
                 MsgKind::Confirmation);
    case FirmwareState::Unsupported:
      return MessageBox(
                 FormatMessage(QStringLiteral("%s: Quorix Firmware Revision %d.%d not supported!\\n\\nDo "
                                              "You want to Flash it with another Quorix Firmware Rev?"),
                               {name, int(q.Eep_FW_Main_Revision), int(q.Eep_FW_Sub_Revision)}),
                 MsgKind::Warning, MsgButtons::YesCancel) == MsgResult::Yes;
    case FirmwareState::FlashFailed:
      return MessageBox(FormatMessage(
                            QStringLiteral("%s: Obviously an attempt to flash this ESC has failed.\\nNow the "
                                           "memory content is most likely corrupted, so do not try to use "
                                           "this ESC.\\n\\nDo you want to try to flash the again with "
                                           "Quorix, to remedy the failure?"),
                            {name, int(q.Eep_FW_Main_Revision), int(q.Eep_FW_Sub_Revision)}),
                        MsgKind::Warning, MsgButtons::YesCancel) == MsgResult::Yes;
  }
  // Reached only by a state value outside the listed cases.
  return false;
}

bool ConnectRead::ReadSetup(bool showSuccess) {
  // If the line cannot be opened, the call ends before any slot or status changes.
  if (!OpenInterface(true)) return false;
  // The multi-ESC check runs once per open line and shows its summary.
  if (session_.MultipleEscMode() && !session_.MultipleEscChecked())
    CheckMultipleEsc(1, EscCheckCount(), true);
  LogSection section(QStringLiteral("Reading Setup for"));
  session_.SetStatusText({});
  // The setup is always read from the master ESC.
  session_.SelectCurrentEsc(session_.MasterEsc(), true);
  // What the slot held before: a read that fails on the way leaves the slot as the last good read left it.
  EscSettings before;
  CurrentSlot().settings.CopyTo(before);
  CurrentSlot().settings.LayoutIndex = 0;
  if (LogActive()) LogBlueLn(EscName());
  bool ok = false;
  bool showBox = true;
  const int n = session_.CurrentEsc();
  {
    // The guard runs on every exit from the block, exceptions included. A failed read that left
    // the slot without a layout gets the earlier settings back, and the status text lands in the
    // slot's text.
    const ScopeGuard finish([&] {
      if (!ok && !session_.Slot(n).settings.HasLayout() && before.HasLayout())
        before.CopyTo(session_.Slot(n).settings);
      section.Close(ok);
      session_.SetStatusText(QStringLiteral("ESC#%1 setup read %2")
                                 .arg(n)
                                 .arg(ok ? QStringLiteral("successfully") : QStringLiteral("failed")));
      session_.Slot(n).text = session_.StatusText();
      session_.Refresh();
      if (hooks_.applyIdleRules) hooks_.applyIdleRules();
    });
    bool locked = false;
    QByteArray buffer;
    // ok receives ReadCurrentEsc's read flag, so the guard sees the read's own outcome.
    if (ReadCurrentEsc(buffer, locked, ok)) {
      if (ClassifyFirmwareState(locked, buffer) && AskToFlash()) {
        // After a flash through the hook the ESC is read again. If no hook is set or the hook
        // fails, ok keeps the first read's result.
        if (hooks_.flashEsc && hooks_.flashEsc(buffer)) ok = ReadEscSettings(buffer, !locked);
        // A block still marked as failed after flashing suppresses the success box.
        if (session_.Slot(n).settings.IsFlashFailedMarker()) showBox = false;
      }
      if (ok) {
        QByteArray copy = buffer;
        // The edited settings are decoded from a copy, so the buffer stays as read.
        session_.EditedSettings().DecodeBlock(copy, false, true);
        if (LogActive() && LogLevel() > 1) session_.EditedSettings().LogSettings();
      }
    }
  }
  // The success box needs all four conditions, including the session's showSuccessInfos setting.
  if (showSuccess && ok && showBox && session_.showSuccessInfos) InfoBox(session_.StatusText());
  return ok;
}

bool ConnectRead::CheckMultipleEsc(int first, int last, bool showSummary) {
  BeginHourglass();
  const ScopeGuard hourglass([] { EndHourglass(); });
  LogSection section(QStringLiteral("Checking Multiple ESC:"));
  // Without multi-ESC mode nothing is checked; the result tells whether any ESC was already
  // selected.
  if (!session_.MultipleEscMode()) {
    session_.SetStatusText(QStringLiteral("Interface does not support Mutiple ESC configuration."));
    InfoBox(session_.StatusText());
    return session_.SelectedEscCount() != 0;
  }
  // Only the slots in the range are cleared, so ESCs outside it keep their state.
  session_.ClearEscSlots(first, last);
  QString message = QStringLiteral("Found Multiple ESC: ");
  for (int n = first; n <= last; ++n) {
    LogSection check(QStringLiteral("Check for ESC#%1").arg(n));
    session_.SelectCurrentEsc(n, false);
    // Errors stay silent here, and the result is ignored; the slot that ConnectTarget updated
    // decides what follows.
    ConnectTarget(false);
    EscSlot& slot = session_.Slot(n);
    bool locked = false;
    // A missing ESC or one of the other family is skipped. A locked ESC is only marked as locked,
    // and an unlocked one is read, which selects it when its mode matches the master's.
    if (slot.connected && !slot.kindMismatch && CheckFlashState(locked, false)) {
      if (locked) {
        slot.locked = true;
      } else {
        QByteArray buffer;
        ReadEscSettings(buffer, true);
        // The found list names each unlocked ESC whether or not its settings decoded.
        message += QStringLiteral("ESC#%1 ;").arg(n);
      }
    }
    check.Close(slot.connected);
    session_.RedrawButtons();
  }
  session_.SetMultipleEscChecked(true);
  // The result counts the selected slots, i.e. those read with the master's mode.
  const int count = session_.SelectedEscCount();
  section.Close(count != 0);
  section.Append(QString::number(count), count ? LogColor::Green : LogColor::Red);
  section.Append(QStringLiteral("found"), LogColor::Navy);
  session_.SetStatusText(message);
  if (showSummary) InfoBox(MultipleEscSummary().trimmed());
  return count != 0;
}

QString ConnectRead::MultipleEscSummary() {
  const McuFamilyKind family = target_.SelectedFamily();
  QString text =
      QStringLiteral("Found Multiple ESC configuration in %1 mode:\r\n\r\n").arg(FamilyName(family));
  const int master = session_.MasterEsc();
  // Each slot's text is rewritten with its summary line. The cases are tested in order: not
  // connected, other family, locked, decoded layout, and otherwise erased or unknown.
  for (int n = 1; n <= EscCheckCount(); ++n) {
    EscSlot& slot = session_.Slot(n);
    const EscSettings& q = slot.settings;
    QString d;
    if (!slot.connected) {
      d = slot.text + QStringLiteral(" ---");
    } else if (slot.kindMismatch) {
      d = QStringLiteral("Found %1 ESC (expected %2)").arg(FamilyName(slot.targetKind), FamilyName(family));
    } else if (slot.locked) {
      d = QStringLiteral("Unknown firmware (Memory is locked)");
    } else if (q.HasLayout()) {
      d = q.LayoutName + QStringLiteral(" - Rev. ") + q.RevisionText() + QStringLiteral(" - ") + q.ModeName();
      if (q.IsFlashFailedMarker()) {
        d += QStringLiteral("\r\n\t**FLASH*FAILED**");
      } else {
        if (!q.Name.trimmed().isEmpty())
          d += QStringLiteral(" - \"") + q.Name.trimmed() + QStringLiteral("\"");
        // The slave lines show the difference flags that CompareWithMaster set during the reads.
        if (n == master) {
          d += QStringLiteral("\r\n\t[MASTER]");
        } else {
          d += QStringLiteral("\r\n\t[SLAVE]");
          if (slot.directionDiffers)
            d += QStringLiteral("\r\n\tMotor Direction: ") + DirectionName(q.Eep_Pgm_Direction);
          if (!slot.inSync) d += QStringLiteral("\r\n\tSetup NOT In SYNC with Master");
          if (slot.layoutRevisionDiffers) d += QStringLiteral("\r\n\tEEprom Layout different from Master");
          if (slot.modeDiffers) d += QStringLiteral("\r\n\tESC Mode different from Master");
        }
      }
    } else {
      d = QStringLiteral("Erased or unknown firmware");
    }
    slot.text = d;
    text += QStringLiteral("ESC# %1 : ").arg(n) + d + QStringLiteral("\r\n\r\n");
  }
  return text;
}

std::optional<InterfaceId> ConnectRead::ProbeFourWayInterface() {
  const InterfaceId selected = target_.SelectedInterface();
  // Works only on an open 4-way line; it leaves the line closed afterwards.
  if (!target_.Selected().IsFourWay() || !target_.IsInterfaceConnected()) return std::nullopt;
  const QString port = target_.PortName();
  const int baud = target_.BaudRate();
  std::optional<InterfaceId> found;
  for (const InterfaceId id : FourWayInterfacesBootloaderFirst()) {
    if (id == selected) continue;
    target_.CloseInterface();
    // The target is switched directly rather than through SelectInterface, so no library is loaded
    // and no slot is cleared during the probe.
    target_.SelectInterface(id);
    target_.SetPortName(port);
    target_.SetBaudRate(baud);
    if (target_.OpenInterface(false)) {
      target_.SelectEsc(session_.CurrentEsc());
      // The first interface whose ESC answers with a known bootloader family wins, and the result
      // is the interface of the mode the board then reports.
      if (target_.ConnectEsc(false) && target_.BootloaderKind() != McuFamilyKind::None) {
        found = FourWayInterfaceOfMode(target_.ReportedInterfaceMode());
        break;
      }
    }
  }
  // Whatever was found, the original selection, port and baud are restored.
  target_.CloseInterface();
  target_.SelectInterface(selected);
  target_.SetPortName(port);
  target_.SetBaudRate(baud);
  // A probe that maps back to the selected interface counts as no match.
  return found == selected ? std::nullopt : found;
}

bool InterfaceMatch::AskToSwitch() const {
  // Only a Yes answer counts as a request to switch.
  return MessageBox(QStringLiteral("Expected ") + expected + QStringLiteral(" device, but ") + found +
                        QStringLiteral(" device found\r\nSwitch to ") + found + QStringLiteral(" mode?"),
                    MsgKind::Confirmation, MsgButtons::YesNo) == MsgResult::Yes;
}

std::optional<InterfaceMatch> ConnectRead::FindInterfaceMatch() {
  const InterfaceRow& selected = target_.Selected();
  if (!selected.IsFourWay()) {
    // A Quorix bootloader that reports the other family.
    const McuFamilyKind kind = target_.BootloaderKind();
    // The switch is offered only when a Quorix bootloader reports a known family other than the
    // selected row's.
    if (kind == McuFamilyKind::None || kind == selected.family) return std::nullopt;
    const std::optional<InterfaceId> other = QuorixBootloaderInterfaceFor(selected.id, kind);
    if (!other) return std::nullopt;
    return InterfaceMatch{*other, QuorixBootloaderName(selected.family), QuorixBootloaderName(kind),
                          selected.traits.flightController};
  }
  std::optional<InterfaceId> matching;
  if (target_.IsTargetConnected()) {
    const McuFamilyKind kind = target_.BootloaderKind();
    const std::optional<InterfaceId> match = FourWayInterfaceOfMode(target_.ReportedInterfaceMode());
    // A connected 4-way board is matched when its ESC's family differs or its reported mode maps
    // to another interface. For example, C2 selected and SimonK reported gives the SimonK
    // interface, and a mode with no interface gives none.
    if ((kind != McuFamilyKind::None && kind != target_.SelectedFamily()) || match != selected.id)
      matching = match;
  } else {
    // A board that does not reach the ESC in the mode asked for: the mode in which the ESC answers.
    matching = ProbeFourWayInterface();
  }
  if (!matching) return std::nullopt;
  return InterfaceMatch{*matching, InterfaceModeDisplayName(selected.traits.fourWayMode),
                        InterfaceModeDisplayName(InterfaceOf(*matching).traits.fourWayMode)};
}

void ConnectRead::WaitForFlightController() {
  BeginHourglass();
  const ScopeGuard hourglass([] { EndHourglass(); });
  const ProgressScope notice(ShowInfo(QStringLiteral("Waiting for Flight Controller ..."), false));
  // Events keep being processed during the wait, with the hourglass and notice shown until it
  // ends.
  WaitPumping(kFlightControllerWaitMs);
}

bool ConnectRead::RestartEsc() {
  // The 4-way board in C2 mode restarts a single ESC by letting it go; it stays open.
  if (target_.Selected().IsFourWay() && target_.Selected().traits.c2 && !session_.MultipleEscMode())
    DisconnectTarget();
  else
    CloseAllConnections();
  // The result is always true.
  session_.Refresh();
  return true;
}

// ---- Action handlers ---------------------------------------------------------------------------------

bool ConnectRead::RunCheckMultiEsc() {
  const bool ok = CheckMultipleEsc(1, EscCheckCount(), true);
  // The master becomes current again after the check leaves the last ESC selected.
  session_.SelectCurrentEsc(session_.MasterEsc(), true);
  // Edited settings that carry the flash-failed marker are replaced by a fresh read of the master,
  // without a success box.
  if (session_.EditedSettings().IsFlashFailedMarker()) ReadSetup(false);
  return ok;
}

}  // namespace quorix
