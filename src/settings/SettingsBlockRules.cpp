/*
 * Builds the constexpr table of block rules, one row per EepParam, in identifier order. Each row
 * gives the parameter's offset, byte kind and member, five presences, an extra condition and an
 * erased-byte rule. Presences are composed from a few constants with Both (a per-mode
 * intersection) and Either (a union of disjoint modes). A row starts from Setting, Fixed or Unused
 * and is refined by builder calls, each of which returns a changed copy. A static_assert checks
 * that row i belongs to identifier i, which lets RuleOf index the table directly.
 */
#include "settings/SettingsBlockRules.h"

#include <algorithm>
#include <stdexcept>

namespace quorix::SettingsBlockRules {

namespace {

using P = EepParam;
using S = EscSettings;
using Erased = std::optional<std::uint8_t>;

// ---- Presences ----

constexpr RevisionRange kNoRevision{1, 0};

constexpr Presence Between(int from, int to) {
  // Both bounds are stored as bytes and the same range applies to all three modes, on any MCU
  // family. FromRevision extends the range up to 0xFF, the highest revision a byte can hold.
  const RevisionRange r{static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(to)};
  return Presence{{r, r, r}, false};
}
constexpr Presence FromRevision(int from) {
  return Between(from, 0xFF);
}

// kNoRevision (From 1, To 0) is empty. The default RevisionRange spans 0 to 255, so kMain, kTail
// and kMulti cover every revision in their modes. kSiLabs covers everything but sets SiLabsOnly,
// so combining it with Both narrows only the family.
constexpr Presence kAlways = FromRevision(0);
constexpr Presence kNever = Presence{{kNoRevision, kNoRevision, kNoRevision}, false};
constexpr Presence kMain = Presence{{RevisionRange{}, kNoRevision, kNoRevision}, false};
constexpr Presence kTail = Presence{{kNoRevision, RevisionRange{}, kNoRevision}, false};
constexpr Presence kMulti = Presence{{kNoRevision, kNoRevision, RevisionRange{}}, false};
constexpr Presence kTailOrMulti = Presence{{kNoRevision, RevisionRange{}, RevisionRange{}}, false};
constexpr Presence kSiLabs = Presence{{RevisionRange{}, RevisionRange{}, RevisionRange{}}, true};

// Where both hold.
constexpr Presence Both(const Presence& a, const Presence& b) {
  // For each mode the result is the overlap of the two ranges, or empty when either side is empty.
  // The overlap may itself come out empty (From above To), which IsEmpty reports. Example:
  // Both(kMulti, FromRevision(16)) gives MULTI 16 to 255, with MAIN and TAIL empty. The family
  // restriction is OR-ed, so either side can impose SiLabs-only.
  Presence both{};
  for (int m = 0; m < 3; ++m) {
    const RevisionRange& x = a.ByMode[m];
    const RevisionRange& y = b.ByMode[m];
    both.ByMode[m] = x.IsEmpty() || y.IsEmpty()
                         ? kNoRevision
                         : RevisionRange{std::max(x.From, y.From), std::min(x.To, y.To)};
  }
  both.SiLabsOnly = a.SiLabsOnly || b.SiLabsOnly;
  return both;
}

// Where either holds; the two must cover different modes and agree on the family.
constexpr Presence Either(const Presence& a, const Presence& b) {
  // Every use is in a constexpr initializer. A throw reached during constant evaluation is not a
  // constant expression, so a bad combination fails the build instead of throwing at run time.
  if (a.SiLabsOnly != b.SiLabsOnly) throw std::logic_error("Either: families differ");
  Presence either = a;
  for (int m = 0; m < 3; ++m) {
    if (b.ByMode[m].IsEmpty()) continue;
    if (!a.ByMode[m].IsEmpty()) throw std::logic_error("Either: both cover one mode");
    either.ByMode[m] = b.ByMode[m];
  }
  return either;
}

// kGovernor holds in MAIN at every revision and in MULTI from revision 16. kLowVoltage holds in
// MAIN at every revision and in MULTI up to revision 19. Neither holds in TAIL.
constexpr Presence kGovernor = Either(kMain, Both(kMulti, FromRevision(16)));
constexpr Presence kLowVoltage = Either(kMain, Both(kMulti, Between(0, 19)));
// The bytes of offsets 3 to 12 are written from layout revision 7 on, where the mode has them.
constexpr Presence FromRevision7(const Presence& p) {
  // Example: FromRevision7(kTail) is TAIL 7 to 255, with the other modes empty.
  return Both(p, FromRevision(7));
}

// ---- Erased bytes ----
//
// The substitutes follow the mode. DecodeBlock applies them in block order, so the motor idle rule still
// sees an erased PWM frequency before that byte is filled in turn.

bool IsMode(const S& q, EscModeKind mode) {
  return q.EscMode == mode;
}

Erased ErasedGovGain(const S& q) {
  // MAIN gets 4 below layout revision 10 and 7 from 10 on. MULTI from revision 16 gets 9. TAIL and
  // older MULTI keep the byte as 0xFF.
  if (IsMode(q, EscModeKind::Main)) return q.Eep_Layout_Revision < 10 ? 4 : 7;
  if (IsMode(q, EscModeKind::Multi) && q.Eep_Layout_Revision >= 16) return 9;
  return std::nullopt;
}

Erased ErasedGovMode(const S& q) {
  if (IsMode(q, EscModeKind::Main)) return 1;
  if (IsMode(q, EscModeKind::Multi) && q.Eep_Layout_Revision >= 16) return 4;
  return std::nullopt;
}

Erased ErasedLowVoltageLimit(const S& q) {
  const int rev = q.Eep_Layout_Revision;
  // MAIN follows the revision steps 2, 3, 4. MULTI below revision 20 gets 3 below 14 and 1 from 14
  // on. TAIL, and MULTI from revision 20, keep 0xFF.
  if (IsMode(q, EscModeKind::Main)) return rev < 10 ? 2 : rev <= 13 ? 3 : 4;
  if (IsMode(q, EscModeKind::Multi) && rev < 20) return rev < 14 ? 3 : 1;
  return std::nullopt;
}

Erased ErasedMotorGain(const S& q) {
  // TAIL and MULTI read an erased byte as 3. MAIN keeps it.
  if (IsMode(q, EscModeKind::Main)) return std::nullopt;
  return 3;
}

// Motor idle is taken as erased only when the PWM frequency byte is erased as well.
Erased ErasedMotorIdle(const S& q) {
  // This relies on the block-order decode: offset 8 is handled before offset 10, so the frequency
  // member still holds the raw 0xFF. Example: TAIL at revision 10 gives 3, and at 11 gives 4.
  if (!IsMode(q, EscModeKind::Tail) || q.Eep_Pgm_Pwm_Freq != 0xFF) return std::nullopt;
  return q.Eep_Layout_Revision <= 10 ? 3 : 4;
}

Erased ErasedStartupPower(const S& q) {
  // The firmware's default startup power, taken from the object and narrowed to a byte.
  return static_cast<std::uint8_t>(q.DefaultStartupPower);
}

Erased ErasedPwmFrequency(const S& q) {
  const int rev = q.Eep_Layout_Revision;
  switch (q.EscMode) {
    case EscModeKind::Main:
      return 2;
    case EscModeKind::Tail:
      // Example: a damped-capable TAIL layout gives 4 at revision 12 and 3 at revision 18. A
      // layout without that ability gives 3 at 12 and 1 at 18.
      if (q.DampedCapable) return rev < 11 ? 3 : rev <= 17 ? 4 : 3;
      return rev < 11 ? 1 : rev <= 17 ? 3 : 1;
    case EscModeKind::Multi:
      return q.DampedCapable && q.FirmwareRevision() >= 144 ? 3 : 1;
  }
  // Reached only when EscMode holds a value outside the three modes. The byte is then kept as
  // 0xFF.
  return std::nullopt;
}

// Used for direction and input polarity, so an erased byte reads as 1.
Erased ErasedAsOne(const S&) {
  return 1;
}

// ---- Rows ----

// A row under construction: a setting's presences all start as where it is available.
struct Row {
  // Each builder copies the row and replaces one field, so a chain stays a constant expression.
  // The conversion operator lets a finished Row initialize an element of the ParamRule array.
  ParamRule rule;

