// The checks a firmware flash over ISP runs on the fuses it is about to write: each refusal and question
// with the fuse bytes that bring it, in the order the user meets them.
#include <gtest/gtest.h>

#include "programmers/FlashFuseRules.h"

using namespace quorix;

namespace {

// Signatures that SetDevice takes; each case uses one of them to pick the chip its fuse bytes are
// read for.
constexpr std::uint32_t kM8 = 0x1E9307;
constexpr std::uint32_t kM168 = 0x1E9406;

// Builds one chip's fuse state from its signature and its low, high, extended and lock bytes; the
// ATmega8 cases pass 0 as extended.
AvrFuses Chip(std::uint32_t signature, std::uint8_t low, std::uint8_t high, std::uint8_t extended,
              std::uint8_t lock) {
  AvrFuses f;
  f.SetDevice(signature);
  f.Set(AvrFuses::Low, low);
  f.Set(AvrFuses::High, high);
  f.Set(AvrFuses::Extended, extended);
  f.Set(AvrFuses::LockByte, lock);
  return f;
}

// The question text expected when a fresh ATmega8 is moved to the crystal, compared letter for
// letter.
const QString kRecommendedCrystal = QStringLiteral(
    "Clock selection [CKSEL/SUT] might be unsuitable.\nClock source will be changed form Internal "
    "RC-Oscillator to Oscillator using an external crystal/resonator.\nIn case of missing "
    "crystal/resonator on the traget, the target would become inaccessible after the next "
    "reset.\nContinue anyway?");

// Each case changes its chip's baseline in as few bits as it can. A programmed fuse bit reads 0,
// so SPIEN unprogrammed sets 0x20 in the ATmega8 high byte (0xCA to 0xEA), and RSTDISBL programmed
// clears 0x80 (0xCA to 0x4A). Of the lock bits, clearing 0x10 (0xEF) is allowed, while clearing
// 0x20 (0xDF) is refused.
TEST(FlashFuseRules, EachFindingWithTheFusesThatBringIt) {
  using K = FlashFuseRuling::Kind;
  // An ATmega8 with a crystal, brown-out on, the bootloader started, nothing locked: nothing to say.
  const AvrFuses m8Crystal = Chip(kM8, 0x3F, 0xCA, 0, 0xFF);
  // An ATmega168 with a full-swing crystal, brown-out at 4.3 V, the bootloader started.
  const AvrFuses m168Crystal = Chip(kM168, 0xF7, 0xDC, 0xFA, 0xFF);
  // next holds the bytes about to be written, current holds what the chip has, and allowInternal
  // lets an internal RC oscillator through. The "in their order" case joins earlier ones: its high
  // byte 0xEB sets 0x20 and 0x01 over 0xCA, as the SPIEN and no-bootloader cases do; its low byte
  // 0x70 has the 0x40 of "brown-out off" and the 0 low nibble of "external clock"; its lock 0xFC
  // is the memory lock's.
  const struct {
    const char* what;
    AvrFuses next;
    AvrFuses current;
    bool allowInternal;
    std::vector<FlashFuseRuling> expected;
  } cases[] = {
      {"ATmega8 as an ESC wants it", m8Crystal, m8Crystal, false, {}},
      {"ATmega168 as an ESC wants it", m168Crystal, m168Crystal, false, {}},
      {"SPIEN unprogrammed",
       Chip(kM8, 0x3F, 0xEA, 0, 0xFF),
       m8Crystal,
       false,
       {{K::Refusal, QStringLiteral("Unprogramming SPIEN is not allowed for safty reasons!")}}},
      {"DWEN programmed",
       Chip(kM168, 0xF7, 0x9C, 0xFA, 0xFF),
       m168Crystal,
       false,
       {{K::Refusal, QStringLiteral("Programming DWEN is not allowed for safty reasons!")}}},
      {"RSTDISBL programmed",
       Chip(kM8, 0x3F, 0x4A, 0, 0xFF),
       m8Crystal,
       false,
       {{K::Refusal, QStringLiteral("Programming RSTDISBL is not allowed for safty reasons!")}}},
      {"memory lock",
       Chip(kM8, 0x3F, 0xCA, 0, 0xFC),
       m8Crystal,
       false,
       {{K::Refusal, QStringLiteral("Programming Memory Lock [LB] is not allowed!")}}},
      {"application section lock",
       Chip(kM8, 0x3F, 0xCA, 0, 0xFB),
       m8Crystal,
       false,
       {{K::Refusal, QStringLiteral("Programming Application Section Lock [BLB01/BLB02] is not allowed!")}}},
      {"boot section lock BLB12",
       Chip(kM8, 0x3F, 0xCA, 0, 0xDF),
       m8Crystal,
       false,
       {{K::Refusal, QStringLiteral("Programming Boot Section Lock [BLB12] is not allowed!")}}},
      {"boot section write lock BLB11 is allowed", Chip(kM8, 0x3F, 0xCA, 0, 0xEF), m8Crystal, false, {}},
      {"no bootloader start",
       Chip(kM8, 0x3F, 0xCB, 0, 0xFF),
       m8Crystal,
       false,
       {{K::Question, QStringLiteral("Bootloader start after reset is disabled [BOOTRST], while ENABLED is "
                                     "highly recommended.\nContinue anyway?")}}},
      {"ATmega8 brown-out off",
       Chip(kM8, 0x7F, 0xCA, 0, 0xFF),
       m8Crystal,
       false,
       {{K::Question,
         QStringLiteral("Brown-out-detector is disabled [BODEN/BODLEVEL], while ENABLED is highly "
                        "recommended.\nContinue anyway?")}}},
      {"ATmega168 brown-out off",
       Chip(kM168, 0xF7, 0xDF, 0xFA, 0xFF),
       m168Crystal,
       false,
       {{K::Question,
         QStringLiteral("Brown-out-detector is disabled [BODEN/BODLEVEL], while ENABLED is highly "
                        "recommended.\nContinue anyway?")}}},
      {"clock output",
       Chip(kM168, 0xB7, 0xDC, 0xFA, 0xFF),
       m168Crystal,
       false,
       {{K::Question,
         QStringLiteral("Clock Output is enabled [CKOUT], while DISABLED is highly recommended.\n"
                        "Continue anyway?")}}},
      {"clock divided by 8",
       Chip(kM168, 0x77, 0xDC, 0xFA, 0xFF),
       m168Crystal,
       false,
       {{K::Question, QStringLiteral("Device clock by 8 is enabled [CKDIV8], while DISABLED is highly "
                                     "recommended.\nContinue anyway?")}}},
      {"external clock",
       Chip(kM8, 0x30, 0xCA, 0, 0xFF),
       m8Crystal,
       false,
       {{K::Refusal, QStringLiteral("Improper clock selection [CKSEL/SUT].\nTarget is suspected to not work "
                                    "with \"External Clock\".")}}},
      {"external RC oscillator",
       Chip(kM8, 0x35, 0xCA, 0, 0xFF),
       m8Crystal,
       false,
       {{K::Refusal, QStringLiteral("Improper clock selection [CKSEL/SUT].\nTarget is suspected to not work "
                                    "with \"External RC Oscillator\".")}}},
      {"low-frequency crystal",
       Chip(kM8, 0x39, 0xCA, 0, 0xFF),
       m8Crystal,
       false,
       {{K::Refusal, QStringLiteral("Improper clock selection [CKSEL/SUT].\nTarget is suspected to not work "
                                    "with \"Low Frequency Crystal Oscillator\".")}}},
      {"internal 128 kHz",
       Chip(kM168, 0xF3, 0xDC, 0xFA, 0xFF),
       m168Crystal,
       false,
       {{K::Refusal, QStringLiteral("Improper clock selection [CKSEL/SUT].\nTarget is suspected to not work "
                                    "with \"Internal 128kHz RC Oscillator\".")}}},
      {"internal RC",
       Chip(kM168, 0xE2, 0xDC, 0xFA, 0xFF),
       m168Crystal,
       false,
       {{K::Refusal, QStringLiteral("Improper clock selection [CKSEL/SUT].\nTarget is suspected to not work "
                                    "with \"Calibrated Internal RC Oscillator.\"")}}},
      {"internal RC where allowed", Chip(kM168, 0xE2, 0xDC, 0xFA, 0xFF), m168Crystal, true, {}},
      {"ATmega8 internal RC below 8 MHz where allowed", Chip(kM8, 0x24, 0xCA, 0, 0xFF), m8Crystal, true, {}},
      {"ATmega8 internal RC at 1 MHz where allowed",
       Chip(kM8, 0x21, 0xCA, 0, 0xFF),
       m8Crystal,
       true,
       {{K::Question,
         QStringLiteral("Clock selection [CKSEL/SUT] might be unsuitable.\nClock frequency is set "
                        "to a value somewhere below maximum.\nSetting to the maximum available "
                        "value is recommended.\nContinue anyway?")}}},
      {"a fresh ATmega8 gets its crystal",
       m8Crystal,
       Chip(kM8, 0xE1, 0xD9, 0, 0xFF),
       false,
       {{K::Question, kRecommendedCrystal}}},
      {"ATmega8 crystal without full swing",
       Chip(kM8, 0x3F, 0xDA, 0, 0xFF),
       m8Crystal,
       false,
       {{K::Question, QStringLiteral("Clock selection [CKSEL/SUT] might be unsuitable.\n\"External "
                                     "Crystal/Ceramic Resonator\" is selected,but with low power option...\n"
                                     "Option \"full rail-to rail swing\" [CKOPT] is recommended instead.\n"
                                     "Continue anyway?")}}},
      {"ATmega168 low-power crystal",
       Chip(kM168, 0xFF, 0xDC, 0xFA, 0xFF),
       m168Crystal,
       false,
       {{K::Question, QStringLiteral("Clock selection [CKSEL/SUT] might be unsuitable.\n\"Low Power Crystal "
                                     "Oscillator\" is selcted, while \"Full Swing Crystal Oscillator\" is "
                                     "recommended.\nContinue anyway?")}}},
      // Several at once: the refusals of the programming bits and the locks first, then the questions,
      // then the clock.
      {"in their order",
       Chip(kM8, 0x70, 0xEB, 0, 0xFC),
       m8Crystal,
       false,
       {{K::Refusal, QStringLiteral("Unprogramming SPIEN is not allowed for safty reasons!")},
        {K::Refusal, QStringLiteral("Programming Memory Lock [LB] is not allowed!")},
        {K::Question, QStringLiteral("Bootloader start after reset is disabled [BOOTRST], while ENABLED is "
                                     "highly recommended.\nContinue anyway?")},
        {K::Question,
         QStringLiteral("Brown-out-detector is disabled [BODEN/BODLEVEL], while ENABLED is highly "
                        "recommended.\nContinue anyway?")},
        {K::Refusal, QStringLiteral("Improper clock selection [CKSEL/SUT].\nTarget is suspected to not work "
                                    "with \"External Clock\".")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Rulings depend on both states and on the flag: "internal RC" is refused with false and
    // passes with true on the same bytes, and "a fresh ATmega8" asks its question only because
    // current still holds 0xE1 and 0xD9.
    const std::vector<FlashFuseRuling> got = FlashFuseRulings(c.next, c.current, c.allowInternal);
    // Sizes are asserted first, so the loop never indexes past either vector; kind and text are
    // then compared position by position, so the order of the rulings counts.
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, c.expected[i].kind) << i;
      EXPECT_EQ(got[i].text, c.expected[i].text) << i;
    }
  }
}

}  // namespace
