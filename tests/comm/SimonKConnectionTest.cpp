// The SimonK connection over a loopback to the emulated bootloader behind its linker: the wait for the ESC
// to be powered up with its prompt and Cancel, and the order in which a flash goes in.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AvrIspDevice.h"
#include "EmulatedSimonKEsc.h"
#include "EmulatedUsbLinker.h"
#include "Stk500v2Device.h"
#include "base/EventLoop.h"
#include "base/ScopeGuard.h"
#include "comm/connection/SafeFlashOrder.h"
#include "comm/transport/LoopbackTransport.h"
#include "logging/Progress.h"
#include "programmers/simonk/SimonKConnection.h"
#include "support/ScriptedMessages.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

TEST(SimonKConnectionTest, TheWaitForTheEscEndsWhenItAnswersWhenCancelledOrAfterTenSeconds) {
  struct Case {
    const char* what;
    int powerOnAtPump;  // the ESC is powered up at this pass of the message pump; 0: never
    bool cancel;        // Cancel is pressed at the first pass
    bool connected;
    const char* box;  // the message shown, "" for none
  };
  const Case cases[] = {
      {"powered up while waiting", 3, false, true, ""},
      {"cancelled", 0, true, false, ""},
      {"nothing for ten seconds", 0, false, false,
       "Stk500v2 connection to ESC at loopback failed!\n\n(Error: \"CMD_SIGN_ON: read => Timeout (no "
       "answer)\")\n\nPlease check usb/serial Port- und power-connections to the ESC!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMessages messages;
    EmulatedSimonKEsc esc(SimonKEscConfig{});
    esc.PowerOff();
    EmulatedUsbLinker linker(esc, UsbLinkerConfig{});
    SimonKConnection connection(LoopbackTransport::To(linker), QStringLiteral("SimonK"));
    // Each pass of the pump is a second of the clock.
    qint64 now = 0;
    int pumps = 0;
    SetMilliSecondsClock([&now] { return now; });
    SetMessagePump([&] {
      now += 1000;
      if (++pumps == c.powerOnAtPump) esc.PowerCycle();
      if (c.cancel) ProgressCancel();
    });
    const ScopeGuard restore([] {
      SetMilliSecondsClock({});
      SetMessagePump({});
    });
    EXPECT_EQ(connection.ConnectInterface(true) && connection.ConnectEsc(true), c.connected);
    EXPECT_EQ(connection.EscConnected(), c.connected);
    EXPECT_EQ(connection.LineOpen(), c.connected);
    EXPECT_TRUE(messages.ProgressEvents().contains(
        QStringLiteral("show waiting cancel: Please connect ESC and power up or cycle power ...")))
        << messages.ProgressEvents().join('|').toStdString();
    EXPECT_FALSE(messages.ProgressVisible());
    EXPECT_EQ(messages.Texts().join('|'), QString::fromLatin1(c.box));
    if (c.connected) {
      EXPECT_EQ(connection.DeviceName(), QStringLiteral("ATmega8"));
    }
  }
}

// Every flash block the bootloader is given, as (byte address, data).
struct Block {
  int address;
  QByteArray data;
};

TEST(SimonKConnectionTest, AFlashPutsTheJumpAtPageOneClearsPageZeroAndWritesTheFirstTwoPagesLast) {
  EmulatedEsc avr(EscType{Mcu::ATmega8, BootloaderKind::AtmelSk});
  AvrIspDevice isp(avr, AvrIspConfig{QByteArrayLiteral("AVRISP_2"), true});
  std::vector<Block> blocks;
  bool eepromAfterFlash = false;
  int address = 0;
  Stk500v2MessageLayer layer([&](const QByteArray& body) {
    const auto byte = [&](int i) { return int(std::uint8_t(body[i])); };
    if (byte(0) == 0x06) address = byte(3) << 8 | byte(4);
    if (byte(0) == 0x13) {
      blocks.push_back({address * 2, body.mid(10)});
      address += int(body.size() - 10) / 2;
    }
    if (byte(0) == 0x15 && !blocks.empty()) eepromAfterFlash = true;
    return isp.Answer(body);
  });
  SimonKConnection connection(std::make_unique<LoopbackTransport>([&](const QByteArray& in) {
                                QByteArray out;
                                layer.Receive(in, out);
                                return out;
                              }),
                              QStringLiteral("SimonK"));
  ScriptedMessages messages;
  ASSERT_TRUE(connection.ConnectInterface(false) && connection.ConnectEsc(false));
  QByteArray image(7168, Qt::Uninitialized);
  for (int i = 0; i < image.size(); ++i) image[i] = char((i * 13 + 5) % 251);
  QByteArray eeprom = avr.Eeprom();
  eeprom[20] = char(eeprom[20] ^ 0x01);
  ASSERT_TRUE(SafeFlashOrder::Flash(connection, image, eeprom, true, true));

  ASSERT_GE(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].address, 64);
  EXPECT_EQ(blocks[0].data, QByteArray("\xDF\xCD", 2));
  EXPECT_EQ(blocks[1].address, 0);
  EXPECT_EQ(blocks[1].data, QByteArray("\xFF\xFF", 2));
  // The tail from byte 128 up to the bootloader in pages, then pages 0 and 1.
  std::vector<int> expected;
  for (int a = 128; a < 7168; a += 64) expected.push_back(a);
  expected.push_back(0);
  expected.push_back(64);
  std::vector<int> got;
  for (std::size_t i = 2; i < blocks.size(); ++i) got.push_back(blocks[i].address);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(avr.Flash().left(7168), image);
  EXPECT_EQ(avr.Eeprom(), eeprom);
  EXPECT_TRUE(eepromAfterFlash);
}

}  // namespace