  constexpr Row ReadWhere(const Presence& p) const {
    Row r = *this;
    r.rule.Read = p;
    return r;
  }
  constexpr Row WrittenWhere(const Presence& p) const {
    Row r = *this;
    r.rule.Written = p;
    return r;
  }
  constexpr Row ComparedWhere(const Presence& p) const {
    Row r = *this;
    r.rule.Compared = p;
    return r;
  }
  constexpr Row With(Condition c) const {
    Row r = *this;
    r.rule.Extra = c;
    return r;
  }
  constexpr Row ErasedAs(ErasedRule erased) const {
    Row r = *this;
    r.rule.Erased = erased;
    return r;
  }
  constexpr operator ParamRule() const { return rule; }
};

constexpr Row Setting(int offset, P param, ByteMember member, const Presence& available) {
  // Read, Written, Compared and Applied all start equal to Available, with no extra condition and
  // no erased rule. Example: the governor P gain starts as kGovernor, is then read everywhere and
  // written only from revision 7.
  return Row{{param, static_cast<std::uint8_t>(offset), ByteKind::Setting, member, available, available,
              available, available, available, Condition::None, nullptr}};
}

// Bytes that EscSettings handles itself; they exist wherever the block does.
constexpr Row Fixed(int offset, P param, ByteKind kind, ByteMember member = nullptr) {
  // Available holds everywhere, and every other presence is never, so the generic read, write,
  // compare and apply loops skip these bytes.
  return Row{{param, static_cast<std::uint8_t>(offset), kind, member, kAlways, kNever, kNever, kNever, kNever,
              Condition::None, nullptr}};
}

constexpr Row Unused(int offset, P param) {
  // All five presences are never, so nothing touches these rows.
  return Row{{param, static_cast<std::uint8_t>(offset), ByteKind::Unused, nullptr, kNever, kNever, kNever,
              kNever, kNever, Condition::None, nullptr}};
}

// clang-format off
constexpr std::array<ParamRule, kEepParamCount> kRules = {
    Unused(0xFF, P::Eep_Invalid),
    Fixed(0, P::Eep_FW_Main_Revision, ByteKind::Identity, &S::Eep_FW_Main_Revision),
    Fixed(1, P::Eep_FW_Sub_Revision, ByteKind::Identity, &S::Eep_FW_Sub_Revision),
    Fixed(2, P::Eep_Layout_Revision, ByteKind::Identity, &S::Eep_Layout_Revision),
    // Offsets 3 to 12 are read whatever the mode; written from layout revision 7 where the mode has them.
    Setting(3, P::Eep_Pgm_Gov_P_Gain, &S::Eep_Pgm_Gov_P_Gain, kGovernor)
        .ReadWhere(kAlways).WrittenWhere(FromRevision7(kGovernor)).ErasedAs(ErasedGovGain),
    Setting(4, P::Eep_Pgm_Gov_I_Gain, &S::Eep_Pgm_Gov_I_Gain, kGovernor)
        .ReadWhere(kAlways).WrittenWhere(FromRevision7(kGovernor)).ErasedAs(ErasedGovGain),
    Setting(5, P::Eep_Pgm_Gov_Mode, &S::Eep_Pgm_Gov_Mode, kGovernor)
        .ReadWhere(kAlways).WrittenWhere(FromRevision7(kGovernor)).ErasedAs(ErasedGovMode),
    Setting(6, P::Eep_Pgm_Low_Voltage_Lim, &S::Eep_Pgm_Low_Voltage_Lim, kLowVoltage)
        .ReadWhere(kAlways).WrittenWhere(FromRevision7(kLowVoltage)).ErasedAs(ErasedLowVoltageLimit),
    Setting(7, P::Eep_Pgm_Motor_Gain, &S::Eep_Pgm_Motor_Gain, kTailOrMulti)
        .ReadWhere(kAlways).WrittenWhere(FromRevision7(kTailOrMulti)).ErasedAs(ErasedMotorGain),
    Setting(8, P::Eep_Pgm_Motor_Idle, &S::Eep_Pgm_Motor_Idle, kTail)
        .ReadWhere(kAlways).WrittenWhere(FromRevision7(kTail)).ErasedAs(ErasedMotorIdle),
    Setting(9, P::Eep_Pgm_Startup_Pwr, &S::Eep_Pgm_Startup_Pwr, kAlways)
        .WrittenWhere(FromRevision(7)).ErasedAs(ErasedStartupPower),
    Setting(10, P::Eep_Pgm_Pwm_Freq, &S::Eep_Pgm_Pwm_Freq, kAlways)
        .WrittenWhere(FromRevision(7)).With(Condition::DampedPwm).ErasedAs(ErasedPwmFrequency),
    Setting(11, P::Eep_Pgm_Direction, &S::Eep_Pgm_Direction, kAlways)
        .WrittenWhere(FromRevision(7)).With(Condition::Direction).ErasedAs(ErasedAsOne),
    Setting(12, P::Eep_Pgm_Input_Pol, &S::Eep_Pgm_Input_Pol, kAlways)
        .WrittenWhere(FromRevision(7)).ErasedAs(ErasedAsOne),
    Fixed(13, P::Eep_Initialized_L, ByteKind::ModeWord),
    Fixed(14, P::Eep_Initialized_H, ByteKind::ModeWord),
    Setting(15, P::Eep_Enable_TX_Setup, &S::Eep_Enable_TX_Setup, FromRevision(8)),
    // The rearm flag, the governor target and the governor range are MAIN settings that every mode reads
    // (and, but for the range, writes) unchanged; the governor target is compared in every mode too.
    Setting(16, P::Eep_Gov_Rearm_Start, &S::Eep_Gov_Rearm_Start, Both(kMain, FromRevision(9)))
        .ReadWhere(FromRevision(9)).WrittenWhere(FromRevision(9)),
    Setting(17, P::Eep_Pgm_Gov_Setup_Target, &S::Eep_Pgm_Gov_Setup_Target, Both(kMain, FromRevision(10)))
        .ReadWhere(FromRevision(10)).WrittenWhere(FromRevision(10)).ComparedWhere(FromRevision(10)),
    Setting(18, P::Eep_Pgm_Startup_Rpm, &S::Eep_Pgm_Startup_Rpm, Both(kSiLabs, Between(10, 18))),
    Setting(19, P::Eep_Pgm_Startup_Accel, &S::Eep_Pgm_Startup_Accel, Both(kSiLabs, Between(10, 18))),
    // Read from layout revision 10 on, though written up to 13 only.
    Setting(20, P::Eep_Pgm_Volt_Comp, &S::Eep_Pgm_Volt_Comp, Between(10, 13)).ReadWhere(FromRevision(10)),
    Setting(21, P::Eep_Pgm_Comm_Timing, &S::Eep_Pgm_Comm_Timing, FromRevision(11)),
    Setting(22, P::Eep_Pgm_Damping_Force, &S::Eep_Pgm_Damping_Force, Between(11, 18)),
    Setting(23, P::Eep_Pgm_Gov_Range, &S::Eep_Pgm_Gov_Range, Both(kMain, FromRevision(12)))
        .ReadWhere(FromRevision(12)),
    Setting(24, P::Eep_Pgm_Startup_Method, &S::Eep_Pgm_Startup_Method, Both(kSiLabs, Between(13, 18))),
    Setting(25, P::Eep_Pgm_Ppm_Min_Throttle, &S::Eep_Pgm_Ppm_Min_Throttle, FromRevision(13))
        .With(Condition::Throttle),
    Setting(26, P::Eep_Pgm_Ppm_Max_Throttle, &S::Eep_Pgm_Ppm_Max_Throttle, FromRevision(13))
        .With(Condition::Throttle),
    Setting(27, P::Eep_Pgm_Beep_Strength, &S::Eep_Pgm_Beep_Strength, FromRevision(13)),
    Setting(28, P::Eep_Pgm_Beacon_Strength, &S::Eep_Pgm_Beacon_Strength, FromRevision(13)),
    Setting(29, P::Eep_Pgm_Beacon_Delay, &S::Eep_Pgm_Beacon_Delay, FromRevision(13)),
    Setting(30, P::Eep_Pgm_Throttle_Rate, &S::Eep_Pgm_Throttle_Rate, Between(13, 18)),
    Setting(31, P::Eep_Pgm_Demag_Comp, &S::Eep_Pgm_Demag_Comp, FromRevision(14)),
    Setting(32, P::Eep_Pgm_BEC_Voltage_High, &S::Eep_Pgm_BEC_Voltage_High, FromRevision(16))
        .With(Condition::SwitchableBec),
    Setting(33, P::Eep_Pgm_Ppm_Center_Throttle, &S::Eep_Pgm_Ppm_Center_Throttle, Both(kTailOrMulti, FromRevision(17)))
        .With(Condition::Throttle),
    Setting(34, P::Eep_Pgm_Main_Spoolup_Time, &S::Eep_Pgm_Main_Spoolup_Time, Both(kMain, FromRevision(18))),
    Setting(35, P::Eep_Pgm_Temp_Prot_Enable, &S::Eep_Pgm_Temp_Prot_Enable, FromRevision(18)),
    Setting(36, P::Eep_Pgm_Enable_Power_Prot, &S::Eep_Pgm_Enable_Power_Prot, FromRevision(20)),
    Setting(37, P::Eep_Pgm_Enable_Pwm_Input, &S::Eep_Pgm_Enable_Pwm_Input, FromRevision(20)),
    // Read in every mode, though only TAIL and MULTI have it.
    Setting(38, P::Eep_Pgm_Pwm_Dither, &S::Eep_Pgm_Pwm_Dither, Both(kTailOrMulti, FromRevision(20)))
        .ReadWhere(FromRevision(20)),
    Unused(39, P::Eep_Dummy),
    Fixed(0x40, P::Eep_ESC_Layout, ByteKind::Text),
    Fixed(0x50, P::Eep_ESC_MCU, ByteKind::Text),
    Fixed(0x60, P::Eep_Name, ByteKind::Text),
};
// clang-format on

constexpr bool RowsFollowTheIdentifiers() {
  // Fails, and so breaks the build through the static_assert, as soon as any row's Param differs
  // from its index.
  for (int i = 0; i < kEepParamCount; ++i)
    if (static_cast<int>(kRules[i].Param) != i) return false;
  return true;
}
static_assert(RowsFollowTheIdentifiers(), "one row per identifier, in identifier order");

}  // namespace

const ParamRule& RuleOf(EepParam param) {
  // The identifier must be one of the kEepParamCount table entries. The lookup is a plain array
  // index with no bounds check.
  return kRules[static_cast<int>(param)];
}

std::span<const ParamRule> AllRules() {
  // The span views the static table, so it stays valid for the life of the program.
  return kRules;
}

}  // namespace quorix::SettingsBlockRules
