// The 4-way wire protocol of the client: frames, checksums, status handling, the version gate and one-wire
// echo, against the emulated board and against scripted replies.

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <thread>

#include "FourWayFixture.h"
#include "PtyPair.h"
#include "base/DataFolder.h"
#include "base/Errors.h"
#include "base/EventLoop.h"
#include "base/ScopeGuard.h"
#include "comm/connection/SafeFlashOrder.h"
#include "comm/fourway/FourWayFrameCodec.h"
#include "comm/fourway/FourWayProtocol.h"
#include "comm/transport/LoopbackTransport.h"
#include "comm/transport/PortDiscovery.h"
#include "comm/transport/SerialPort.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

TEST(FourWayProtocol, StatusTextsCarryTheirModePrefix) {
  struct Case {
    int mode;
    int code;
    const char* text;
  };
  for (const Case& c :
       {Case{1, 0, "OK"}, Case{0, 3, "I:CRC Error"}, Case{2, 5, "atmQXB:Invalid Command"},
        Case{1, 6, "silQXB:Command Failed"}, Case{3, 7, "SK:Unknown Error"}, Case{0, 15, "C2:General Error"},
        Case{3, 8, "I:Invalid ESC Channel"}, Case{1, 10, "?3"}, Case{1, 14, "?7"},
        Case{2, 18, "COM Echo Error"}, Case{2, 19, "COM Timeout Error"}, Case{0, 20, "Local CRC Error"},
        Case{0, 21, "Unknown ACK"}}) {
    EXPECT_EQ(StatusText(c.mode, c.code).toStdString(), c.text) << c.mode << "/" << c.code;
  }
}

TEST(FourWayProtocol, CommandNamesKindTextsAndChecksum) {
  EXPECT_EQ(CommandName(0x3A).toStdString(), "cmd_DeviceRead");
  EXPECT_EQ(CommandName(0x3F).toStdString(), "cmd_InterfaceSetMode");
  EXPECT_EQ(CommandName(0x2D).toStdString(), "UNKNOWN");
  EXPECT_EQ(CommandName(0x40).toStdString(), "UNKNOWN");
  struct Case {
    int kind;
    const char* text;
  };
  for (const Case& c :
       {Case{0, ""}, Case{1, "[B] SILABS C2 (4way-if)"}, Case{0x82, "[D] SILABS Quorix Bootloader (4way-if)"},
        Case{5, "[2] ATMEL Quorix Bootloader (4way-if) - SERVO direct"},
        Case{6, "[3] ATMEL SK Bootloader (4way-if)"},
        Case{8, "[B D 2 3] SILABS and ATMEL switchable (for C2,  Quorix or SK Bootloader)"}}) {
    EXPECT_EQ(InterfaceKindText(c.kind).toStdString(), c.text) << c.kind;
  }
  EXPECT_EQ(FourWayCrc("123456789"), 0x31C3);  // the XMODEM check value
}

class FourWayLink : public FourWayFixture {};

TEST_F(FourWayLink, FramesCarryAtLeastOneParameterAndLengthZeroForWholeBlocks) {
  StartBoard({kF330});
  ASSERT_TRUE(Connect(imSilQXB));
  board->ClearRequests();
  ASSERT_TRUE(intf->SendCommand(cmd_InterfaceTestAlive));
  ASSERT_TRUE(intf->ErasePage(0x400));
  ASSERT_TRUE(intf->SendCommand(cmd_DeviceWrite, QByteArray(256, 'Z'), 0x400));
  const QList<QByteArray> requests = board->Requests();
  ASSERT_EQ(requests.size(), 3);
  EXPECT_EQ(requests[0].toHex().toStdString().substr(0, 12), "2f3000000100");
  EXPECT_EQ(std::uint8_t(requests[2][4]), 0);
  EXPECT_EQ(requests[2].size(), 5 + 256 + 2);
  // A read of 256 bytes comes back whole although its length byte is 0.
  QByteArray data;
  ASSERT_TRUE(intf->ReadFlash(data, 0x400, 256));
  EXPECT_EQ(data, QByteArray(256, 'Z'));
}

