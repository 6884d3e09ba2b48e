#pragma once

#include <QString>
#include <algorithm>
#include <functional>

#include "settings/EscSettings.h"
#include "workflow/EscSlot.h"

namespace quorix {

// What the user works on between connecting and writing: the edited settings the settings page shows, the
// clipboard of whole settings, the ESC slots 1..8 with the current ESC and the master, whether the interface
// reaches several ESCs and whether they were checked, the options that decide what the ESCs other than the
// master take, and the status text. It talks to no device: the connect-and-read workflow, the writes and
// the flashes fill it, and the views it names are told when it changes.
class EscSession {
 public:
  // The front end's views of the session; each may be left empty.
  struct Views {
    std::function<void(const QString&)> statusText;  // the status text changed (status bar panel 0)
    std::function<void()> settingsChanged;           // the edited settings changed (the settings page)
    std::function<void()> slotsChanged;              // a slot changed (the ESC buttons)
  };

  void SetViews(Views views) { views_ = std::move(views); }

  EscSettings& EditedSettings() { return edited_; }
  const EscSettings& EditedSettings() const { return edited_; }
  EscSettings& Clipboard() { return clipboard_; }
  const EscSettings& Clipboard() const { return clipboard_; }
  EscSlots& Slots() { return slots_; }
  const EscSlots& Slots() const { return slots_; }
  // The slot of ESC `n`, 1..8 (numbers outside are taken as the nearest).
  EscSlot& Slot(int n) { return slots_[static_cast<size_t>(std::clamp(n, 1, kMaxEscs) - 1)]; }
  const EscSlot& Slot(int n) const { return slots_[static_cast<size_t>(std::clamp(n, 1, kMaxEscs) - 1)]; }

  // The ESC the next connect, read or write is for (0 before any).
  int CurrentEsc() const { return currentEsc_; }
  int SelectedEscCount() const;
  // The first selected ESC; 0 when none is.
  int FirstSelectedEsc() const;
  // The first selected ESC, else the first connected one, else 1.
  int MasterEsc() const;
  bool IsMasterCurrent() const { return currentEsc_ == MasterEsc(); }

  // The interface reaches several ESCs; they were checked since it was connected.
  bool MultipleEscMode() const { return multipleEscMode_; }
  bool MultipleEscChecked() const { return multipleEscChecked_; }
  void SetMultipleEscMode(bool on) { multipleEscMode_ = on; }
  void SetMultipleEscChecked(bool checked) { multipleEscChecked_ = checked; }

  // The options of the window's check actions: the success boxes are shown; the ESCs other than the master
  // take its throttle range and its motor direction.
  bool showSuccessInfos = true;
  bool mergeThrottle = true;
  bool mergeMotorDir = false;

  // Clears the slots first..last, makes the master the current ESC and its settings the edited ones.
  void ClearEscSlots(int first = 1, int last = kMaxEscs);
  // Makes ESC `n` the current one; with `copy` its settings become the edited ones.
  void SelectCurrentEsc(int n, bool copy);
  // Compares the settings of ESC `n` with the master's into its slot's comparison flags.
  void CompareWithMaster(int n);
  // The edited settings, the current slot's settings and the clipboard lose their values (another MCU
  // family was selected).
  void ResetSettings();

  const QString& StatusText() const { return statusText_; }
  void SetStatusText(const QString& text);
  // Tells the views that the edited settings or the slots changed.
  void Refresh() const;
  void RedrawButtons() const;

 private:
  Views views_;
  EscSettings edited_;
  EscSettings clipboard_;
  EscSlots slots_;
  int currentEsc_ = 0;
  bool multipleEscMode_ = false;
  bool multipleEscChecked_ = false;
  QString statusText_;
};

// "UNKNOWN", "Normal", "Reversed", "Bidirectional" for the motor direction values 0..3.
QString DirectionName(int direction);
// "SiLabs", "Atmel" or "" for a family.
QString FamilyName(McuFamilyKind family);

}  // namespace quorix
