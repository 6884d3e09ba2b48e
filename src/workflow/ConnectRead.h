#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "workflow/EscSession.h"
#include "workflow/Target.h"

namespace quorix {

// What the ESC's memory was found to hold by the last read (ClassifyFirmwareState).
enum class FirmwareState { Unknown = 0, Locked = 1, Erased = 2, Valid = 3, Unsupported = 4, FlashFailed = 5 };

// The interface the ESC found answers in, when it is not the one selected.
struct InterfaceMatch {
  InterfaceId id = InterfaceId::None;
  QString expected;        // the name of the device the selected interface expects
  QString found;           // the name of the device found
  bool alwaysAsk = false;  // the user is asked even where the front end would switch without asking

  // "Expected ... device, but ... device found", "Switch to ... mode?": true on Yes.
  bool AskToSwitch() const;
};

// Connecting, checking and reading: the interface and the ESC are connected and disconnected through the
// target, the ESC found is checked against the interface selected, its flash state and firmware are
// classified, the ESCs behind a multi-ESC interface are visited, and the settings blocks are read into the
// session's ESC slots and edited settings. Everything the user sees goes through the messages, the log, the
// session's views and the front end's hooks; the window and quorix-cli run the same code. The interface is
// switched only when asked to (SelectInterface): an ESC that answers in another interface is reported
// (FindInterfaceMatch), and the front end decides.
class ConnectRead {
 public:
  // What the front end shows of the work; every hook may be left empty.
  struct Hooks {
    std::function<void()> applyIdleRules;  // enable the actions now
    std::function<void(bool busy)> busy;   // hourglass and suspended actions while connecting
    // Flashes the current ESC whose settings block `block` was read (the flash workflow); empty: flashing
    // is not offered here and the question answered Yes ends the read.
    std::function<bool(const QByteArray& block)> flashEsc;
    // Loads the firmware library and layout lists of a family; empty: nothing is loaded.
    std::function<bool(McuFamilyKind family)> loadLibrary;
  };

  ConnectRead(Target& target, EscSession& session);

  Target& GetTarget() const { return target_; }
  EscSession& Session() const { return session_; }
  void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }

  FirmwareState GetFirmwareState() const { return firmwareState_; }
  // The ESC numbers the multiple-ESC check visits: 1..EscCheckCount().
  int EscCheckCount() const;

  // ---- Interface selection ------------------------------------------------------------------------------
  // Closes the connections (4 <-> 10 only clears the slots), selects the interface and, when the MCU family
  // changes, resets the edited settings and the clipboard and loads the family's library. False when the
  // interface cannot be used (nothing changed) or its library did not load (no interface selected then).
  bool SelectInterface(InterfaceId id);

  // Loads the process-wide firmware library and layout lists of `family` (the default of the loadLibrary
  // hook): the hex library beside the program and the external firmware folder of the family.
  static bool LoadLibraryOf(McuFamilyKind family);

  // ---- Connect and disconnect -----------------------------------------------------------------------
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
  // The interface the current ESC answers in when it is not the one selected: the mode the 4-way board
  // reports for the ESC connected, or, when the ESC did not connect, the first other mode of the board in
  // which it answers; for a Quorix bootloader of the other family, the same way to that family's ESCs
  // (always asked behind the flight controller). The selection stays as it is.
  std::optional<InterfaceMatch> FindInterfaceMatch();
  // After a switch to the other family behind the flight controller, which restarts the controller: the
  // notice "Waiting for Flight Controller ..." for 3 s with the busy cursor, while the windows stay alive.
  void WaitForFlightController();
  bool RestartEsc();

  // actCheckMultiESC: the check of every ESC, then the master's settings (read again when they carry the
  // flash-failed marker).
  bool RunCheckMultiEsc();

 private:
  QString EscName() const { return QStringLiteral("ESC#%1").arg(session_.CurrentEsc()); }
  EscSlot& CurrentSlot() { return session_.Slot(session_.CurrentEsc()); }
  // The 4-way interface that answers for the current ESC when the selected one does not.
  std::optional<InterfaceId> ProbeFourWayInterface();

  Target& target_;
  EscSession& session_;
  Hooks hooks_;
  FirmwareState firmwareState_ = FirmwareState::Unknown;
};

}  // namespace quorix