TEST_F(FourWayLink, NewCommandsAreNotSentToOldBoards) {
  FourWayBoardConfig config;
  config.name = QStringLiteral("D old board");
  config.protocolVersion = 99;
  StartBoard(config);
  intf->SetInterfaceMode(imSilQXB);
  ASSERT_TRUE(intf->ConnectInterface(false));
  const int before = int(board->Requests().size());
  for (int command : {cmd_InterfaceSetMode, cmd_DeviceReadEEprom, cmd_DeviceWriteEEprom})
    EXPECT_FALSE(intf->SendCommand(command, QByteArray(1, 1))) << command;
  EXPECT_EQ(board->Requests().size(), before);
}

TEST_F(FourWayLink, BadRepliesGiveTheirStatus) {
  StartBoard({kF330});
  ASSERT_TRUE(Connect(imSilQXB));
  struct Case {
    const char* fault;
    int status;
  };
  for (const Case& c :
       {Case{"corrupt:1", FourWayAck::LocalCrcError}, Case{"drop:1", FourWayAck::ComTimeoutError}}) {
    board->InjectFaults(*FourWayFaults::Parse(QString::fromLatin1(c.fault), nullptr));
    EXPECT_FALSE(intf->SendCommand(cmd_ProtocolGetVersion)) << c.fault;
    EXPECT_EQ(intf->Status(), c.status) << c.fault;
    EXPECT_TRUE(intf->SendCommand(cmd_ProtocolGetVersion))
        << "the next exchange works again after " << c.fault;
  }
}

// A line that answers every request with the bytes a test gives.
class ScriptedLine {
 public:
  explicit ScriptedLine(QByteArray reply) : reply_(std::move(reply)) {
    thread_ = std::thread([this] {
      QByteArray in;
      while (!stop_ && in.size() < 7) pty_.Read(in, 20);
      if (!stop_) pty_.Write(reply_);
    });
  }
  ~ScriptedLine() {
    stop_ = true;
    thread_.join();
  }
  QString Path() const { return pty_.SlavePath(); }

 private:
  PtyPair pty_;
  QByteArray reply_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

QByteArray Reply(std::uint8_t start, std::uint8_t cmd, QByteArray params, std::uint8_t ack) {
  QByteArray r;
  r += char(start);
  r += char(cmd);
  r += '\0';
  r += '\0';
  r += char(params.size());
  r += params;
  r += char(ack);
  const std::uint16_t crc = FourWayCrc(r);
  r += char(crc >> 8);
  r += char(crc & 0xFF);
  return r;
}

TEST(FourWayLinkScripted, RejectsWrongStartWrongCommandAndShortReplies) {
  struct Case {
    const char* what;
    QByteArray reply;
    int status;
  };
  QByteArray shortReply = Reply(0x2E, 0x31, QByteArray(1, 108), 0);
  shortReply.chop(2);
  for (const Case& c :
       {Case{"wrong start byte", Reply(0x2F, 0x31, QByteArray(1, 108), 0), FourWayAck::ComTimeoutError},
        Case{"another command", Reply(0x2E, 0x30, {}, 0), FourWayAck::OK},
        Case{"cut off", shortReply, FourWayAck::ComWriteError},
        Case{"ESC error", Reply(0x2E, 0x31, {}, 6), 6}}) {
    ScriptedLine line(c.reply);
    FourWayConnection intf;
    intf.SetPortName(line.Path());
    ASSERT_TRUE(intf.Port().Open(false));
    EXPECT_FALSE(intf.SendCommand(cmd_ProtocolGetVersion)) << c.what;
    EXPECT_EQ(intf.Status(), c.status) << c.what;
  }
}

TEST_F(FourWayLink, OneWireLinesAreDetectedAndTheirEchoConsumed) {
  for (const bool oneWire : {false, true}) {
    FourWayBoardConfig config;
    config.oneWire = oneWire;
    StartBoard(config);
    ASSERT_TRUE(intf->Port().Open(false));
    EXPECT_EQ(intf->CheckOneWire(), oneWire);
    EXPECT_EQ(intf->OneWire(), oneWire);
    intf->Port().Close();
    ASSERT_TRUE(Connect(imSilQXB)) << oneWire;
    QByteArray data;
    EXPECT_TRUE(intf->ReadFlash(data, 0, 600)) << oneWire;
    EXPECT_EQ(Diff(data, board->Flash(1).left(600)), "equal");
  }
  // On the one-wire line (the last one), a corrupted echo fails the exchange with its own status; the line
  // recovers.
  board->InjectFaults(*FourWayFaults::Parse(QStringLiteral("echo:1"), nullptr));
  EXPECT_FALSE(intf->SendCommand(cmd_ProtocolGetVersion));
  EXPECT_EQ(intf->Status(), FourWayAck::ComEchoError);
  EXPECT_TRUE(intf->SendCommand(cmd_ProtocolGetVersion));
}

// A one-wire adapter (or a plain one) that is slow to pass bytes on: everything the board sends back,
// echo and replies, comes `delayMs` late. The board itself answers in-process.
class SlowAdapter {
 public:
  SlowAdapter(FourWayBoardConfig config, int delayMs) : board_(std::move(config)) {
    thread_ = std::thread([this, delayMs] {
      while (!stop_) {
        QByteArray in;
        if (!pty_.Read(in, 20)) return;
        if (in.isEmpty()) continue;
        const QByteArray out = board_.HandleBytes(in);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        if (!out.isEmpty()) pty_.Write(out);
      }
    });
  }
  ~SlowAdapter() {
    stop_ = true;
    thread_.join();
  }
  QString Path() const { return pty_.SlavePath(); }
  FourWayBoard& Board() { return board_; }

