// The emulated 4-way board, driven over its pseudo-terminal with plain POSIX calls and a frame builder of
// this test's own, so that a misreading of the wire format in the program's client cannot hide here.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "EmulatedEsc.h"
#include "FourWayBoard.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

// CRC-16 over the bytes, most significant bit first, polynomial 0x1021, starting at zero with no
// final inversion; requests and replies are checked with it.
std::uint16_t Crc(const QByteArray& data) {
  std::uint16_t crc = 0;
  for (const char c : data) {
    crc ^= std::uint16_t(std::uint8_t(c)) << 8;
    for (int i = 0; i < 8; ++i)
      crc = crc & 0x8000 ? std::uint16_t(crc << 1 ^ 0x1021) : std::uint16_t(crc << 1);
  }
  return crc;
}

// Builds a request: start byte, command, big-endian address, a one-byte parameter count, the
// parameters, then the CRC of all these, high byte first. Only the low 8 bits of the count are
// sent, so 256 parameters go out as 0.
QByteArray Frame(std::uint8_t cmd, std::uint16_t address, QByteArray params) {
  // A frame carries at least one parameter: an empty list becomes one zero byte with a count of 1.
  if (params.isEmpty()) params = QByteArray(1, '\0');
  QByteArray f;
  f += char(0x2F);
  f += char(cmd);
  f += char(address >> 8);
  f += char(address & 0xFF);
  f += char(params.size() & 0xFF);
  f += params;
  const std::uint16_t crc = Crc(f);
  f += char(crc >> 8);
  f += char(crc & 0xFF);
  return f;
}

// complete stays false when the header or the rest did not arrive in time, and ack keeps 0xFF
// unless a whole reply was read.
struct Reply {
  bool complete = false;
  std::uint8_t cmd = 0;
  int address = 0;
  QByteArray params;
  std::uint8_t ack = 0xFF;
  bool crcOk = false;
};

class Line {
 public:
  explicit Line(const QString& path) {
    fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // Raw mode stops the terminal driver from echoing or translating bytes, so frames pass through
    // unchanged.
    termios tio{};
    tcgetattr(fd_, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd_, TCSANOW, &tio);
  }
  ~Line() { ::close(fd_); }
  bool Ok() const { return fd_ >= 0; }
  bool Write(const QByteArray& data) { return ::write(fd_, data.constData(), data.size()) == data.size(); }
  // Up to `count` bytes; stops early when nothing comes for `quietMs`.
  QByteArray Read(int count, int quietMs = 2000) {
    QByteArray out;
    while (out.size() < count) {
      pollfd p{fd_, POLLIN, 0};
      // A timeout or poll error ends the read with what has arrived, so a missing reply shows as a
      // short result.
      if (::poll(&p, 1, quietMs) <= 0) break;
      char buffer[512];
      // It never asks for more than is still wanted, leaving later bytes in the terminal for the
      // next Read.
      const ssize_t n = ::read(fd_, buffer, std::min<qsizetype>(sizeof buffer, count - out.size()));
      if (n <= 0) break;
      out.append(buffer, n);
    }
    return out;
  }
  // Sends one frame and reads the reply straight after it; no echo is consumed, so one-wire tests
  // read the line themselves.
  Reply Exchange(std::uint8_t cmd, std::uint16_t address = 0, const QByteArray& params = {},
                 bool readReply = false) {
    Write(Frame(cmd, address, params));
    Reply r;
    const QByteArray header = Read(5);
    if (header.size() < 5) return r;
    r.cmd = std::uint8_t(header[1]);
    r.address = std::uint8_t(header[2]) << 8 | std::uint8_t(header[3]);
    // A count of 0 means 256 parameters only when the caller expects a full read block; otherwise
    // it means none, as in the empty answer to 0x30.
    const int length = std::uint8_t(header[4]) == 0 && readReply ? 256 : std::uint8_t(header[4]);
    const QByteArray rest = Read(length + 3);
    if (rest.size() < length + 3) return r;
    r.complete = true;
    r.params = rest.left(length);
    r.ack = std::uint8_t(rest[length]);
    // The CRC covers header, parameters and ack, so a corrupted reply can be complete with crcOk
    // false.
    r.crcOk = Crc(header + rest.left(length + 1)) ==
              (std::uint8_t(rest[length + 1]) << 8 | std::uint8_t(rest[length + 2]));
    return r;
  }

