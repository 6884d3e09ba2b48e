// The STK500v2 client: against the emulated SimonK bootloader behind its linker over a real pseudo-terminal
// and serial port, and in-process where a test must see every message or needs a device that answers
// otherwise.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AvrIspDevice.h"
#include "EmulatedSimonKEsc.h"
#include "EmulatedUsbLinker.h"
#include "Stk500v2Device.h"
#include "comm/transport/LoopbackTransport.h"
#include "comm/transport/SerialTransport.h"
#include "programmers/stk500v2/Stk500v2Client.h"
#include "support/ScriptedMessages.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

// The client over a serial port to an emulated SimonK ESC behind an Afro/Turnigy linker.
struct PtyRig {
  // The line is pointed at the port path the started linker reports and given the same 19200 baud
  // the linker was configured with, so the client speaks to the emulated ESC over a real serial
  // port.
  explicit PtyRig(Mcu mcu = Mcu::ATmega8) : esc(SimonKEscConfig{mcu}), linker(esc, UsbLinkerConfig(19200)) {
    linker.Start();
    line.SetName(linker.PortPath());
    line.SetBaudRate(19200);
  }
  // Opens the link, signs on and reads the signature in that order; the && stops at the first
  // failure. Tests call it again after a failure to open the closed link anew.
  bool Connect() { return client.OpenLink(false) && client.SignOn() && client.ReadSignature(); }

  EmulatedSimonKEsc esc;
  EmulatedUsbLinker linker;
  SerialTransport line{QStringLiteral("USBLinker interface")};
  // Members are built in declaration order, so `line` exists before the client takes it as its
  // line.
  Stk500v2Client client{line};
};

// The client in-process to a device that records every command body; `answer` answers them.
struct RecordingRig {
  // Declaration order matters here as well: `bodies` exists before the layer's recorder appends to
  // it, the layer before the loopback feeds it, and the loopback before the client. Every body is
  // recorded before `answer` sees it, so a command is recorded even when it gets no answer.
  explicit RecordingRig(std::function<QByteArray(const QByteArray&)> answer)
      : layer([this, answer](const QByteArray& body) {
          bodies.push_back(body);
          return answer(body);
        }),
        line(
            [this](const QByteArray& in) {
              QByteArray out;
              layer.Receive(in, out);
              return out;
            },
            {}),
        client(line) {
    // The loopback is opened here, so the client can send without OpenLink.
    line.Open(false);
  }
  // The first byte of each body is its STK500v2 command code, e.g. 0x06 for CMD_LOAD_ADDRESS and
  // 0x14 for CMD_READ_FLASH_ISP.
  std::vector<std::uint8_t> Commands() const {
    std::vector<std::uint8_t> codes;
    for (const QByteArray& b : bodies) codes.push_back(std::uint8_t(b[0]));
    return codes;
  }

  std::vector<QByteArray> bodies;
  Stk500v2MessageLayer layer;
  LoopbackTransport line;
  Stk500v2Client client;
};

// An emulated ATmega as the SimonK bootloader serves it, recorded.
struct AvrRig {
  // The rig signs on and reads the signature, then forgets those bodies, so `Commands()` starts
  // with what the test itself sends. `halfErase` goes to the emulated ISP device.
  explicit AvrRig(Mcu mcu, bool halfErase = false)
      : avr(EscType{mcu, BootloaderKind::AtmelSk}),
        isp(avr, AvrIspConfig{QByteArrayLiteral("AVRISP_2"), true, halfErase}),
        rig([this](const QByteArray& body) { return isp.Answer(body); }) {
    EXPECT_TRUE(rig.client.SignOn() && rig.client.ReadSignature());
    rig.bodies.clear();
  }
  EmulatedEsc avr;
  AvrIspDevice isp;
  RecordingRig rig;
};

