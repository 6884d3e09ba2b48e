// quorix-cli fuses and esc --interface X through the system's avrdude and an emulated ArduinoISP with an
// ATmega8 behind it.

#include <gtest/gtest.h>

#include <memory>

#include "Stk500v1Device.h"
#include "support/CliRun.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

// Each test gets a fresh fixture, so the emulated ATmega8 starts with its factory fuses (read back
// as Low 0xE1, High 0xD9, Lock 0xFF in the first test), and writes made in one test never reach
// another.
class CliFuses : public ::testing::Test {
 protected:
  CliFuses() {
    Stk500v1Config config;
    config.chip = *AvrChipTypeOfName(QStringLiteral("m8"));
    device = std::make_unique<Stk500v1Device>(config);
    // Started in the constructor, so PortPath names a live port by the time any test body builds a
    // command line.
    device->Start();
  }
  // Prefixes the fuses command with the ArduinoISP programmer and the emulator's port; `more`
  // carries the subcommand and its values.
  CliRun Fuses(const QStringList& more) {
    return RunQuorixCli(QStringList{QStringLiteral("fuses"), QStringLiteral("--programmer"),
                                    QStringLiteral("ArduinoISP"), QStringLiteral("--port"),
                                    device->PortPath()} +
                        more);
  }
  // The chip is reached only inside WithChip's callback, so the fuse is copied into a local before
  // returning.
  std::uint8_t High() {
    std::uint8_t high = 0;
    device->WithChip([&](EmulatedAvr& chip) { high = chip.HighFuse(); });
    return high;
  }
  std::unique_ptr<Stk500v1Device> device;
};

TEST_F(CliFuses, ReadsTheFusesOfTheChip) {
  const CliRun run = Fuses({QStringLiteral("read")});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(run.out,
            QStringLiteral("Device: ATmega8\nSignature: 0x1E9307\nLow: 0xE1\nHigh: 0xD9\nLock: 0xFF\n"));
}

// Fuses that can lock the programmer out are written only with --i-know, and the refusal names what they
// would do; lock bits the chip has programmed are never unprogrammed this way.
TEST_F(CliFuses, DangerousFusesNeedIKnow) {
  const struct {
    const char* name;
    QStringList args;
    int exitCode;
    const char* says;
    std::uint8_t highAfter;
  } cases[] = {
      {"reset pin disabled",
       {"write", "0xE1", "0x59"},
       1,
       "RSTDISBL programmed: the reset pin becomes",
       0xD9},
      {"serial programming off",
       {"write", "0xE1", "0xF9"},
       1,
       "SPIEN unprogrammed: serial programming",
       0xD9},
      {"an external clock", {"write", "0xE0", "0xD9"}, 1, "runs from an external clock signal", 0xD9},
      {"a harmless change", {"write", "0xE1", "0xD1"}, 0, "Fuses successfully written.", 0xD1},
      {"dangerous, but known", {"write", "0xE1", "0x51", "--i-know"}, 0, "Fuses successfully written.", 0x51},
  };
  // The cases share one chip and run in order. The three refusals leave High at 0xD9, then the
  // harmless write sets 0xD1, and the last write, with --i-know, sets 0x51. Reordering the cases
  // would change every highAfter.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = Fuses(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    // Either stream may carry the text, since a refusal and the success message need not be
    // printed on the same one.
    EXPECT_TRUE(run.err.contains(QLatin1String(c.says)) || run.out.contains(QLatin1String(c.says)))
        << run.err.toStdString();
    EXPECT_EQ(High(), c.highAfter);
  }
}

TEST_F(CliFuses, ProgrammedLockBitsStayProgrammed) {
  // 0xFC programs the two lowest lock bits. Writing 0xFF next would unprogram them, which must be
  // refused, leaving 0xFC in the chip.
  ASSERT_EQ(Fuses({QStringLiteral("write"), QStringLiteral("0xE1"), QStringLiteral("0xD9"),
                   QStringLiteral("--lock"), QStringLiteral("0xFC")})
                .exitCode,
            0);
  const CliRun run = Fuses({QStringLiteral("write"), QStringLiteral("0xE1"), QStringLiteral("0xD9"),
                            QStringLiteral("--lock"), QStringLiteral("0xFF")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.err.contains(QLatin1String("Lock bits cannot be disabled (unprogrammed) this way.")));
  device->WithChip([](EmulatedAvr& chip) { EXPECT_EQ(chip.Lock(), 0xFC); });
}

TEST_F(CliFuses, TheEscCommandsReachTheChipOverIsp) {
  const CliRun info = RunQuorixCli({QStringLiteral("esc"), QStringLiteral("--interface"), QStringLiteral("X"),
                                    QStringLiteral("--programmer"), QStringLiteral("ArduinoISP"),
                                    QStringLiteral("--port"), device->PortPath(), QStringLiteral("info")});
  ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
  EXPECT_TRUE(info.out.contains(QLatin1String("Device: ATmega8"))) << info.out.toStdString();
  EXPECT_TRUE(info.out.contains(QLatin1String("Lock bits: 0xFF"))) << info.out.toStdString();
  // An unknown programmer name ends with exit code 2, distinct from the exit code 1 of a refused
  // write.
  const CliRun wrong =
      RunQuorixCli({QStringLiteral("esc"), QStringLiteral("--interface"), QStringLiteral("X"),
                    QStringLiteral("--programmer"), QStringLiteral("no-such"), QStringLiteral("--port"),
                    device->PortPath(), QStringLiteral("info")});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_TRUE(wrong.err.contains(QLatin1String("--programmer: not in the list: no-such")))
      << wrong.err.toStdString();
}

}  // namespace
