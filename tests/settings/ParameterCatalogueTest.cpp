/*
 * Tests ParameterCatalogue, which turns an EscSettings record and a parameter id into a ParamView.
 * The record carries mode, layout and firmware revisions, damped capability, BEC steps and MCU
 * family. The view carries the control kind, caption, range, the text of the current byte, a hint,
 * and enabled, greyed and slider-visible flags. Most tests build settings with Make, write one raw
 * byte through ParamByte, then read the view back with DescribeParam; View bundles the last two
 * steps and leaves the byte written. The kVariantCases rows serve three tests, so each row checks
 * a variant's texts, its "Unknown" outside the range and the allowed range reported by
 * AllowedValuesIfOutside. Further tests cover the governor target arithmetic, page order and page
 * visibility.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <span>
#include <string>

#include "settings/CatalogueCheck.h"
#include "settings/EscSettings.h"
#include "settings/ParameterCatalogue.h"

using namespace quorix;

namespace {

using ParameterCatalogue::ControlKind;
using ParameterCatalogue::DescribeParam;
using ParameterCatalogue::ParamView;
using enum EepParam;

// Short names that keep each table row below on one line.
constexpr EscModeKind kMain = EscModeKind::Main;
constexpr EscModeKind kTail = EscModeKind::Tail;
constexpr EscModeKind kMulti = EscModeKind::Multi;

// The facts of an ESC the catalogue chooses its variants by.
struct Esc {
  // Chooses the column of kShownRules the visibility test reads and the variant the catalogue
  // picks; copied into EscSettings::EscMode.
  EscModeKind mode;
  // The layout revision; Make narrows it to a byte, so values above 255 would wrap.
  int rev;
  // Firmware main revision; with sub it forms the "main.sub" that Describe prints and that the
  // governor range firmware test keys on.
  int main;
  int sub;
  // Copied to DampedCapable. In the PWM rows it decides whether "Damped" is offered: tail rev 10
  // fw 4.1 gives High|Low|Damped when true and only High|Low when false.
  bool damped = false;
  // Copied to BecSteps. At 0, Eep_Pgm_BEC_Voltage_High stays off the page. The BEC rows show the
  // slider's top follows this value: 3 steps give 0 to 3, and 1 gives 0 to 1.
  int becSteps = 0;
};

// Every field not set here keeps its EscSettings default, so tests that need a particular
// parameter byte write it afterwards.
EscSettings Make(const Esc& e) {
  EscSettings q;
  q.EscMode = e.mode;
  q.Eep_Layout_Revision = static_cast<std::uint8_t>(e.rev);
  q.Eep_FW_Main_Revision = static_cast<std::uint8_t>(e.main);
  q.Eep_FW_Sub_Revision = static_cast<std::uint8_t>(e.sub);
  q.DampedCapable = e.damped;
  q.BecSteps = e.becSteps;
  // The family is always SiLabs here; the visibility test overwrites it afterwards to check Atmel.
  q.McuFamily = McuFamilyKind::SiLabs;
  return q;
}

// Builds the label for SCOPED_TRACE and failure messages so a failing row can be found. It holds
// the parameter name, the mode as its integer value, "rev", firmware main.sub, " damped" only when
// set, and the BEC steps. For {kMain, 9, 2, 4} and Eep_Pgm_Gov_Mode it ends "rev 9 fw 2.4 bec 0".
std::string Describe(const Esc& e, EepParam p) {
  return EepParamName(p).toStdString() + " " + std::to_string(static_cast<int>(e.mode)) + " rev " +
         std::to_string(e.rev) + " fw " + std::to_string(e.main) + "." + std::to_string(e.sub) +
         (e.damped ? " damped" : "") + " bec " + std::to_string(e.becSteps);
}

// Writes value into the parameter's own byte before describing it, so ValueText and any
// value-dependent flags reflect that step. The byte stays written, and later calls on the same q
// see it. ParamByte must return a usable pointer for p, since it is dereferenced unchecked.
ParamView View(EscSettings& q, EepParam p, int value) {
  *q.ParamByte(p) = static_cast<std::uint8_t>(value);
  const std::optional<ParamView> view = DescribeParam(q, p);
  // A missing view is reported with the parameter name, and a default ParamView is returned so the
  // caller's comparisons fail visibly instead of reading an empty optional.
  EXPECT_TRUE(view.has_value()) << EepParamName(p).toStdString();
  return view.value_or(ParamView{});
}

// The value texts of every step from min to max, joined with "|".
std::string TextsOverRange(EscSettings& q, EepParam p, int min, int max) {
  // A "|" goes before every step but the first; for the rev 9 governor mode, 1 to 3 gives
  // "Tx|Arm|Off". Each step goes through View, so q ends up holding max.
  std::string texts;
  for (int v = min; v <= max; ++v) {
    if (v > min) texts += "|";
    texts += View(q, p, v).ValueText.toStdString();
  }
  return texts;
}

// One row per variant: caption, range, the texts of all steps, and the hint with its steps filled in.
struct VariantCase {
  // The parameter under test; the Esc below fixes which variant of it the catalogue picks.
  EepParam param;
  Esc esc;
  // Compared verbatim, so trailing or doubled spaces in the catalogue's captions, as in "Governor
  // Range " and "Throttle Change  Rate", are part of the expectation.
  const char* caption;
  // Inclusive slider bounds; they also drive the out-of-range probes and the allowed-values text
  // in the two tests that follow.
  int min, max;
  // Expected value texts from min to max joined with "|", in the exact form TextsOverRange
  // produces.
  const char* texts;
  const char* hint;  // line breaks as the two characters \n
};

// clang-format off
const VariantCase kVariantCases[] = {
    // Governor mode
    {Eep_Pgm_Gov_Mode, {kMain, 9, 2, 4}, "Governor Mode", 1, 3, "Tx|Arm|Off", R"(Governor Mode:\n1=Tx\n2=Arm\n3=Off)"},
    {Eep_Pgm_Gov_Mode, {kMain, 14, 8, 0}, "Governor Mode", 1, 4, "Tx|Arm|Setup|Off",
     R"(Governor Mode:\n1=Tx\n2=Arm\n3=Setup\n4=Off)"},
    {Eep_Pgm_Gov_Mode, {kMulti, 16, 10, 4}, "Closed Loop Mode", 1, 4, "HiRange|MidRange|LoRange|Off",
     R"(Closed Loop Mode:\n1=HiRange: (0 to 200k eRPM)\n2=MidRange: (0 to 100k eRPM)\n3=LoRange: (0 to 50k eRPM)\n4=Off)"},
    // Governor gains
    {Eep_Pgm_Gov_P_Gain, {kMain, 9, 2, 4}, "Governor P-Gain", 1, 5, "x 0.38|x 0.50|x 0.75|x 1.00|x 1.50",
     R"(Governor P-Gain:\n1=0.38\n2=0.50\n3=0.75\n4=1.00\n5=1.50)"},
    {Eep_Pgm_Gov_I_Gain, {kMain, 9, 2, 4}, "Governor I-Gain", 1, 5, "x 0.38|x 0.50|x 0.75|x 1.00|x 1.50",
     R"(Governor I-Gain:\n1=0.38\n2=0.50\n3=0.75\n4=1.00\n5=1.50)"},
    {Eep_Pgm_Gov_I_Gain, {kMulti, 9, 2, 4}, "Closed Loop I-Gain", 1, 5, "x 0.38|x 0.50|x 0.75|x 1.00|x 1.50",
     R"(Governor I-Gain:\n1=0.38\n2=0.50\n3=0.75\n4=1.00\n5=1.50)"},
    {Eep_Pgm_Gov_P_Gain, {kMain, 10, 4, 0}, "Governor P-Gain", 1, 13,
     "x 0.13|x 0.17|x 0.25|x 0.38|x 0.50|x 0.75|x 1.00|x 1.50|x 2.00|x 3.00|x 4.00|x 6.00|x 8.00",
     R"(Governor P-Gain:\n1=0.13\n2=0.17\n3=0.25\n4=0.38\n5=0.50\n6=0.75\n7=1.00\n8=1.50\n9=2.00\n10=3.00\n11=4.00\n12=6.00\n13=8.00)"},
    {Eep_Pgm_Gov_I_Gain, {kMain, 14, 8, 0}, "Governor I-Gain", 1, 13,
     "x 0.13|x 0.17|x 0.25|x 0.38|x 0.50|x 0.75|x 1.00|x 1.50|x 2.00|x 3.00|x 4.00|x 6.00|x 8.00",
     R"(Governor I-Gain:\n1=0.13\n2=0.17\n3=0.25\n4=0.38\n5=0.50\n6=0.75\n7=1.00\n8=1.50\n9=2.00\n10=3.00\n11=4.00\n12=6.00\n13=8.00)"},
    {Eep_Pgm_Gov_P_Gain, {kMulti, 20, 14, 4}, "Closed Loop P-Gain", 1, 13,
     "x 0.13|x 0.17|x 0.25|x 0.38|x 0.50|x 0.75|x 1.00|x 1.50|x 2.00|x 3.00|x 4.00|x 6.00|x 8.00",
     R"(Closed Loop P-Gain:\n1=0.13\n2=0.17\n3=0.25\n4=0.38\n5=0.50\n6=0.75\n7=1.00\n8=1.50\n9=2.00\n10=3.00\n11=4.00\n12=6.00\n13=8.00)"},
    {Eep_Pgm_Gov_I_Gain, {kMulti, 16, 10, 4}, "Closed Loop I-Gain", 1, 13,
     "x 0.13|x 0.17|x 0.25|x 0.38|x 0.50|x 0.75|x 1.00|x 1.50|x 2.00|x 3.00|x 4.00|x 6.00|x 8.00",
     R"(Closed Loop I-Gain:\n1=0.13\n2=0.17\n3=0.25\n4=0.38\n5=0.50\n6=0.75\n7=1.00\n8=1.50\n9=2.00\n10=3.00\n11=4.00\n12=6.00\n13=8.00)"},
    {Eep_Pgm_Gov_P_Gain, {kMain, 10, 3, 9}, "Governor P-Gain", 1, 9,
     "x 0.13|x 0.17|x 0.25|x 0.38|x 0.50|x 0.75|x 1.00|x 1.50|x 2.00",
     R"(Governor P-Gain:\n1=0.13\n2=0.17\n3=0.25\n4=0.38\n5=0.50\n6=0.75\n7=1.00\n8=1.50\n9=2.00)"},
    {Eep_Pgm_Gov_I_Gain, {kMulti, 16, 3, 9}, "Closed Loop I-Gain", 1, 9,
     "x 0.13|x 0.17|x 0.25|x 0.38|x 0.50|x 0.75|x 1.00|x 1.50|x 2.00",
     R"(Governor I-Gain:\n1=0.13\n2=0.17\n3=0.25\n4=0.38\n5=0.50\n6=0.75\n7=1.00\n8=1.50\n9=2.00)"},
    // Governor range (the firmware that ignores it has its own test)
    {Eep_Pgm_Gov_Range, {kMain, 12, 6, 1}, "Governor Range ", 1, 2, "High|Low", R"(Governor Range:\n1=High\n2=Low)"},
    {Eep_Pgm_Gov_Range, {kMain, 16, 10, 4}, "Governor Range ", 1, 2, "High|Low", R"(Governor Range:\n1=High\n2=Low)"},
    {Eep_Pgm_Gov_Range, {kMain, 17, 11, 0}, "Governor Range ", 1, 3, "High|Middle|Low",
     R"(Governor Range:\n1=High\n2=Middle\n3=Low)"},
    // Low voltage limiter
    {Eep_Pgm_Low_Voltage_Lim, {kMain, 9, 2, 4}, "Low Voltage Limiter", 1, 3,
     "2.7 Volt / cell|3.0 Volt / cell|3.3 Volt / cell", R"(Low Voltage Limiter: (per cell)\n1=2.7V\n2=3.0V\n3=3.3V)"},
    {Eep_Pgm_Low_Voltage_Lim, {kMain, 13, 7, 0}, "Low Voltage Limiter", 1, 5,
     "3.0 Volt / cell|3.1 Volt / cell|3.2 Volt / cell|3.3 Volt / cell|3.4 Volt / cell",
     R"(Low Voltage Limiter: (per cell)\n1=3.0V\n2=3.1V\n3=3.2V\n4=3.3V\n5=3.4V)"},
    {Eep_Pgm_Low_Voltage_Lim, {kMulti, 14, 8, 0}, "Low Voltage Limiter", 1, 6,
     "Off|3.0 Volt / cell|3.1 Volt / cell|3.2 Volt / cell|3.3 Volt / cell|3.4 Volt / cell",
     R"(Low Voltage Limiter: (per cell)\n1=Off\n2=3.0V\n3=3.1V\n4=3.2V\n5=3.3V\n6=3.4V)"},
    // Tail and multi motor
    {Eep_Pgm_Motor_Gain, {kTail, 14, 8, 0}, "Motor Gain", 1, 5, "x 0.75|x 0.88|x 1.00|x 1.12|x 1.25",
     R"(Motor Gain:\n1=0.75\n2=0.88\n3=1.00\n4=1.12\n5=1.25)"},
    {Eep_Pgm_Motor_Idle, {kTail, 14, 8, 0}, "Motor Idle", 1, 5, "Low|Medium Low|Medium|Medium High|High",
     R"(Motor Idle:\n1=Low\n2=Medium Low\n3=Medium\n4=Medium High\n5=High)"},
    // Startup
    {Eep_Pgm_Startup_Pwr, {kMain, 14, 8, 0}, "Startup Power", 1, 5, "x 0.50|x 0.75|x 1.00|x 1.25|x 1.50",
     R"(Startup Power:\n1=0.50\n2=0.75\n3=1.00\n4=1.25\n5=1.50)"},
    {Eep_Pgm_Startup_Pwr, {kTail, 15, 9, 4}, "Startup Power", 1, 7, "x 0.25|x 0.38|x 0.50|x 0.75|x 1.00|x 1.25|x 1.50",
     R"(Startup Power:\n1=0.25\n2=0.38\n3=0.50\n4=0.75\n5=1.00\n6=1.25\n7=1.50)"},
    {Eep_Pgm_Startup_Pwr, {kMulti, 16, 10, 4}, "Startup Power", 1, 13,
     "x 0.031|x 0.047|x 0.063|x 0.094|x 0.125|x 0.188|x 0.25|x 0.38|x 0.50|x 0.75|x 1.00|x 1.25|x 1.50",
     R"(Startup Power:\n1=0.031\n2=0.047\n3=0.063\n4=0.094\n5=0.125\n6=0.188\n7=0.25\n8=0.38\n9=0.50\n10=0.75\n11=1.00\n12=1.25\n13=1.50)"},
    {Eep_Pgm_Startup_Rpm, {kMulti, 14, 8, 0}, "Startup RPM", 1, 5, "0.67|0.80|1.00|1.25|1.50",
     R"(Startup RPM:\n1=0.67\n2=0.80\n3=1.00\n4=1.25\n5=1.5)"},
    {Eep_Pgm_Startup_Accel, {kMulti, 14, 8, 0}, "Startup Acceleration", 1, 5, "0.4|0.7|1.0|1.5|2.3",
     R"(Startup Acceleration:\n1=0.4\n2=0.7\n3=1.0\n4=1.5\n5=2.3)"},
    {Eep_Pgm_Startup_Method, {kMain, 14, 8, 0}, "Startup Method", 1, 2, "Stepped|Direct",
     R"(Startup Method:\n1=Stepped\n2=Direct)"},
    {Eep_Pgm_Throttle_Rate, {kMain, 14, 8, 0}, "Throttle Change  Rate", 1, 13, "2|3|4|6|8|12|16|24|32|48|64|128|255",
     R"(Throttle Change Rate:\n1=2\n2=3\n3=4\n4=6\n5=8\n6=12\n7=16\n8=24\n9=32\n10=48\n11=64\n12=128\n13=255)"},
    // Direction
    {Eep_Pgm_Direction, {kTail, 17, 11, 0}, "Motor Direction ", 1, 3, "Normal|Reversed|Bidirectional",
     R"(Motor Direction:\n1=Normal\n2=Reversed\n3=Bidirectional)"},
    {Eep_Pgm_Direction, {kMulti, 20, 14, 4}, "Motor Direction ", 1, 3, "Normal|Reversed|Bidirectional",
     R"(Motor Direction:\n1=Normal\n2=Reversed\n3=Bidirectional)"},
    {Eep_Pgm_Direction, {kMain, 20, 14, 4}, "Motor Direction ", 1, 2, "Normal|Reversed",
     R"(Motor Direction:\n1=Normal\n2=Reversed)"},
    {Eep_Pgm_Direction, {kMulti, 16, 10, 4}, "Motor Direction ", 1, 2, "Normal|Reversed",
     R"(Motor Direction:\n1=Normal\n2=Reversed)"},
    // Compensation
    {Eep_Pgm_Volt_Comp, {kMain, 12, 6, 1}, "Voltage Compensation", 1, 2, "Off|On",
     R"(Voltage Compensation:\n1=Off\n2=Enabled)"},
    {Eep_Pgm_Demag_Comp, {kMulti, 16, 10, 4}, "Demag Compensation", 1, 5, "Off|15/0|15/7.5|7.5/7.5|7.5/15",
     R"(Demag Compensation:\n1=Off\n2=15/0\n3=15/7.5\n4=7.5/7.5\n5=7.5/15)"},
    {Eep_Pgm_Demag_Comp, {kMulti, 17, 11, 0}, "Demag Compensation", 1, 3, "Off|Low|High",
     R"(Demag Compensation:\n1=Off\n2=Low\n3=High)"},
    // PWM frequency
    {Eep_Pgm_Pwm_Freq, {kTail, 10, 4, 1, true}, "PWM Frequency/Damped", 1, 3, "High|Low|Damped",
     R"(PWM Frequency/Damped Mode:\n1=High\n2=Low\n3=Damped)"},
    {Eep_Pgm_Pwm_Freq, {kMain, 10, 4, 1, true}, "PWM Frequency/Damped", 1, 2, "High|Low",
     R"(PWM Frequency:\n1=High\n2=Low\n(Damped mode not supported))"},
    {Eep_Pgm_Pwm_Freq, {kTail, 10, 4, 1, false}, "PWM Frequency/Damped", 1, 2, "High|Low",
     R"(PWM Frequency:\n1=High\n2=Low\n(Damped mode not supported))"},
    {Eep_Pgm_Pwm_Freq, {kMulti, 14, 8, 0, true}, "PWM Frequency/Damped", 1, 4, "High|Low|Damped Light|Damped",
     R"(PWM Frequency/Damped Mode:\n1=High\n2=Low\n3=Damped Light\n4=Damped)"},
    {Eep_Pgm_Pwm_Freq, {kTail, 14, 8, 0, false}, "PWM Frequency/Damped", 1, 3, "High|Low|Damped Light",
     R"(PWM Frequency/Damped Mode:\n1=High\n2=Low\n3=Damped Light)"},
    {Eep_Pgm_Pwm_Freq, {kMain, 17, 11, 0, true}, "PWM Frequency/Damped", 1, 3, "High|Low|Damped Light",
     R"(PWM Frequency/Damped Mode:\n1=High\n2=Low\n3=Damped Light)"},
    {Eep_Pgm_Pwm_Freq, {kMain, 18, 12, 0, true}, "PWM Frequency/Damped", 1, 3, "High|Low|Damped Light",
     R"(PWM Frequency/Damped Mode:\n1=High\n2=Low\n3=Damped Light)"},
    {Eep_Pgm_Pwm_Freq, {kTail, 18, 12, 0, false}, "PWM Frequency/Damped", 1, 2, "High|Low",
     R"(PWM Frequency:\n1=High\n2=Low\n(Damped mode not supported))"},
    // Damping, timing, polarity
    {Eep_Pgm_Damping_Force, {kTail, 15, 9, 4}, "Damping Force", 1, 5, "Very Low|Low|Medium Low|Medium High|High",
     R"(Damping Force:\n1=Very Low\n2=Low\n3=Medium Low\n4=Medium High\n5=High)"},
    {Eep_Pgm_Damping_Force, {kTail, 16, 10, 4}, "Damping Force", 1, 6,
     "Very Low|Low|Medium Low|Medium High|High|Highest",
     R"(Damping Force:\n1=Very Low\n2=Low\n3=Medium Low\n4=Medium High\n5=High\n6=Highest)"},
    {Eep_Pgm_Comm_Timing, {kMain, 11, 5, 0}, "Motor Timing", 1, 5, "Low|Medium Low|Medium|Medium High|High",
     R"(Motor Timing:\n1=Low\n2=Medium Low\n3=Medium\n4=Medium High\n5=High)"},
    {Eep_Pgm_Input_Pol, {kMain, 7, 2, 0}, "Input Polarity", 1, 2, "Positive|Negative",
     R"(Input Polarity:\n1=Positive\n2=Negative)"},
    // Beacon and BEC
    {Eep_Pgm_Beacon_Delay, {kMulti, 17, 11, 2}, "Beacon Delay", 1, 5, "1 min|2 min|5 min|10 min|infinite",
     R"(Beacon Delay:\n1=1m\n2=2m\n3=5m\n4=10m\n5=Infinite)"},
    {Eep_Pgm_Beacon_Delay, {kMulti, 17, 11, 1}, "Beacon Delay", 1, 5, "30 s|1 min|2 min|3 min|infinite",
     R"(Beacon Delay\n1=30s\n2=1m\n3=2m\n4=3m\n5=Infinite)"},
    {Eep_Pgm_BEC_Voltage_High, {kMain, 16, 10, 4, false, 3}, "BEC Output Voltage", 0, 3, "Low|High|Higher|Highest",
     R"(BEC Output Voltage:\n0=Low\n1=High\n2=Higher\n3=Highest)"},
    {Eep_Pgm_BEC_Voltage_High, {kMain, 16, 10, 4, false, 1}, "BEC Output Voltage", 0, 1, "Low|High",
     R"(BEC Output Voltage:\n0=Low\n1=High\n2=Higher\n3=Highest)"},
    // Switches of the late revisions
    {Eep_Pgm_Temp_Prot_Enable, {kMain, 18, 12, 0}, "Temperature Protection", 0, 1, "Off|On",
     R"(Temperature Protection:\n0=Disabled\n1=Enabled)"},
    {Eep_Pgm_Enable_Power_Prot, {kMain, 20, 14, 4}, "Low RPM Power Protect", 0, 1, "Off|On",
     R"(Low RPM Power Protect:\n0=Disabled\n1=Enabled)"},
    {Eep_Pgm_Enable_Pwm_Input, {kMain, 20, 14, 4}, "Enable PWM Input", 0, 1, "Off|On",
     R"(Enable PWM Input:\n0=Disabled\n1=Enabled)"},
    {Eep_Pgm_Pwm_Dither, {kTail, 20, 14, 4}, "PWM output Dither", 1, 5, "Off|7|15|31|63",
     R"(PWM output Dither:\n1=Off\n2 = 7 \n3 = 15 \n4 = 31 \n5 = 63)"},
};
// clang-format on

TEST(ParameterCatalogue, EachVariantHasItsCaptionRangeTextsAndHint) {
  // Every row is checked at its minimum step, then across its whole range.
  for (const VariantCase& c : kVariantCases) {
    SCOPED_TRACE(Describe(c.esc, c.param));
    // Fresh settings per row, so bytes written for one row never leak into the next.
    EscSettings q = Make(c.esc);
    // The byte is set to min first, so the view is taken for an in-range value.
    const ParamView view = View(q, c.param, c.min);
    EXPECT_EQ(view.Param, c.param);
    // Every variant row is a slider with a visible slider; check boxes, the name field and the
    // track bar have tests of their own.
    EXPECT_EQ(view.Control, ControlKind::Slider);
    EXPECT_EQ(view.Caption.toStdString(), c.caption);
    EXPECT_EQ(view.Min, c.min);
    EXPECT_EQ(view.Max, c.max);
    EXPECT_TRUE(view.SliderVisible);
    // Hints are compared whole and may word steps differently from the value texts: Voltage
    // Compensation shows "On" but its hint says "2=Enabled".
    EXPECT_EQ(view.Hint.toStdString(), c.hint);
    EXPECT_EQ(TextsOverRange(q, c.param, c.min, c.max), c.texts);
  }
}

// For each row, one step below min (when there is one), one above max and 255 must all read as
// unknown.
TEST(ParameterCatalogue, StepsOutsideTheRangeShowUnknown) {
  for (const VariantCase& c : kVariantCases) {
    SCOPED_TRACE(Describe(c.esc, c.param));
    EscSettings q = Make(c.esc);
    // The governor mode has its own lower-case word.
    const std::string unknown = c.param == Eep_Pgm_Gov_Mode ? "unknown" : "Unknown";
    // A minimum of 0 has no step below it in a byte, so that probe is skipped.
    if (c.min > 0) {
      EXPECT_EQ(View(q, c.param, c.min - 1).ValueText.toStdString(), unknown);
    }
    EXPECT_EQ(View(q, c.param, c.max + 1).ValueText.toStdString(), unknown);
    // 255, the top of the byte, lies above the max of every row in this table.
    EXPECT_EQ(View(q, c.param, 255).ValueText.toStdString(), unknown);
  }
}

// The steps the page shows as "Unknown" are the ones the check names, with what the catalogue allows.
TEST(ParameterCatalogue, ValuesOutsideTheRangeAreNamedWithWhatIsAllowed) {
  // Walks the same variants again, now asking the catalogue check instead of the view.
  for (const VariantCase& c : kVariantCases) {
    SCOPED_TRACE(Describe(c.esc, c.param));
    EscSettings q = Make(c.esc);
    // Rows whose parameter the page hides for this ESC are skipped; the allowed-range expectation
    // is made only for shown parameters.
    if (!ParameterCatalogue::IsShownOnPage(q, c.param)) continue;
    // The allowed text is "min or max" when the range has exactly two steps and "min to max"
    // otherwise. Motor Direction on a rev 20 main gives "1 or 2", and the three-step BEC row gives
    // "0 to 3".
    const QString allowed =
        QStringLiteral("%1 %2 %3").arg(c.min).arg(c.max == c.min + 1 ? "or" : "to").arg(c.max);
    // Both ends of the range count as inside, so no allowed text is returned for them.
    for (const int step : {c.min, c.max}) {
      View(q, c.param, step);
      EXPECT_EQ(AllowedValuesIfOutside(q, c.param), std::nullopt) << step;
    }
    for (const int step : {c.min - 1, c.max + 1, 255}) {
      // Probes that fall outside a byte are dropped: min - 1 when min is 0, and max + 1 when max
      // is 255.
      if (step < 0 || step > 255) continue;
      View(q, c.param, step);
      EXPECT_EQ(AllowedValuesIfOutside(q, c.param), std::optional<QString>(allowed)) << step;
    }
  }

  // A whole settings record, a multi-mode rev 20 ESC on firmware 14.4, checked over all its
  // parameters at once.
  EscSettings q = Make({kMulti, 20, 14, 4});
  q.Eep_Pgm_Pwm_Dither = 1;  // a new object holds 255, the erased byte
  // With dither brought into range, nothing is outside; on failure the joined list shows what was
  // found.
  EXPECT_TRUE(ValuesOutsideCatalogue(q).isEmpty()) << ValuesOutsideCatalogue(q).join('|').toStdString();
  // Kept as the baseline for the held-settings case below.
  const EscSettings before = q;
  q.Eep_Pgm_Direction = 7;
  q.Eep_Pgm_Temp_Prot_Enable = 5;
  // Beep strength starts at 1, so 0 is outside, as the wide-range test also shows.
  q.Eep_Pgm_Beep_Strength = 0;
  q.Eep_Pgm_Ppm_Center_Throttle = 255;  // the whole byte is allowed
  // Each entry reads "name=value (caption: allowed)". The order is Direction, Beep Strength,
  // Temperature Protection, which matches page order, not the order the fields were set. The
  // caption appears without the trailing space the view shows for "Motor Direction ".
  EXPECT_EQ(ValuesOutsideCatalogue(q).join('|').toStdString(),
            "Eep_Pgm_Direction=7 (Motor Direction: 1 to 3)|Eep_Pgm_Beep_Strength=0 (Beep Strength: 1 to 255)|"
            "Eep_Pgm_Temp_Prot_Enable=5 (Temperature Protection: 0 or 1)");
  // What the ESC holds already is no change.
  EscSettings held = before;
  // The second argument is what the ESC already stores; a value equal to it there is not reported,
  // so only the two new faults remain.
  held.Eep_Pgm_Direction = 7;
  EXPECT_EQ(ValuesOutsideCatalogue(q, &held).join('|').toStdString(),
            "Eep_Pgm_Beep_Strength=0 (Beep Strength: 1 to 255)|"
            "Eep_Pgm_Temp_Prot_Enable=5 (Temperature Protection: 0 or 1)");
  // Direction 3 is bidirectional only where the catalogue offers it.
  EscSettings main = Make({kMain, 20, 14, 4});
  // Value 3 is inside the three-step multi and tail variants, but the rev 20 main variant stops at
  // 2, so here it is reported with "1 or 2".
  main.Eep_Pgm_Direction = 3;
  EXPECT_EQ(ValuesOutsideCatalogue(main).join('|').toStdString(),
            "Eep_Pgm_Direction=3 (Motor Direction: 1 or 2)");
}

// Parameters whose range is too wide to list every text: texts at chosen steps.
struct WideCase {
  // Like VariantCase, but texts lists chosen (value, text) pairs, including probes just outside
  // the range.
  EepParam param;
  Esc esc;
  const char* caption;
  int min, max;
  std::vector<std::pair<int, const char*>> texts;
  const char* hint;
};

// The pulse widths follow 1.000 ms plus 4 µs per step: 37 gives 1.148 ms, 130 gives 1.520 ms and
// 255 gives 2.020 ms.
TEST(ParameterCatalogue, WideRangesShowNumbersAndPulseWidths) {
  // The min throttle stops at 125 and the max throttle starts at 130, so 126 to 129 belong to
  // neither; beep and beacon strength show the raw number.
  const WideCase cases[] = {
      {Eep_Pgm_Ppm_Min_Throttle,
       {kMain, 13, 7, 0},
       "PPM Min Throttle",
       0,
       125,
       {{0, "1.000 ms"}, {37, "1.148 ms"}, {125, "1.500 ms"}, {126, "Unknown"}},
       R"(PPM Minimum Throttle Value:\n>1.000ms\nRange between MIN and MAX must not fall below 520-µS)"},
      {Eep_Pgm_Ppm_Max_Throttle,
       {kMain, 13, 7, 0},
       "PPM Max Throttle",
       130,
       255,
       {{129, "Unknown"}, {130, "1.520 ms"}, {208, "1.832 ms"}, {255, "2.020 ms"}},
       R"(PPM Maximum Throttle Value:\n<2.000ms\nRange between MIN and MAX must not fall below 520-µS)"},
      {Eep_Pgm_Ppm_Center_Throttle,
       {kTail, 17, 11, 0},
       "PPM Center Throttle",
       0,
       255,
       {{0, "1.000 ms"}, {122, "1.488 ms"}, {255, "2.020 ms"}},
       R"(PPM Center Throttle\n)"},
      {Eep_Pgm_Beep_Strength,
       {kMain, 13, 7, 0},
       "Beep Strength",
       1,
       255,
       {{0, "Unknown"}, {1, "1"}, {120, "120"}, {255, "255"}},
       R"(Beep Strength:\n1..255)"},
      {Eep_Pgm_Beacon_Strength,
       {kMain, 13, 7, 0},
       "Beacon Strength",
       1,
       255,
       {{0, "Unknown"}, {1, "1"}, {200, "200"}, {255, "255"}},
       R"(Beacon Strength:\n1..255)"},
      {Eep_Pgm_Main_Spoolup_Time,
       {kMain, 18, 12, 0},
       "Spoolup Time",
       1,
       17,
       {{0, "Unknown"}, {1, "1"}, {9, "9"}, {17, "17"}, {18, "Unknown"}},
       R"(Spoolup Time\n)"},
  };
  // Caption, range and hint are read at the minimum; then each listed value is written in turn and
  // its text compared.
  for (const WideCase& c : cases) {
    SCOPED_TRACE(Describe(c.esc, c.param));
    EscSettings q = Make(c.esc);
    const ParamView view = View(q, c.param, c.min);
    EXPECT_EQ(view.Caption.toStdString(), c.caption);
    EXPECT_EQ(view.Min, c.min);
    EXPECT_EQ(view.Max, c.max);
    EXPECT_EQ(view.Hint.toStdString(), c.hint);
    for (const auto& [value, text] : c.texts)
      EXPECT_EQ(View(q, c.param, value).ValueText.toStdString(), text) << value;
  }
}

// Check boxes span 0 to 1, but only exactly 1 reads "Checked"; 2, though outside the range, reads
// "Unchecked" rather than "Unknown".
TEST(ParameterCatalogue, CheckBoxesAreCheckedForOneOnly) {
  const struct {
    EepParam param;
    const char* caption;
    const char* hint;
  } cases[] = {
      {Eep_Enable_TX_Setup, "Programming by TX",
       R"(Programming by TX:\nUncheck here if programming by transmitter is not needed\nand/or the ESC enters programming mode unintentionally.)"},
      {Eep_Gov_Rearm_Start, "Rearming every Start",
       R"(Rearming every Start:\nCheck/activate motor should be re-initialized after\nevery stop of the motor. (may be useful in Governor ARM mode))"},
  };
  for (const auto& c : cases) {
    // Both check boxes are tested on the same main rev 14 ESC on firmware 8.0.
    EscSettings q = Make({kMain, 14, 8, 0});
    const ParamView view = View(q, c.param, 1);
    EXPECT_EQ(view.Control, ControlKind::CheckBox);
    EXPECT_EQ(view.Caption.toStdString(), c.caption);
    EXPECT_EQ(view.Hint.toStdString(), c.hint);
    EXPECT_EQ(view.Min, 0);
    EXPECT_EQ(view.Max, 1);
    EXPECT_EQ(TextsOverRange(q, c.param, 0, 2), "Unchecked|Checked|Unchecked");
  }
}

// Direction 3 disables Programming by TX for the tail rev 17 and multi rev 20 ESCs, whose variants
// offer Bidirectional, but the tail rev 16 case keeps it enabled with the same byte. Direction 2
// leaves it enabled.
TEST(ParameterCatalogue, ProgrammingByTxIsDisabledForABidirectionalMotor) {
  const std::string ignored = "Programming by TX is ignored when Motor Direction is set to Bidirectional.";
  const struct {
    Esc esc;
    int direction;
    bool enabled;
  } cases[] = {
      {{kTail, 17, 11, 0}, 3, false},
      {{kMulti, 20, 14, 4}, 3, false},
      {{kTail, 17, 11, 0}, 2, true},
      {{kTail, 16, 10, 4}, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.esc, Eep_Enable_TX_Setup) + " direction " + std::to_string(c.direction));
    EscSettings q = Make(c.esc);
    q.Eep_Pgm_Direction = static_cast<std::uint8_t>(c.direction);
    EXPECT_EQ(View(q, Eep_Enable_TX_Setup, 1).Enabled, c.enabled);
    // Rearming every Start stays enabled in every case; only the TX switch follows the direction.
    EXPECT_TRUE(View(q, Eep_Gov_Rearm_Start, 1).Enabled);
    // The group hint is empty while TX programming is enabled and holds the fixed sentence
    // otherwise.
    EXPECT_EQ(ParameterCatalogue::MiscGroupHint(q).toStdString(), c.enabled ? std::string() : ignored);
  }
}

// The Name field takes the ESC number as the third argument and quotes it in caption and hint;
// ValueText is the stored name.
TEST(ParameterCatalogue, NameQuotesTheSelectedEscAndLocksTheFailedMarker) {
  EscSettings q = Make({kMain, 20, 14, 4});
  q.Name = QStringLiteral("Front left");
  std::optional<ParamView> view = DescribeParam(q, Eep_Name, 3);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->Control, ControlKind::NameField);
  EXPECT_EQ(view->Caption.toStdString(), "ESC# 3 - Name");
  EXPECT_EQ(view->Hint.toStdString(),
            R"(ESC# 3 - Name:\nName of the individual ESC.\nMay help to avoid confusion.)");
  EXPECT_EQ(view->ValueText.toStdString(), "Front left");
  EXPECT_TRUE(view->Enabled);

  // When the name equals kFlashFailedMarker, the field is still described, with the new ESC
  // number, but disabled.
  q.Name = QString::fromLatin1(kFlashFailedMarker);
  view = DescribeParam(q, Eep_Name, 1);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->Caption.toStdString(), "ESC# 1 - Name");
  EXPECT_FALSE(view->Enabled);
}

TEST(ParameterCatalogue, GovernorRangeOfTheFirmwareThatIgnoresIt) {
  const struct {
    // Field order here is main, sub, rev, unlike Esc's rev, main, sub, so Make below receives them
    // reordered.
    int main, sub, rev;
    bool ignored;
  } cases[] = {
      {6, 1, 12, false}, {6, 2, 12, true}, {7, 0, 13, true}, {10, 0, 16, true}, {10, 1, 16, false},
  };
  // Firmware 6.2 through 10.0 is listed as ignoring the range, and 6.1 and 10.1 as honouring it;
  // each has a matching layout revision.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.main) + "." + std::to_string(c.sub));
    EscSettings q = Make({kMain, c.rev, c.main, c.sub});
    // Governor mode is fixed at 4 in every case and is not what varies here.
    q.Eep_Pgm_Gov_Mode = 4;
    for (int value : {1, 2, 3}) {
      const ParamView view = View(q, Eep_Pgm_Gov_Range, value);
      EXPECT_EQ(view.Caption.toStdString(), "Governor Range ");
      // On the ignoring firmware the slider is hidden, every stored value from 1 to 3 reads
      // "High", and the hint names the firmware revision.
      EXPECT_EQ(view.SliderVisible, !c.ignored);
      if (c.ignored) {
        EXPECT_EQ(view.ValueText.toStdString(), "High") << value;
        EXPECT_EQ(view.Hint.toStdString(), "BUG: Governor Range: always HIGH in rev. " +
                                               std::to_string(c.main) + "." + std::to_string(c.sub) +
                                               R"(\nIs fixed in Rev. >= 10.1)");
      } else {
        // Otherwise these layouts offer only two steps, so 3 is unknown.
        EXPECT_EQ(view.ValueText.toStdString(), value == 1   ? "High"
                                                : value == 2 ? "Low"
                                                             : "Unknown")
            << value;
      }
    }
  }
}

// Each row sets another parameter's byte and checks whether the named one is greyed. Gains grey
// when governor mode is Off (3 at rev 9, 4 at rev 14), and the setup target is live only in Setup
// mode (3). Startup RPM greys for the Direct method (2) at rev 13 but not at rev 12. Damping force
// is live for the damped PWM steps (3 and 4) but greyed at Low (2). PPM center throttle is live
// only for direction 3. Motor Gain and Beep Strength ignore governor mode.
TEST(ParameterCatalogue, GreyedWhileTheParameterHasNoEffect) {
  const struct {
    EepParam param;
    Esc esc;
    EepParam dependsOn;
    int value;
    bool greyed;
  } cases[] = {
      {Eep_Pgm_Gov_P_Gain, {kMain, 9, 2, 4}, Eep_Pgm_Gov_Mode, 2, false},
      {Eep_Pgm_Gov_P_Gain, {kMain, 9, 2, 4}, Eep_Pgm_Gov_Mode, 3, true},
      {Eep_Pgm_Gov_I_Gain, {kMain, 9, 2, 4}, Eep_Pgm_Gov_Mode, 3, true},
      {Eep_Pgm_Gov_P_Gain, {kMain, 14, 8, 0}, Eep_Pgm_Gov_Mode, 3, false},
      {Eep_Pgm_Gov_P_Gain, {kMain, 14, 8, 0}, Eep_Pgm_Gov_Mode, 4, true},
      {Eep_Pgm_Gov_I_Gain, {kMulti, 20, 14, 4}, Eep_Pgm_Gov_Mode, 4, true},
      {Eep_Pgm_Gov_I_Gain, {kMain, 10, 3, 9}, Eep_Pgm_Gov_Mode, 4, true},
      {Eep_Pgm_Gov_Range, {kMain, 17, 11, 0}, Eep_Pgm_Gov_Mode, 3, false},
      {Eep_Pgm_Gov_Range, {kMain, 12, 6, 1}, Eep_Pgm_Gov_Mode, 4, true},
      {Eep_Pgm_Gov_Setup_Target, {kMain, 14, 8, 0}, Eep_Pgm_Gov_Mode, 3, false},
      {Eep_Pgm_Gov_Setup_Target, {kMain, 14, 8, 0}, Eep_Pgm_Gov_Mode, 1, true},
      {Eep_Pgm_Gov_Setup_Target, {kMain, 14, 8, 0}, Eep_Pgm_Gov_Mode, 4, true},
      {Eep_Pgm_Startup_Rpm, {kMulti, 13, 7, 0}, Eep_Pgm_Startup_Method, 2, true},
      {Eep_Pgm_Startup_Rpm, {kMulti, 13, 7, 0}, Eep_Pgm_Startup_Method, 1, false},
      {Eep_Pgm_Startup_Rpm, {kMulti, 12, 6, 1}, Eep_Pgm_Startup_Method, 2, false},
      {Eep_Pgm_Startup_Accel, {kMulti, 18, 12, 0}, Eep_Pgm_Startup_Method, 2, true},
      {Eep_Pgm_Startup_Accel, {kMulti, 18, 12, 0}, Eep_Pgm_Startup_Method, 1, false},
      {Eep_Pgm_Damping_Force, {kTail, 14, 8, 0}, Eep_Pgm_Pwm_Freq, 2, true},
      {Eep_Pgm_Damping_Force, {kTail, 14, 8, 0}, Eep_Pgm_Pwm_Freq, 3, false},
      {Eep_Pgm_Damping_Force, {kTail, 16, 10, 4}, Eep_Pgm_Pwm_Freq, 4, false},
      {Eep_Pgm_Ppm_Center_Throttle, {kMulti, 17, 11, 0}, Eep_Pgm_Direction, 3, false},
      {Eep_Pgm_Ppm_Center_Throttle, {kMulti, 17, 11, 0}, Eep_Pgm_Direction, 1, true},
      {Eep_Pgm_Motor_Gain, {kTail, 14, 8, 0}, Eep_Pgm_Gov_Mode, 4, false},
      {Eep_Pgm_Beep_Strength, {kMain, 14, 8, 0}, Eep_Pgm_Gov_Mode, 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.esc, c.param) + " with " + EepParamName(c.dependsOn).toStdString() + " " +
                 std::to_string(c.value));
    // Only the dependency byte is written; the parameter itself keeps its default, since greying
    // is decided by the other value.
    EscSettings q = Make(c.esc);
    *q.ParamByte(c.dependsOn) = static_cast<std::uint8_t>(c.value);
    // The two-argument DescribeParam, with no ESC number or motor setup.
    const std::optional<ParamView> view = DescribeParam(q, c.param);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->Greyed, c.greyed);
  }
}

TEST(ParameterCatalogue, GovernorTargetFromTheMotorAndGearSetup) {
  // 3 cells, 3500 KV, 10 poles, 13:150 gears, 81 % compensation; target 180 at layout revision 14.
  const ParameterCatalogue::MotorGearSetup setup{3, 3500, 10, 13, 150, 81};
  EscSettings q = Make({kMain, 14, 8, 0});
  q.Eep_Pgm_Gov_Setup_Target = 180;
  q.Eep_Pgm_Gov_Range = 1;
  q.Eep_Pgm_Gov_Mode = 3;

  const std::optional<ParameterCatalogue::GovernorTargetValue> g =
      ParameterCatalogue::GovernorTarget(q, setup);
  ASSERT_TRUE(g);
  // Reference from target 180 with range 1 on rev 14: (255 − 180) / 128 + 0.75 = 1.3359375.
  EXPECT_DOUBLE_EQ(g->Reference, 75.0 / 128 + 0.75);
  // Electrical rpm is 60,000,000 / (384 × 1.3359375) = 60,000,000 / 513 ≈ 116,959.
  EXPECT_NEAR(g->ElectricalRpm, 60000000.0 / (384 * (75.0 / 128 + 0.75)), 1e-6);
  // 116,959 over the 5 pole pairs of a 10-pole motor is about 23,391.8, and the result holds
  // 23392.
  EXPECT_EQ(g->MotorRpm, 23392);
  // Head speed is motor rpm scaled by pinion over main gear: 13 / 150 × 23392 ≈ 2027.3.
  EXPECT_NEAR(g->HeadSpeed, 13.0 / 150 * 23392, 1e-9);
  // 35721 equals 3 cells × 4.2 × 3500 KV × 0.81.
  EXPECT_EQ(g->MaxMotorRpm, 35721);
  // 85 % of 35721 is 30362.85, held as 30363.
  EXPECT_EQ(g->Mark85, 30363);
  EXPECT_EQ(g->Load, ParameterCatalogue::MotorLoad::Normal);
  // 23392 / 35721 ≈ 0.655, shown as 65%.
  EXPECT_EQ(g->MotorHint.toStdString(), "Motor: 23392 RPM = 65%");
  EXPECT_EQ(g->MotorLabel.toStdString(), "Motor @65%");

  // With the setup passed as the fourth argument, the track bar text adds the head speed, the 2027
  // from above.
  const std::optional<ParamView> view = DescribeParam(q, Eep_Pgm_Gov_Setup_Target, 1, &setup);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->Control, ControlKind::TrackBar);
  EXPECT_EQ(view->Caption.toStdString(), "Governor Target RPM");
  // The track bar spans the whole byte with a tick every 16 steps.
  EXPECT_EQ(view->Min, 0);
  EXPECT_EQ(view->Max, 255);
  EXPECT_EQ(view->TickInterval, 16);
  EXPECT_EQ(view->ValueText.toStdString(), "THR 70 % = 2027 rpm");
  EXPECT_EQ(view->Hint.toStdString(), "Set and/or lookup the resulting head speed in Governormode here.");
  // Without the motor data there is no head speed to quote.
  EXPECT_EQ(DescribeParam(q, Eep_Pgm_Gov_Setup_Target)->ValueText.toStdString(), "THR 70 %");
}

TEST(ParameterCatalogue, GovernorReferenceFollowsRevisionAndRange) {
  // t is the distance of target 100 from the top of the byte, 155. Each row expects one of three
  // formulas: t / 128 + 0.75 = 1.9609375, t / 64 + 1 = 3.421875, or t / 32 + 1.75 = 6.59375.
  const double t = 255 - 100;
  const struct {
    int rev;
    int range;
    double reference;
  } cases[] = {
      {11, 2, t / 128 + 0.75}, {12, 1, t / 128 + 0.75}, {12, 2, t / 32 + 1.75}, {16, 3, t / 128 + 0.75},
      {17, 1, t / 128 + 0.75}, {17, 2, t / 64 + 1},     {20, 3, t / 32 + 1.75},
  };
  for (const auto& c : cases) {
    // Firmware stays at 14.4, and only the layout revision and range byte vary. Rev 11 uses the
    // first formula even for range 2, and so does rev 16 for range 3. At rev 12, range 2 takes
    // /32. From rev 17, range 2 takes /64 and range 3 takes /32.
    EscSettings q = Make({kMain, c.rev, 14, 4});
    q.Eep_Pgm_Gov_Setup_Target = 100;
    q.Eep_Pgm_Gov_Range = static_cast<std::uint8_t>(c.range);
    const auto g = ParameterCatalogue::GovernorTarget(q, {3, 3500, 10, 13, 150, 81});
    ASSERT_TRUE(g);
    EXPECT_DOUBLE_EQ(g->Reference, c.reference) << "rev " << c.rev << " range " << c.range;
  }
}

TEST(ParameterCatalogue, MotorLoadAgainstTheMarks) {
  // Same target and range as the first governor test, so the motor turns 23392 rpm whatever the
  // KV.
  EscSettings q = Make({kMain, 14, 8, 0});
  q.Eep_Pgm_Gov_Setup_Target = 180;
  q.Eep_Pgm_Gov_Range = 1;
  // The motor turns 23392 rpm; the KV sets where the 85 % and 100 % marks stand.
  const struct {
    int kv;
    ParameterCatalogue::MotorLoad load;
  } cases[] = {
      {3500, ParameterCatalogue::MotorLoad::Normal},
      {2500, ParameterCatalogue::MotorLoad::High},
      {2000, ParameterCatalogue::MotorLoad::Over},
  };
  for (const auto& c : cases) {
    // The maximum rpm scales with KV. At 3500 it is 35721, whose 85 % mark of 30363 lies above
    // 23392: Normal. At 2500 it is 25515 with the mark near 21688, so 23392 falls between them:
    // High. At 2000 it is 20412, below 23392: Over.
    const auto g = ParameterCatalogue::GovernorTarget(q, {3, c.kv, 10, 13, 150, 81});
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Load, c.load) << c.kv;
  }
}

TEST(ParameterCatalogue, GovernorTargetNeedsAUsableSetup) {
  // Target 180 again, now without setting range or mode.
  EscSettings q = Make({kMain, 14, 8, 0});
  q.Eep_Pgm_Gov_Setup_Target = 180;
  const ParameterCatalogue::MotorGearSetup good{3, 3500, 10, 13, 150, 81};
  ASSERT_TRUE(ParameterCatalogue::GovernorTarget(q, good));
  // Member pointers to every int field of the setup, so one loop can zero each in turn while the
  // rest stay good; the index in the message names the failing field.
  int ParameterCatalogue::MotorGearSetup::*const fields[] = {
      &ParameterCatalogue::MotorGearSetup::LipoCells,     &ParameterCatalogue::MotorGearSetup::KV,
      &ParameterCatalogue::MotorGearSetup::Poles,         &ParameterCatalogue::MotorGearSetup::PinionTeeth,
      &ParameterCatalogue::MotorGearSetup::MainGearTeeth, &ParameterCatalogue::MotorGearSetup::KVCompensation,
  };
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    ParameterCatalogue::MotorGearSetup bad = good;
    // A zero in any one field makes GovernorTarget return nothing, and the track bar text falls
    // back to the throttle percentage alone.
    bad.*fields[i] = 0;
    EXPECT_FALSE(ParameterCatalogue::GovernorTarget(q, bad)) << "field " << i;
    const std::optional<ParamView> view = DescribeParam(q, Eep_Pgm_Gov_Setup_Target, 1, &bad);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->ValueText.toStdString(), "THR 70 %") << "field " << i;
  }
  // One cell of a 1 KV motor at 1 % compensation: a maximum of 0.04 rpm, no percentage of it.
  EXPECT_FALSE(ParameterCatalogue::GovernorTarget(q, {1, 1, 10, 13, 150, 1}));
  // With 12 KV instead, the maximum is 1 × 4.2 × 12 × 0.01 = 0.504 rpm, and a target is returned.
  EXPECT_TRUE(ParameterCatalogue::GovernorTarget(q, {1, 12, 10, 13, 150, 1}));
}

TEST(ParameterCatalogue, PageOrder) {
  // Each name is followed by a space, the last one included, so the expected string ends in a
  // space.
  std::string order;
  for (EepParam p : ParameterCatalogue::SettingsPageOrder()) order += EepParamName(p).toStdString() + " ";
  EXPECT_EQ(
      order,
      "Eep_Name Eep_Enable_TX_Setup Eep_Gov_Rearm_Start Eep_Pgm_Low_Voltage_Lim Eep_Pgm_Gov_Mode "
      "Eep_Pgm_Gov_P_Gain Eep_Pgm_Gov_I_Gain Eep_Pgm_Gov_Range Eep_Pgm_Gov_Setup_Target Eep_Pgm_Motor_Gain "
      "Eep_Pgm_Motor_Idle Eep_Pgm_Startup_Pwr Eep_Pgm_Startup_Rpm Eep_Pgm_Startup_Accel "
      "Eep_Pgm_Startup_Method "
      "Eep_Pgm_Throttle_Rate Eep_Pgm_Direction Eep_Pgm_Volt_Comp Eep_Pgm_Demag_Comp Eep_Pgm_Pwm_Freq "
      "Eep_Pgm_Damping_Force Eep_Pgm_Comm_Timing Eep_Pgm_Input_Pol Eep_Pgm_Ppm_Min_Throttle "
      "Eep_Pgm_Ppm_Max_Throttle Eep_Pgm_Beep_Strength Eep_Pgm_Beacon_Strength Eep_Pgm_Beacon_Delay "
      "Eep_Pgm_BEC_Voltage_High Eep_Pgm_Ppm_Center_Throttle Eep_Pgm_Main_Spoolup_Time "
      "Eep_Pgm_Temp_Prot_Enable Eep_Pgm_Enable_Power_Prot Eep_Pgm_Enable_Pwm_Input Eep_Pgm_Pwm_Dither ");
}

// Shown only with BEC steps above 0 and a layout revision of at least 16; the rev 15 case with two
// steps stays hidden.
TEST(ParameterCatalogue, BecVoltageNeedsASwitchableBec) {
  const struct {
    Esc esc;
    bool shown;
  } cases[] = {
      {{kMain, 16, 10, 4, false, 0}, false}, {{kMain, 20, 14, 4, false, 0}, false},
      {{kMain, 16, 10, 4, false, 2}, true},  {{kMulti, 20, 14, 4, false, 1}, true},
      {{kMain, 15, 9, 4, false, 2}, false},
  };
  for (const auto& c : cases) {
    const EscSettings q = Make(c.esc);
    EXPECT_EQ(ParameterCatalogue::IsShownOnPage(q, Eep_Pgm_BEC_Voltage_High), c.shown)
        << Describe(c.esc, Eep_Pgm_BEC_Voltage_High);
  }
}

// Which parameter the page shows for which mode, MCU family and layout revision: a range of layout revisions
// per mode (an empty range where the mode never shows it), on SiLabs only or on every MCU.
struct Revs {
  // Inclusive bounds on the layout revision.
  int from, to;
};
constexpr Revs kAll{0, 255};
// from lies above to, so no revision falls inside.
constexpr Revs kNone{1, 0};
// Open-ended from rev up to 255, the largest layout revision a byte holds.
constexpr Revs From(int rev) {
  return {rev, 255};
}

// One row per page parameter: its revision window for each mode and two extra conditions.
struct ShownRule {
  EepParam param;
  Revs main, tail, multi;
  // When set, Atmel ESCs never show the parameter.
  bool siLabsOnly = false;
  bool needsBec = false;  // a layout with a switchable BEC
};

// Only Startup RPM, Startup Acceleration and Startup Method are SiLabs-only, and only the BEC
// voltage needs a switchable BEC.
const ShownRule kShownRules[] = {
    {Eep_Name, kAll, kAll, kAll},
    {Eep_Enable_TX_Setup, From(8), From(8), From(8)},
    {Eep_Gov_Rearm_Start, From(9), kNone, kNone},
    {Eep_Pgm_Low_Voltage_Lim, kAll, kNone, {0, 19}},
    {Eep_Pgm_Gov_Mode, kAll, kNone, From(16)},
    {Eep_Pgm_Gov_P_Gain, kAll, kNone, From(16)},
    {Eep_Pgm_Gov_I_Gain, kAll, kNone, From(16)},
    {Eep_Pgm_Gov_Range, From(12), kNone, kNone},
    {Eep_Pgm_Gov_Setup_Target, From(10), kNone, kNone},
    {Eep_Pgm_Motor_Gain, kNone, kAll, kAll},
    {Eep_Pgm_Motor_Idle, kNone, kAll, kNone},
    {Eep_Pgm_Startup_Pwr, kAll, kAll, kAll},
    {Eep_Pgm_Startup_Rpm, {10, 18}, {10, 18}, {10, 18}, true},
    {Eep_Pgm_Startup_Accel, {10, 18}, {10, 18}, {10, 18}, true},
    {Eep_Pgm_Startup_Method, {13, 18}, {13, 18}, {13, 18}, true},
    {Eep_Pgm_Throttle_Rate, {13, 18}, {13, 18}, {13, 18}},
    {Eep_Pgm_Direction, kAll, kAll, kAll},
    {Eep_Pgm_Volt_Comp, {10, 13}, {10, 13}, {10, 13}},
    {Eep_Pgm_Demag_Comp, From(14), From(14), From(14)},
    {Eep_Pgm_Pwm_Freq, kAll, kAll, kAll},
    {Eep_Pgm_Damping_Force, {11, 18}, {11, 18}, {11, 18}},
    {Eep_Pgm_Comm_Timing, From(11), From(11), From(11)},
    {Eep_Pgm_Input_Pol, kAll, kAll, kAll},
    {Eep_Pgm_Ppm_Min_Throttle, From(13), From(13), From(13)},
    {Eep_Pgm_Ppm_Max_Throttle, From(13), From(13), From(13)},
    {Eep_Pgm_Beep_Strength, From(13), From(13), From(13)},
    {Eep_Pgm_Beacon_Strength, From(13), From(13), From(13)},
    {Eep_Pgm_Beacon_Delay, From(13), From(13), From(13)},
    {Eep_Pgm_BEC_Voltage_High, From(16), From(16), From(16), false, true},
    {Eep_Pgm_Ppm_Center_Throttle, kNone, From(17), From(17)},
    {Eep_Pgm_Main_Spoolup_Time, From(18), kNone, kNone},
    {Eep_Pgm_Temp_Prot_Enable, From(18), From(18), From(18)},
    {Eep_Pgm_Enable_Power_Prot, From(20), From(20), From(20)},
    {Eep_Pgm_Enable_Pwm_Input, From(20), From(20), From(20)},
    {Eep_Pgm_Pwm_Dither, kNone, From(20), From(20)},
};

TEST(ParameterCatalogue, PageShowsEachParameterForItsModesFamiliesAndRevisions) {
  const std::span<const EepParam> page = ParameterCatalogue::SettingsPageOrder();
  // Page and table must have the same size and every rule's parameter must be on the page, so the
  // rules cover the page unless one parameter is listed twice.
  ASSERT_EQ(page.size(), std::size(kShownRules));
  for (const ShownRule& rule : kShownRules)
    EXPECT_NE(std::find(page.begin(), page.end(), rule.param), page.end())
        << EepParamName(rule.param).toStdString();

  // 3 modes × 2 families × 15 revisions (7 to 21) × 2 BEC settings, all on firmware 14.4. Rev 21
  // checks that open-ended windows stay open past the last boundary, 20.
  for (EscModeKind mode : {kMain, kTail, kMulti})
    for (McuFamilyKind family : {McuFamilyKind::SiLabs, McuFamilyKind::Atmel})
      for (int rev = 7; rev <= 21; ++rev)
        for (int becSteps : {0, 2}) {
          const Esc esc{mode, rev, 14, 4, false, becSteps};
          EscSettings q = Make(esc);
          q.McuFamily = family;
          for (const ShownRule& rule : kShownRules) {
            // The expected answer is this mode's revision window, combined with the family and BEC
            // conditions.
            const Revs& revs = mode == kMain ? rule.main : mode == kTail ? rule.tail : rule.multi;
            const bool shown = rev >= revs.from && rev <= revs.to &&
                               (!rule.siLabsOnly || family == McuFamilyKind::SiLabs) &&
                               (!rule.needsBec || becSteps > 0);
            // The family is appended because Describe does not print it.
            EXPECT_EQ(ParameterCatalogue::IsShownOnPage(q, rule.param), shown)
                << Describe(esc, rule.param) << (family == McuFamilyKind::Atmel ? " Atmel" : " SiLabs");
          }
        }
}

// Whatever the revisions, mode and layout, every parameter of the page has a view with a sensible range.
TEST(ParameterCatalogue, EveryPageParameterIsDescribedForEveryEsc) {
  // 3 modes × 25 layout revisions (6 to 30) × 7 firmwares × 2 damped settings, always with 3 BEC
  // steps; every page parameter must still get a view.
  const std::pair<int, int> firmwares[] = {{1, 0}, {3, 9}, {6, 2}, {10, 0}, {11, 1}, {14, 4}, {15, 0}};
  for (EscModeKind mode : {kMain, kTail, kMulti})
    for (int rev = 6; rev <= 30; ++rev)
      for (const auto& [main, sub] : firmwares)
        for (bool damped : {false, true}) {
          const Esc esc{mode, rev, main, sub, damped, 3};
          const EscSettings q = Make(esc);
          for (EepParam p : ParameterCatalogue::SettingsPageOrder()) {
            const std::optional<ParamView> view = DescribeParam(q, p);
            ASSERT_TRUE(view) << Describe(esc, p);
            EXPECT_EQ(view->Param, p);
            EXPECT_FALSE(view->Caption.isEmpty()) << Describe(esc, p);
            EXPECT_FALSE(view->Hint.isEmpty()) << Describe(esc, p);
            // No hint may contain '%'. The governor target's percentages are carried by MotorHint
            // and MotorLabel of GovernorTargetValue, not by the view's hint.
            EXPECT_FALSE(view->Hint.contains(QLatin1Char('%'))) << Describe(esc, p);
            // Min ≤ Max is the only range check here, alongside non-empty caption and hint.
            EXPECT_LE(view->Min, view->Max) << Describe(esc, p);
          }
        }
}

// None of these identifiers, Eep_Invalid among them, is on the page, and DescribeParam must return
// no view for each.
TEST(ParameterCatalogue, IdentifiersWithoutAControlHaveNoView) {
  const EscSettings q = Make({kMain, 20, 14, 4});
  for (EepParam p : {Eep_Invalid, Eep_FW_Main_Revision, Eep_Layout_Revision, Eep_Initialized_L, Eep_Dummy,
                     Eep_ESC_Layout, Eep_ESC_MCU})
    EXPECT_FALSE(DescribeParam(q, p)) << EepParamName(p).toStdString();
}

}  // namespace
