/*
 * Resets one slot's record in place; Clear includes ClearComparison, which CompareWithMaster also
 * calls alone before it compares again.
 */
#include "workflow/EscSlot.h"

namespace quorix {

void EscSlot::Clear() {
  settings.Reset();
  ClearComparison();
  locked = false;
  connected = false;
  targetKind = McuFamilyKind::None;
  kindMismatch = false;
  selected = false;
  text.clear();
}

void EscSlot::ClearComparison() {
  directionDiffers = false;
  settingsDiffer = false;
  modeDiffers = false;
  inSync = false;
  layoutRevisionDiffers = false;
}

}  // namespace quorix
