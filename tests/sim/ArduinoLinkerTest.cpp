// The emulated ArduinoUSBLinker, driven over its pseudo-terminal with plain POSIX calls, so that a
// misreading of the command set in the program's client cannot hide here.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "EmulatedArduinoLinker.h"

using namespace quorix::sim;

namespace {

// Maps the rates the tests use to termios constants. Any rate outside this list, 115200 included,
// opens the line at 115200.
speed_t SpeedOf(int baud) {
  switch (baud) {
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    default:
      return B115200;
  }
}

// Wraps a pseudo-terminal descriptor. Reads wait with poll instead of blocking, so a silent linker
// ends a read after the quiet time rather than hanging the test.
class Line {
 public:
  Line(const QString& path, int baud) {
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal. O_NONBLOCK lets reads
    // return at once while poll does the waiting.
    fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // If open failed, fd_ is negative and the termios calls fail on it. Ok() reports this, and
    // each test asserts it before use.
    SetBaud(baud);
  }
  ~Line() { ::close(fd_); }
  bool Ok() const { return fd_ >= 0; }
  void SetBaud(int baud) {
    termios tio{};
    tcgetattr(fd_, &tio);
    // Raw mode turns off echo, line editing and CR/LF translation, so bytes arrive exactly as the
    // linker sent them.
    cfmakeraw(&tio);
    cfsetspeed(&tio, SpeedOf(baud));
    tcsetattr(fd_, TCSANOW, &tio);
  }
  bool Write(const QByteArray& data) { return ::write(fd_, data.constData(), data.size()) == data.size(); }
  // What comes until an LF, or until nothing comes for `quietMs`.
  QByteArray ReadLine(int quietMs = 1000) {
    QByteArray out;
    // Reads one byte at a time, so bytes after the LF stay in the pty for the next read.
    while (!out.endsWith('\n')) {
      pollfd p{fd_, POLLIN, 0};
      // A timeout or error ends the line early, and the caller gets what came so far. For a linker
      // that does not answer, that is an empty array.
      if (::poll(&p, 1, quietMs) <= 0) break;
      char c = 0;
      if (::read(fd_, &c, 1) != 1) break;
      out += c;
    }
    return out;
  }
  QByteArray Read(int count, int quietMs = 1000) {
    QByteArray out;
    // The result can exceed count when a chunk of up to 256 bytes overshoots. quietMs limits each
    // wait, not the whole read.
    while (out.size() < count) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, quietMs) <= 0) break;
      char buffer[256];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, n);
    }
    return out;
  }
  // Sends the command with no terminator and returns the first answer line. For example, "$M<" to
  // a linker at pin 2, bit time 32, 19200 baud returns "P2:B32:R19200:PINS:D0:B8:C14:\n".
  QByteArray Command(const QByteArray& command) {
    Write(command);
    return ReadLine();
  }

 private:
  int fd_ = -1;
};

// Builds the expected answer line. LineOf(16, 40, 19200, true) gives
// "SAVED:P16:B40:R19200:PINS:D0:B8:C14:\n".
QByteArray LineOf(int pin, int bitTime, int baud, bool saved = false) {
  return (saved ? QByteArray("SAVED:") : QByteArray()) +
         QStringLiteral("P%1:B%2:R%3:PINS:D0:B8:C14:\n").arg(pin).arg(bitTime).arg(baud).toLatin1();
}

