// The device side of the STK500v2 message format and the emulated AVR behind it, driven with a frame
// builder of this test's own, so that a misreading of the wire format in the program's client cannot hide
// here.

#include <gtest/gtest.h>

#include "AvrIspDevice.h"
#include "EmulatedEsc.h"
#include "Stk500v2Device.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

// Builds a message: start byte, sequence number, 16-bit big-endian body size, token byte, the
// body, then the XOR of every byte before it.
QByteArray Frame(std::uint8_t sequence, const QByteArray& body) {
  QByteArray f;
  f += char(0x1B);
  f += char(sequence);
  f += char(body.size() >> 8);
  f += char(body.size() & 0xFF);
  f += char(0x0E);
  f += body;
  char sum = 0;
  for (const char c : f) sum ^= c;
  return f + sum;
}

QByteArray Bytes(std::initializer_list<int> bytes) {
  QByteArray b;
  for (const int x : bytes) b += char(x);
  return b;
}

struct Answer {
  std::uint8_t sequence = 0;
  // size stays -1 when the frame was too short or its start or token byte was wrong.
  int size = -1;
  QByteArray body;
  bool checksumOk = false;
};

Answer Parse(const QByteArray& frame) {
  Answer a;
  if (frame.size() < 6 || std::uint8_t(frame[0]) != 0x1B || std::uint8_t(frame[4]) != 0x0E) return a;
  a.sequence = std::uint8_t(frame[1]);
  a.size = std::uint8_t(frame[2]) << 8 | std::uint8_t(frame[3]);
  a.body = frame.mid(5, a.size);
  char sum = 0;
  // XOR over the whole message including its checksum is 0 when the checksum matches; the exact
  // length check also fails a frame whose size field claims more bytes than arrived.
  for (const char c : frame.left(5 + a.size + 1)) sum ^= c;
  a.checksumOk = frame.size() == 5 + a.size + 1 && sum == 0;
  return a;
}

// An ATmega behind the message layer, as a programmer on its ISP pins or as its own bootloader.
struct Device {
  // Members are built in declaration order, avr then isp then layer, which these initialisers
  // need: isp is given avr, and layer's callback reaches isp through this.
  explicit Device(Mcu mcu, bool bootloader = false)
      : avr(EscType{mcu, BootloaderKind::AtmelSk}),
        isp(avr, AvrIspConfig{QByteArrayLiteral("AVRISP_2"), bootloader}),
        layer([this](const QByteArray& body) { return isp.Answer(body); }) {}

  QByteArray Send(const QByteArray& body, std::uint8_t sequence = 7) {
    QByteArray out;
    layer.Receive(Frame(sequence, body), out);
    return out;
  }
  QByteArray Body(const QByteArray& body) { return Parse(Send(body)).body; }

  EmulatedEsc avr;
  AvrIspDevice isp;
  Stk500v2MessageLayer layer;
};

// A program command body: command, big-endian data size, mode, six zero bytes, then the data.
QByteArray Program(std::uint8_t command, std::uint8_t mode, const QByteArray& data) {
  return Bytes({command, int(data.size()) >> 8, int(data.size()) & 0xFF, mode, 0, 0, 0, 0, 0, 0}) + data;
}

TEST(Stk500v2DeviceTest, AnswersEchoTheSequenceNumberAndCarryAValidChecksum) {
  Device device(Mcu::ATmega8);
  for (const int sequence : {0, 1, 0x7F, 0xFF}) {
    const Answer a = Parse(device.Send(Bytes({0x01}), std::uint8_t(sequence)));
    EXPECT_EQ(a.sequence, sequence);
    EXPECT_TRUE(a.checksumOk);
    // The answer is the command, status 0, then the programmer name from the configuration
    // preceded by its length, 8.
    EXPECT_EQ(a.body, Bytes({0x01, 0x00, 8}) + "AVRISP_2");
  }
}

