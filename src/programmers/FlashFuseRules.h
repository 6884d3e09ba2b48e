#pragma once

#include <QString>
#include <vector>

#include "programmers/AvrFuses.h"

namespace quorix {

// One finding about fuses a firmware flash is about to write: a refusal ends the flash, a question needs
// the user's Yes.
struct FlashFuseRuling {
  enum class Kind { Refusal, Question };
  Kind kind = Kind::Refusal;
  QString text;

  bool operator==(const FlashFuseRuling&) const = default;
};

// The findings about the fuses `next` (the values the chip will hold after the flash) over the chip's
// `current` ones, in the order they are put to the user: bits that lock the programmer out, lock bits,
// the bootloader start, brown-out, clock output and divider, then the clock source. The internal RC
// oscillator is refused unless `allowInternalOscillator`.
std::vector<FlashFuseRuling> FlashFuseRulings(const AvrFuses& next, const AvrFuses& current,
                                              bool allowInternalOscillator);

}  // namespace quorix