 private:
  PtyPair pty_;
  FourWayBoard board_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The echo check decides by the first byte that comes back: the echoed probe, or the reply to the request
// that follows it. A slow adapter is told apart as well as a quick one, and the reply is read whole, so
// the next exchange starts on a quiet line.
TEST(FourWayLinkEcho, SlowAdaptersAreToldApartAndLeaveTheLineQuiet) {
  ScriptedMessages messages;
  for (const bool oneWire : {false, true}) {
    // Well beyond a USB adapter's latency, within the time-out for the echo of a frame (154 ms at 38400).
    FourWayBoardConfig config;
    config.oneWire = oneWire;
    SlowAdapter line(config, 100);
    FourWayConnection intf;
    intf.SetPortName(line.Path());
    ASSERT_TRUE(intf.Port().Open(false));
    EXPECT_EQ(intf.CheckOneWire(), oneWire);
    EXPECT_EQ(intf.OneWire(), oneWire);
    ASSERT_TRUE(intf.SendCommand(cmd_ProtocolGetVersion))
        << oneWire << ": " << intf.StatusText().toStdString();
    EXPECT_EQ(intf.Link().ReplyParams(), QByteArray(1, 108));
    EXPECT_EQ(line.Board().Requests().size(), 2) << "the request behind the probe, then the version";
  }
}

TEST(FourWayLinkEcho, ALineThatAnswersNothingHasNoEcho) {
  ScriptedMessages messages;
  PtyPair silent;
  FourWayConnection intf;
  intf.SetPortName(silent.SlavePath());
  ASSERT_TRUE(intf.Port().Open(false));
  EXPECT_FALSE(intf.CheckOneWire());
  EXPECT_FALSE(intf.OneWire());
  EXPECT_EQ(intf.Status(), FourWayAck::ComEchoError);
}

// A transport that notes every read that came back short: on a serial line such a read waits out its whole
// time-out.
class ShortReadCounter : public Transport {
 public:
  explicit ShortReadCounter(std::unique_ptr<Transport> line) : line_(std::move(line)) {}
  QString Name() const override { return line_->Name(); }
  void SetName(const QString& name) override { line_->SetName(name); }
  int BaudRate() const override { return line_->BaudRate(); }
  void SetBaudRate(int baud) override { line_->SetBaudRate(baud); }
  bool Open(bool showError) override { return line_->Open(showError); }
  bool Close() override { return line_->Close(); }
  bool Connected() const override { return line_->Connected(); }
  int Write(const QByteArray& data, int timeoutMs) override { return line_->Write(data, timeoutMs); }
  QByteArray Read(int count, int timeoutMs) override {
    QByteArray bytes = line_->Read(count, timeoutMs);
    if (bytes.size() < count) shortReads_->push_back(count);
    return bytes;
  }
  void ClearBuffers() override { line_->ClearBuffers(); }
  void SetQuietErrors(bool quiet) override { line_->SetQuietErrors(quiet); }