 private:
  int fd_ = -1;
};

FourWayBoardConfig Config(std::vector<EscType> escs = {EscType{}}) {
  FourWayBoardConfig c;
  c.escs = std::move(escs);
  return c;
}

TEST(FourWayBoard, AnswersTheInterfaceQueries) {
  FourWayBoardConfig config = Config();
  config.name = QStringLiteral("mTest board");
  FourWayBoard board(config);
  board.Start();
  Line line(board.PortPath());
  ASSERT_TRUE(line.Ok());
  struct Case {
    std::uint8_t cmd;
    QByteArray expected;
  };
  // Each query goes out with no parameters; the configured name comes back with " (emulated)"
  // appended.
  for (const Case& c : {Case{0x30, {}}, Case{0x31, QByteArray(1, char(108))},
                        Case{0x32, "mTest board (emulated)"}, Case{0x33, QByteArray("\x0E\x15", 2)}}) {
    const Reply r = line.Exchange(c.cmd);
    ASSERT_TRUE(r.complete) << int(c.cmd);
    EXPECT_EQ(r.cmd, c.cmd);
    EXPECT_EQ(r.ack, 0);
    EXPECT_TRUE(r.crcOk);
    EXPECT_EQ(r.params, c.expected) << int(c.cmd);
  }
}

// One board serves its pseudo-terminal, a second with the same configuration is fed bytes through
// HandleBytes, and both must give the same bytes, echo included as oneWire is set.
TEST(FourWayBoard, AnswersInProcessByteForByteAsOnItsLine) {
  FourWayBoardConfig config = Config({EscType{Mcu::ATmega8, BootloaderKind::AtmelQxb}});
  config.oneWire = true;
  FourWayBoard onLine(config);
  onLine.Start();
  FourWayBoard inProcess(config);
  Line line(onLine.PortPath());
  ASSERT_TRUE(line.Ok());
  // The frame with one CRC bit flipped sits mid-list, so its error answer and the frames after it
  // are compared too.
  QByteArray badCrc = Frame(0x30, 0, {});
  badCrc[badCrc.size() - 1] = char(badCrc[badCrc.size() - 1] ^ 0x10);
  const QList<QByteArray> frames = {Frame(0x31, 0, {}),
                                    Frame(0x3F, 0, QByteArray(1, 2)),
                                    Frame(0x37, 0, QByteArray(1, 0)),
                                    Frame(0x3A, 0x0040, QByteArray(1, 0)),
                                    Frame(0x3D, 0x0000, QByteArray(1, 16)),
                                    badCrc,
                                    Frame(0x3B, 0x0100, QByteArray(64, 'w')),
                                    Frame(0x3A, 0x0100, QByteArray(1, 64))};
  for (const QByteArray& frame : frames) {
    const QByteArray answer = inProcess.HandleBytes(frame);
    ASSERT_GT(answer.size(), frame.size()) << "echo and reply";
    EXPECT_EQ(answer.left(frame.size()), frame) << "the echo comes first";
    ASSERT_TRUE(line.Write(frame));
    EXPECT_EQ(line.Read(int(answer.size())).toHex().toStdString(), answer.toHex().toStdString())
        << frame.toHex().toStdString();
  }
  // In mode 2 the write's address 0x0100 is byte 0x100, so the in-process flash holds the 64 bytes
  // there.
  EXPECT_EQ(inProcess.Flash(1).mid(0x100, 64), QByteArray(64, 'w'));
  // A frame split over two writes is answered once it is whole.
  const QByteArray frame = Frame(0x30, 0, {});
  // Only the three bytes given are echoed; the reply waits until the frame is whole.
  EXPECT_EQ(inProcess.HandleBytes(frame.left(3)), frame.left(3));
  EXPECT_GT(inProcess.HandleBytes(frame.mid(3)).size(), frame.size() - 3);
}

