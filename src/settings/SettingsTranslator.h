#pragma once

#include <QString>

#include "settings/SettingsServices.h"

namespace quorix {

class EscSettings;

// Carries the settings of one firmware revision onto an ESC that runs another. Parameters appear and
// disappear with the layout revision and several changed their scale; each value is mapped to the best
// match on the destination's scale, and what has no counterpart is left as the destination has it. The
// destination's identity (revisions, layout, MCU, mode) never changes.
class SettingsTranslator : public SettingsTranslation {
 public:
  // False, with nothing changed, when the modes differ: `message` then says why and, with showMessages,
  // is shown in an error box. The source is never changed (its governor range is read as "High" where
  // its firmware had no other).
  bool Translate(const EscSettings& source, EscSettings& destination, bool showMessages, bool includeThrottle,
                 bool includeDirection, bool copyName, QString& message) override;
};

}  // namespace quorix
