// quorix-cli linker: the real program against the emulated ArduinoUSBLinker on a pseudo-terminal.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "EmulatedArduinoLinker.h"
#include "support/CliRun.h"

using namespace quorix;
using namespace quorix::sim;

TEST(CliLinker, FindsReadsAndSetsTheLinker) {
  // Each case gets its own emulated linker and its own temporary state file, so Stored starts from
  // the defaults every time.
  struct Case {
    const char* name;
    int linkerBaud;
    QStringList options;
    int exitCode;
    QStringList outLines;  // lines the listing holds
    QString err;           // a text stderr holds
    ArduinoLinkerSettings current;
    ArduinoLinkerSettings stored;
  };
  const ArduinoLinkerSettings start;  // D2, 32, 19200
  // Pin numbers follow the ports line, where D starts at 0, B at 8 and C at 14. So C4 is 14 + 4 =
  // 18, and pin 9 is 8 + 1, shown as B1.
  const Case cases[] = {
      {"read at another rate",
       57600,
       {},
       0,
       {"signal-pin\tD2", "pin\t2", "bit-time\t32", "baud\t57600", "ports\tD0 B8 C14", "stored\tno"},
       {},
       {2, 32, 57600},
       start},
      {"set and store",
       19200,
       {"--pin", "C4", "--bit-time", "40", "--baud", "38400", "--store"},
       0,
       {"signal-pin\tC4", "pin\t18", "bit-time\t40", "baud\t38400", "stored\tyes"},
       {},
       {18, 40, 38400},
       {18, 40, 38400}},
      {"a pin by its number, not stored",
       19200,
       {"--pin", "9"},
       0,
       {"signal-pin\tB1", "pin\t9", "stored\tno"},
       {},
       {9, 32, 19200},
       start},
      {"stored as it is", 19200, {"--store"}, 0, {"stored\tyes"}, {}, start, start},
      {"a port the linker has not", 19200, {"--pin", "E1"}, 2, {}, "the linker has no port E", start, start},
      {"a bit beyond the port", 19200, {"--pin", "B7"}, 2, {}, "port B has the bits 0 to 5", start, start},
      {"a pin number on no port", 19200, {"--pin", "22"}, 2, {}, "--pin 22", start, start},
      {"a bit time out of range", 19200, {"--bit-time", "3"}, 2, {}, "--bit-time", start, start},
      {"a rate the linker does not take",
       19200,
       {"--baud", "12345"},
       1,
       {},
       "Failed to write settings.",
       start,
       start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ArduinoLinkerConfig config;
    // The first case starts the linker at 57600, so the command must find it at a rate other than
    // the default. Current then reports 57600 while Stored keeps the start settings.
    config.startBaud = c.linkerBaud;
    config.stateFile = dir.filePath(QStringLiteral("state"));
    EmulatedArduinoLinker linker(config);
    linker.Start();
    const CliRun run = RunQuorixCli(QStringList{"linker", "--port", linker.PortPath()} + c.options);
    // Cases with exit 2 are options the CLI rejects, and the linker's Current stays at start. Exit
    // 1 is the rate the linker itself fails to take.
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'));
    // Only the listed lines are checked, in any order, so extra lines in the listing do not fail a
    // case.
    for (const QString& line : c.outLines) EXPECT_TRUE(lines.contains(line)) << line.toStdString();
    if (!c.err.isEmpty()) EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
    EXPECT_EQ(linker.Current(), c.current);
    EXPECT_EQ(linker.Stored(), c.stored);
  }
}

// Both failures exit with 1 and print nothing on stdout. In the first the port path exists but
// nothing answers; in the second there is no device node at all.
TEST(CliLinker, SaysWhenNoLinkerAnswersOrThePortIsMissing) {
  EmulatedArduinoLinker linker(ArduinoLinkerConfig{});
  linker.Start();
  linker.Stop();  // the port is there, nothing answers
  struct Case {
    QString port;
    QString err;
  };
  for (const Case& c :
       {Case{linker.PortPath(), "Unable to connect to ArduinoUSBLinker at " + linker.PortPath()},
        Case{"/dev/quorix-no-such-port", "does not exist"}}) {
    const CliRun run = RunQuorixCli({"linker", "--port", c.port});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
  }
  // Without --port the command ends with exit code 2.
  EXPECT_EQ(RunQuorixCli({"linker"}).exitCode, 2);
}
