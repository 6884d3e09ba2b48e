#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "settings/EscSettings.h"

namespace quorix {

// The settings whose byte the parameter catalogue does not allow for the ESC's layout revision, firmware
// and mode (a step the settings page shows as "Unknown"). Such a byte is kept as it is when settings are
// read or loaded; writing it to an ESC takes the user's word for it.

// What the catalogue allows for `param` of `q` ("1 to 3", "0 or 1") when the parameter's byte is outside
// it; nullopt when the byte is allowed or the page does not show the parameter.
std::optional<QString> AllowedValuesIfOutside(const EscSettings& q, EepParam param);

// One line per setting of `q` outside the catalogue, "Eep_Pgm_Direction=7 (Motor Direction: 1 to 3)", in
// the order of the settings page. With `before`, settings whose byte `before` holds already are left out:
// only what a write would change.
QStringList ValuesOutsideCatalogue(const EscSettings& q, const EscSettings* before = nullptr);

// A warning box listing the settings of `q` outside the catalogue (nothing when there are none).
void WarnValuesOutsideCatalogue(const EscSettings& q);

// Asks whether the settings in `lines` (ValuesOutsideCatalogue) may be written to the ESC; true when
// there are none or the answer is Yes.
bool ConfirmValuesOutsideCatalogue(const QStringList& lines);

}  // namespace quorix
