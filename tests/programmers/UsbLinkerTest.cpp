// The ArduinoUSBLinker client against the emulated linker over a pseudo-terminal.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "EmulatedArduinoLinker.h"
#include "logging/Log.h"
#include "logging/LogTree.h"
#include "programmers/usblinker/UsbLinker.h"
#include "support/ScriptedMessages.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

// These are the ten rates the emulated linker is started at. The no-answer test expects exactly
// this many connect attempts.
constexpr int kLinkerRates[] = {9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000, 921600};

// The emulator is started before it is returned, so its port path can be handed to a client at
// once.
std::unique_ptr<EmulatedArduinoLinker> StartLinker(ArduinoLinkerConfig config) {
  auto linker = std::make_unique<EmulatedArduinoLinker>(std::move(config));
  linker->Start();
  return linker;
}

// The state file is empty unless given. Tests that check stored settings pass a path in a
// temporary folder, so a second emulator can read the same file.
ArduinoLinkerConfig AtBaud(int baud, const QString& stateFile = {}) {
  ArduinoLinkerConfig config;
  config.startBaud = baud;
  config.stateFile = stateFile;
  return config;
}

// A client on the emulator's port; a failed first try goes on at once.
std::unique_ptr<UsbLinker> ClientOf(const EmulatedArduinoLinker& linker) {
  auto client = std::make_unique<UsbLinker>();
  client->SetPortName(linker.PortPath());
  // Tests that need a real pause after the first try set a longer wait afterwards, as the start-up
  // test does.
  client->SetFirstTryWait(0);
  return client;
}

// The speeds ConnectLinker tried, from the log.
QStringList SpeedsTried(const QString& log) {
  QStringList speeds;
  for (const QString& line : log.split(QLatin1Char('\n'))) {
    const qsizetype at = line.indexOf(QLatin1String("AUL Connect @"));
    // The speed is the trimmed text after the line's last '|', so a line ending "| 57600" yields
    // "57600".
    if (at >= 0) speeds << line.mid(line.lastIndexOf(QLatin1Char('|')) + 1).trimmed();
  }
  return speeds;
}

// Clears the program log and returns its indentation to depth zero, so SpeedsTried sees only the
// current test's connect attempts. The window is closed again when the object goes out of scope.
class LogOn {
 public:
  LogOn() {
    OpenLogWindow(false, true);
    ProgramLog().Clear();
    LogUnindent(LogDepth());
    SetLogLevel(1);
  }
  ~LogOn() { CloseLogWindow(); }
  QString Text() const { return ProgramLog().ToText(); }
};

}  // namespace

TEST(UsbLinker, FindsTheLinkerAtEachOfItsRatesAndStaysThere) {
  for (const int rate : kLinkerRates) {
    SCOPED_TRACE(rate);
    ScriptedMessages messages;
    auto linker = StartLinker(AtBaud(rate));
    auto client = ClientOf(*linker);
    ASSERT_TRUE(client->ConnectLinker(true));
    // A successful connect shows no message, even with showError set.
    EXPECT_EQ(messages.Count(), 0);
    EXPECT_TRUE(client->Port().Connected());
    EXPECT_EQ(client->Baud(), rate);
    EXPECT_EQ(client->Settings().Baud(), rate);
    EXPECT_EQ(client->Settings().Pin(), 2);
    EXPECT_EQ(client->Settings().BitTime(), 32);
    // The port kept the speed: the settings are read again there.
    EXPECT_TRUE(client->WriteSettings(false));
    // WriteSettings with nothing staged must leave the port at the rate that was found.
    EXPECT_EQ(client->Baud(), rate);
  }
}

TEST(UsbLinker, TriesTheCurrentSpeedFirstAndSkipsItLater) {
  LogOn log;
  auto linker = StartLinker(AtBaud(57600));
  auto client = ClientOf(*linker);
  ASSERT_TRUE(client->ConnectLinker(false));
  // The first try is repeated once after the pause.
  EXPECT_EQ(SpeedsTried(log.Text()), (QStringList{"19200", "9600", "14400", "38400", "57600"}));
  // The logged wait is 0 because ClientOf set the first-try wait to 0.
  EXPECT_EQ(log.Text().count(QLatin1String("AUL Failed first try: Waiting ms 0")), 1);
  EXPECT_EQ(client->Baud(), 57600);
}

// An Arduino restarts when its port opens and its sketch answers only a while later: the pause after the
// first try finds it at the current speed, which is not tried again later.
TEST(UsbLinker, ALinkerStillStartingIsFoundAtTheCurrentSpeedAfterThePause) {
  LogOn log;
  ArduinoLinkerConfig config = AtBaud(19200);
  // The start-up of 300 ms is shorter than the 1000 ms pause set below, so the linker answers on
  // the repeated first try.
  config.startUpMs = 300;
  auto linker = StartLinker(config);
  auto client = ClientOf(*linker);
  client->SetFirstTryWait(1000);
  ASSERT_TRUE(client->ConnectLinker(false));
  EXPECT_EQ(SpeedsTried(log.Text()), QStringList{"19200"});
  EXPECT_EQ(client->Baud(), 19200);
}

