/*
 * Works out the factory default step of each settings parameter for the page's Default buttons.
 * DefaultValue switches on the identifier and returns one of three things: a constant, a default
 * the object carries from its firmware (startup power, startup method, spoolup time), or a value
 * from a small helper that chooses by ESC mode, layout revision, firmware revision or damped
 * ability. A parameter without a default in the current mode, and any identifier the switch does
 * not list, gives nullopt.
 */
#include "settings/ParameterDefaults.h"

namespace quorix {

namespace ParameterDefaults {

namespace {

// A value per ESC mode.
int ByMode(const EscSettings& q, int main, int tail, int multi) {
  // The switch covers all three modes. The return after it is reached only when EscMode holds a
  // value outside them.
  switch (q.EscMode) {
    case EscModeKind::Main:
      return main;
    case EscModeKind::Tail:
      return tail;
    case EscModeKind::Multi:
      return multi;
  }
  return main;
}

int GovernorGain(const EscSettings& q, int rev) {
  // Worked example: MAIN at layout revision 9 gives 4 and at 12 gives 7. MULTI at 16 gives 9, and
  // MULTI at 15 falls back to the MAIN/TAIL value 7.
  const int mainTail = rev < 10 ? 4 : 7;
  return q.EscMode == EscModeKind::Multi && rev > 15 ? 9 : mainTail;
}

int LowVoltageLimit(const EscSettings& q, int rev) {
  // The MAIN value is 2 below revision 10, 3 for 10 to 13 and 4 from 14. TAIL and MULTI share it
  // below 14 and get 1 from 14 on. For example, TAIL at 12 gives 3 and MULTI at 16 gives 1.
  const int main = rev < 10 ? 2 : rev <= 13 ? 3 : 4;
  return q.EscMode == EscModeKind::Main || rev < 14 ? main : 1;
}

int PwmFrequency(const EscSettings& q, int rev) {
  // A TAIL layout that can run damped gives 4 inside revisions 11 to 17 and 3 outside. One that
  // cannot gives 3 inside and 1 outside. MULTI looks at the firmware revision rather than the
  // layout revision.
  const bool middle = rev >= 11 && rev <= 17;
  switch (q.EscMode) {
    case EscModeKind::Main:
      return 2;
    case EscModeKind::Tail:
      if (q.DampedCapable) return middle ? 4 : 3;
      return middle ? 3 : 1;
    case EscModeKind::Multi:
      return q.DampedCapable && q.FirmwareRevision() >= 144 ? 3 : 1;
  }
  return 2;
}

}  // namespace

int RearmStartDefault(const EscSettings& q) {
  // Layout revision 10 and later gives 0 (unchecked). Revision 9 and earlier gives 1.
  return q.Eep_Layout_Revision > 9 ? 0 : 1;
}

std::optional<int> DefaultValue(const EscSettings& q, EepParam param) {
  const int rev = q.Eep_Layout_Revision;
  const bool main = q.EscMode == EscModeKind::Main;
  using enum EepParam;
  switch (param) {
    case Eep_Pgm_Gov_P_Gain:
    case Eep_Pgm_Gov_I_Gain:
      return GovernorGain(q, rev);
    case Eep_Pgm_Gov_Mode:
      // Only MULTI from layout revision 16 gets 4. Every other mode and revision gets 1.
      return q.EscMode == EscModeKind::Multi && rev > 15 ? 4 : 1;
    case Eep_Pgm_Low_Voltage_Lim:
      return LowVoltageLimit(q, rev);
    case Eep_Pgm_Gov_Setup_Target:
      return 180;
    case Eep_Pgm_Motor_Gain:
      return 3;
    case Eep_Pgm_Motor_Idle:
      return rev > 10 ? 4 : 3;
    case Eep_Pgm_Startup_Pwr:
      return q.DefaultStartupPower;
    case Eep_Pgm_Pwm_Freq:
      return PwmFrequency(q, rev);
    case Eep_Pgm_Direction:
    case Eep_Pgm_Input_Pol:
      return 1;
    case Eep_Pgm_Startup_Rpm:
      return ByMode(q, 3, 3, 1);
    case Eep_Pgm_Startup_Accel:
      return ByMode(q, 1, 5, 5);
    case Eep_Pgm_Volt_Comp:
      return 1;
    case Eep_Pgm_Comm_Timing:
      return 3;
    case Eep_Pgm_Damping_Force:
      // MAIN gives 1. TAIL gives 5 below revision 18, then 6. MULTI gives 2 below revision 16,
      // then 6.
      return ByMode(q, 1, rev < 18 ? 5 : 6, rev < 16 ? 2 : 6);
    case Eep_Pgm_Gov_Range:
      return main ? std::optional<int>(1) : std::nullopt;
    case Eep_Pgm_Startup_Method:
      return q.DefaultStartupMethod;
    case Eep_Pgm_Beep_Strength:
      return ByMode(q, 120, 250, 40);
    case Eep_Pgm_Beacon_Strength:
      return ByMode(q, 200, 250, 80);
    case Eep_Pgm_Beacon_Delay:
      // Chosen by firmware revision, not layout revision: below 92 gives 1, otherwise 4.
      return q.FirmwareRevision() < 92 ? 1 : 4;
    case Eep_Pgm_Throttle_Rate:
      return 13;
    case Eep_Pgm_Demag_Comp:
      return ByMode(q, 1, 1, 2);
    case Eep_Pgm_Main_Spoolup_Time:
      return main ? std::optional<int>(q.DefaultSpoolupTime) : std::nullopt;
    case Eep_Pgm_Pwm_Dither:
      return main ? std::nullopt : std::optional<int>(3);
    case Eep_Pgm_Ppm_Min_Throttle:
      return 37;
    case Eep_Pgm_Ppm_Max_Throttle:
      return 208;
    case Eep_Pgm_BEC_Voltage_High:
      return 0;
    case Eep_Pgm_Ppm_Center_Throttle:
      return 122;
    case Eep_Pgm_Temp_Prot_Enable:
      // Only Atmel MCUs from layout revision 19 on default to 0. Every other combination gives 1.
      return rev > 18 && q.IsAtmel() ? 0 : 1;
    case Eep_Pgm_Enable_Power_Prot:
      return 1;
    case Eep_Pgm_Enable_Pwm_Input:
      return 0;
    case Eep_Enable_TX_Setup:
      return kTxSetupDefault;
    case Eep_Gov_Rearm_Start:
      return RearmStartDefault(q);
    default:
      return std::nullopt;
  }
}

}  // namespace ParameterDefaults

}  // namespace quorix
