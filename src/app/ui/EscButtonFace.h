#pragma once

#include <QColor>
#include <QString>

#include "workflow/EscSlot.h"

namespace quorix {

// What the button of one ESC number shows in the multiple-ESC group: its caption (a letter for a problem,
// the number when selected, ".." otherwise), its hint (the ESC's state against the master, its description
// and the click rules) and the colour of the caption.
struct EscButtonFace {
  QString caption;
  QString hint;
  QColor colour;  // invalid: the button's own text colour
};

// The face of ESC number `n` whose slot is `slot`, when `master` is the master ESC and `family` the MCU
// family of the selected interface. The slot's comparison flags must be current.
EscButtonFace FaceOfEscButton(const EscSlot& slot, int n, int master, McuFamilyKind family);

}  // namespace quorix