TEST(UsbLinker, ClosesAndRestoresTheSpeedWhenNoLinkerAnswers) {
  ScriptedMessages messages;
  LogOn log;
  auto linker = StartLinker(AtBaud(19200));
  auto client = ClientOf(*linker);
  // 115200 is the speed to restore. The emulator is stopped before connecting so that no rate
  // answers.
  client->SetBaud(115200);
  // A port where nothing answers.
  linker->Stop();
  ASSERT_FALSE(client->ConnectLinker(true));
  EXPECT_FALSE(client->Port().Connected());
  EXPECT_EQ(client->Baud(), 115200);
  // All ten rates are tried before giving up.
  EXPECT_EQ(SpeedsTried(log.Text()).size(), 10);
  EXPECT_EQ(messages.Texts(), QStringList{" Unable to connect to ArduinoUSBLinker at " + linker->PortPath()});
  // A second client with showError false must add no message, so the count stays at one.
  EXPECT_FALSE(ClientOf(*linker)->ConnectLinker(false)) << "quiet without showError";
  EXPECT_EQ(messages.Count(), 1);
}

// Each case starts a fresh emulator with its own state file, stages only what the case gives, and
// writes once. Only changed items are sent, after the read "". For 'C', 4 the pin is C's first pin
// 14 plus 4, giving P18. For 'B', 7 the bit exceeds B's limit of 5, so it stays 2 and B8 plus 2
// sends P10. "W" is sent last, and only when saving.
TEST(UsbLinker, WritesOnlyWhatDiffersAndStoresWhenAsked) {
  struct Case {
    const char* name;
    char port;  // 0: not staged
    int bit;    // -1: not staged
    int bitTime;
    int baud;
    bool save;
    ArduinoLinkerSettings after;
    QList<QByteArray> commands;  // after the connect's "$M<"
  };
  const ArduinoLinkerSettings start;  // D2, 32, 19200
  const Case cases[] = {
      {"the same values send only the read", 'D', 2, 32, 19200, false, start, {""}},
      {"the same values stored", 'D', 2, 32, 19200, true, start, {"", "W"}},
      {"nothing staged", 0, -1, -1, -1, false, start, {""}},
      {"another pin", 'C', 4, 32, 19200, false, {18, 32, 19200}, {"", "P18"}},
      {"another bit on the same port", 'D', 5, -1, -1, false, {5, 32, 19200}, {"", "P5"}},
      {"a bit beyond the port is ignored", 'B', 7, -1, -1, false, {10, 32, 19200}, {"", "P10"}},
      {"everything new and stored",
       'B',
       0,
       40,
       57600,
       true,
       {8, 40, 57600},
       {"", "P8", "B40", "R57600", "W"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    auto linker = StartLinker(AtBaud(19200, dir.filePath(QStringLiteral("state"))));
    auto client = ClientOf(*linker);
    ASSERT_TRUE(client->ConnectLinker(false));
    if (c.port) client->SelectSignalPort(QLatin1Char(c.port));
    if (c.bit >= 0) client->SelectSignalBit(c.bit);
    if (c.bitTime >= 0) client->SetBitTime(c.bitTime);
    if (c.baud >= 0) client->SetLinkerBaud(c.baud);
    EXPECT_TRUE(client->WriteSettings(c.save));
    EXPECT_EQ(linker->Current(), c.after);
    EXPECT_EQ(linker->Stored(), c.save ? c.after : start);
    QList<QByteArray> commands = linker->Commands();
    // removeFirst on an empty QList is not allowed, so the list is checked first.
    ASSERT_FALSE(commands.isEmpty());
    commands.removeFirst();
    EXPECT_EQ(commands, c.commands);
    EXPECT_EQ(client->Baud(), c.after.baud) << "the port follows the linker";
    EXPECT_EQ(client->Settings().Saved(), c.save);
  }
}

// B40 is taken before R12345 is refused. So Current shows the new bit time with the old rate, no
// "W" is reached, and the port stays at 19200.
TEST(UsbLinker, FailsAWriteTheLinkerDoesNotTake) {
  auto linker = StartLinker(AtBaud(19200));
  auto client = ClientOf(*linker);
  ASSERT_TRUE(client->ConnectLinker(false));
  client->SetBitTime(40);
  client->SetLinkerBaud(12345);  // not a rate the board runs at
  EXPECT_FALSE(client->WriteSettings(true));
  EXPECT_EQ(linker->Current(), (ArduinoLinkerSettings{2, 40, 19200}));
  EXPECT_EQ(linker->Stored(), ArduinoLinkerSettings{}) << "nothing stored after a failed step";
  EXPECT_EQ(client->Baud(), 19200);
}

TEST(UsbLinker, StoredSettingsAreFoundAfterTheLinkerRestarts) {
  QTemporaryDir dir;
  const QString state = dir.filePath(QStringLiteral("state"));
  {
    // The inner block destroys this client and emulator before the restart, and only the state
    // file carries the settings over.
    auto linker = StartLinker(AtBaud(0, state));
    auto client = ClientOf(*linker);
    ASSERT_TRUE(client->ConnectLinker(false));
    client->SelectSignalPort(QLatin1Char('C'));
    client->SelectSignalBit(1);
    client->SetBitTime(24);
    client->SetLinkerBaud(38400);
    ASSERT_TRUE(client->WriteSettings(true));
  }
  auto restarted = StartLinker(AtBaud(0, state));
  auto client = ClientOf(*restarted);
  ASSERT_TRUE(client->ConnectLinker(false));
  EXPECT_EQ(client->Baud(), 38400);
  // C's first pin is 14, so bit 1 is pin 15.
  EXPECT_EQ(client->Settings().Pin(), 15);
  EXPECT_EQ(client->Settings().SignalPort(), QLatin1Char('C'));
  EXPECT_EQ(client->Settings().SignalBit(), 1);
  EXPECT_EQ(client->Settings().BitTime(), 24);
}
