/*
 * Queries and changes over the eight ESC slots. The master is derived from the slots' selected and
 * connected flags, and a change of current ESC can copy its slot's settings into the edited ones.
 * The views are called only when one of them is set.
 */
#include "workflow/EscSession.h"

namespace quorix {

QString DirectionName(int direction) {
  static const char* const names[] = {"UNKNOWN", "Normal", "Reversed", "Bidirectional"};
  // Values outside 0..3 fall back to the first name, so 7 gives "UNKNOWN".
  return QLatin1String(direction >= 0 && direction <= 3 ? names[direction] : names[0]);
}

QString FamilyName(McuFamilyKind family) {
  switch (family) {
    case McuFamilyKind::SiLabs:
      return QStringLiteral("SiLabs");
    case McuFamilyKind::Atmel:
      return QStringLiteral("Atmel");
    default:
      return {};
  }
}

int EscSession::SelectedEscCount() const {
  return static_cast<int>(
      std::count_if(slots_.begin(), slots_.end(), [](const EscSlot& s) { return s.selected; }));
}

int EscSession::FirstSelectedEsc() const {
  for (int n = 1; n <= kMaxEscs; ++n)
    if (slots_[n - 1].selected) return n;
  return 0;
}

// With nothing selected and nothing connected, ESC 1 is the master, so the result is never 0.
int EscSession::MasterEsc() const {
  if (const int first = FirstSelectedEsc()) return first;
  for (int n = 1; n <= kMaxEscs; ++n)
    if (slots_[n - 1].connected) return n;
  return 1;
}

void EscSession::ClearEscSlots(int first, int last) {
  // The range is clamped to 1..8, so ClearEscSlots(0, 20) clears every slot. Afterwards the master
  // becomes current and its settings, perhaps just cleared, replace the edited ones.
  for (int n = std::max(1, first); n <= std::min(kMaxEscs, last); ++n) Slot(n).Clear();
  RedrawButtons();
  currentEsc_ = MasterEsc();
  Slot(currentEsc_).settings.CopyTo(edited_);
}

void EscSession::SelectCurrentEsc(int n, bool copy) {
  currentEsc_ = std::clamp(n, 1, kMaxEscs);
  if (copy) {
    Slot(currentEsc_).settings.CopyTo(edited_);
    Refresh();
  }
}

void EscSession::CompareWithMaster(int n) {
  EscSlot& slot = Slot(n);
  slot.ClearComparison();
  const int master = MasterEsc();
  // The master is not compared with itself, so its flags stay cleared.
  if (n == master) return;
  const EscSettings& m = Slot(master).settings;
  const EscSettings& s = slot.settings;
  // If either side has no layout, every flag stays false, inSync included.
  if (!m.HasLayout() || !s.HasLayout()) return;
  slot.directionDiffers = s.Eep_Pgm_Direction != m.Eep_Pgm_Direction;
  slot.settingsDiffer = !s.IsSameSettings(&m, false, true, false);
  slot.modeDiffers = s.EscMode != m.EscMode;
  // inSync takes the session's mergeThrottle and mergeMotorDir where settingsDiffer passes fixed
  // options, so the two flags need not be opposites.
  slot.inSync = s.IsSameSettings(&m, false, mergeThrottle, mergeMotorDir);
  slot.layoutRevisionDiffers = s.Eep_Layout_Revision != m.Eep_Layout_Revision;
}

void EscSession::ResetSettings() {
  edited_.Reset();
  Slot(currentEsc_).settings.Reset();
  clipboard_.Reset();
}

void EscSession::SetStatusText(const QString& text) {
  statusText_ = text;
  if (views_.statusText) views_.statusText(text);
}

void EscSession::Refresh() const {
  if (views_.settingsChanged) views_.settingsChanged();
}

void EscSession::RedrawButtons() const {
  if (views_.slotsChanged) views_.slotsChanged();
}

}  // namespace quorix