TEST(Stk500v2DeviceTest, MessagesSplitAnywhereOrPrecededByNoiseAreTaken) {
  Device device(Mcu::ATmega8);
  // Two noise bytes precede the message, and every split from 0 to the full size is tried,
  // including an empty first or second part.
  const QByteArray frame = QByteArray("\x00\x55", 2) + Frame(3, Bytes({0x01}));
  for (int cut = 0; cut <= frame.size(); ++cut) {
    QByteArray out;
    device.layer.Receive(frame.left(cut), out);
    device.layer.Receive(frame.mid(cut), out);
    EXPECT_EQ(Parse(out).body.left(2), Bytes({0x01, 0x00})) << "cut at " << cut;
  }
}

TEST(Stk500v2DeviceTest, AWrongChecksumGetsTheChecksumErrorAnswer) {
  Device device(Mcu::ATmega8);
  QByteArray frame = Frame(5, Bytes({0x01}));
  frame[frame.size() - 1] = char(frame[frame.size() - 1] ^ 0x20);
  QByteArray out;
  device.layer.Receive(frame, out);
  EXPECT_EQ(Parse(out).body, Bytes({0xB0, 0xC1}));
}

TEST(Stk500v2DeviceTest, SignatureReadsGiveTheMcusSignature) {
  struct Case {
    Mcu mcu;
    QByteArray signature;
  };
  const Case cases[] = {{Mcu::ATmega8, Bytes({0x1E, 0x93, 0x07})},
                        {Mcu::ATmega168, Bytes({0x1E, 0x94, 0x06})}};
  for (const Case& c : cases) {
    Device device(c.mcu);
    for (int i = 0; i < 3; ++i) {
      // The index i in the instruction's third byte selects the signature byte, which comes back
      // at index 2 of the answer.
      EXPECT_EQ(device.Body(Bytes({0x1B, 0x04, 0x30, 0x00, i, 0x00})),
                Bytes({0x1B, 0x00, c.signature[i], 0x00}));
      // SPI_MULTI: four bytes out, four back from the first; the instruction echoed one place late.
      EXPECT_EQ(device.Body(Bytes({0x1D, 4, 4, 0, 0x30, 0x00, i, 0x00})),
                Bytes({0x1D, 0x00, 0x00, 0x30, 0x00, c.signature[i], 0x00}));
    }
  }
}

TEST(Stk500v2DeviceTest, FlashAndEepromBlocksGoWhereTheLoadedAddressSays) {
  for (const bool bootloader : {false, true}) {
    Device device(Mcu::ATmega168, bootloader);
    device.avr.Flash().fill(char(0xFF));
    const QByteArray page = QByteArray(128, char(0x5A));
    EXPECT_EQ(device.Body(Bytes({0x06, 0, 0, 0, 0x40})), Bytes({0x06, 0x00}));  // word 0x40: byte 0x80
    EXPECT_EQ(device.Body(Program(0x13, 0x81, page)), Bytes({0x13, 0x00}));
    EXPECT_EQ(device.avr.Flash().mid(0x80, 128), page);
    device.Body(Bytes({0x06, 0, 0, 0, 0x3F}));
    // Word 0x3F is byte 0x7E, so four bytes read there are the erased 0x7E..0x7F then 0x5A at
    // 0x80..0x81, followed by a status 0.
    EXPECT_EQ(device.Body(Bytes({0x14, 0, 4, 0x20})), Bytes({0x14, 0x00, 0xFF, 0xFF, 0x5A, 0x5A, 0x00}));
    // EEPROM: byte addresses.
    device.Body(Bytes({0x06, 0, 0, 0, 20}));
    EXPECT_EQ(device.Body(Program(0x15, 0, "ab")), Bytes({0x15, 0x00}));
    // Reading 3 bytes from 19 puts byte 19 at index 2 of the answer, so indices 3 and 4 are bytes
    // 20 and 21.
    device.Body(Bytes({0x06, 0, 0, 0, 19}));
    EXPECT_EQ(device.Body(Bytes({0x16, 0, 3, 0xA0})).mid(3, 2), QByteArray("ab"));
  }
}