  std::shared_ptr<std::vector<int>> ShortReads() const { return shortReads_; }

 private:
  std::unique_ptr<Transport> line_;
  std::shared_ptr<std::vector<int>> shortReads_ = std::make_shared<std::vector<int>>();
};

// Connecting (echo check included, with and without echo), reading, writing and flashing ask only for bytes
// that are coming: no read waits for a time-out on the way.
TEST_F(FourWayLink, NoReadWaitsOutATimeOutOnTheNormalPath) {
  for (const bool oneWire : {false, true}) {
    FourWayBoardConfig config;
    config.oneWire = oneWire;
    board = std::make_unique<FourWayBoard>(config);
    auto counter = std::make_unique<ShortReadCounter>(LoopbackTransport::To(*board));
    const std::shared_ptr<std::vector<int>> shortReads = counter->ShortReads();
    intf = std::make_unique<FourWayConnection>(std::move(counter));
    ASSERT_TRUE(Connect(imSilQXB)) << oneWire;
    EXPECT_EQ(intf->OneWire(), oneWire);
    QByteArray image = board->Flash(1);
    for (int i = 3; i < 0x1000; ++i) image[i] = char(i * 7);
    ASSERT_TRUE(SafeFlashOrder::Flash(*intf, image, {}, true, true)) << oneWire;
    QByteArray back;
    ASSERT_TRUE(intf->ReadFlash(back, 0, 0x1000)) << oneWire;
    EXPECT_EQ(Diff(back, image.left(0x1000)), "equal");
    ASSERT_TRUE(intf->ErasePage(0x1000));
    ASSERT_TRUE(intf->WriteFlash(QByteArray(100, 'w'), 0x1000, true));
    EXPECT_TRUE(shortReads->empty()) << oneWire << ": a read of " << shortReads->front()
                                     << " bytes came back short";
  }
}

TEST(SerialPort, OpenFailureIsKeptAndShownOnRequest) {
  ScriptedMessages messages;
  SerialPort port(QStringLiteral("4-way Interface"));
  port.SetPortName(QStringLiteral("/dev/quorix-no-such-port"));
  EXPECT_FALSE(port.OpenPort(false));
  EXPECT_EQ(messages.Count(), 0);
  EXPECT_TRUE(port.PendingOpenError().startsWith(
      QStringLiteral("Connection to 4-way Interface at /dev/quorix-no-such-port failed!\r\n\r\nError: \"")));
  port.ShowOpenError();
  ASSERT_EQ(messages.Count(), 1);
  EXPECT_TRUE(messages.Texts()[0].endsWith(QStringLiteral("\"\n\nPlease check usb/serial port settings!")));
  EXPECT_TRUE(port.ClosePort());
  EXPECT_TRUE(port.PendingOpenError().isEmpty());
}

TEST(SerialPort, APortInUseCannotBeOpenedTwiceAndAnOpenPortStaysOpen) {
  ScriptedMessages messages;
  PtyPair pty;
  SerialPort first(QStringLiteral("A"));
  SerialPort second(QStringLiteral("B"));
  first.SetPortName(pty.SlavePath());
  second.SetPortName(pty.SlavePath());
  ASSERT_TRUE(first.OpenPort(false));
  EXPECT_TRUE(first.OpenPort(true));
  EXPECT_FALSE(second.OpenPort(true));
  ASSERT_EQ(messages.Count(), 1);
  EXPECT_TRUE(messages.Texts()[0].contains(QStringLiteral("in use by another program")))
      << messages.Texts()[0].toStdString();
}

TEST(SerialPort, AnUnpluggedDeviceClosesThePortWithOneMessageAndAborts) {
  ScriptedMessages messages;
  PtyPair pty;
  SerialPort port(QStringLiteral("4-way Interface"));
  port.SetPortName(pty.SlavePath());
  ASSERT_TRUE(port.OpenPort(false));
  pty.CloseMaster();
  port.Timeouts().readConstant = 500;
  bool aborted = false;
  try {
    port.Read(5);
  } catch (const SilentAbort&) {
    aborted = true;
  }
  EXPECT_TRUE(aborted);
  EXPECT_FALSE(port.Connected());
  ASSERT_EQ(messages.Count(), 1);
  EXPECT_TRUE(messages.Texts()[0].contains(QStringLiteral(" Error - closing Port now...\n\n")))
      << messages.Texts()[0].toStdString();
}

// A rate the open port refuses leaves the port and the rate it reports as they were; the line takes the
// rates between the standard ones too.
TEST(SerialPort, ARateTheOpenPortRefusesLeavesTheOldOne) {
  ScriptedMessages messages;
  PtyPair pty;
  SerialPort port(QStringLiteral("A"));
  port.SetPortName(pty.SlavePath());
  EXPECT_TRUE(port.SetBaudRate(57600)) << "a closed port keeps any rate for its next open";
  ASSERT_TRUE(port.OpenPort(false));
  EXPECT_EQ(pty.LineBaud(), 57600);
  EXPECT_TRUE(port.SetBaudRate(14400));
  EXPECT_EQ(pty.LineBaud(), 14400);
  EXPECT_FALSE(port.SetBaudRate(0));
  EXPECT_EQ(port.BaudRate(), 14400);
  EXPECT_EQ(pty.LineBaud(), 14400);
  EXPECT_TRUE(port.Connected());
  EXPECT_EQ(messages.Count(), 0);
}

// The port list marks a port that a connection holds, and one that is not there, as not available; a free
// port is not marked, also after another program has let it go.
TEST(PortDiscovery, PortsInUseOrGoneAreMarkedNotAvailable) {
  ScriptedMessages messages;
  QTemporaryDir dir;
  SetDataFolder(dir.path());
  const ScopeGuard defaultFolder([] { SetDataFolder({}); });
  PtyPair pty;
  ASSERT_TRUE(AddExtraPort(ExtraPortsFileName(), pty.SlavePath(), QStringLiteral("Emulated")));
  ASSERT_TRUE(AddExtraPort(ExtraPortsFileName(), QStringLiteral("/dev/quorix-gone"), {}));
  const auto displayOf = [](const QString& path) {
    QList<PortEntry> list;
    GetComPortFriendlyNames(list, true, false);
    for (const PortEntry& e : list)
      if (e.portName == path) return e.displayName.toStdString();
    return std::string("(not listed)");
  };
  const std::string free = PortDisplayName(pty.SlavePath(), QStringLiteral("Emulated")).toStdString();
  EXPECT_EQ(displayOf(pty.SlavePath()), free);
  EXPECT_EQ(displayOf(QStringLiteral("/dev/quorix-gone")), "/dev/quorix-gone  *NA");
  {
    SerialPort holder(QStringLiteral("4-way Interface"));
    holder.SetPortName(pty.SlavePath());
    ASSERT_TRUE(holder.OpenPort(false));
    EXPECT_EQ(displayOf(pty.SlavePath()), free + " *NA");
  }
  EXPECT_EQ(displayOf(pty.SlavePath()), free);
  // A lock file left behind by a program that has ended does not hold the port.
  QFile stale(QStringLiteral("/var/lock/LCK..") +
              pty.SlavePath().mid(5).replace(QLatin1Char('/'), QLatin1Char('_')));
  if (stale.open(QIODevice::WriteOnly)) {
    const ScopeGuard remove([&stale] { stale.remove(); });
    stale.write("999999999\n");
    stale.close();
    EXPECT_EQ(displayOf(pty.SlavePath()), free);
  }
}

TEST(FourWayFrameCodec, BuildsRequestsAndSplitsReplies) {
  // A request without parameters carries one zero byte; the checksum covers everything before it.
  const QByteArray request = FourWayFrameCodec::Request(cmd_DeviceRead, 0x1A00, {});
  EXPECT_EQ(request.toHex().toStdString().substr(0, 12), "2f3a1a000100");
  EXPECT_EQ(FourWayFrameCodec::TrailingCrc(request), FourWayCrc(request.left(request.size() - 2)));
  EXPECT_EQ(std::uint8_t(FourWayFrameCodec::Request(cmd_DeviceWrite, 0, QByteArray(256, 'x'))[4]), 0);

  struct Case {
    const char* what;
    QByteArray reply;
    bool header;
    int rest;
  };
  QByteArray whole = Reply(0x2E, 0x3A, QByteArray(256, 'r'), 0);  // a read of 256 bytes says 0
  for (const Case& c : {Case{"answer", Reply(0x2E, 0x31, QByteArray(1, 108), 0), true, 4},
                        Case{"whole read block", whole, true, 259},
                        Case{"request start byte", Reply(0x2F, 0x31, {}, 0), false, 0},
                        Case{"code below the replies", Reply(0x2E, 0x2F, {}, 0), false, 0},
                        Case{"code above the replies", Reply(0x2E, 0x40, {}, 0), false, 0}}) {
    const QByteArray header = c.reply.left(FourWayFrameCodec::kHeaderSize);
    EXPECT_EQ(FourWayFrameCodec::IsReplyHeader(header), c.header) << c.what;
    if (c.header) {
      EXPECT_EQ(FourWayFrameCodec::RestSize(header), c.rest) << c.what;
    }
  }

  const QByteArray reply = Reply(0x2E, 0x3A, QByteArray("abc"), 6);
  const QByteArray header = reply.left(5);
  QByteArray params;
  EXPECT_EQ(FourWayFrameCodec::DecodeRest(header, reply.mid(5), params), 6);
  EXPECT_EQ(params, QByteArray("abc"));
  EXPECT_EQ(FourWayFrameCodec::Command(header), cmd_DeviceRead);
  QByteArray corrupt = reply.mid(5);
  corrupt[1] = 'X';
  EXPECT_EQ(FourWayFrameCodec::DecodeRest(header, corrupt, params), FourWayAck::LocalCrcError);
  EXPECT_EQ(FourWayFrameCodec::RawText(QByteArray("a\x01\x7F", 3)).toStdString(), "a..");
}

// The link in-process: the same board code answers through the loopback as over a serial line.
TEST_F(FourWayLink, TheLoopbackCarriesFramesEchoAndFaultsWithoutWaiting) {
  FourWayBoardConfig config;
  config.oneWire = true;
  StartLoopbackBoard(config);
  ASSERT_TRUE(Connect(imSilQXB));
  EXPECT_TRUE(intf->OneWire());
  QByteArray data;
  ASSERT_TRUE(intf->ReadFlash(data, 0, 600));
  EXPECT_EQ(Diff(data, board->Flash(1).left(600)), "equal");

  // A dropped reply is a time-out: no bytes.
  board->InjectFaults(*FourWayFaults::Parse(QStringLiteral("drop:1"), nullptr));
  EXPECT_FALSE(intf->SendCommand(cmd_ProtocolGetVersion));
  EXPECT_EQ(intf->Status(), FourWayAck::ComTimeoutError);
  EXPECT_TRUE(intf->SendCommand(cmd_ProtocolGetVersion));

  // An unplugged board ends the next exchange as a port failure does, and the line is closed.
  board->InjectFaults(*FourWayFaults::Parse(QStringLiteral("gone:1"), nullptr));
  EXPECT_TRUE(intf->SendCommand(cmd_InterfaceTestAlive));
  EXPECT_THROW(intf->SendCommand(cmd_InterfaceTestAlive), SilentAbort);
  EXPECT_FALSE(intf->Port().Connected());
}

// A board that serves one ESC waits for it to be powered up, as long as its window tells the user. The clock
// is a stand-in that moves 50 ms each time it is read, so the wait passes at once.
TEST_F(FourWayLink, ThePowerUpWaitLastsAsLongAsItsWindowSays) {
  struct WaitWindow : ProgressDisplay {
    void ProgressShown(const ProgressState& state) override {
      text = state.text;
      shownAt = now;
    }
    void ProgressChanged(const ProgressState&) override {}
    void ProgressHidden() override { hiddenAt = now; }
    QString text;
    qint64 now = 0;
    qint64 shownAt = -1;
    qint64 hiddenAt = -1;
  } window;
  const ScopedProgressDisplay installed(window);
  FourWayBoardConfig config;
  config.name = QStringLiteral("Quorix 4way-if");  // no "m": one ESC, which is powered up by hand
  StartLoopbackBoard(config);
  intf->SetInterfaceMode(imSilQXB);
  ASSERT_TRUE(intf->ConnectInterface(false));
  ASSERT_FALSE(intf->IsMultiEscInterface());
  SetMilliSecondsClock([&window] { return window.now += 50; });
  const ScopeGuard realClock([] { SetMilliSecondsClock({}); });
  board->InjectFaults(*FourWayFaults::Parse(QStringLiteral("drop:1"), nullptr));  // the ESC stays silent
  intf->SelectEsc(1);
  EXPECT_FALSE(intf->ConnectEsc(false));

  const QRegularExpressionMatch said =
      QRegularExpression(QStringLiteral("in the next (\\d+) seconds")).match(window.text);
  ASSERT_TRUE(said.hasMatch()) << window.text.toStdString();
  const qint64 waited = window.hiddenAt - window.shownAt;
  EXPECT_GE(waited, said.captured(1).toInt() * 1000) << window.text.toStdString();
  EXPECT_LE(waited, said.captured(1).toInt() * 1000 + 500) << window.text.toStdString();
}

TEST(LoopbackTransport, ReadsWhatTheDeviceAnsweredAndNothingMore) {
  LoopbackTransport line([](const QByteArray& in) { return in + in; });
  EXPECT_EQ(line.Write("ab", 10), 0) << "closed";
  ASSERT_TRUE(line.Open(false));
  EXPECT_EQ(line.Write("ab", 10), 2);
  EXPECT_EQ(line.Read(3, 10), QByteArray("aba"));
  EXPECT_EQ(line.Read(3, 10), QByteArray("b"));
  EXPECT_EQ(line.Read(3, 10), QByteArray());
  line.Write("cd", 10);
  line.ClearBuffers();
  EXPECT_EQ(line.Read(3, 10), QByteArray());
}

TEST_F(FourWayLink, CapabilitiesFollowTheModeAndTheBoard) {
  struct Case {
    EscType esc;
    int mode;
    bool eeprom;
    bool keepsBootloader;
    int page;
  };
  for (const Case& c : {Case{kF330, imC2, false, false, 512}, Case{kF330, imSilQXB, false, true, 512},
                        Case{kM8, imAtmQXB, true, true, 64}, Case{kM168Sk, imSK, true, true, 128}}) {
    FourWayBoardConfig config;
    config.escs = {c.esc};
    StartLoopbackBoard(config);
    ASSERT_TRUE(Connect(c.mode)) << c.mode;
    const EscConnection& connection = *intf;
    const EscConnectionCapabilities caps = connection.Capabilities();
    EXPECT_EQ(caps.hasEeprom, c.eeprom) << c.mode;
    EXPECT_EQ(caps.settingsInEeprom, c.eeprom) << c.mode;
    EXPECT_EQ(caps.keepsBootloader, c.keepsBootloader) << c.mode;
    EXPECT_EQ(caps.pageSize, c.page) << c.mode;
    EXPECT_TRUE(caps.multiEsc) << "the default board is a multi-ESC board";
    EXPECT_FALSE(caps.needsPowerUpWait);
    EXPECT_TRUE(caps.canReadFlash);
  }
  // A single-ESC board in a bootloader mode waits for the ESC to be powered up; C2 never does.
  for (const int mode : {imSilQXB, imC2}) {
    FourWayBoardConfig config;
    config.name = QStringLiteral("Quorix single");
    config.escs = {kF330};
    StartLoopbackBoard(config);
    intf->SetInterfaceMode(mode);
    ASSERT_TRUE(intf->ConnectInterface(false));
    EXPECT_EQ(intf->Capabilities().needsPowerUpWait, mode != imC2) << mode;
  }
}

}  // namespace
