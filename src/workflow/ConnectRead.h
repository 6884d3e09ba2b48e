#pragma once

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <functional>

#include "settings/EscSettings.h"
#include "workflow/EscSlot.h"
#include "workflow/Target.h"

namespace quorix {

// What the ESC's memory was found to hold by the last read (ClassifyFirmwareState).
enum class FirmwareState { Unknown = 0, Locked = 1, Erased = 2, Valid = 3, Unsupported = 4, FlashFailed = 5 };

// Connecting, checking and reading: the interface and the ESC are connected and disconnected through the
// target, the ESC found is checked against the interface selected, its flash state and firmware are
// classified, the ESCs behind a multi-ESC interface are visited, and the settings blocks are read into the
// ESC slots and into the edited settings. Everything the user sees goes through the messages, the log and
// the front end's hooks; the window and quorix-cli run the same code.
class ConnectRead {
 public:
  // What the front end shows of the work; every hook may be left empty.
  struct Hooks {
    std::function<void(const QString&)> statusText;  // status bar panel 0
    std::function<void()> refreshSettingsPage;       // the edited settings changed
    std::function<void()> redrawEscButtons;          // a slot changed
    std::function<void()> applyIdleRules;            // enable the actions now
    std::function<void(bool busy)> busy;             // hourglass and suspended actions while connecting
    // Switches the selected interface for the match check (the window re-lays its panels); empty: the
    // workflow's own SelectInterface.
    std::function<bool(InterfaceId id)> selectInterface;
    // Flashes the current ESC whose settings block `block` was read (the flash workflow); empty: flashing
    // is not offered here and the question answered Yes ends the read.
    std::function<bool(const QByteArray& block)> flashEsc;
    // Loads the firmware library and layout lists of a family; empty: nothing is loaded.
    std::function<bool(McuFamilyKind family)> loadLibrary;
  };

  explicit ConnectRead(Target& target);

  Target& GetTarget() const { return target_; }
  void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }

  // ---- State ------------------------------------------------------------------------------------------
  EscSettings& EditedSettings() { return edited_; }
  EscSettings& Clipboard() { return clipboard_; }
  EscSlots& Slots() { return slots_; }
  EscSlot& Slot(int n) { return slots_[static_cast<size_t>(std::clamp(n, 1, kMaxEscs) - 1)]; }
  int CurrentEsc() const { return currentEsc_; }
  bool MultipleEscMode() const { return multipleEscMode_; }
  bool MultipleEscChecked() const { return multipleEscChecked_; }
  FirmwareState GetFirmwareState() const { return firmwareState_; }
  const QString& StatusText() const { return statusText_; }

  int SelectedEscCount() const;
  int FirstSelectedEsc() const;
  int MasterEsc() const;
  bool IsMasterCurrent() const { return currentEsc_ == MasterEsc(); }
  int EscCheckCount() const;

  // The options of the window's check actions.
  bool showSuccessInfos = true;
  bool mergeThrottle = true;
  bool mergeMotorDir = false;

  // ---- Interface selection ------------------------------------------------------------------------------
  // Closes the connections (4 <-> 10 only clears the slots), selects the interface and, when the MCU family
  // changes, resets the edited settings and the clipboard and loads the family's library. False when the
  // interface cannot be used (nothing changed) or its library did not load (no interface selected then).
  bool SelectInterface(InterfaceId id);

  // Loads the process-wide firmware library and layout lists of `family` (the default of the loadLibrary
  // hook): the hex library beside the program and the external firmware folder of the family.
  static bool LoadLibraryOf(McuFamilyKind family);

  // ---- Slots ------------------------------------------------------------------------------------------
  void ClearEscSlots(int first = 1, int last = kMaxEscs);
  void SelectCurrentEsc(int n, bool copy);
  void CompareWithMaster(int n);
  void SetStatusText(const QString& text);

  // ---- Connect and disconnect -----------------------------------------------------------------------
  bool ConnectOrDisconnect();
  bool ConnectAll();
  bool DisconnectAll();
  bool OpenInterface(bool showErrors);
  bool ConnectTarget(bool showErrors);
  bool DisconnectTarget();
  bool CloseInterface();
  bool CloseAllConnections();
  // Opens the 4-way board on the target's port in the first of the 4-way interfaces it takes ([D], [2],
  // [3], [B]): a board that cannot switch opens in its one mode only. The interface that opened stays
  // selected; false when none did.
  bool OpenFourWayBoard();
  bool CheckEscConnection();
  // The board or the ESC went away under a running operation.
  void ConnectionLost();

  // ---- Checks and reads -----------------------------------------------------------------------------
  bool CheckFlashState(bool& locked, bool checkSimonK);
  bool ReadEscSettings(QByteArray& buffer, bool readEeprom);
  // Connects the current ESC, checks its flash state and reads its settings block into `buffer` and its
  // slot; false when the ESC was not reached. `read`: the block was read and decoded.
  bool ReadCurrentEsc(QByteArray& buffer, bool& locked, bool& read);
  bool ClassifyFirmwareState(bool locked, QByteArray& buffer);
  bool AskToFlash();
  bool ReadSetup(bool showSuccess);
  bool CheckMultipleEsc(int first, int last, bool showSummary);
  QString MultipleEscSummary();
  bool InterfaceMatchCheck(bool ask);
  bool RestartEsc();

  // ---- The action handlers (with their one retry after an interface switch) ---------------------------
  bool RunConnect();
  bool RunReadSetup();
  bool RunCheckMultiEsc();

 private:
  QString EscName() const { return QStringLiteral("ESC#%1").arg(currentEsc_); }
  void Refresh() const;
  void RedrawButtons() const;
  // The 4-way interface that answers for the current ESC when the selected one does not.
  std::optional<InterfaceId> ProbeFourWayInterface();

  Target& target_;
  Hooks hooks_;
  EscSettings edited_;
  EscSettings clipboard_;
  EscSlots slots_;
  int currentEsc_ = 0;
  bool multipleEscMode_ = false;
  bool multipleEscChecked_ = false;
  FirmwareState firmwareState_ = FirmwareState::Unknown;
  QString statusText_;
};

// "UNKNOWN", "Normal", "Reversed", "Bidirectional" for the motor direction values 0..3.
QString DirectionName(int direction);
// "SiLabs", "Atmel" or "" for a family.
QString FamilyName(McuFamilyKind family);

}  // namespace quorix
