#pragma once

#include <optional>

#include "settings/EscSettings.h"

namespace quorix {

// The factory defaults of the settings page's Default buttons. They depend on the ESC mode, the layout and
// firmware revisions, the MCU family, the layout's damped ability and the defaults of the ESC's firmware
// (startup power, startup method, spoolup time), all taken from the settings object.
namespace ParameterDefaults {

// The default step of `param` for `q`; nullopt for a parameter that has no default in the ESC's mode (the
// governor range and spoolup time outside MAIN, the PWM dither in MAIN) and for the identifiers that are no
// setting (revisions, mode word, texts). The name's default is the empty name.
std::optional<int> DefaultValue(const EscSettings& q, EepParam param);

// The defaults of the two check boxes: programming by TX checked, rearming every start unchecked from layout
// revision 10 on (checked before).
inline constexpr int kTxSetupDefault = 1;
int RearmStartDefault(const EscSettings& q);

}  // namespace ParameterDefaults

}  // namespace quorix