TEST(FourWayBoard, RejectsBadChecksumsUnknownChannelsAndModesItCannotSet) {
  FourWayBoardConfig config = Config();
  FourWayBoard board(config);
  board.Start();
  Line line(board.PortPath());
  QByteArray bad = Frame(0x31, 0, {});
  bad[bad.size() - 1] = char(bad[bad.size() - 1] ^ 0x55);
  line.Write(bad);
  // Read raw, since the answer has no parameters: 5 header bytes, the ack at index 5 and two CRC
  // bytes make 8.
  QByteArray reply = line.Read(8);
  ASSERT_EQ(reply.size(), 8);
  EXPECT_EQ(std::uint8_t(reply[5]), 3);  // I: CRC error

  EXPECT_EQ(line.Exchange(0x37, 0, QByteArray(1, 1)).ack, 8);    // ESC #2 on a one-channel board
  EXPECT_EQ(line.Exchange(0x3F, 0, QByteArray(1, 7)).ack, 9);    // no mode 7
  EXPECT_EQ(line.Exchange(0x3A, 0, QByteArray(1, 16)).ack, 15);  // no ESC initialised yet
}

TEST(FourWayBoard, DeviceInformationFollowsModeAndProtocolVersion) {
  struct Case {
    int protocol;
    int mode;
    EscType esc;
    QByteArray expected;
  };
  const EscType f330{Mcu::F330, BootloaderKind::SiLabsQxb};
  const EscType m8{Mcu::ATmega8, BootloaderKind::AtmelQxb};
  const EscType m168sk{Mcu::ATmega168, BootloaderKind::AtmelSk};
  // Protocol 105 answers with three bytes where 108 gives four, and the layout differs with the
  // mode set and the ESC type.
  for (const Case& c : {Case{108, 1, f330,
                             QByteArray("\x30\xF3"
                                        "c"
                                        "\x01",
                                        4)},
                        Case{105, 1, f330,
                             QByteArray("\x30\xF3"
                                        "c",
                                        3)},
                        Case{108, 0, f330, QByteArray("\x0A\x60\x03\x00", 4)},
                        Case{108, 2, m8,
                             QByteArray("\x07\x93"
                                        "c"
                                        "\x02",
                                        4)},
                        Case{108, 3, m168sk,
                             QByteArray("\x06\x94"
                                        "c"
                                        "\x03",
                                        4)}}) {
    FourWayBoardConfig config = Config({c.esc});
    config.protocolVersion = c.protocol;
    FourWayBoard board(config);
    board.Start();
    Line line(board.PortPath());
    ASSERT_EQ(line.Exchange(0x3F, 0, QByteArray(1, char(c.mode))).ack, c.protocol > 100 ? 0 : 2);
    const Reply r = line.Exchange(0x37, 0, QByteArray(1, 0));
    EXPECT_EQ(r.ack, 0) << c.protocol << " mode " << c.mode;
    EXPECT_EQ(r.params.toHex().toStdString(), c.expected.toHex().toStdString())
        << c.protocol << " mode " << c.mode;
  }
}

TEST(FourWayBoard, ReadsWholeBlocksAndFollowsTheSkAddressPointer) {
  FourWayBoard board(Config({EscType{Mcu::ATmega8, BootloaderKind::AtmelSk}}));
  board.Start();
  const QByteArray flash = board.Flash(1);
  Line line(board.PortPath());
  ASSERT_EQ(line.Exchange(0x3F, 0, QByteArray(1, 3)).ack, 0);
  ASSERT_EQ(line.Exchange(0x37, 0, QByteArray(1, 0)).ack, 0);
  // Word address 0x40 is byte 0x80; 0xFFFF continues where the last block ended.
  const Reply first = line.Exchange(0x3A, 0x40, QByteArray(1, 0), true);
  ASSERT_TRUE(first.complete);
  EXPECT_TRUE(first.params == flash.mid(0x80, 256));
  // 0xFFFF continues at 0x80 + 256 = 0x180, where this 16-byte read begins.
  const Reply next = line.Exchange(0x3A, 0xFFFF, QByteArray(1, 16), true);
  EXPECT_EQ(next.params, flash.mid(0x180, 16));
  // Writes too: two pages at word 0x20, then one more page continuing.
  ASSERT_EQ(line.Exchange(0x3B, 0x20, QByteArray(128, 'A')).ack, 0);
  ASSERT_EQ(line.Exchange(0x3B, 0xFFFF, QByteArray(64, 'B')).ack, 0);
  const QByteArray after = board.Flash(1);
  EXPECT_TRUE(after.mid(0x40, 128) == QByteArray(128, 'A'));
  EXPECT_TRUE(after.mid(0xC0, 64) == QByteArray(64, 'B'));
}

