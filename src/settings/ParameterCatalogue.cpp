/*
 * Describes each parameter of the ESC settings page from one constant table. FindVariant picks the
 * first row of kVariants that fits the parameter, the layout revision, the firmware revision, the
 * ESC mode and the damped capability. DescribeParam turns that row and the stored byte into a
 * ParamView, with its control kind, caption, step range, value text, hint and grey and enabled
 * flags. SettingsPageOrder and IsShownOnPage tell the caller which parameters to describe and in
 * what order. GovernorTarget works out motor speed, head speed and load from the governor target
 * byte and a MotorGearSetup; the target's value text uses it too.
 */
#include "settings/ParameterCatalogue.h"

#include <array>
#include <cmath>

#include "base/MessageFormat.h"

namespace quorix {

namespace ParameterCatalogue {

namespace {

// Inclusive bounds of a layout revision or of a firmware revision (main x 10 + sub).
struct Bounds {
  int low;
  int high;
  // Both ends are included: Range(15, 15) holds only 15.
  constexpr bool Holds(int value) const { return value >= low && value <= high; }
};

// Covers every layout and firmware revision a row is compared with.
constexpr Bounds kAny{0, 0xFFFF};
// Ends just below n: Below(10) holds 0 to 9.
constexpr Bounds Below(int n) {
  return {0, n - 1};
}
// Starts at n: From(40) holds firmware 4.0 and later, given main x 10 + sub.
constexpr Bounds From(int n) {
  return {n, kAny.high};
}
// Starts just above n: Above(16) starts at layout 17, and Above(111) starts at firmware 11.2.
constexpr Bounds Above(int n) {
  return {n + 1, kAny.high};
}
constexpr Bounds Range(int low, int high) {
  return {low, high};
}

// ESC modes a variant applies to.
constexpr std::uint8_t kMain = 1;
constexpr std::uint8_t kTail = 2;
constexpr std::uint8_t kMulti = 4;
// The bits are distinct, so a row can OR them together, and FindVariant tests a row against the
// ESC's single bit with &.
constexpr std::uint8_t kAllModes = kMain | kTail | kMulti;
constexpr std::uint8_t kNotMain = kTail | kMulti;

enum class Damped {
  Any,      // any layout
  Capable,  // only layouts that can run damped at this layout revision
};

// How the text beside the control is made.
enum class Show {
  Texts,            // the variant's list of texts, the first for the lowest step
  Number,           // the step as a number
  PulseWidth,       // the PPM pulse the step stands for
  AlwaysHigh,       // "High" whatever the step: the firmware ignores the setting
  ThrottleAndHead,  // throttle percentage and head speed of the governor target
  Checked,          // a check box, checked for step 1
};

// When the group is drawn grey because the parameter has no effect.
enum class Grey {
  Never,
  GovModeAbove2,     // governor mode > 2
  GovModeAbove3,     // governor mode > 3
  GovModeNotSetup,   // governor mode other than 3 (Setup)
  DirectStartup,     // layout revision >= 13 and startup method >= 2
  PwmFreqBelow3,     // PWM frequency < 3
  NotBidirectional,  // direction other than 3 (Bidirectional)
};

using TextList = std::array<const char*, 13>;

// The maximum of the BEC voltage: the layout's BEC step count.
constexpr int kBecStepsMax = -1;

// One variant of a parameter: the conditions under which it applies, then what the page shows. The hint is
// `hint` followed by `hintTail`; its "%d" placeholders take the steps from `min` upwards, "%s" takes the
// firmware revision text.
struct ParamVariant {
  // Rows of the same parameter are tried in array order, so a narrower row must come before a
  // broader one.
  EepParam param;
  // Compared with q.Eep_Layout_Revision.
  Bounds rev;
  // Compared with q.FirmwareRevision().
  Bounds fw;
  // A bitmask of kMain, kTail and kMulti.
  std::uint8_t modes;
  Damped damped;
  const char* caption;
  // The lowest step; it is also the number the hint's first "%d" takes.
  int min;
  // The highest step, inclusive. kBecStepsMax is replaced by q.BecSteps in DescribeParam.
  int max;
  Grey grey;
  Show show;
  // Indexed by value - min; entries past the ones listed are null.
  TextList texts;
  const char* hint;
  // Appended to `hint` before the placeholders are filled, so "%d" in the tail continues the step
  // count.
  const char* hintTail = "";
};

constexpr TextList kGainTexts5 = {"x 0.38", "x 0.50", "x 0.75", "x 1.00", "x 1.50"};
// Rows with max 9 use only the first nine of these.
constexpr TextList kGainTexts13 = {"x 0.13", "x 0.17", "x 0.25", "x 0.38", "x 0.50", "x 0.75", "x 1.00",
                                   "x 1.50", "x 2.00", "x 3.00", "x 4.00", "x 6.00", "x 8.00"};
// The steps are written out as literal numbers with no "%d", because this is used as a hint tail.
constexpr const char* kGainHint5 = R"(\n1=0.38\n2=0.50\n3=0.75\n4=1.00\n5=1.50)";
constexpr const char* kGainHint13 =
    R"(\n1=0.13\n2=0.17\n3=0.25\n4=0.38\n5=0.50\n6=0.75\n7=1.00\n8=1.50\n9=2.00\n10=3.00\n11=4.00\n12=6.00\n13=8.00)";
constexpr const char* kGainHint9 =
    R"(\n1=0.13\n2=0.17\n3=0.25\n4=0.38\n5=0.50\n6=0.75\n7=1.00\n8=1.50\n9=2.00)";
constexpr TextList kFiveLevels = {"Low", "Medium Low", "Medium", "Medium High", "High"};
// Used by two rows, so the two-step PWM lists read the same.
constexpr const char* kPwmFreqNoDampedHint =
    R"(PWM Frequency:\n%d=High\n%d=Low\n(Damped mode not supported))";
constexpr const char* kPwmFreqDampedLightHint =
    R"(PWM Frequency/Damped Mode:\n%d=High\n%d=Low\n%d=Damped Light)";
// Used with steps 0 and 1, so step 0 shows "Off".
constexpr TextList kOffOn = {"Off", "On"};

using enum EepParam;
using enum Damped;
using enum Show;
using enum Grey;

// Every variant of every parameter on the settings page except the name. Within one parameter the first
// variant whose conditions hold applies; the last one of each parameter holds always.
// clang-format off
constexpr ParamVariant kVariants[] = {
  // param                     layout rev      firmware rev       modes      layout
  //   caption                   min max  grey           show    texts
  //   hint [+ hint tail]
  {Eep_Enable_TX_Setup,        kAny,           kAny,              kAllModes, Any,
     "Programming by TX",        0, 1,    Never,         Checked, {},
     R"(Programming by TX:\nUncheck here if programming by transmitter is not needed\nand/or the ESC enters programming mode unintentionally.)"},
  {Eep_Gov_Rearm_Start,        kAny,           kAny,              kAllModes, Any,
     "Rearming every Start",     0, 1,    Never,         Checked, {},
     R"(Rearming every Start:\nCheck/activate motor should be re-initialized after\nevery stop of the motor. (may be useful in Governor ARM mode))"},

  {Eep_Pgm_Gov_Mode,           Below(10),      kAny,              kAllModes, Any,
     "Governor Mode",            1, 3,    Never,         Texts, {"Tx", "Arm", "Off"},
     R"(Governor Mode:\n%d=Tx\n%d=Arm\n%d=Off)"},
  {Eep_Pgm_Gov_Mode,           kAny,           kAny,              kMulti,    Any,
     "Closed Loop Mode",         1, 4,    Never,         Texts, {"HiRange", "MidRange", "LoRange", "Off"},
     R"(Closed Loop Mode:\n%d=HiRange: (0 to 200k eRPM)\n%d=MidRange: (0 to 100k eRPM)\n%d=LoRange: (0 to 50k eRPM)\n%d=Off)"},
  {Eep_Pgm_Gov_Mode,           kAny,           kAny,              kAllModes, Any,
     "Governor Mode",            1, 4,    Never,         Texts, {"Tx", "Arm", "Setup", "Off"},
     R"(Governor Mode:\n%d=Tx\n%d=Arm\n%d=Setup\n%d=Off)"},

  {Eep_Pgm_Gov_P_Gain,         Below(10),      kAny,              kMulti,    Any,
     "Closed Loop P-Gain",       1, 5,    GovModeAbove2, Texts, kGainTexts5,
     "Governor P-Gain:", kGainHint5},
  {Eep_Pgm_Gov_P_Gain,         Below(10),      kAny,              kAllModes, Any,
     "Governor P-Gain",          1, 5,    GovModeAbove2, Texts, kGainTexts5,
     "Governor P-Gain:", kGainHint5},
  {Eep_Pgm_Gov_P_Gain,         kAny,           From(40),          kMulti,    Any,
     "Closed Loop P-Gain",       1, 13,   GovModeAbove3, Texts, kGainTexts13,
     "Closed Loop P-Gain:", kGainHint13},
  {Eep_Pgm_Gov_P_Gain,         kAny,           From(40),          kAllModes, Any,
     "Governor P-Gain",          1, 13,   GovModeAbove3, Texts, kGainTexts13,
     "Governor P-Gain:", kGainHint13},
  {Eep_Pgm_Gov_P_Gain,         kAny,           kAny,              kMulti,    Any,
     "Closed Loop P-Gain",       1, 9,    GovModeAbove3, Texts, kGainTexts13,
     "Governor P-Gain:", kGainHint9},
  {Eep_Pgm_Gov_P_Gain,         kAny,           kAny,              kAllModes, Any,
     "Governor P-Gain",          1, 9,    GovModeAbove3, Texts, kGainTexts13,
     "Governor P-Gain:", kGainHint9},

  {Eep_Pgm_Gov_I_Gain,         Below(10),      kAny,              kMulti,    Any,
     "Closed Loop I-Gain",       1, 5,    GovModeAbove2, Texts, kGainTexts5,
     "Governor I-Gain:", kGainHint5},
  {Eep_Pgm_Gov_I_Gain,         Below(10),      kAny,              kAllModes, Any,
     "Governor I-Gain",          1, 5,    GovModeAbove2, Texts, kGainTexts5,
     "Governor I-Gain:", kGainHint5},
  {Eep_Pgm_Gov_I_Gain,         kAny,           From(40),          kMulti,    Any,
     "Closed Loop I-Gain",       1, 13,   GovModeAbove3, Texts, kGainTexts13,
     "Closed Loop I-Gain:", kGainHint13},
  {Eep_Pgm_Gov_I_Gain,         kAny,           From(40),          kAllModes, Any,
     "Governor I-Gain",          1, 13,   GovModeAbove3, Texts, kGainTexts13,
     "Governor I-Gain:", kGainHint13},
  {Eep_Pgm_Gov_I_Gain,         kAny,           kAny,              kMulti,    Any,
     "Closed Loop I-Gain",       1, 9,    GovModeAbove3, Texts, kGainTexts13,
     "Governor I-Gain:", kGainHint9},
  {Eep_Pgm_Gov_I_Gain,         kAny,           kAny,              kAllModes, Any,
     "Governor I-Gain",          1, 9,    GovModeAbove3, Texts, kGainTexts13,
     "Governor I-Gain:", kGainHint9},

  // Firmware 6.2 to 10.0 always runs the high range, whatever is stored.
  {Eep_Pgm_Gov_Range,          kAny,           Range(62, 100),    kAllModes, Any,
     "Governor Range ",          1, 2,    Never,         AlwaysHigh, {},
     R"(BUG: Governor Range: always HIGH in rev. %s\nIs fixed in Rev.)", " >= 10.1"},
  {Eep_Pgm_Gov_Range,          Below(17),      kAny,              kAllModes, Any,
     "Governor Range ",          1, 2,    GovModeAbove3, Texts, {"High", "Low"},
     R"(Governor Range:\n%d=High\n%d=Low)"},
  {Eep_Pgm_Gov_Range,          kAny,           kAny,              kAllModes, Any,
     "Governor Range ",          1, 3,    GovModeAbove3, Texts, {"High", "Middle", "Low"},
     R"(Governor Range:\n%d=High\n%d=Middle\n%d=Low)"},

  {Eep_Pgm_Low_Voltage_Lim,    Below(10),      kAny,              kAllModes, Any,
     "Low Voltage Limiter",      1, 3,    Never,         Texts, {"2.7 Volt / cell", "3.0 Volt / cell", "3.3 Volt / cell"},
     "Low Voltage Limiter: (per cell)", R"(\n1=2.7V\n2=3.0V\n3=3.3V)"},
  {Eep_Pgm_Low_Voltage_Lim,    Range(10, 13),  kAny,              kAllModes, Any,
     "Low Voltage Limiter",      1, 5,    Never,         Texts, {"3.0 Volt / cell", "3.1 Volt / cell", "3.2 Volt / cell", "3.3 Volt / cell", "3.4 Volt / cell"},
     "Low Voltage Limiter: (per cell)", R"(\n1=3.0V\n2=3.1V\n3=3.2V\n4=3.3V\n5=3.4V)"},
  {Eep_Pgm_Low_Voltage_Lim,    kAny,           kAny,              kAllModes, Any,
     "Low Voltage Limiter",      1, 6,    Never,         Texts, {"Off", "3.0 Volt / cell", "3.1 Volt / cell", "3.2 Volt / cell", "3.3 Volt / cell", "3.4 Volt / cell"},
     R"(Low Voltage Limiter: (per cell)\n%d=Off)", R"(\n2=3.0V\n3=3.1V\n4=3.2V\n5=3.3V\n6=3.4V)"},

  {Eep_Pgm_Gov_Setup_Target,   kAny,           kAny,              kAllModes, Any,
     "Governor Target RPM",      0, 255,  GovModeNotSetup, ThrottleAndHead, {},
     "Set and/or lookup the resulting head speed in Governormode here."},

  {Eep_Pgm_Motor_Gain,         kAny,           kAny,              kAllModes, Any,
     "Motor Gain",               1, 5,    Never,         Texts, {"x 0.75", "x 0.88", "x 1.00", "x 1.12", "x 1.25"},
     "Motor Gain:", R"(\n1=0.75\n2=0.88\n3=1.00\n4=1.12\n5=1.25)"},

  {Eep_Pgm_Motor_Idle,         kAny,           kAny,              kAllModes, Any,
     "Motor Idle",               1, 5,    Never,         Texts, kFiveLevels,
     R"(Motor Idle:\n%d=Low\n%d=Medium Low\n%d=Medium\n%d=Medium High\n%d=High)"},

  {Eep_Pgm_Startup_Pwr,        Below(15),      kAny,              kAllModes, Any,
     "Startup Power",            1, 5,    Never,         Texts, {"x 0.50", "x 0.75", "x 1.00", "x 1.25", "x 1.50"},
     "Startup Power:", R"(\n1=0.50\n2=0.75\n3=1.00\n4=1.25\n5=1.50)"},
  {Eep_Pgm_Startup_Pwr,        Range(15, 15),  kAny,              kAllModes, Any,
     "Startup Power",            1, 7,    Never,         Texts, {"x 0.25", "x 0.38", "x 0.50", "x 0.75", "x 1.00", "x 1.25", "x 1.50"},
     "Startup Power:", R"(\n1=0.25\n2=0.38\n3=0.50\n4=0.75\n5=1.00\n6=1.25\n7=1.50)"},
  {Eep_Pgm_Startup_Pwr,        kAny,           kAny,              kAllModes, Any,
     "Startup Power",            1, 13,   Never,         Texts, {"x 0.031", "x 0.047", "x 0.063", "x 0.094", "x 0.125", "x 0.188", "x 0.25", "x 0.38", "x 0.50", "x 0.75", "x 1.00", "x 1.25", "x 1.50"},
     "Startup Power:", R"(\n1=0.031\n2=0.047\n3=0.063\n4=0.094\n5=0.125\n6=0.188\n7=0.25\n8=0.38\n9=0.50\n10=0.75\n11=1.00\n12=1.25\n13=1.50)"},

  {Eep_Pgm_Startup_Rpm,        kAny,           kAny,              kAllModes, Any,
     "Startup RPM",              1, 5,    DirectStartup, Texts, {"0.67", "0.80", "1.00", "1.25", "1.50"},
     "Startup RPM:", R"(\n1=0.67\n2=0.80\n3=1.00\n4=1.25\n5=1.5)"},
  {Eep_Pgm_Startup_Accel,      kAny,           kAny,              kAllModes, Any,
     "Startup Acceleration",     1, 5,    DirectStartup, Texts, {"0.4", "0.7", "1.0", "1.5", "2.3"},
     "Startup Acceleration:", R"(\n1=0.4\n2=0.7\n3=1.0\n4=1.5\n5=2.3)"},
  {Eep_Pgm_Startup_Method,     kAny,           kAny,              kAllModes, Any,
     "Startup Method",           1, 2,    Never,         Texts, {"Stepped", "Direct"},
     R"(Startup Method:\n%d=Stepped\n%d=Direct)"},

  {Eep_Pgm_Throttle_Rate,      kAny,           kAny,              kAllModes, Any,
     "Throttle Change  Rate",    1, 13,   Never,         Texts, {"2", "3", "4", "6", "8", "12", "16", "24", "32", "48", "64", "128", "255"},
     "Throttle Change Rate:", R"(\n1=2\n2=3\n3=4\n4=6\n5=8\n6=12\n7=16\n8=24\n9=32\n10=48\n11=64\n12=128\n13=255)"},

  {Eep_Pgm_Direction,          Above(16),      kAny,              kNotMain,  Any,
     "Motor Direction ",         1, 3,    Never,         Texts, {"Normal", "Reversed", "Bidirectional"},
     R"(Motor Direction:\n%d=Normal\n%d=Reversed\n%d=Bidirectional)"},
  {Eep_Pgm_Direction,          kAny,           kAny,              kAllModes, Any,
     "Motor Direction ",         1, 2,    Never,         Texts, {"Normal", "Reversed"},
     R"(Motor Direction:\n%d=Normal\n%d=Reversed)"},

  {Eep_Pgm_Volt_Comp,          kAny,           kAny,              kAllModes, Any,
     "Voltage Compensation",     1, 2,    Never,         Texts, {"Off", "On"},
     R"(Voltage Compensation:\n%d=Off\n%d=Enabled)"},

  {Eep_Pgm_Demag_Comp,         Below(17),      kAny,              kAllModes, Any,
     "Demag Compensation",       1, 5,    Never,         Texts, {"Off", "15/0", "15/7.5", "7.5/7.5", "7.5/15"},
     R"(Demag Compensation:\n%d=Off)", R"(\n2=15/0\n3=15/7.5\n4=7.5/7.5\n5=7.5/15)"},
  {Eep_Pgm_Demag_Comp,         kAny,           kAny,              kAllModes, Any,
     "Demag Compensation",       1, 3,    Never,         Texts, {"Off", "Low", "High"},
     R"(Demag Compensation:\n%d=Off\n%d=Low\n%d=High)"},

  {Eep_Pgm_Pwm_Freq,           Below(11),      kAny,              kNotMain,  Capable,
     "PWM Frequency/Damped",     1, 3,    Never,         Texts, {"High", "Low", "Damped"},
     R"(PWM Frequency/Damped Mode:\n%d=High\n%d=Low\n%d=Damped)"},
  {Eep_Pgm_Pwm_Freq,           Below(11),      kAny,              kAllModes, Any,
     "PWM Frequency/Damped",     1, 2,    Never,         Texts, {"High", "Low"},
     kPwmFreqNoDampedHint},
  {Eep_Pgm_Pwm_Freq,           Range(11, 17),  kAny,              kNotMain,  Capable,
     "PWM Frequency/Damped",     1, 4,    Never,         Texts, {"High", "Low", "Damped Light", "Damped"},
     R"(PWM Frequency/Damped Mode:\n%d=High\n%d=Low\n%d=Damped Light\n%d=Damped)"},
  {Eep_Pgm_Pwm_Freq,           Range(11, 17),  kAny,              kAllModes, Any,
     "PWM Frequency/Damped",     1, 3,    Never,         Texts, {"High", "Low", "Damped Light"},
     kPwmFreqDampedLightHint},
  {Eep_Pgm_Pwm_Freq,           kAny,           kAny,              kAllModes, Capable,
     "PWM Frequency/Damped",     1, 3,    Never,         Texts, {"High", "Low", "Damped Light"},
     kPwmFreqDampedLightHint},
  {Eep_Pgm_Pwm_Freq,           kAny,           kAny,              kAllModes, Any,
     "PWM Frequency/Damped",     1, 2,    Never,         Texts, {"High", "Low"},
     kPwmFreqNoDampedHint},

  {Eep_Pgm_Damping_Force,      Below(16),      kAny,              kAllModes, Any,
     "Damping Force",            1, 5,    PwmFreqBelow3, Texts, {"Very Low", "Low", "Medium Low", "Medium High", "High"},
     R"(Damping Force:\n%d=Very Low\n%d=Low\n%d=Medium Low\n%d=Medium High\n%d=High)"},
  {Eep_Pgm_Damping_Force,      kAny,           kAny,              kAllModes, Any,
     "Damping Force",            1, 6,    PwmFreqBelow3, Texts, {"Very Low", "Low", "Medium Low", "Medium High", "High", "Highest"},
     R"(Damping Force:\n%d=Very Low\n%d=Low\n%d=Medium Low\n%d=Medium High\n%d=High\n%d=Highest)"},

  {Eep_Pgm_Comm_Timing,        kAny,           kAny,              kAllModes, Any,
     "Motor Timing",             1, 5,    Never,         Texts, kFiveLevels,
     R"(Motor Timing:\n%d=Low\n%d=Medium Low\n%d=Medium\n%d=Medium High\n%d=High)"},

  {Eep_Pgm_Input_Pol,          kAny,           kAny,              kAllModes, Any,
     "Input Polarity",           1, 2,    Never,         Texts, {"Positive", "Negative"},
     R"(Input Polarity:\n%d=Positive\n%d=Negative)"},

  {Eep_Pgm_Ppm_Min_Throttle,   kAny,           kAny,              kAllModes, Any,
     "PPM Min Throttle",         0, 125,  Never,         PulseWidth, {},
     R"(PPM Minimum Throttle Value:\n>1.000ms\nRange between MIN and MAX must not fall below 520-µS)"},
  {Eep_Pgm_Ppm_Max_Throttle,   kAny,           kAny,              kAllModes, Any,
     "PPM Max Throttle",         130, 255, Never,        PulseWidth, {},
     R"(PPM Maximum Throttle Value:\n<2.000ms\nRange between MIN and MAX must not fall below 520-µS)"},

  {Eep_Pgm_Beep_Strength,      kAny,           kAny,              kAllModes, Any,
     "Beep Strength",            1, 255,  Never,         Number, {},
     R"(Beep Strength:\n1..255)"},
  {Eep_Pgm_Beacon_Strength,    kAny,           kAny,              kAllModes, Any,
     "Beacon Strength",          1, 255,  Never,         Number, {},
     R"(Beacon Strength:\n1..255)"},

  {Eep_Pgm_Beacon_Delay,       kAny,           Above(111),        kAllModes, Any,
     "Beacon Delay",             1, 5,    Never,         Texts, {"1 min", "2 min", "5 min", "10 min", "infinite"},
     R"(Beacon Delay:\n%d=1m\n%d=2m\n%d=5m\n%d=10m\n%d=Infinite)"},
  {Eep_Pgm_Beacon_Delay,       kAny,           kAny,              kAllModes, Any,
     "Beacon Delay",             1, 5,    Never,         Texts, {"30 s", "1 min", "2 min", "3 min", "infinite"},
     R"(Beacon Delay\n%d=30s\n%d=1m\n%d=2m\n%d=3m\n%d=Infinite)"},

  {Eep_Pgm_BEC_Voltage_High,   kAny,           kAny,              kAllModes, Any,
     "BEC Output Voltage",       0, kBecStepsMax, Never, Texts, {"Low", "High", "Higher", "Highest"},
     R"(BEC Output Voltage:\n%d=Low\n%d=High\n%d=Higher\n%d=Highest)"},

  {Eep_Pgm_Ppm_Center_Throttle, kAny,          kAny,              kAllModes, Any,
     "PPM Center Throttle",      0, 255,  NotBidirectional, PulseWidth, {},
     R"(PPM Center Throttle\n)"},

  {Eep_Pgm_Main_Spoolup_Time,  kAny,           kAny,              kAllModes, Any,
     "Spoolup Time",             1, 17,   Never,         Number, {},
     R"(Spoolup Time\n)"},

  {Eep_Pgm_Temp_Prot_Enable,   kAny,           kAny,              kAllModes, Any,
     "Temperature Protection",   0, 1,    Never,         Texts, kOffOn,
     R"(Temperature Protection:\n%d=Disabled\n%d=Enabled)"},
  {Eep_Pgm_Enable_Power_Prot,  kAny,           kAny,              kAllModes, Any,
     "Low RPM Power Protect",    0, 1,    Never,         Texts, kOffOn,
     R"(Low RPM Power Protect:\n%d=Disabled\n%d=Enabled)"},
  {Eep_Pgm_Enable_Pwm_Input,   kAny,           kAny,              kAllModes, Any,
     "Enable PWM Input",         0, 1,    Never,         Texts, kOffOn,
     R"(Enable PWM Input:\n%d=Disabled\n%d=Enabled)"},

  {Eep_Pgm_Pwm_Dither,         kAny,           kAny,              kAllModes, Any,
     "PWM output Dither",        1, 5,    Never,         Texts, {"Off", "7", "15", "31", "63"},
     R"(PWM output Dither:\n%d=Off)", R"(\n%d = 7 \n%d = 15 \n%d = 31 \n%d = 63)"},
};
// clang-format on

constexpr EepParam kPageOrder[] = {
    Eep_Name,
    Eep_Enable_TX_Setup,
    Eep_Gov_Rearm_Start,
    Eep_Pgm_Low_Voltage_Lim,
    Eep_Pgm_Gov_Mode,
    Eep_Pgm_Gov_P_Gain,
    Eep_Pgm_Gov_I_Gain,
    Eep_Pgm_Gov_Range,
    Eep_Pgm_Gov_Setup_Target,
    Eep_Pgm_Motor_Gain,
    Eep_Pgm_Motor_Idle,
    Eep_Pgm_Startup_Pwr,
    Eep_Pgm_Startup_Rpm,
    Eep_Pgm_Startup_Accel,
    Eep_Pgm_Startup_Method,
    Eep_Pgm_Throttle_Rate,
    Eep_Pgm_Direction,
    Eep_Pgm_Volt_Comp,
    Eep_Pgm_Demag_Comp,
    Eep_Pgm_Pwm_Freq,
    Eep_Pgm_Damping_Force,
    Eep_Pgm_Comm_Timing,
    Eep_Pgm_Input_Pol,
    Eep_Pgm_Ppm_Min_Throttle,
    Eep_Pgm_Ppm_Max_Throttle,
    Eep_Pgm_Beep_Strength,
    Eep_Pgm_Beacon_Strength,
    Eep_Pgm_Beacon_Delay,
    Eep_Pgm_BEC_Voltage_High,
    Eep_Pgm_Ppm_Center_Throttle,
    Eep_Pgm_Main_Spoolup_Time,
    Eep_Pgm_Temp_Prot_Enable,
    Eep_Pgm_Enable_Power_Prot,
    Eep_Pgm_Enable_Pwm_Input,
    Eep_Pgm_Pwm_Dither,
};

// Any value outside the three modes gives 0, which matches no row's bitmask, so FindVariant
// returns nullptr and the parameter gets no view.
std::uint8_t ModeBit(EscModeKind mode) {
  switch (mode) {
    case EscModeKind::Main:
      return kMain;
    case EscModeKind::Tail:
      return kTail;
    case EscModeKind::Multi:
      return kMulti;
  }
  return 0;
}

// Returns the first row whose conditions all hold. For example, the P-gain at layout 12 with
// firmware 40 on a Multi ESC skips both Below(10) rows and takes the From(40) Multi row, which has
// 13 steps. The same ESC with firmware 39 falls through to the 9-step Multi row.
const ParamVariant* FindVariant(const EscSettings& q, EepParam param) {
  for (const ParamVariant& v : kVariants) {
    if (v.param != param || !v.rev.Holds(q.Eep_Layout_Revision) || !v.fw.Holds(q.FirmwareRevision()))
      continue;
    if (!(v.modes & ModeBit(q.EscMode))) continue;
    // A Capable row is skipped on an ESC that cannot run damped. The next row of the same
    // parameter then applies; for PWM Frequency at layout 10 that is the one without Damped.
    if (v.damped == Capable && !q.DampedCapable) continue;
    return &v;
  }
  return nullptr;
}

// Reads the other settings as they are in q at call time, so the grey flag follows them. For
// example, governor mode 4 greys the gains of rows marked GovModeAbove3, and governor mode 3 greys
// the ones marked GovModeAbove2.
bool IsGreyed(Grey grey, const EscSettings& q) {
  switch (grey) {
    case Never:
      return false;
    case GovModeAbove2:
      return q.Eep_Pgm_Gov_Mode > 2;
    case GovModeAbove3:
      return q.Eep_Pgm_Gov_Mode > 3;
    case GovModeNotSetup:
      return q.Eep_Pgm_Gov_Mode != 3;
    case DirectStartup:
      return q.Eep_Layout_Revision >= 13 && q.Eep_Pgm_Startup_Method >= 2;
    case PwmFreqBelow3:
      return q.Eep_Pgm_Pwm_Freq < 3;
    case NotBidirectional:
      return q.Eep_Pgm_Direction != 3;
  }
  return false;
}

// Fills a hint's "%d" placeholders with the steps from `firstStep` upwards and "%s" with `revision`.
QString FillHint(const QString& format, int firstStep, const QString& revision) {
  QString text;
  int step = firstStep;
  for (int i = 0; i < format.size(); ++i) {
    // A '%' in the last position is copied as a plain character, because nothing follows it.
    if (format[i] == QLatin1Char('%') && i + 1 < format.size()) {
      const QChar conv = format[i + 1];
      if (conv == QLatin1Char('d')) {
        // Each "%d" uses the next step, so hint and tail share one counter. The PWM dither row
        // with min 1 gives "1=Off", and its tail then gives 2, 3, 4 and 5.
        text += QString::number(step++);
        ++i;
        continue;
      }
      if (conv == QLatin1Char('s')) {
        text += revision;
        ++i;
        continue;
      }
    }
    // Any other '%' sequence and every other character is copied unchanged.
    text += format[i];
  }
  return text;
}

// The PPM pulse of a step: 1000 + 4 x step microseconds, in milliseconds.
QString PulseWidthText(int step) {
  // For example, step 125 is 1000 + 500 = 1500 microseconds; 1.5 is then passed to the "%0.3f ms"
  // format.
  return FormatMessage(QStringLiteral("%0.3f ms"), {(1000 + 4 * step) / 1000.0});
}

QString GovernorTargetText(int target, const std::optional<GovernorTargetValue>& reading) {
  // Integer division truncates: a target of 128 gives 12800 / 255 = 50.
  QString text = QStringLiteral("THR ") + QString::number(target * 100 / 255) + QStringLiteral(" %");
  // Without a usable motor setup, only the throttle percentage is shown.
  if (reading)
    text += QStringLiteral(" = ") + QString::number(std::lround(reading->HeadSpeed)) + QStringLiteral(" rpm");
  return text;
}

// `max` is passed in rather than read from v, because for the BEC row the maximum is the layout's
// step count and not v.max.
QString ValueText(const ParamVariant& v, const EscSettings& q, int value, int max,
                  const MotorGearSetup* motor) {
  switch (v.show) {
    case Checked:
      // Only value 1 counts as checked. Every other value, even one outside 0..1, shows
      // "Unchecked" with no range check.
      return value == 1 ? QStringLiteral("Checked") : QStringLiteral("Unchecked");
    case AlwaysHigh:
      return QStringLiteral("High");
    case ThrottleAndHead:
      return GovernorTargetText(value, motor ? GovernorTarget(q, *motor) : std::nullopt);
    default:
      break;
  }
  // The governor mode has always said it in lower case.
  const QString unknown = v.param == Eep_Pgm_Gov_Mode ? QStringLiteral("unknown") : QStringLiteral("Unknown");
  // Checks the range against the resolved maximum, so a BEC value above q.BecSteps shows the
  // unknown text.
  if (value < v.min || value > max) return unknown;
  switch (v.show) {
    case Number:
      return QString::number(value);
    case PulseWidth:
      return PulseWidthText(value);
    default: {
      const std::size_t index = static_cast<std::size_t>(value - v.min);
      // The null check matters for the BEC row: four texts are listed, so with BecSteps above 3
      // the steps past the fourth reach empty entries and show the unknown text.
      return index < v.texts.size() && v.texts[index] ? QString::fromUtf8(v.texts[index]) : unknown;
    }
  }
}

// Every other display, including AlwaysHigh, uses a slider; AlwaysHigh hides it through
// SliderVisible instead.
ControlKind ControlOf(Show show) {
  switch (show) {
    case Checked:
      return ControlKind::CheckBox;
    case ThrottleAndHead:
      return ControlKind::TrackBar;
    default:
      return ControlKind::Slider;
  }
}

// Programming by TX has no effect on a bidirectional motor.
bool IsTxSetupIgnored(const EscSettings& q) {
  // Direction 3 offers Bidirectional only on layouts above 16 (the Above(16) Direction row), so
  // the same layout bound is used here.
  return q.Eep_Layout_Revision > 16 && q.Eep_Pgm_Direction == 3;
}

// The name has no row in kVariants. escNumber fills both the caption's %1 and the hint's single
// "%d".
ParamView NameView(const EscSettings& q, int escNumber) {
  ParamView view;
  view.Param = Eep_Name;
  view.Control = ControlKind::NameField;
  view.Caption = QStringLiteral("ESC# %1 - Name").arg(escNumber);
  view.ValueText = q.Name;
  view.Hint = FillHint(
      QStringLiteral(R"(ESC# %d - Name:\nName of the individual ESC.\nMay help to avoid confusion.)"),
      escNumber, {});
  // The name field is disabled whenever q.IsFlashFailedMarker() holds.
  view.Enabled = !q.IsFlashFailedMarker();
  return view;
}

}  // namespace

std::span<const EepParam> SettingsPageOrder() {
  // A span over the static array, so it stays valid for the whole run of the program.
  return kPageOrder;
}

bool IsShownOnPage(const EscSettings& q, EepParam param) {
  // The BEC voltage is hidden when the layout reports no BEC steps, because its slider's maximum
  // would be that count.
  return q.IsParamAvailable(param) && (param != Eep_Pgm_BEC_Voltage_High || q.BecSteps > 0);
}

std::optional<GovernorTargetValue> GovernorTarget(const EscSettings& q, const MotorGearSetup& setup) {
  // All six inputs must be positive. This also keeps the divisions by Poles and MainGearTeeth away
  // from zero.
  if (setup.LipoCells <= 0 || setup.KV <= 0 || setup.Poles <= 0 || setup.PinionTeeth <= 0 ||
      setup.MainGearTeeth <= 0 || setup.KVCompensation <= 0)
    return std::nullopt;

  const int rev = q.Eep_Layout_Revision;
  const int range = q.Eep_Pgm_Gov_Range;
  // The target is inverted: a target of 255 gives t = 0, the smallest Reference and so the highest
  // speed.
  const double t = 255 - q.Eep_Pgm_Gov_Setup_Target;
  GovernorTargetValue g;
  // The divisor and offset depend on the layout revision and the governor range. A range that no
  // branch names, for example range 3 below layout 17, uses the last formula.
  if (rev >= 17 && range == 2)
    g.Reference = t / 64 + 1;
  else if ((rev >= 17 && range == 3) || (rev >= 12 && rev <= 16 && range == 2))
    g.Reference = t / 32 + 1.75;
  else
    g.Reference = t / 128 + 0.75;

  // For example, target 127 on the last branch gives t = 128 and Reference = 1 + 0.75 = 1.75.
  // 60000000 / (384 x 1.75) is about 89285.7.
  g.ElectricalRpm = 1000000.0 * 60 / (384 * g.Reference);
  // With 10 poles, 89285.7 x 2 / 10 rounds to 17857. A 12-tooth pinion on a 120-tooth main gear
  // then gives a head speed of 1785.7.
  g.MotorRpm = std::lround(g.ElectricalRpm * 2 / setup.Poles);
  g.HeadSpeed = double(setup.PinionTeeth) / setup.MainGearTeeth * g.MotorRpm;
  // For example, KVCompensation 100, 6 cells and KV 1000 give 100 x 6 x 4.2 x 1000 / 100 = 25200.
  g.MaxMotorRpm = std::lround(setup.KVCompensation * setup.LipoCells * 4.2 * setup.KV / 100);
  // A maximum that rounds to nothing leaves no percentage to work out.
  if (g.MaxMotorRpm <= 0) return std::nullopt;
  // Continuing the example, 17857 / 252 is about 70.9, so the labels show 71%.
  g.MotorPercent = g.MotorRpm / (g.MaxMotorRpm / 100.0);
  g.Mark85 = std::lround(g.MaxMotorRpm / 100.0 * 85);
  // Above the maximum is Over; above 85% of it (21420 in the example) is High; otherwise the load
  // is Normal.
  g.Load = g.MotorRpm > g.MaxMotorRpm ? MotorLoad::Over
           : g.MotorRpm > g.Mark85    ? MotorLoad::High
                                      : MotorLoad::Normal;
  const long percent = std::lround(g.MotorPercent);
  g.MotorHint = FormatMessage(QStringLiteral("Motor: %d RPM = %d%%"), {g.MotorRpm, percent});
  g.MotorLabel = FormatMessage(QStringLiteral("Motor @%d%%"), {percent});
  return g;
}

std::optional<ParamView> DescribeParam(const EscSettings& q, EepParam param, int escNumber,
                                       const MotorGearSetup* motor) {
  // The name is answered before any row lookup, because kVariants has no row for it.
  if (param == Eep_Name) return NameView(q, escNumber);
  const ParamVariant* v = FindVariant(q, param);
  const std::uint8_t* byte = q.ParamByte(param);
  // No view when no row fits this ESC or q holds no byte for the parameter.
  if (!v || !byte) return std::nullopt;

  ParamView view;
  view.Param = param;
  view.Control = ControlOf(v->show);
  view.Caption = QString::fromUtf8(v->caption);
  view.Min = v->min;
  // The BEC maximum is the layout's step count; every other row uses its fixed maximum.
  view.Max = v->max == kBecStepsMax ? q.BecSteps : v->max;
  view.SliderVisible = v->show != AlwaysHigh;
  // The governor target slider spans 0..255, so its ticks are spaced 16 apart; every other slider
  // has a tick per step.
  view.TickInterval = v->show == ThrottleAndHead ? 16 : 1;
  view.Value = *byte;
  view.ValueText = ValueText(*v, q, view.Value, view.Max, motor);
  // Hint and tail are joined before filling, and "%d" starts at the row's min. For example, the
  // last Low Voltage row gives "1=Off", followed by the literal steps 2 to 6 from its tail.
  view.Hint = FillHint(QString::fromUtf8(v->hint) + QString::fromUtf8(v->hintTail), v->min, q.RevisionText());
  view.Greyed = IsGreyed(v->grey, q);
  // Only the Programming by TX control is ever disabled here, and only while IsTxSetupIgnored
  // holds.
  view.Enabled = !(param == Eep_Enable_TX_Setup && IsTxSetupIgnored(q));
  return view;
}

// An empty string when the TX setting still has an effect.
QString MiscGroupHint(const EscSettings& q) {
  return IsTxSetupIgnored(q)
             ? QStringLiteral("Programming by TX is ignored when Motor Direction is set to Bidirectional.")
             : QString();
}

}  // namespace ParameterCatalogue

}  // namespace quorix