// A 64-byte flash read from 0 sends a load address and then one read. Going by the expected
// errors, the faults marked 1 hit the first answer and `flip:2` hits the second. After any of
// them, the data stays empty, the link is closed and commands fail until Connect runs again.
TEST(Stk500v2ClientTest, ABadAnswerIsAClearFailureThatClosesTheLink) {
  struct Case {
    const char* fault;
    const char* error;
  };
  const Case cases[] = {
      {"size:1", "CMD_LOAD_ADDRESS: read => Wrong MESSAGE_SIZE (65520)"},
      {"seq:1", "CMD_LOAD_ADDRESS: read => Wrong SEQENCE_NUMBER"},
      {"flip:1", "CMD_LOAD_ADDRESS: read => Wrong CHECKSUM"},
      {"drop:1", "CMD_LOAD_ADDRESS: read => Timeout (no answer)"},
      {"flip:2", "CMD_READ_FLASH_ISP: read => Wrong CHECKSUM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // A new rig for each case, so no injected fault outlasts its case.
    PtyRig pty;
    ASSERT_TRUE(pty.Connect());
    pty.esc.InjectFaults(*Stk500v2Faults::Parse(QString::fromLatin1(c.fault), nullptr));
    QByteArray data;
    EXPECT_FALSE(pty.client.ReadFlash(0, 64, data));
    EXPECT_TRUE(data.isEmpty());
    EXPECT_EQ(pty.client.LastError().toStdString(), c.error);
    EXPECT_FALSE(pty.client.PortOpened());
    EXPECT_EQ(pty.client.GetStatus(), Stk500v2Client::StatusDisconnected);
    // Until the link is opened again every command fails at once; then it answers as ever.
    EXPECT_FALSE(pty.client.LoadAddress(0));
    ASSERT_TRUE(pty.Connect());
    EXPECT_TRUE(pty.client.ReadFlash(0, 64, data));
    EXPECT_EQ(data, pty.esc.Flash().left(64));
  }
}

// Sign-on is answered with its code, a 0 and the length 3 before "abc", which becomes the
// programmer signature. Every later command gets 0x3D and the case's status. 0xC9 and 0xC0 keep
// the link. 0x00 or silence marks it lost, stops the heartbeat and calls the lost handler once.
TEST(Stk500v2ClientTest, TheHeartbeatKeepsTheLinkOrReportsItLost) {
  struct Case {
    int status;  // the heartbeat's answer status; -1: no answer
    bool alive;
  };
  const Case cases[] = {{0xC9, true}, {0xC0, true}, {0x00, false}, {-1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    RecordingRig rig([&](const QByteArray& body) -> QByteArray {
      if (body[0] == 0x01)
        return QByteArray(
            "\x01\x00\x03"
            "abc",
            6);
      // An empty answer stands for a device that never replies.
      if (c.status < 0) return {};
      return QByteArray(1, 0x3D) + char(c.status);
    });
    int lost = 0;
    rig.client.SetOnConnectionLost([&] { ++lost; });
    ASSERT_TRUE(rig.client.SignOn());
    EXPECT_EQ(rig.client.ProgSignature(), QStringLiteral("abc"));
    EXPECT_TRUE(rig.client.HeartbeatRunning());
    rig.client.HeartbeatTick();
    EXPECT_EQ(rig.client.GetStatus(), c.alive ? Stk500v2Client::StatusConnected : Stk500v2Client::StatusLost);
    EXPECT_EQ(rig.client.HeartbeatRunning(), c.alive);
    EXPECT_EQ(lost, c.alive ? 0 : 1);
    EXPECT_EQ(rig.Commands().back(), 0x3D);
  }
}

// 600 bytes go out as 256 + 256 + 88. Flash takes a single load address with the word address
// 0x100 / 2 = 0x80, and the last read asks for 0x0058 = 88 bytes.
TEST(Stk500v2ClientTest, ReadsGoInBlocksOfAtMost256Bytes) {
  AvrRig flash(Mcu::ATmega8);
  QByteArray data;
  ASSERT_TRUE(flash.rig.client.ReadFlash(0x100, 600, data));
  EXPECT_EQ(data, flash.avr.Flash().mid(0x100, 600));
  // One address (a word address) for the whole read.
  EXPECT_EQ(flash.rig.Commands(), (std::vector<std::uint8_t>{0x06, 0x14, 0x14, 0x14}));
  EXPECT_EQ(flash.rig.bodies[0], QByteArray("\x06\x00\x00\x00\x80", 5));
  EXPECT_EQ(flash.rig.bodies[3], QByteArray("\x14\x00\x58\xA0", 4));

  // EEPROM reads reload a byte address before each block. Here they are 256 bytes from 10 and then
  // 44 bytes from 10 + 256 = 266 = 0x010A.
  AvrRig eeprom(Mcu::ATmega8);
  ASSERT_TRUE(eeprom.rig.client.ReadEeprom(10, 300, data));
  EXPECT_EQ(data, eeprom.avr.Eeprom().mid(10, 300));
  // A byte address before every block.
  EXPECT_EQ(eeprom.rig.Commands(), (std::vector<std::uint8_t>{0x06, 0x16, 0x06, 0x16}));
  EXPECT_EQ(eeprom.rig.bodies[2], QByteArray("\x06\x00\x00\x01\x0A", 5));
}

// Each case must fail with no command on the wire. The starts 32 and 64 do not fit the ATmega8's
// 64-byte or the ATmega168's 128-byte blocks. Without ReadSignature the device is unknown, and a
// size of 0 is refused.
TEST(Stk500v2ClientTest, FlashWritesThatCannotBeHandledSendNothing) {
  struct Case {
    Mcu mcu;
    bool signature;
    int address;
    int size;
    const char* error;
  };
  const Case cases[] = {
      {Mcu::ATmega8, true, 32, 64, "flash must start at block: 0 or X * 64"},
      {Mcu::ATmega168, true, 64, 64, "flash must start at block: 0 or X * 128"},
      {Mcu::ATmega8, false, 0, 64, "Device signature missing"},
      {Mcu::ATmega8, true, 0, 0, "Flash block size cannot be handled! (0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EmulatedEsc avr(EscType{c.mcu, BootloaderKind::AtmelSk});
    AvrIspDevice isp(avr, AvrIspConfig{QByteArrayLiteral("AVRISP_2"), true});
    RecordingRig rig([&](const QByteArray& body) { return isp.Answer(body); });
    if (c.signature) {
      ASSERT_TRUE(rig.client.ReadSignature());
    }
    // Clearing after ReadSignature leaves only what WriteFlash would send.
    rig.bodies.clear();
    EXPECT_FALSE(rig.client.WriteFlash(c.address, QByteArray(c.size, 'x')));
    EXPECT_EQ(rig.client.LastError().toStdString(), c.error);
    EXPECT_TRUE(rig.bodies.empty());
  }
}

// ChipErase(true) first loads the word address half the marker's byte address. For 3584 that is
// 1792 = 0x0700, and for 7680 it is 3840 = 0x0F00. The next body carries the jump from offset 10:
// two bytes on the ATmega8, four on the ATmega168. The fixed-erase flag holds exactly when the
// emulation erased all of the application.
TEST(Stk500v2ClientTest, TheChipEraseMarkerTellsAFixedEraseFromOneThatLeftTheUpperHalf) {
  struct Case {
    Mcu mcu;
    bool halfErase;
    int marker;
    QByteArray jump;
  };
  const Case cases[] = {{Mcu::ATmega8, false, 3584, QByteArray("\xFF\xC6", 2)},
                        {Mcu::ATmega8, true, 3584, QByteArray("\xFF\xC6", 2)},
                        {Mcu::ATmega168, false, 7680, QByteArray("\x0C\x94\x00\x1E", 4)},
                        {Mcu::ATmega168, true, 7680, QByteArray("\x0C\x94\x00\x1E", 4)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marker);
    SCOPED_TRACE(c.halfErase);
    AvrRig avr(c.mcu, c.halfErase);
    // The bootloader is the top 1024 bytes. On the 8192-byte ATmega8 the application area is
    // 0..7167, and after the erase it must read all 0xFF while the bootloader stays as it was.
    const int app = avr.avr.FlashSize() - 1024;
    const QByteArray bootloader = avr.avr.Flash().mid(app);
    ASSERT_TRUE(avr.rig.client.ChipErase(true));
    // The marker goes in first, at a word address of half the marker's byte address.
    EXPECT_EQ(avr.rig.bodies[0], QByteArray(1, 0x06) + QByteArray("\x00\x00", 2) + char((c.marker / 2) >> 8) +
                                     char((c.marker / 2) & 0xFF));
    EXPECT_EQ(avr.rig.bodies[1].mid(10), c.jump);
    EXPECT_EQ(avr.rig.client.IsFixedSkBootErase(), !c.halfErase);
    EXPECT_EQ(avr.avr.Flash().left(app), QByteArray(app, char(0xFF)));
    EXPECT_EQ(avr.avr.Flash().mid(app), bootloader);
  }
}

}  // namespace