TEST(Stk500v2DeviceTest, ABootloaderErasesThePagesABlockTouchesAndKeepsItself) {
  Device device(Mcu::ATmega8, true);
  const QByteArray before = device.avr.Flash();
  device.Body(Bytes({0x06, 0, 0, 0, 0}));
  // A 2-byte write at 0 erases all of the 64-byte page 0 first, so with 0xFF data the whole page
  // reads 0xFF and the pages above stay as they were.
  EXPECT_EQ(device.Body(Program(0x13, 0, Bytes({0xFF, 0xFF}))), Bytes({0x13, 0x00}));
  EXPECT_EQ(device.avr.Flash().left(64), QByteArray(64, char(0xFF)));
  EXPECT_EQ(device.avr.Flash().mid(64), before.mid(64));
  device.Body(Bytes({0x06, 0, 0, 0x0E, 0x00}));  // word 0xE00: the bootloader's first page
  // The write is refused with status 0xC0, and bytes 7168 and up, word 0xE00 times 2, keep their
  // content.
  EXPECT_EQ(device.Body(Program(0x13, 0, QByteArray(64, '\0'))), Bytes({0x13, 0xC0}));
  EXPECT_EQ(device.avr.Flash().mid(7168), before.mid(7168));
  // The same chip-erase message as in the programmer test below clears only the 7168 bytes under
  // the bootloader.
  EXPECT_EQ(device.Body(Bytes({0x12, 20, 0, 0xAC, 0x80, 0, 0})), Bytes({0x12, 0x00}));
  EXPECT_EQ(device.avr.Flash().left(7168), QByteArray(7168, char(0xFF)));
  EXPECT_EQ(device.avr.Flash().mid(7168), before.mid(7168));
  // 0x3D gets 0xC9, the status a bootloader gives fuse and lock commands in the test below.
  EXPECT_EQ(device.Body(Bytes({0x3D})), Bytes({0x3D, 0xC9}));
}

