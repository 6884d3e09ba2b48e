/*
 * Tests SettingsTranslator::Translate, which carries parameter values from a source EscSettings
 * onto a destination. Between layout revisions or firmware with different scales it rescales
 * values, and where a value has no counterpart it keeps the destination's value. Translated seeds
 * the destination with the marker K so that a kept value can be seen. CheckRule runs a table of
 * source-to-destination cases for one parameter. Further tests cover a whole setup at once, the
 * refusal when ESC modes differ, which identity fields survive, and ApplySettingsFrom using this
 * translator once a layout lookup is installed through SettingsServices.
 */
#include <gtest/gtest.h>

#include "base/Messages.h"
#include "settings/EscSettings.h"
#include "settings/SettingsTranslator.h"
#include "support/ScriptedMessages.h"

using namespace quorix;

namespace {

using P = EepParam;

// No expected rescaled value in the tables below equals 99, so a result of K can only mean the
// destination was left alone.
constexpr int K = 99;  // the destination's value before the translation: expecting it means "kept"

// What the rules look at on either side.
struct Side {
  // The defaults describe a MAIN ESC with layout 20 and firmware 14.4, which many cases use as
  // their destination.
  EscModeKind mode = EscModeKind::Main;
  int rev = 20;
  int fw = 144;  // main x 10 + sub
  bool damped = false;
  // Becomes BecSteps. In PlainRules the high BEC voltage setting copies only between layouts that
  // have it and that report the same step count (2 and 2, not 2 and 1).
  int bec = 0;
  McuFamilyKind family = McuFamilyKind::SiLabs;
};

// These helpers fill the first fields in order; bec and family keep their defaults.
Side Main(int rev, int fw) {
  return {EscModeKind::Main, rev, fw};
}
Side Tail(int rev, int fw, bool damped = false) {
  return {EscModeKind::Tail, rev, fw, damped};
}
Side Multi(int rev, int fw) {
  return {EscModeKind::Multi, rev, fw};
}

// Same idea as the defaults test, but also sets BecSteps. The firmware is split by tens, so 104
// gives main 10 and sub 4.
EscSettings Make(const Side& s) {
  EscSettings q;
  q.EscMode = s.mode;
  q.Eep_Layout_Revision = static_cast<std::uint8_t>(s.rev);
  q.Eep_FW_Main_Revision = static_cast<std::uint8_t>(s.fw / 10);
  q.Eep_FW_Sub_Revision = static_cast<std::uint8_t>(s.fw % 10);
  q.DampedCapable = s.damped;
  q.BecSteps = s.bec;
  q.McuFamily = s.family;
  return q;
}

std::string Describe(const Side& s) {
  // Indexed by the mode's integer value to print a readable mode name.
  static const char* modes[] = {"MAIN", "TAIL", "MULTI"};
  return std::string(modes[int(s.mode)]) + " rev " + std::to_string(s.rev) + " fw " + std::to_string(s.fw) +
         (s.damped ? " damped" : "") + (s.family == McuFamilyKind::Atmel ? " Atmel" : "");
}

// Maps to Translate's throttle and direction arguments. With throttle false, the PPM min, max and
// center throttle are kept. With direction false, the motor direction is kept.
struct Flags {
  bool throttle = true;
  bool direction = true;
};

// Translates a source whose `param` holds v onto a destination whose `param` holds K; the destination's
// value afterwards.
int Translated(P param, const Side& from, int v, const Side& to, Flags flags = {}) {
  // Only mode, revisions, firmware, damped ability, BEC steps and family are set. Every other
  // parameter byte keeps its initial value on both sides.
  EscSettings source = Make(from);
  EscSettings dest = Make(to);
  *source.ParamByte(param) = static_cast<std::uint8_t>(v);
  *dest.ParamByte(param) = K;
  // Translate writes its failure text here. Success must leave it empty, which is checked after
  // the call.
  QString message;
  // Arguments in order: no message box, the throttle and direction flags, a false value the tests
  // never vary, and false for copying the name (see the identity test).
  EXPECT_TRUE(
      SettingsTranslator().Translate(source, dest, false, flags.throttle, flags.direction, false, message));
  EXPECT_TRUE(message.isEmpty());
  // Reads back through ParamByte, the same accessor used to seed the value, so every parameter is
  // handled alike.
  return *dest.ParamByte(param);
}

// One row: the source side and its value, the destination side, and the expected result (often K).
struct RuleCase {
  Side from;
  int v;
  Side to;
  int expected;
};

// Each row gets its own source and destination. The failure text shows the parameter, the source
// value and both sides.
void CheckRule(P param, std::initializer_list<RuleCase> cases, Flags flags = {}) {
  for (const RuleCase& c : cases)
    EXPECT_EQ(Translated(param, c.from, c.v, c.to, flags), c.expected)
        << EepParamName(param).toStdString() << " " << c.v << ": " << Describe(c.from) << " -> "
        << Describe(c.to);
}

// Both gains follow the same rules. From the five-step layouts (rev 9 here) to rev 10 or rev 14, a
// value moves up by three: 3 becomes 6, 1 becomes 4, 5 becomes 8. Going down from nine steps,
// three is subtracted and the result is clamped into 1..5: 4 gives 1, 8 gives 5, 9 gives 5. Nine
// steps to thirteen copies the value as is. Values outside the source scale (6, 10, 12), and any
// thirteen-step value going down, keep K. MULTI carries the value only between layouts from 16,
// and TAIL never.
TEST(SettingsTranslator, GovernorGains) {
  for (P gain : {P::Eep_Pgm_Gov_P_Gain, P::Eep_Pgm_Gov_I_Gain}) {
    CheckRule(gain, {
                        // five steps up to the thirteen-step scale, and to the nine-step scale
                        {Main(9, 24), 3, Main(14, 144), 6},
                        {Main(9, 24), 1, Main(14, 80), 4},
                        {Main(9, 24), 5, Main(10, 39), 8},
                        {Main(9, 24), 6, Main(14, 144), K},
                        {Main(7, 20), 2, Main(9, 24), 2},
                        // same scale
                        {Main(12, 61), 13, Main(20, 144), 13},
                        {Main(10, 39), 8, Main(12, 39), 8},
                        // nine steps down to five
                        {Main(10, 39), 1, Main(8, 21), 1},
                        {Main(10, 39), 4, Main(8, 21), 1},
                        {Main(10, 39), 5, Main(8, 21), 2},
                        {Main(10, 39), 6, Main(9, 24), 3},
                        {Main(10, 39), 8, Main(9, 24), 5},
                        {Main(10, 39), 9, Main(9, 24), 5},
                        {Main(10, 39), 10, Main(9, 24), K},
                        // nine steps up to thirteen
                        {Main(10, 39), 9, Main(14, 144), 9},
                        {Main(10, 39), 12, Main(14, 144), K},
                        // thirteen steps down to nine or five: no counterpart
                        {Main(14, 80), 11, Main(9, 24), K},
                        {Main(14, 80), 3, Main(10, 39), K},
                        // other modes
                        {Multi(16, 104), 5, Multi(20, 144), 5},
                        {Multi(15, 94), 5, Multi(20, 144), K},
                        {Multi(20, 144), 5, Multi(15, 94), K},
                        {Tail(20, 144), 5, Tail(20, 144), K},
                    });
  }
}

// From rev 9 to rev 14, 1 and 2 copy as is, 3 becomes 4, and 4 has no counterpart. Going back, 3
// becomes 1, 4 becomes 3, and 5 is kept. Between layouts on the same scale (14 to 20, 7 to 9) the
// value copies. MULTI takes part only between layouts from 16, and TAIL not at all.
TEST(SettingsTranslator, GovernorMode) {
  CheckRule(P::Eep_Pgm_Gov_Mode, {
                                     {Main(9, 24), 1, Main(14, 80), 1},
                                     {Main(9, 24), 2, Main(14, 80), 2},
                                     {Main(9, 24), 3, Main(14, 80), 4},
                                     {Main(9, 24), 4, Main(14, 80), K},
                                     {Main(14, 80), 1, Main(9, 24), 1},
                                     {Main(14, 80), 2, Main(9, 24), 2},
                                     {Main(14, 80), 3, Main(9, 24), 1},
                                     {Main(14, 80), 4, Main(9, 24), 3},
                                     {Main(14, 80), 5, Main(9, 24), K},
                                     {Main(14, 80), 3, Main(20, 144), 3},
                                     {Main(7, 20), 3, Main(9, 24), 3},
                                     {Multi(16, 104), 2, Multi(20, 144), 2},
                                     {Multi(15, 94), 2, Multi(20, 144), K},
                                     {Tail(14, 80), 2, Tail(20, 144), K},
                                 });
}

// Three scales appear: three steps (rev 9 and below), five steps (rev 10 to 13) and six steps (rev
// 14 and up). Worked maps: from three to five, 1, 2 and 3 give 1, 1 and 4. From three to six, they
// give 2, 2 and 5. From six to five, subtract one with a floor of 1 (3 gives 2, 6 gives 5). From
// six to three, 3 gives 2 and 6 gives 3. A value past the top of its source scale (4, 6 or 7)
// keeps K. MULTI follows MAIN up to layout 19 and loses the setting at 20.
TEST(SettingsTranslator, LowVoltageLimiter) {
  CheckRule(P::Eep_Pgm_Low_Voltage_Lim, {
                                            // three steps to five and to six
                                            {Main(9, 24), 1, Main(12, 61), 1},
                                            {Main(9, 24), 2, Main(12, 61), 1},
                                            {Main(9, 24), 3, Main(12, 61), 4},
                                            {Main(9, 24), 1, Main(14, 80), 2},
                                            {Main(9, 24), 2, Main(14, 80), 2},
                                            {Main(9, 24), 3, Main(14, 80), 5},
                                            {Main(9, 24), 4, Main(14, 80), K},
                                            // six steps to five and to three
                                            {Main(14, 80), 1, Main(12, 61), 1},
                                            {Main(14, 80), 2, Main(12, 61), 1},
                                            {Main(14, 80), 3, Main(12, 61), 2},
                                            {Main(14, 80), 6, Main(12, 61), 5},
                                            {Main(14, 80), 1, Main(8, 21), 1},
                                            {Main(14, 80), 3, Main(8, 21), 2},
                                            {Main(14, 80), 4, Main(8, 21), 3},
                                            {Main(14, 80), 6, Main(8, 21), 3},
                                            {Main(14, 80), 7, Main(8, 21), K},
                                            // five steps to three and to six
                                            {Main(12, 61), 2, Main(9, 24), 2},
                                            {Main(12, 61), 3, Main(9, 24), 3},
                                            {Main(12, 61), 5, Main(9, 24), 3},
                                            {Main(12, 61), 1, Main(14, 80), 2},
                                            {Main(12, 61), 5, Main(14, 80), 6},
                                            {Main(12, 61), 6, Main(14, 80), K},
                                            // same scale
                                            {Main(14, 80), 6, Main(20, 144), 6},
                                            {Main(10, 41), 5, Main(13, 70), 5},
                                            {Main(7, 20), 3, Main(9, 24), 3},
                                            // MULTI only up to layout 19; TAIL never
                                            {Multi(14, 80), 6, Multi(19, 130), 6},
                                            {Multi(12, 61), 5, Multi(14, 80), 6},
                                            {Multi(19, 130), 3, Multi(20, 144), K},
                                            {Multi(20, 144), 3, Multi(14, 80), K},
                                            {Tail(14, 80), 3, Tail(14, 80), K},
                                        });
}

// The cases show three scales. Rev 14 and below, including rev 7, share one. Rev 15 is two higher:
// rev 10 value 1 becomes 3, and 6 is beyond the source scale and kept. Rev 16 and up are eight
// above rev 14 and below, and six above rev 15: 1 becomes 9, and rev 15 value 2 becomes 8. Going
// down subtracts the same offset, floored at 1: rev 16 value 7 gives rev 15 value 1, and rev 15
// value 3 gives rev 12 value 1. A value above the target's top (rev 20 value 14 to rev 7, rev 15
// value 8 to rev 20) is kept, and so is a rev 15 source going to a rev 9 destination.
TEST(SettingsTranslator, StartupPower) {
  const P p = P::Eep_Pgm_Startup_Pwr;
  CheckRule(p, {
                   {Main(10, 41), 1, Main(15, 94), 3},     {Main(10, 41), 5, Main(15, 94), 7},
                   {Main(10, 41), 6, Main(15, 94), K},     {Main(10, 41), 1, Main(16, 104), 9},
                   {Main(14, 80), 5, Main(20, 144), 13},   {Main(15, 94), 2, Main(16, 104), 8},
                   {Main(15, 94), 7, Main(20, 144), 13},   {Main(15, 94), 8, Main(20, 144), K},
                   {Main(15, 94), 1, Main(12, 61), 1},     {Main(15, 94), 3, Main(12, 61), 1},
                   {Main(15, 94), 4, Main(14, 80), 2},     {Main(15, 94), 7, Main(10, 41), 5},
                   {Main(15, 94), 4, Main(9, 24), K},      {Main(16, 104), 9, Main(14, 80), 1},
                   {Main(16, 104), 10, Main(14, 80), 2},   {Main(20, 144), 13, Main(7, 20), 5},
                   {Main(20, 144), 14, Main(7, 20), K},    {Main(16, 104), 7, Main(15, 94), 1},
                   {Main(16, 104), 8, Main(15, 94), 2},    {Main(20, 144), 13, Main(15, 94), 7},
                   {Main(16, 104), 13, Main(20, 144), 13}, {Main(15, 94), 7, Main(15, 94), 7},
                   {Main(7, 20), 5, Main(14, 80), 5},
               });
}

TEST(SettingsTranslator, PwmFrequency) {
  const Side capable18 = Tail(18, 120, true), plain18 = Tail(18, 120);
  const Side capable14 = Tail(14, 80, true), plain14 = Tail(14, 80);
  const Side capable10 = Tail(10, 41, true), plain10 = Tail(10, 41);
  // Copies of the damped TAIL sides switched to MAIN, so the PWM rules can be checked on MAIN too.
  Side mainCapable14 = capable14, mainCapable10 = capable10;
  mainCapable14.mode = mainCapable10.mode = EscModeKind::Main;
  Side main17 = Main(17, 110), main10 = Main(10, 41);
  // The rules depend on the layout band (10 and below, 11 to 17, 18 and up) and on whether the
  // destination is damped-capable. In band 11 to 17 the damped value is 4; in the other bands it
  // is 3, as the defaults test also shows. So TAIL rev 10 value 3 becomes 4 on a damped rev 14,
  // and stays 3 on a plain one. Rev 14 value 4 becomes 3 on a damped rev 10 or rev 18, but is kept
  // on a plain one. A damped value never lands on a plain destination outside band 11 to 17. MAIN
  // rev 17 value 3 is kept on a damped MAIN rev 10.
  CheckRule(P::Eep_Pgm_Pwm_Freq, {
                                     // both 18 and up, both 10 and below
                                     {Tail(20, 144), 3, capable18, 3},
                                     {Tail(20, 144), 3, plain18, K},
                                     {Tail(20, 144), 2, plain18, 2},
                                     {Tail(9, 24), 3, capable10, 3},
                                     {Tail(9, 24), 3, plain10, K},
                                     // both 11 to 17
                                     {Tail(12, 61), 4, capable14, 4},
                                     {Tail(12, 61), 4, plain14, 3},
                                     {main17, 4, mainCapable14, 3},
                                     {Tail(12, 61), 3, plain14, 3},
                                     // 18 and up to 11 to 17
                                     {Tail(19, 130), 3, plain14, 3},
                                     // 11 to 17 to 18 and up
                                     {Tail(14, 80), 1, plain18, 1},
                                     {Tail(14, 80), 4, capable18, 3},
                                     {Tail(14, 80), 3, capable18, 3},
                                     {Tail(14, 80), 4, plain18, K},
                                     // 11 to 17 to 10 and below
                                     {Tail(14, 80), 2, plain10, 2},
                                     {Tail(14, 80), 4, capable10, 3},
                                     {Tail(14, 80), 4, plain10, K},
                                     {main17, 3, mainCapable10, K},
                                     // 10 and below to 11 to 17
                                     {Tail(10, 41), 3, capable14, 4},
                                     {Tail(10, 41), 3, plain14, 3},
                                     {Tail(10, 41), 1, plain14, 1},
                                     {Tail(10, 41), 4, capable14, K},
                                     // 10 and below to 18 and up, and back
                                     {Tail(10, 41), 3, plain18, K},
                                     {Tail(10, 41), 3, capable18, 3},
                                     {Tail(18, 120), 3, plain10, K},
                                     {Tail(18, 120), 2, plain10, 2},
                                     {main10, 2, Main(20, 144), 2},
                                 });
}

TEST(SettingsTranslator, MotorDirection) {
  const P p = P::Eep_Pgm_Direction;
  // Layout 17 and up know a third direction value. Going down to 16, it becomes 1. Going up from
  // 16, a value of 3 has no meaning, so the destination keeps K.
  CheckRule(p, {
                   {Tail(17, 110), 3, Tail(20, 144), 3},
                   {Tail(14, 80), 2, Tail(16, 104), 2},
                   {Tail(16, 104), 1, Tail(17, 110), 1},
                   {Tail(16, 104), 2, Tail(17, 110), 2},
                   {Tail(16, 104), 3, Tail(17, 110), K},
                   {Tail(17, 110), 1, Tail(16, 104), 1},
                   {Tail(17, 110), 3, Tail(16, 104), 1},
                   {Tail(17, 110), 2, Tail(16, 104), 2},
               });
  // Same kind of pairs, but with the direction flag off, so the destination keeps its value even
  // where the first table copied it.
  CheckRule(p, {{Tail(17, 110), 3, Tail(20, 144), K}, {Tail(16, 104), 2, Tail(17, 110), K}}, {true, false});
}

TEST(SettingsTranslator, GovernorRange) {
  // Applies only to MAIN with both layouts at 12 or above. The value itself copies between layouts
  // 12 to 16. Between those layouts and 17 and up, 2 becomes 3 going up and 3 becomes 2 going
  // down, while 1 copies as is. A rev 17 value of 2 has no counterpart at rev 16. Firmware 6.2 to
  // 10.0 (70, 80, 94, 100 here) is read as the high range whatever the source holds, and as a
  // destination it always receives 1.
  CheckRule(P::Eep_Pgm_Gov_Range, {
                                      {Main(17, 110), 2, Main(20, 144), 2},
                                      {Main(12, 61), 2, Main(16, 104), 2},
                                      {Main(12, 61), 1, Main(17, 110), 1},
                                      {Main(12, 61), 2, Main(17, 110), 3},
                                      {Main(17, 110), 1, Main(16, 104), 1},
                                      {Main(17, 110), 3, Main(16, 104), 2},
                                      {Main(17, 110), 2, Main(16, 104), K},
                                      // destination firmware 6.2 to 10.0 runs only the high range
                                      {Main(17, 110), 3, Main(14, 80), 1},
                                      {Main(17, 110), 2, Main(13, 70), 1},
                                      // source firmware 6.2 to 10.0 counts as high whatever it holds
                                      {Main(13, 70), 2, Main(17, 110), 1},
                                      {Main(15, 100), 2, Main(20, 144), 1},
                                      {Main(14, 80), 2, Main(16, 104), 1},
                                      {Main(12, 61), 2, Main(20, 144), 3},
                                      {Main(16, 104), 2, Main(20, 144), 3},
                                      // only MAIN, only both 12 and up
                                      {Main(11, 50), 1, Main(17, 110), K},
                                      {Tail(17, 110), 1, Tail(20, 144), K},
                                  });
}

// The firmware rule rewrites only the destination's value (to 1); the source object keeps its
// stored 2.
TEST(SettingsTranslator, GovernorRangeOfOldFirmwareLeavesTheSourceAlone) {
  EscSettings source = Make(Main(13, 70));
  source.Eep_Pgm_Gov_Range = 2;
  EscSettings dest = Make(Main(17, 110));
  QString message;
  ASSERT_TRUE(SettingsTranslator().Translate(source, dest, false, true, true, false, message));
  EXPECT_EQ(dest.Eep_Pgm_Gov_Range, 1);
  EXPECT_EQ(source.Eep_Pgm_Gov_Range, 2);
}

TEST(SettingsTranslator, DemagCompensation) {
  // Defined from layout 14 up; a rev 13 side on either end leaves K. From rev 17 down to rev 14 or
  // 16, 1, 2 and 3 map to 1, 3 and 5, and 4 is kept. From rev 14 or 16 up to rev 17 and later, 1
  // and 2 copy, 3 becomes 2, and 4 and 5 become 3. Between layouts on the same side of 17 the
  // value copies as is.
  CheckRule(P::Eep_Pgm_Demag_Comp, {
                                       {Main(17, 110), 1, Main(16, 104), 1},
                                       {Main(17, 110), 2, Main(16, 104), 3},
                                       {Main(17, 110), 3, Main(14, 80), 5},
                                       {Main(17, 110), 4, Main(14, 80), K},
                                       {Main(16, 104), 1, Main(17, 110), 1},
                                       {Main(16, 104), 2, Main(17, 110), 2},
                                       {Main(14, 80), 3, Main(20, 144), 2},
                                       {Main(14, 80), 4, Main(20, 144), 3},
                                       {Main(14, 80), 5, Main(20, 144), 3},
                                       {Main(17, 110), 3, Main(20, 144), 3},
                                       {Main(14, 80), 5, Main(16, 104), 5},
                                       {Main(13, 70), 2, Main(17, 110), K},
                                       {Main(17, 110), 2, Main(13, 70), K},
                                   });
}

// These parameters are copied unchanged or not at all. Each row seeds the source with 77 and
// expects either 77 or K. The rows pin the mode, layout range, firmware, MCU family, BEC steps and
// flags under which each one carries over.
TEST(SettingsTranslator, PlainRules) {
  // Atmel sources that the SiLabs rows would otherwise copy: startup RPM from rev 10, and startup
  // method from rev 13.
  Side atmel13 = Main(13, 70), atmel10 = Main(10, 41);
  atmel13.family = atmel10.family = McuFamilyKind::Atmel;
  Side bec16 = Main(16, 104), bec20 = Main(20, 144), otherBec20 = Main(20, 144);
  bec16.bec = bec20.bec = 2;
  otherBec20.bec = 1;
  // Throttle flag off, direction flag on: the PPM throttle settings are then kept even where the
  // layouts would allow copying.
  const Flags noThrottle{false, true};
  struct {
    P param;
    Side from, to;
    bool copies;
    Flags flags = {};
  } cases[] = {
      {P::Eep_Pgm_Motor_Gain, Tail(20, 144), Tail(14, 80), true},
      {P::Eep_Pgm_Motor_Gain, Multi(9, 24), Multi(20, 144), true},
      {P::Eep_Pgm_Motor_Gain, Main(20, 144), Main(14, 80), false},
      {P::Eep_Pgm_Motor_Idle, Tail(9, 24), Tail(20, 144), true},
      {P::Eep_Pgm_Motor_Idle, Multi(20, 144), Multi(14, 80), false},
      {P::Eep_Pgm_Input_Pol, Main(7, 20), Main(20, 144), true},
      {P::Eep_Enable_TX_Setup, Main(8, 21), Main(20, 144), true},
      {P::Eep_Enable_TX_Setup, Main(7, 20), Main(20, 144), false},
      {P::Eep_Gov_Rearm_Start, Tail(9, 24), Tail(20, 144), true},
      {P::Eep_Gov_Rearm_Start, Main(20, 144), Main(8, 21), false},
      {P::Eep_Pgm_Gov_Setup_Target, Main(10, 41), Main(20, 144), true},
      {P::Eep_Pgm_Gov_Setup_Target, Main(9, 24), Main(20, 144), false},
      {P::Eep_Pgm_Gov_Setup_Target, Tail(10, 41), Tail(20, 144), false},
      {P::Eep_Pgm_Startup_Rpm, Main(10, 41), Main(18, 120), true},
      {P::Eep_Pgm_Startup_Accel, Main(18, 120), Main(10, 41), true},
      {P::Eep_Pgm_Startup_Rpm, atmel10, Main(18, 120), false},
      {P::Eep_Pgm_Startup_Accel, Main(10, 41), Main(19, 130), false},
      {P::Eep_Pgm_Volt_Comp, Main(10, 41), Main(13, 70), true},
      {P::Eep_Pgm_Volt_Comp, Main(10, 41), Main(14, 80), false},
      {P::Eep_Pgm_Comm_Timing, Main(11, 50), Main(20, 144), true},
      {P::Eep_Pgm_Comm_Timing, Main(10, 41), Main(20, 144), false},
      {P::Eep_Pgm_Damping_Force, Main(11, 50), Main(18, 120), true},
      {P::Eep_Pgm_Damping_Force, Main(11, 50), Main(19, 130), false},
      {P::Eep_Pgm_Startup_Method, Main(13, 70), Main(18, 120), true},
      {P::Eep_Pgm_Startup_Method, atmel13, Main(18, 120), false},
      {P::Eep_Pgm_Startup_Method, Main(12, 61), Main(18, 120), false},
      {P::Eep_Pgm_Ppm_Min_Throttle, Main(13, 70), Main(20, 144), true},
      {P::Eep_Pgm_Ppm_Max_Throttle, Main(13, 70), Main(20, 144), true},
      {P::Eep_Pgm_Ppm_Min_Throttle, Main(13, 70), Main(20, 144), false, noThrottle},
      {P::Eep_Pgm_Ppm_Max_Throttle, Main(13, 70), Main(20, 144), false, noThrottle},
      {P::Eep_Pgm_Ppm_Max_Throttle, Main(12, 61), Main(20, 144), false},
      {P::Eep_Pgm_Beep_Strength, Main(13, 70), Main(20, 144), true},
      {P::Eep_Pgm_Beacon_Strength, Main(20, 144), Main(13, 70), true},
      {P::Eep_Pgm_Beacon_Delay, Main(13, 70), Main(20, 144), true},
      {P::Eep_Pgm_Beep_Strength, Main(12, 61), Main(20, 144), false},
      {P::Eep_Pgm_Throttle_Rate, Main(13, 70), Main(18, 120), true},
      {P::Eep_Pgm_Throttle_Rate, Main(13, 70), Main(19, 130), false},
      {P::Eep_Pgm_BEC_Voltage_High, bec16, bec20, true},
      {P::Eep_Pgm_BEC_Voltage_High, bec16, otherBec20, false},
      {P::Eep_Pgm_BEC_Voltage_High, Main(15, 94), Main(20, 144), false},
      {P::Eep_Pgm_Ppm_Center_Throttle, Tail(17, 110), Tail(20, 144), true},
      {P::Eep_Pgm_Ppm_Center_Throttle, Multi(17, 110), Multi(20, 144), false, noThrottle},
      {P::Eep_Pgm_Ppm_Center_Throttle, Main(17, 110), Main(20, 144), false},
      {P::Eep_Pgm_Ppm_Center_Throttle, Tail(16, 104), Tail(20, 144), false},
      {P::Eep_Pgm_Main_Spoolup_Time, Main(18, 120), Main(20, 144), true},
      {P::Eep_Pgm_Main_Spoolup_Time, Tail(18, 120), Tail(20, 144), false},
      {P::Eep_Pgm_Main_Spoolup_Time, Main(17, 110), Main(20, 144), false},
      {P::Eep_Pgm_Temp_Prot_Enable, Main(18, 120), Main(20, 144), true},
      {P::Eep_Pgm_Temp_Prot_Enable, Main(17, 110), Main(20, 144), false},
      {P::Eep_Pgm_Enable_Power_Prot, Main(20, 140), Main(20, 144), true},
      {P::Eep_Pgm_Enable_Pwm_Input, Main(20, 140), Main(20, 144), true},
      {P::Eep_Pgm_Enable_Pwm_Input, Main(19, 130), Main(20, 144), false},
      {P::Eep_Pgm_Pwm_Dither, Multi(20, 140), Multi(20, 144), true},
      {P::Eep_Pgm_Pwm_Dither, Main(20, 140), Main(20, 144), false},
  };
  // 77 is inside no scale any row depends on, and differs from K, so copying and keeping can be
  // told apart.
  for (const auto& c : cases)
    EXPECT_EQ(Translated(c.param, c.from, 77, c.to, c.flags), c.copies ? 77 : K)
        << EepParamName(c.param).toStdString() << ": " << Describe(c.from) << " -> " << Describe(c.to);
}

// The first call passes false as the last argument and leaves the destination's name alone; the
// second passes true and copies it. Layout revision, firmware, layout name, MCU tag, layout index
// and mode remain the destination's either way.
TEST(SettingsTranslator, IdentityStaysAndTheNameOnlyOnRequest) {
  EscSettings source = Make(Main(14, 80));
  source.Name = QStringLiteral("Source");
  source.LayoutName = QStringLiteral("A_10A");
  source.McuTag = QStringLiteral("#QUORIX#F310#");
  EscSettings dest = Make(Main(20, 144));
  dest.Name = QStringLiteral("Dest");
  dest.LayoutName = QStringLiteral("B_20A");
  dest.McuTag = QStringLiteral("#QUORIX#F330#");
  dest.LayoutIndex = 3;
  QString message;
  SettingsTranslator translator;
  ASSERT_TRUE(translator.Translate(source, dest, false, true, true, false, message));
  EXPECT_EQ(dest.Name, QStringLiteral("Dest"));
  ASSERT_TRUE(translator.Translate(source, dest, false, true, true, true, message));
  EXPECT_EQ(dest.Name, QStringLiteral("Source"));
  EXPECT_EQ(dest.Eep_Layout_Revision, 20);
  EXPECT_EQ(dest.FirmwareRevision(), 144);
  EXPECT_EQ(dest.LayoutName, QStringLiteral("B_20A"));
  EXPECT_EQ(dest.McuTag, QStringLiteral("#QUORIX#F330#"));
  EXPECT_EQ(dest.LayoutIndex, 3);
  EXPECT_EQ(dest.EscMode, EscModeKind::Main);
}

// A TAIL source onto a MAIN destination fails before anything is written. The test runs once
// without and once with the message box.
TEST(SettingsTranslator, DifferentModesAreRefusedAndNothingChanges) {
  const QString reason =
      QStringLiteral("Unable to translate parameters!\nReason: ESC Mode (MAIN-TAIL-MULTI) is different.");
  for (bool show : {false, true}) {
    EscSettings source = Make(Tail(14, 80));
    source.Eep_Pgm_Beep_Strength = 1;
    source.Eep_Pgm_Input_Pol = 2;
    source.Name = QStringLiteral("Tail");
    EscSettings dest = Make(Main(20, 144));
    // Full copy taken before the call, so the destination can be compared whole afterwards.
    const EscSettings before = dest;
    ScriptedMessages messages;
    // Starts non-empty to prove that Translate overwrites the text instead of appending to it.
    QString message = QStringLiteral("stale");
    // The last argument asks for the name to be copied, so the unchanged name below shows that the
    // refusal covers the name too.
    EXPECT_FALSE(SettingsTranslator().Translate(source, dest, show, true, true, true, message));
    // The reason may use "\r\n" line breaks, so they are normalized before comparing.
    EXPECT_EQ(QString(message).replace(QLatin1String("\r\n"), QLatin1String("\n")), reason);
    EXPECT_TRUE(dest.IsSameSettings(&before, true, true, true));
    EXPECT_EQ(dest.Name, before.Name);
    // Exactly one error box when show is true, none otherwise. The text of the box equals the
    // returned reason.
    ASSERT_EQ(messages.Count(), show ? 1 : 0);
    if (show) {
      EXPECT_EQ(messages.Texts()[0], reason);
      EXPECT_EQ(messages.Shown()[0].kind, MsgKind::Error);
    }
  }
}

TEST(SettingsTranslator, AWholeOldSetupLandsOnTheNewScales) {
  // A whole MAIN rev 9 setup onto a rev 14 ESC with firmware 14.x: the values land on the new scales.
  EscSettings source = Make(Main(9, 24));
  source.Eep_Pgm_Gov_P_Gain = 3;
  source.Eep_Pgm_Gov_I_Gain = 5;
  source.Eep_Pgm_Gov_Mode = 3;
  source.Eep_Pgm_Low_Voltage_Lim = 3;
  source.Eep_Pgm_Startup_Pwr = 2;
  EscSettings dest = Make(Main(14, 144));
  QString message = QStringLiteral("stale");
  // The message box is allowed here, but a successful translation must show nothing and return an
  // empty message.
  ASSERT_TRUE(SettingsTranslator().Translate(source, dest, true, true, true, false, message));
  EXPECT_TRUE(message.isEmpty());
  EXPECT_EQ(dest.Eep_Pgm_Gov_P_Gain, 6);
  EXPECT_EQ(dest.Eep_Pgm_Gov_I_Gain, 8);
  EXPECT_EQ(dest.Eep_Pgm_Gov_Mode, 4);
  EXPECT_EQ(dest.Eep_Pgm_Low_Voltage_Lim, 5);
  EXPECT_EQ(dest.Eep_Pgm_Startup_Pwr, 2) << "both on the five-step scale";
}

// One listed layout, damped-capable from layout revision 14.
class OneLayout : public EscLayoutLookup {
 public:
  // Answers 1 for "XP_7A" in any letter case and 0 for any other name.
  int FindLayout(const QString& name) const override {
    return name.compare(QLatin1String("XP_7A"), Qt::CaseInsensitive) == 0 ? 1 : 0;
  }
  // Facts exist only for index 1.
  std::optional<EscLayoutFacts> LayoutFacts(int index) const override {
    if (index != 1) return std::nullopt;
    return EscLayoutFacts{QStringLiteral("XP_7A"), QStringLiteral("Test XP 7A"), 14, 0};
  }
};

// A decoded object of the one layout.
EscSettings Decoded(EscModeKind mode, int rev, int main, int sub) {
  EscSettings q = Make({mode, rev, main * 10 + sub});
  q.Eep_FW_Main_Revision = static_cast<std::uint8_t>(main);
  q.Eep_FW_Sub_Revision = static_cast<std::uint8_t>(sub);
  q.LayoutName = QStringLiteral("XP_7A");
  q.McuTag = QStringLiteral("#QUORIX#F330#");
  q.Name = QStringLiteral("Front");
  QByteArray block;
  q.EncodeBlock(block, true, false);
  EscSettings decoded;
  EXPECT_TRUE(decoded.DecodeBlock(block, false, true));
  return decoded;
}

class SettingsTranslatorInApply : public ::testing::Test {
 protected:
  // Installs the one-layout lookup before each test and removes it afterwards, so no later test
  // sees a pointer to this fixture's member once it is destroyed.
  void SetUp() override { SettingsServices::SetLayouts(&layouts); }
  void TearDown() override { SettingsServices::SetLayouts(nullptr); }
  OneLayout layouts;
};

// The default translator is checked by type. A TAIL rev 10 source on firmware 4.1 is then applied
// to a damped TAIL rev 14 on firmware 8.0.
TEST_F(SettingsTranslatorInApply, IsWhatApplySettingsUsesByDefault) {
  EXPECT_NE(dynamic_cast<SettingsTranslator*>(&SettingsServices::Translator()), nullptr);

  EscSettings source = Decoded(EscModeKind::Tail, 10, 4, 1);
  source.Eep_Pgm_Pwm_Freq = 3;
  source.Eep_Pgm_Motor_Gain = 6;
  EscSettings dest = Decoded(EscModeKind::Tail, 14, 8, 0);
  ASSERT_TRUE(dest.DampedCapable);
  {
    ScriptedMessages messages;
    // The differing firmware makes ApplySettingsFrom ask whether to transform the parameters. The
    // scripted Yes answers that question.
    messages.Answer({MsgResult::Yes});
    EXPECT_TRUE(dest.ApplySettingsFrom(&source, false, true, true, true, true));
    EXPECT_EQ(messages.Texts().value(0),
              QStringLiteral("Found different version of Quorix.\nSource: Rev.4.1 vs. "
                             "destination: Rev.8.0\nDo you want to transform the parameters "
                             "to the best match?"));
    // Same PWM rule as in PwmFrequency: a damped value of 3 from layout 10 becomes 4 on a damped
    // layout in band 11 to 17. Motor gain copies unchanged, and the layout revision stays the
    // destination's.
    EXPECT_EQ(dest.Eep_Pgm_Pwm_Freq, 4) << "Damped on the newer scale";
    EXPECT_EQ(dest.Eep_Pgm_Motor_Gain, 6);
    EXPECT_EQ(dest.Eep_Layout_Revision, 14);
    EXPECT_TRUE(dest.LastMessage.isEmpty());
  }
}

}  // namespace
