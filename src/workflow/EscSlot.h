#pragma once

#include <QString>
#include <array>

#include "settings/EscSettings.h"
#include "settings/SettingsServices.h"

namespace quorix {

inline constexpr int kMaxEscs = 8;

// What the program knows of one ESC number (1..8) behind the interface: its settings as last read, how
// they compare with the master ESC's, and whether it takes part in reads, writes and flashes. The button
// that stands for it is the window's.
struct EscSlot {
  EscSettings settings;
  bool locked = false;                 // the last flash-state check found its memory locked
  bool directionDiffers = false;       // the motor direction differs from the master's
  bool settingsDiffer = false;         // differs from the master's (name and direction not compared)
  bool modeDiffers = false;            // another ESC mode than the master: never selected by itself
  bool inSync = false;                 // equal to the master's, by the two sync options
  bool layoutRevisionDiffers = false;  // another settings layout revision than the master's
  bool connected = false;              // the last connect to it succeeded
  McuFamilyKind targetKind = McuFamilyKind::None;  // the MCU family the interface reported
  bool kindMismatch = false;                       // targetKind is not the selected family
  bool selected = false;                           // takes part in read, write and flash
  QString text;                                    // its description or last status text

  // Back to "nothing known": settings reset, flags and text cleared.
  void Clear();
  void ClearComparison();
};

using EscSlots = std::array<EscSlot, kMaxEscs>;

}  // namespace quorix