TEST(Stk500v2DeviceTest, AProgrammerReadsAndProgramsTheChipsFusesAndLockBits) {
  struct Case {
    Mcu mcu;
    const char* what;
    QByteArray read;  // the read command's body
    int before;       // the value as the chip comes
    QByteArray program;
    int after;
  };
  // Each case reads the value a new chip has, programs a new one and reads that back as a
  // programmer; a bootloader device gets status 0xC9 for both.
  const Case cases[] = {
      {Mcu::ATmega8, "low fuse", Bytes({0x18, 4, 0x50, 0x00, 0, 0}), 0xE1, Bytes({0x17, 0xAC, 0xA0, 0, 0xE4}),
       0xE4},
      {Mcu::ATmega8, "high fuse", Bytes({0x18, 4, 0x58, 0x08, 0, 0}), 0xD9,
       Bytes({0x17, 0xAC, 0xA8, 0, 0xCA}), 0xCA},
      {Mcu::ATmega168, "extended fuse", Bytes({0x18, 4, 0x50, 0x08, 0, 0}), 0xF9,
       Bytes({0x17, 0xAC, 0xA4, 0, 0xFC}), 0xFC},
      {Mcu::ATmega8, "lock bits", Bytes({0x1A, 4, 0x58, 0x00, 0, 0}), 0xFF,
       Bytes({0x19, 0xAC, 0xE0, 0, 0xFC}), 0xFC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Device device(c.mcu);
    const auto command = std::uint8_t(c.read[0]);
    EXPECT_EQ(device.Body(c.read), Bytes({command, 0x00, c.before, 0x00}));
    EXPECT_EQ(device.Body(c.program), Bytes({std::uint8_t(c.program[0]), 0x00, 0x00}));
    EXPECT_EQ(device.Body(c.read), Bytes({command, 0x00, c.after, 0x00}));
    // The same instruction through SPI_MULTI: its answer in the fourth byte.
    EXPECT_EQ(device.Body(Bytes({0x1D, 4, 4, 0}) + c.read.mid(2, 4)),
              Bytes({0x1D, 0x00, 0x00}) + c.read.mid(2, 2) + char(c.after) + char(0x00));
    // A bootloader cannot reach them.
    Device bootloader(c.mcu, true);
    EXPECT_EQ(bootloader.Body(c.read), Bytes({command, 0xC9}));
    EXPECT_EQ(bootloader.Body(c.program), Bytes({std::uint8_t(c.program[0]), 0xC9}));
  }
}

TEST(Stk500v2DeviceTest, AProgrammersChipEraseKeepsTheEepromUnderEesaveAndUnlocks) {
  for (const bool eesave : {false, true}) {
    SCOPED_TRACE(eesave);
    Device device(Mcu::ATmega8);
    // 0xD1 differs from the m8 high fuse's 0xD9 only in bit 0x08, the bit set here for the eesave
    // case.
    if (eesave) device.Body(Bytes({0x17, 0xAC, 0xA8, 0, 0xD1}));
    // Lock bits are programmed before the erase so the read after it shows the erase restored
    // 0xFF.
    device.Body(Bytes({0x19, 0xAC, 0xE0, 0, 0xFC}));
    device.avr.Eeprom().replace(0, 2, "ab");
    EXPECT_EQ(device.Body(Bytes({0x12, 20, 0, 0xAC, 0x80, 0, 0})), Bytes({0x12, 0x00}));
    EXPECT_EQ(device.avr.Flash(), QByteArray(8192, char(0xFF)));
    EXPECT_EQ(device.avr.Eeprom().left(2), eesave ? QByteArray("ab") : QByteArray(2, char(0xFF)));
    EXPECT_EQ(device.Body(Bytes({0x1A, 4, 0x58, 0x00, 0, 0})), Bytes({0x1A, 0x00, 0xFF, 0x00}));
  }
}

TEST(Stk500v2DeviceTest, FaultsAlterTheAnswerToTheMessageNamed) {
  struct Case {
    const char* fault;
    bool answered;
    bool checksumOk;
    int sequence;
    int size;
  };
  // Each fault names the second message: drop leaves it unanswered, seq answers with sequence 8
  // for the 7 sent, flip corrupts the checksum, and size puts 0xFFF0 in the size field, which
  // Parse's length check rejects.
  const Case cases[] = {{"drop:2", false, false, 0, 0},
                        {"seq:2", true, true, 8, 3},
                        {"flip:2", true, false, 7, 3},
                        {"size:2", true, false, 7, 0xFFF0},
                        {"silent:1", false, false, 0, 0}};
  // silent:1 leaves the second message unanswered too; its later messages are not checked.
  for (const Case& c : cases) {
    Device device(Mcu::ATmega8);
    QString error;
    const auto faults = Stk500v2Faults::Parse(QString::fromLatin1(c.fault), &error);
    ASSERT_TRUE(faults) << error.toStdString();
    device.layer.SetFaults(*faults);
    // The first Send is message 1, so the fault named :2 falls on the next one.
    device.Send(Bytes({0x03, 0x90}));
    const QByteArray out = device.Send(Bytes({0x03, 0x90}));
    EXPECT_EQ(!out.isEmpty(), c.answered) << c.fault;
    if (!c.answered) continue;
    const Answer a = Parse(out);
    EXPECT_EQ(a.checksumOk, c.checksumOk) << c.fault;
    EXPECT_EQ(a.sequence, c.sequence) << c.fault;
    EXPECT_EQ(a.size, c.size) << c.fault;
    // The next message is answered as ever.
    EXPECT_TRUE(Parse(device.Send(Bytes({0x03, 0x90}))).checksumOk) << c.fault;
  }
  QString error;
  EXPECT_FALSE(Stk500v2Faults::Parse(QStringLiteral("echo:1"), &error));
  EXPECT_TRUE(error.contains(QLatin1String("echo:1")));
}

}  // namespace