// Reverses what it is given: an ESC whose answers show that the bytes went through.
QByteArray Reversed(const QByteArray& in) {
  // Reverses a copy, so the caller's array stays as it was: "abc" becomes "cba".
  QByteArray out = in;
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

// On a line at another rate, neither the command answer nor the wire's reversed bytes come back.
TEST(ArduinoLinker, AnswersOnlyAtItsOwnBaudRate) {
  struct Case {
    int linkerBaud;
    int lineBaud;
    bool answers;
  };
  for (const Case& c : {Case{19200, 19200, true}, Case{57600, 57600, true}, Case{9600, 9600, true},
                        Case{57600, 19200, false}, Case{19200, 9600, false}, Case{115200, 38400, false}}) {
    ArduinoLinkerConfig config;
    config.startBaud = c.linkerBaud;
    config.wire = Reversed;
    EmulatedArduinoLinker linker(config);
    linker.Start();
    Line line(linker.PortPath(), c.lineBaud);
    ASSERT_TRUE(line.Ok());
    // The R field carries the linker's own rate, so the expected line is built from linkerBaud.
    const QByteArray expected = c.answers ? LineOf(2, 32, c.linkerBaud) : QByteArray();
    EXPECT_EQ(line.Command("$M<"), expected) << c.linkerBaud << " heard at " << c.lineBaud;
    line.Write("abc");
    // 300 ms keeps the silent cases quick, since each one waits out the full quiet time.
    EXPECT_EQ(line.Read(3, 300), c.answers ? QByteArray("cba") : QByteArray())
        << c.linkerBaud << " heard at " << c.lineBaud;
  }
}

TEST(ArduinoLinker, TakesValidSettingsAndKeepsTheOldOnesForOthers) {
  struct Case {
    QByteArray command;
    ArduinoLinkerSettings after;
    bool answered = true;
  };
  const ArduinoLinkerSettings start;  // pin 2, bit time 32, 19200 baud
  // Accepted are P13, P18, B4 and B136. Rejected are P20, a bare P, B0, B300 and R12345. A
  // rejected command still answers, with the unchanged settings.
  const Case cases[] = {
      {"$M<P18", {18, 32, 19200}},
      {"$M<P13", {13, 32, 19200}},
      {"$M<P20", start},
      {"$M<P", start},
      {"$M<B136", {2, 136, 19200}},
      {"$M<B4", {2, 4, 19200}},
      {"$M<B0", start},
      {"$M<B300", start},
      {"$M<R12345", start},
      // No command: the bytes go to the (silent) signal wire.
      {"$M<X5", start, false},
  };
  for (const Case& c : cases) {
    // A fresh linker per case checks each command against the factory settings, not the previous
    // case's.
    EmulatedArduinoLinker linker(ArduinoLinkerConfig{});
    linker.Start();
    Line line(linker.PortPath(), 19200);
    ASSERT_TRUE(line.Ok());
    const QByteArray expected =
        c.answered ? LineOf(c.after.pin, c.after.bitTime, c.after.baud) : QByteArray();
    EXPECT_EQ(line.Command(c.command), expected) << c.command.data();
    EXPECT_EQ(linker.Current(), c.after) << c.command.data();
  }
}

TEST(ArduinoLinker, AnswersANewBaudRateAtTheOldOneAndThenSwitches) {
  EmulatedArduinoLinker linker(ArduinoLinkerConfig{});
  linker.Start();
  Line line(linker.PortPath(), 19200);
  ASSERT_TRUE(line.Ok());
  // The answer already shows 57600 but arrives at 19200. After that, a query at 19200 gets
  // nothing.
  EXPECT_EQ(line.Command("$M<R57600"), LineOf(2, 32, 57600));
  EXPECT_EQ(line.Command("$M<"), QByteArray()) << "still heard at the old rate";
  line.SetBaud(57600);
  EXPECT_EQ(line.Command("$M<"), LineOf(2, 32, 57600));
}

TEST(ArduinoLinker, StoredSettingsSurviveAPowerCycleAndARestart) {
  QTemporaryDir dir;
  ArduinoLinkerConfig config;
  config.stateFile = dir.filePath(QStringLiteral("linker.state"));
  {
    EmulatedArduinoLinker linker(config);
    linker.Start();
    Line line(linker.PortPath(), 19200);
    ASSERT_TRUE(line.Ok());
    line.Command("$M<P16");
    line.Command("$M<B40");
    EXPECT_EQ(line.Command("$M<W"), LineOf(16, 40, 19200, true));
    EXPECT_EQ(line.Command("$M<"), LineOf(16, 40, 19200)) << "SAVED answers the store command only";
    line.Command("$M<P5");
    // The same Line is used after the power cycle, without reopening the port.
    linker.PowerCycle();
    EXPECT_EQ(line.Command("$M<"), LineOf(16, 40, 19200)) << "a change not stored is lost at power-off";
    line.Command("$M<R38400");
    // The line must follow the new rate before W, or the store command would not be heard.
    line.SetBaud(38400);
    line.Command("$M<W");
  }
  EmulatedArduinoLinker restarted(config);
  // Start is not called, so Current comes from the state file alone.
  EXPECT_EQ(restarted.Current(), (ArduinoLinkerSettings{16, 40, 38400}));
  EmulatedArduinoLinker factoryNew(ArduinoLinkerConfig{});
  EXPECT_EQ(factoryNew.Current(), ArduinoLinkerSettings{});
}

TEST(ArduinoLinker, PassesOtherBytesToTheWireAndTheAnswersBack) {
  ArduinoLinkerConfig config;
  QList<QByteArray> onWire;
  config.wire = [&onWire](const QByteArray& in) {
    onWire.append(in);
    return Reversed(in);
  };
  config.pace = true;
  EmulatedArduinoLinker linker(config);
  linker.Start();
  Line line(linker.PortPath(), 19200);
  ASSERT_TRUE(line.Ok());
  const QByteArray stk = QByteArray::fromHex("1b010001000e01");
  line.Write(stk);
  EXPECT_EQ(line.Read(stk.size()), Reversed(stk));
  // Something that begins like a command and is none goes to the ESC as it came.
  line.Write("$X1");
  EXPECT_EQ(line.Read(3), QByteArray("1X$"));
  EXPECT_EQ(line.Command("$M<"), LineOf(2, 32, 19200));
  linker.Stop();
  // Each write reached the wire as one whole chunk, and the "$M<" query never did.
  EXPECT_EQ(onWire, (QList<QByteArray>{stk, "$X1"}));
  // A single empty entry, matching the one bare "$M<" sent.
  EXPECT_EQ(linker.Commands(), QList<QByteArray>{""});
}