TEST(FourWayBoard, NeverLetsTheBootloaderBeOverwritten) {
  struct Case {
    EscType esc;
    int mode;
    int address;
  };
  // Each write is 4 bytes, so one at 0x1BFF spans 0x1BFF..0x1C02 and reaches the F330 bootloader
  // at 0x1C00 though it starts below.
  for (const Case& c : {Case{{Mcu::F330, BootloaderKind::SiLabsQxb}, 1, 0x1C00},
                        Case{{Mcu::F330, BootloaderKind::SiLabsQxb}, 1, 0x1BFF},
                        Case{{Mcu::ATmega8, BootloaderKind::AtmelQxb}, 2, 0x1E00}}) {
    FourWayBoard board(Config({c.esc}));
    board.Start();
    const QByteArray before = board.Flash(1);
    Line line(board.PortPath());
    ASSERT_EQ(line.Exchange(0x3F, 0, QByteArray(1, char(c.mode))).ack, 0);
    ASSERT_EQ(line.Exchange(0x37, 0, QByteArray(1, 0)).ack, 0);
    EXPECT_EQ(line.Exchange(0x3B, std::uint16_t(c.address), QByteArray(4, '\0')).ack, 6) << c.address;
    if (c.mode == 1) {
      // In mode 1 a command given the 512-byte page index 14, 0x1C00 / 512, is refused with the
      // same ack.
      EXPECT_EQ(line.Exchange(0x39, 0, QByteArray(1, char(0x1C00 / 512))).ack, 6);
    }
    EXPECT_TRUE(board.Flash(1) == before) << c.address;
  }
}

TEST(FourWayBoard, EchoesOnAOneWireLine) {
  FourWayBoardConfig config = Config();
  config.oneWire = true;
  FourWayBoard board(config);
  board.Start();
  Line line(board.PortPath());
  const QByteArray request = Frame(0x31, 0, {});
  line.Write(request);
  // The request comes back first; the reply then has 5 header bytes, one parameter, ack and two
  // CRC bytes, 9 in all.
  EXPECT_EQ(line.Read(request.size()), request);
  const QByteArray reply = line.Read(9);
  ASSERT_EQ(reply.size(), 9);
  // Replies start with 0x2E where requests start with 0x2F, and index 5 holds the protocol version
  // 108.
  EXPECT_EQ(std::uint8_t(reply[0]), 0x2E);
  EXPECT_EQ(std::uint8_t(reply[5]), 108);
}

TEST(FourWayBoard, InjectsFaultsAtTheFrameAskedFor) {
  FourWayBoard board(Config());
  board.Start();
  Line line(board.PortPath());
  // This exchange precedes InjectFaults and is not counted: the first reply after it is the
  // corrupted one.
  ASSERT_EQ(line.Exchange(0x30).ack, 0);
  FourWayFaults faults;
  faults.corruptReply = 1;
  faults.dropReply = 2;
  faults.boardGoneAfter = 3;
  board.InjectFaults(faults);
  const Reply corrupt = line.Exchange(0x31);
  EXPECT_TRUE(corrupt.complete);
  EXPECT_FALSE(corrupt.crcOk);
  line.Write(Frame(0x31, 0, {}));
  EXPECT_TRUE(line.Read(1, 300).isEmpty());
  EXPECT_TRUE(line.Exchange(0x31).complete);  // the third reply still comes, then the line hangs up
  const bool written = line.Write(Frame(0x31, 0, {}));
  EXPECT_TRUE(!written || line.Read(1, 300).isEmpty());
}

TEST(FourWayFaults, ParsesTheFaultList) {
  QString error;
  // Entries are name:count, comma separated with optional spaces; faults not named keep 0.
  const std::optional<FourWayFaults> f =
      FourWayFaults::Parse(QStringLiteral("drop:3, power:12,esc-lost:4"), &error);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->dropReply, 3);
  EXPECT_EQ(f->powerLostAfterWrite, 12);
  EXPECT_EQ(f->escLostAfter, 4);
  EXPECT_EQ(f->corruptReply, 0);
  // Each is rejected with an error text: no count, a count of 0, an unknown name, a count that is
  // not a number.
  for (const char* bad : {"drop", "drop:0", "melt:3", "drop:x"}) {
    EXPECT_FALSE(FourWayFaults::Parse(QString::fromLatin1(bad), &error).has_value()) << bad;
    EXPECT_FALSE(error.isEmpty());
  }
}

