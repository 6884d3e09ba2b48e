#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "settings/EscSettings.h"

namespace quorix {

// The rules of the settings block, one row per parameter identifier: where the parameter sits in the block,
// for which ESC mode, MCU family and layout revision it exists, when the decoder reads it, the encoder writes
// it, a comparison looks at it and an apply takes it over, and what an erased byte (0xFF) is read as.
// EscSettings decodes, encodes, compares and applies by these rows, and the settings page asks them what to
// show. What no row can say stays with EscSettings: the firmware 9.0/9.10 correction, the mode word, the
// three text fields and the revision and MCU checks of the identity.

namespace SettingsBlockRules {

// Layout revisions From to To, both included; empty when From is above To.
struct RevisionRange {
  std::uint8_t From = 0;
  std::uint8_t To = 0xFF;

  constexpr bool IsEmpty() const { return From > To; }
  constexpr bool Contains(int layoutRevision) const { return layoutRevision >= From && layoutRevision <= To; }
  constexpr bool operator==(const RevisionRange&) const = default;
};

// Where a rule holds: a range of layout revisions for each ESC mode, and on SiLabs MCUs only or on every
// family.
struct Presence {
  std::array<RevisionRange, 3> ByMode;  // indexed by EscModeKind
  bool SiLabsOnly = false;

  constexpr bool Holds(EscModeKind mode, int layoutRevision, McuFamilyKind family) const {
    if (SiLabsOnly && family != McuFamilyKind::SiLabs) return false;
    return ByMode[static_cast<int>(mode)].Contains(layoutRevision);
  }
  // For the object's own mode, layout revision and MCU family.
  bool Holds(const EscSettings& q) const { return Holds(q.EscMode, q.Eep_Layout_Revision, q.McuFamily); }
  constexpr bool operator==(const Presence&) const = default;
};

// What a block byte is.
enum class ByteKind : std::uint8_t {
  Setting,  // a user setting: one byte member of EscSettings, read, written, compared and applied by its rule
  Identity,  // a firmware or layout revision: written only with the identity, never applied
  ModeWord,  // one of the two bytes of the ESC mode word
  Text,      // the first byte of a 16-character text field
  Unused,    // no stored byte (Eep_Invalid, Eep_Dummy)
};

// What a caller's choice or the layout adds to a setting's presence.
enum class Condition : std::uint8_t {
  None,
  Direction,  // compared and applied only when the caller includes the direction
  Throttle,   // compared and applied only when the caller includes the throttle calibration
  // Read only for a layout with a switchable BEC; compared when either side has one; applied only between
  // layouts with the same number of BEC steps.
  SwitchableBec,
  // Applied to a TAIL or MULTI target that cannot run damped only when the source's value is no damped mode.
  DampedPwm,
};

using ByteMember = std::uint8_t EscSettings::*;
// The value an erased byte of `q` is read as; nullopt where it is taken as it is.
using ErasedRule = std::optional<std::uint8_t> (*)(const EscSettings& q);

struct ParamRule {
  EepParam Param;
  std::uint8_t Offset;  // in the block; 0xFF for Eep_Invalid
  ByteKind Kind;
  ByteMember Member;   // the byte of EscSettings; nullptr for the mode word, the texts and the unused rows
  Presence Available;  // the parameter exists (IsParamAvailable, the summary, the settings page)
  Presence Read;       // DecodeBlock takes the byte from the block
  Presence Written;    // EncodeBlock writes the byte
  Presence Compared;   // IsSameSettings compares it
  Presence Applied;    // ApplySettingsFrom takes it over between equal revisions
  Condition Extra;
  ErasedRule Erased;  // nullptr: an erased byte is taken as it is
};

// The row of an identifier.
const ParamRule& RuleOf(EepParam param);
// Every row, in identifier order (which is block order).
std::span<const ParamRule> AllRules();

}  // namespace SettingsBlockRules

}  // namespace quorix
