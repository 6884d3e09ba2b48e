/*
 * Works out what one ESC button shows from its slot's state. Caption picks a single-character code
 * by a fixed order of checks. FaceOfEscButton builds the tooltip in sections: the selection role
 * and master comparison, the ESC's description or the reason it has none, then the click rules. It
 * sets the caption colour along the way, with a final override for connected ESCs that have a
 * problem.
 */
#include "app/ui/EscButtonFace.h"

#include "workflow/EscSession.h"

namespace quorix {

namespace {

// Caption colours: grey for deselected or out-of-sync slaves, blue for the master and for problem
// ESCs, green for in-sync slaves, orange for in-sync slaves whose motor direction differs.
const QColor kGrey(128, 128, 128);
const QColor kBlue(0, 0, 255);
const QColor kGreen(0, 128, 0);
const QColor kOrange(255, 128, 0);

// The checks run in priority order, so only the first problem is shown. For example, a locked ESC
// shows "x" even if its layout is also missing. The number appears only for a selected ESC with a
// usable layout and no earlier problem.
QString Caption(const EscSlot& slot, int n) {
  const EscSettings& q = slot.settings;
  // A disconnected ESC shows "?" only while it is still selected. Otherwise its button is blank.
  if (!slot.connected) return slot.selected ? QStringLiteral("?") : QString();
  if (slot.locked) return QStringLiteral("x");
  if (q.IsFlashFailedMarker()) return QStringLiteral("f");
  if (slot.kindMismatch) return QStringLiteral("b");
  if (!q.HasLayout()) return QStringLiteral("u");
  if (slot.selected) return QString::number(n);
  if (slot.modeDiffers) return QStringLiteral("m");
  return QStringLiteral("..");
}

}  // namespace

EscButtonFace FaceOfEscButton(const EscSlot& slot, int n, int master, McuFamilyKind family) {
  const EscSettings& q = slot.settings;
  EscButtonFace face;
  face.caption = Caption(slot, n);
  QString& hint = face.hint;
  hint = QStringLiteral("ESC#%1: ").arg(n);
  if (!slot.selected) {
    hint += QStringLiteral("deselected\n\n");
    face.colour = kGrey;
  } else if (q.HasLayout()) {
    if (n == master) {
      hint += QStringLiteral("[MASTER]\n\n");
      face.colour = kBlue;
    } else {
      hint += QStringLiteral("[SLAVE]\n\n");
      if (slot.inSync) {
        hint += QStringLiteral("Setup in Sync with Master");
        face.colour = kGreen;
        if (slot.directionDiffers) {
          hint += QStringLiteral("\n     -> Motor Direction: ") + DirectionName(q.Eep_Pgm_Direction);
          // A differing motor direction overrides the green of an in-sync slave with orange.
          face.colour = kOrange;
        }
        if (slot.settingsDiffer) hint += QStringLiteral("\n     -> Min/Center/Max Throttle diff");
      } else if (slot.layoutRevisionDiffers) {
        hint += QStringLiteral("EEprom Layout different from Master");
        face.colour = kGrey;
      } else {
        hint += QStringLiteral("Setup NOT in Sync with Master");
        face.colour = kGrey;
      }
      hint += QStringLiteral("\n\n");
    }
  }
  // Connected ESCs that failed to flash, have the wrong family or have no layout are always drawn
  // blue, overriding any colour set above.
  if (slot.connected && (q.IsFlashFailedMarker() || slot.kindMismatch || !q.HasLayout())) face.colour = kBlue;

  // The description section uses the first that applies: the decoded settings description, a
  // locked memory, a family mismatch (found against expected), an erased or unknown firmware, or
  // no ESC at all.
  if (q.HasLayout()) {
    if (slot.modeDiffers) hint += QStringLiteral("ESC Mode different from Master\n\n");
    hint += q.Description() + QStringLiteral("\n\n");
  } else if (slot.connected && slot.locked) {
    hint += QStringLiteral(" Unknown firmware (Memory is locked)\n\n");
  } else if (slot.connected && slot.kindMismatch) {
    hint +=
        QStringLiteral(" Found %1 (expected %2)\n\n").arg(FamilyName(slot.targetKind), FamilyName(family));
  } else if (slot.connected) {
    hint += QStringLiteral(" Found %1: Erased or of unknown firmware\n\n").arg(FamilyName(slot.targetKind));
  } else {
    hint += QStringLiteral(" No ESC Found\n\n");
  }
  // The click rules end every hint, whatever the ESC's state.
  hint += QStringLiteral(
              "Left click adds ESC#%1 to Multiple ESC configuration.\nRight click selects ESC#%1 as a Single "
              "target.")
              .arg(n);
  return face;
}

}  // namespace quorix