TEST(FourWayBoard, NameGivesFixedModeAndMultiEsc) {
  struct Case {
    const char* name;
    int mode;
    bool multi;
  };
  // FixedModeOfName returns -1 when a name fixes no mode, and sets multi only for the two names
  // with both m and D before the dash.
  for (const Case& c :
       {Case{"mD-Arduino", 1, true}, Case{"Dm-Arduino", 1, true}, Case{"2 Atmel", 2, false},
        Case{"3", 3, false}, Case{"B-C2", 0, false}, Case{"Quorix", -1, false}, Case{"xxm", -1, false}}) {
    bool multi = false;
    EXPECT_EQ(FourWayBoard::FixedModeOfName(QString::fromLatin1(c.name), &multi), c.mode) << c.name;
    EXPECT_EQ(multi, c.multi) << c.name;
  }
}

// ---- The emulated ESC after power-up ----------------------------------------------------------------------

TEST(EmulatedEsc, BootloaderIsReachedOnlyThroughErasedFlashOrAJumpToIt) {
  // Each case alters a fresh ESC's flash and power-cycles it; PowerOn returns whether its
  // bootloader was reached.
  struct Case {
    const char* what;
    EscType type;
    std::function<void(QByteArray&)> change;
    bool reachable;
  };
  const EscType f330{Mcu::F330, BootloaderKind::SiLabsQxb};
  const EscType m8{Mcu::ATmega8, BootloaderKind::AtmelQxb};
  const EscType m8sk{Mcu::ATmega8, BootloaderKind::AtmelSk};
  const EscType m168{Mcu::ATmega168, BootloaderKind::AtmelQxb};
  // erase(from, count) sets count bytes from `from` to 0xFF, as erased flash reads.
  const auto erase = [](int from, int count) {
    return [=](QByteArray& f) { f.replace(from, count, QByteArray(count, char(0xFF))); };
  };
  const std::vector<Case> cases = {
      {"fresh SiLabs firmware", f330, [](QByteArray&) {}, true},
      {"SiLabs page 0 erased, page 1 code", f330, erase(0, 512), false},
      {"SiLabs page 0 erased, jump in page 1", f330,
       [](QByteArray& f) {
         // F330 pages are 512 bytes: 0..1023 is pages 0 and 1, and the three bytes start page 1.
         f.replace(0, 1024, QByteArray(1024, char(0xFF)));
         f.replace(512, 3, QByteArray("\x02\x1C\x00", 3));
       },
       true},
      {"SiLabs all erased below the bootloader", f330, erase(0, 0x1C00), true},
      {"SiLabs bootloader erased", f330, erase(0, 0x2000), false},
      {"fresh m8", m8, [](QByteArray&) {}, true},
      {"m8 page 0 erased, Quorix jump in page 1", m8,
       [](QByteArray& f) {
         // m8 pages are 64 bytes, so 0..127 is pages 0 and 1 and offset 64 starts page 1.
         f.replace(0, 128, QByteArray(128, char(0xFF)));
         f.replace(64, 2, QByteArray("\xDF\xCE", 2));
       },
       true},
      {"m8 jump 1024 below the top lands in code", m8,
       [](QByteArray& f) {
         f.replace(0, 128, QByteArray(128, char(0xFF)));
         f.replace(64, 2, QByteArray("\xDF\xCD", 2));
         // 1024 below the top of the m8's 8192 bytes is 0x1C00; the code placed there is what this
         // jump lands in.
         f.replace(0x1C00, 2, QByteArray("\x12\x34", 2));
       },
       false},
      {"m8 SK: erased below, jump at 0xE00", m8sk,
       [](QByteArray& f) {
         f.replace(0, 0x1C00, QByteArray(0x1C00, char(0xFF)));
         f.replace(0xE00, 2, QByteArray("\xFF\xC6", 2));
       },
       true},
      {"m168 page 0 erased, JMP in page 1", m168,
       [](QByteArray& f) {
         // m168 pages are 128 bytes, so 0..255 is pages 0 and 1 and the four-byte jump starts page
         // 1.
         f.replace(0, 256, QByteArray(256, char(0xFF)));
         f.replace(128, 4, QByteArray("\x0C\x94\x00\x1F", 4));
       },
       true},
  };
  for (const Case& c : cases) {
    EmulatedEsc esc(c.type);
    c.change(esc.Flash());
    esc.PowerOff();
    EXPECT_EQ(esc.PowerOn(), c.reachable) << c.what;
  }
}

}  // namespace
