/*
 * Checks the fuse and lock values a firmware flash is about to write and collects findings, each
 * either a refusal or a question, in the order the checks run. Named bits are tested through
 * Programmed and Unprogrammed, which both answer false for a bit the fuses' family lacks, so a
 * rule about a missing bit never fires. The clock source is judged by its class: ImproperClock
 * supplies a refusal text per class, and BelowMaximumClock looks at the ATmega8's CKSEL setting.
 * The current fuses are consulted only for their clock class, to spot a change from classes 5 or 6
 * to classes 1 or 2.
 */
#include "programmers/FlashFuseRules.h"

namespace quorix {

namespace {

using Kind = FlashFuseRuling::Kind;

// A bit the family has, and it is programmed (0).
bool Programmed(const AvrFuses& f, const QString& name) {
  // Fuse bits are active-low, so programmed means the bit reads 0.
  return f.HasBit(name) && !f.GetBit(name);
}

bool Unprogrammed(const AvrFuses& f, const QString& name) {
  // True only when the bit exists and reads 1; a bit the family lacks makes both helpers false.
  return f.HasBit(name) && f.GetBit(name);
}

QString ClockQuestion(const QString& why) {
  return QStringLiteral("Clock selection [CKSEL/SUT] might be unsuitable.\n%1\nContinue anyway?").arg(why);
}

// The clock source a class stands for, as the refusal names it; empty for the usable ones.
QString ImproperClock(int clockClass, bool allowInternalOscillator) {
  switch (clockClass) {
    case 0:
      return QStringLiteral("unknown clock source.");
    case 3:
      return QStringLiteral("\"Low Frequency Crystal Oscillator\".");
    case 4:
      return QStringLiteral("\"External RC Oscillator\".");
    case 5:
      return QStringLiteral("\"Internal 128kHz RC Oscillator\".");
    case 6:
      return allowInternalOscillator ? QString() : QStringLiteral("\"Calibrated Internal RC Oscillator.\"");
    case 7:
      return QStringLiteral("\"External Clock\".");
    default:
      return {};
  }
}

// The ATmega8's calibrated RC oscillator runs at 1, 2, 4 or 8 MHz by CKSEL 1..4.
bool BelowMaximumClock(const AvrFuses& f) {
  // Only family 1 with clock class 6 is judged; every other family or class returns false.
  if (f.Family() != 1 || f.ClockClass() != 6) return false;
  // The low nibble of the low fuse is CKSEL, and 4 is the highest RC setting. For example, low
  // fuse 0xE2 gives 2, which is below 4, so this returns true; 0xE4 gives 4, so it returns false.
  return (f.Get(AvrFuses::Low) & 0x0F) < 4;
}

}  // namespace

std::vector<FlashFuseRuling> FlashFuseRulings(const AvrFuses& next, const AvrFuses& current,
                                              bool allowInternalOscillator) {
  std::vector<FlashFuseRuling> r;
  // Both lambdas append in call order, so the vector's order is exactly the order of the checks
  // below.
  const auto refuse = [&r](const QString& text) { r.push_back({Kind::Refusal, text}); };
  const auto ask = [&r](const QString& text) { r.push_back({Kind::Question, text}); };

  if (Unprogrammed(next, QStringLiteral("SPIEN")))
    refuse(QStringLiteral("Unprogramming SPIEN is not allowed for safty reasons!"));
  if (Programmed(next, QStringLiteral("DWEN")))
    refuse(QStringLiteral("Programming DWEN is not allowed for safty reasons!"));
  if (Programmed(next, QStringLiteral("RSTDISBL")))
    refuse(QStringLiteral("Programming RSTDISBL is not allowed for safty reasons!"));

  // Either lock bit being programmed gives a single refusal, not one per bit.
  if (Programmed(next, QStringLiteral("LB1")) || Programmed(next, QStringLiteral("LB2")))
    refuse(QStringLiteral("Programming Memory Lock [LB] is not allowed!"));
  if (Programmed(next, QStringLiteral("BLB01")) || Programmed(next, QStringLiteral("BLB02")))
    refuse(QStringLiteral("Programming Application Section Lock [BLB01/BLB02] is not allowed!"));
  if (Programmed(next, QStringLiteral("BLB12")))
    refuse(QStringLiteral("Programming Boot Section Lock [BLB12] is not allowed!"));

  if (Unprogrammed(next, QStringLiteral("BOOTRST")))
    ask(
        QStringLiteral("Bootloader start after reset is disabled [BOOTRST], while ENABLED is highly "
                       "recommended.\nContinue anyway?"));
  if (!next.BodEnabled())
    ask(
        QStringLiteral("Brown-out-detector is disabled [BODEN/BODLEVEL], while ENABLED is highly "
                       "recommended.\nContinue anyway?"));
  if (Programmed(next, QStringLiteral("CKOUT")))
    ask(
        QStringLiteral("Clock Output is enabled [CKOUT], while DISABLED is highly recommended.\nContinue "
                       "anyway?"));
  if (Programmed(next, QStringLiteral("CKDIV8")))
    ask(
        QStringLiteral("Device clock by 8 is enabled [CKDIV8], while DISABLED is highly recommended.\n"
                       "Continue anyway?"));

  const int clock = next.ClockClass();
  // An empty text means the class is usable. Classes 1 and 2, and any class outside 0 and 3 to 7,
  // pass. Class 6 passes only with allowInternalOscillator.
  if (const QString improper = ImproperClock(clock, allowInternalOscillator); !improper.isEmpty())
    refuse(QStringLiteral("Improper clock selection [CKSEL/SUT].\nTarget is suspected to not work with %1")
               .arg(improper));
  const int was = current.ClockClass();
  // Only this rule reads `current`. For example, current class 6 and next class 1 gives a
  // question; current class 1 and next class 1 gives none.
  if ((clock == 1 || clock == 2) && (was == 5 || was == 6))
    ask(ClockQuestion(QStringLiteral(
        "Clock source will be changed form Internal RC-Oscillator to Oscillator using an external "
        "crystal/resonator.\nIn case of missing crystal/resonator on the traget, the target would become "
        "inaccessible after the next reset.")));
  // Class 1 gets a different question depending on the family: family 1 is asked about CKOPT here,
  // and families 2 to 5 are asked below.
  if (clock == 1 && next.Family() == 1 && Unprogrammed(next, QStringLiteral("CKOPT")))
    ask(ClockQuestion(
        QStringLiteral("\"External Crystal/Ceramic Resonator\" is selected,but with low power option...\n"
                       "Option \"full rail-to rail swing\" [CKOPT] is recommended instead.")));
  if (clock == 1 && next.Family() >= 2 && next.Family() <= 5)
    ask(
        ClockQuestion(QStringLiteral("\"Low Power Crystal Oscillator\" is selcted, while \"Full Swing "
                                     "Crystal Oscillator\" is recommended.")));
  if (BelowMaximumClock(next))
    ask(ClockQuestion(QStringLiteral(
        "Clock frequency is set to a value somewhere below maximum.\nSetting to the maximum available value "
        "is recommended.")));
  // Refusals and questions may be mixed in the result. An empty vector means nothing was found.
  return r;
}

}  // namespace quorix
