/*
 * Checks the defaults that ParameterDefaults::DefaultValue reports for each EEPROM parameter,
 * given an ESC's mode, layout revision, firmware, damped ability and MCU family. Make turns a
 * compact Esc description into an EscSettings that carries only those inputs. Each table row is
 * checked on its own, and Describe labels any row that fails. The second test shows that
 * firmware-release defaults stored on the EscSettings are used instead of built-in values.
 */
#include <gtest/gtest.h>

#include <string>

#include "settings/EscSettings.h"
#include "settings/ParameterDefaults.h"

using namespace quorix;

namespace {

using enum EepParam;
using ParameterDefaults::DefaultValue;

// Short aliases so each table row fits on one line.
constexpr EscModeKind kMain = EscModeKind::Main;
constexpr EscModeKind kTail = EscModeKind::Tail;
constexpr EscModeKind kMulti = EscModeKind::Multi;

// What the defaults depend on.
struct Esc {
  // Required in every row, so a row cannot leave the mode unset by mistake.
  EscModeKind mode;
  // Layout revision, stored as Eep_Layout_Revision.
  int rev;
  int fw = 144;  // main x 10 + sub
  // Sets DampedCapable, which only the PWM frequency rows in the table vary.
  bool damped = false;
  McuFamilyKind family = McuFamilyKind::SiLabs;
};

// Sets only the inputs the defaults depend on; all other fields keep EscSettings' own initial
// values.
EscSettings Make(const Esc& e) {
  EscSettings q;
  q.EscMode = e.mode;
  q.Eep_Layout_Revision = static_cast<std::uint8_t>(e.rev);
  // Splits the encoded firmware number, so 144 gives main 14 and sub 4, and 92 gives main 9 and
  // sub 2.
  q.Eep_FW_Main_Revision = static_cast<std::uint8_t>(e.fw / 10);
  q.Eep_FW_Sub_Revision = static_cast<std::uint8_t>(e.fw % 10);
  q.DampedCapable = e.damped;
  q.McuFamily = e.family;
  return q;
}

// Builds the label streamed after a failing expectation, for example "... mode 1 rev 14 fw 144
// damped". The mode appears as its integer value, and the family is printed only when it is Atmel.
std::string Describe(const Esc& e, EepParam p) {
  return EepParamName(p).toStdString() + " mode " + std::to_string(int(e.mode)) + " rev " +
         std::to_string(e.rev) + " fw " + std::to_string(e.fw) + (e.damped ? " damped" : "") +
         (e.family == McuFamilyKind::Atmel ? " Atmel" : "");
}

TEST(ParameterDefaults, TheTableByModeAndRevision) {
  // value_or(kNone) maps an empty optional to -1, so "no default" rows compare like any other row.
  constexpr int kNone = -1;  // no default in this mode
  const struct {
    EepParam param;
    Esc esc;
    int expected;
  } cases[] = {
      // Governor gains and mode: MULTI from layout revision 16 has its own.
      {Eep_Pgm_Gov_P_Gain, {kMain, 9}, 4},
      {Eep_Pgm_Gov_P_Gain, {kMain, 10}, 7},
      {Eep_Pgm_Gov_I_Gain, {kTail, 20}, 7},
      {Eep_Pgm_Gov_P_Gain, {kMulti, 15}, 7},
      {Eep_Pgm_Gov_P_Gain, {kMulti, 16}, 9},
      {Eep_Pgm_Gov_I_Gain, {kMulti, 16}, 9},
      {Eep_Pgm_Gov_Mode, {kMulti, 16}, 4},
      {Eep_Pgm_Gov_Mode, {kMulti, 15}, 1},
      {Eep_Pgm_Gov_Mode, {kMain, 20}, 1},
      // Low voltage limit: "Off" is the default of TAIL and MULTI once it exists.
      {Eep_Pgm_Low_Voltage_Lim, {kMain, 9}, 2},
      {Eep_Pgm_Low_Voltage_Lim, {kMain, 13}, 3},
      {Eep_Pgm_Low_Voltage_Lim, {kMain, 14}, 4},
      {Eep_Pgm_Low_Voltage_Lim, {kTail, 13}, 3},
      {Eep_Pgm_Low_Voltage_Lim, {kTail, 14}, 1},
      {Eep_Pgm_Low_Voltage_Lim, {kMulti, 19}, 1},
      {Eep_Pgm_Motor_Idle, {kTail, 10}, 3},
      {Eep_Pgm_Motor_Idle, {kTail, 11}, 4},
      // PWM frequency by mode, revision, damped ability and firmware.
      {Eep_Pgm_Pwm_Freq, {kMain, 14, 144, true}, 2},
      {Eep_Pgm_Pwm_Freq, {kTail, 14, 144, true}, 4},
      {Eep_Pgm_Pwm_Freq, {kTail, 18, 144, true}, 3},
      {Eep_Pgm_Pwm_Freq, {kTail, 10, 144, true}, 3},
      {Eep_Pgm_Pwm_Freq, {kTail, 14}, 3},
      {Eep_Pgm_Pwm_Freq, {kTail, 10}, 1},
      {Eep_Pgm_Pwm_Freq, {kTail, 18}, 1},
      {Eep_Pgm_Pwm_Freq, {kMulti, 20, 144, true}, 3},
      {Eep_Pgm_Pwm_Freq, {kMulti, 20, 140, true}, 1},
      {Eep_Pgm_Pwm_Freq, {kMulti, 20}, 1},
      // Damping force.
      {Eep_Pgm_Damping_Force, {kMain, 14}, 1},
      {Eep_Pgm_Damping_Force, {kTail, 17}, 5},
      {Eep_Pgm_Damping_Force, {kTail, 18}, 6},
      {Eep_Pgm_Damping_Force, {kMulti, 15}, 2},
      {Eep_Pgm_Damping_Force, {kMulti, 16}, 6},
      // By mode.
      {Eep_Pgm_Startup_Rpm, {kMulti, 14}, 1},
      {Eep_Pgm_Startup_Rpm, {kTail, 14}, 3},
      {Eep_Pgm_Startup_Accel, {kMain, 14}, 1},
      {Eep_Pgm_Startup_Accel, {kTail, 14}, 5},
      {Eep_Pgm_Beep_Strength, {kMain, 20}, 120},
      {Eep_Pgm_Beep_Strength, {kTail, 20}, 250},
      {Eep_Pgm_Beep_Strength, {kMulti, 20}, 40},
      {Eep_Pgm_Beacon_Strength, {kMain, 20}, 200},
      {Eep_Pgm_Beacon_Strength, {kTail, 20}, 250},
      {Eep_Pgm_Beacon_Strength, {kMulti, 20}, 80},
      {Eep_Pgm_Demag_Comp, {kMulti, 20}, 2},
      {Eep_Pgm_Demag_Comp, {kTail, 20}, 1},
      // The beacon delay's scale changed with firmware 9.2.
      {Eep_Pgm_Beacon_Delay, {kMain, 15, 91}, 1},
      {Eep_Pgm_Beacon_Delay, {kMain, 15, 92}, 4},
      // Atmel ESCs of the newer layouts start without temperature protection.
      {Eep_Pgm_Temp_Prot_Enable, {kMain, 19, 144, false, McuFamilyKind::Atmel}, 0},
      {Eep_Pgm_Temp_Prot_Enable, {kMain, 18, 144, false, McuFamilyKind::Atmel}, 1},
      {Eep_Pgm_Temp_Prot_Enable, {kMain, 20}, 1},
      // The same in every mode.
      {Eep_Pgm_Gov_Setup_Target, {kMain, 14}, 180},
      {Eep_Pgm_Motor_Gain, {kMulti, 14}, 3},
      {Eep_Pgm_Direction, {kTail, 20}, 1},
      {Eep_Pgm_Input_Pol, {kMulti, 20}, 1},
      {Eep_Pgm_Volt_Comp, {kMain, 12}, 1},
      {Eep_Pgm_Comm_Timing, {kMain, 14}, 3},
      {Eep_Pgm_Throttle_Rate, {kMain, 14}, 13},
      {Eep_Pgm_Ppm_Min_Throttle, {kMulti, 20}, 37},
      {Eep_Pgm_Ppm_Max_Throttle, {kMulti, 20}, 208},
      {Eep_Pgm_Ppm_Center_Throttle, {kMulti, 20}, 122},
      {Eep_Pgm_BEC_Voltage_High, {kMain, 20}, 0},
      {Eep_Pgm_Enable_Power_Prot, {kMain, 20}, 1},
      {Eep_Pgm_Enable_Pwm_Input, {kMain, 20}, 0},
      {Eep_Pgm_Gov_Range, {kMain, 14}, 1},
      {Eep_Pgm_Pwm_Dither, {kTail, 20}, 3},
      {Eep_Enable_TX_Setup, {kMain, 20}, 1},
      {Eep_Gov_Rearm_Start, {kMain, 9}, 1},
      {Eep_Gov_Rearm_Start, {kMain, 10}, 0},
      // Settings a mode does not have.
      {Eep_Pgm_Gov_Range, {kTail, 14}, kNone},
      {Eep_Pgm_Main_Spoolup_Time, {kMulti, 20}, kNone},
      {Eep_Pgm_Pwm_Dither, {kMain, 20}, kNone},
      {Eep_Layout_Revision, {kMain, 20}, kNone},
      {Eep_Name, {kMain, 20}, kNone},
  };
  // Uses EXPECT rather than ASSERT, so one wrong row is reported and the remaining rows still run.
  for (const auto& c : cases) {
    const std::optional<int> value = DefaultValue(Make(c.esc), c.param);
    EXPECT_EQ(value.value_or(kNone), c.expected) << Describe(c.esc, c.param);
  }
}

TEST(ParameterDefaults, TheFirmwareDefaultsComeFromTheEsc) {
  // Not the built-in 11, 1 and 9: what the ESC's firmware release says.
  EscSettings q = Make({kMain, 18});
  // These three fields hold the defaults of the ESC's firmware release. DefaultValue must return
  // them unchanged for startup power, startup method and MAIN spoolup time.
  q.DefaultStartupPower = 9;
  q.DefaultStartupMethod = 2;
  q.DefaultSpoolupTime = 14;
  EXPECT_EQ(DefaultValue(q, Eep_Pgm_Startup_Pwr), 9);
  EXPECT_EQ(DefaultValue(q, Eep_Pgm_Startup_Method), 2);
  EXPECT_EQ(DefaultValue(q, Eep_Pgm_Main_Spoolup_Time), 14);
}

}  // namespace
