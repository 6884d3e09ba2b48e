#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "EmulatedBootloaderEsc.h"
#include "comm/bootloader/BootloaderConnection.h"
#include "comm/transport/LoopbackTransport.h"
#include "support/ScriptedMessages.h"

using namespace quorix;
using namespace quorix::sim;

// A bootloader connection against an emulated ESC: through a real pseudo-terminal and serial port with
// the ESC running on a thread of the test (StartEsc), or in-process through a loopback (StartLoopbackEsc).
class BootloaderFixture : public ::testing::Test {
 protected:
  void StartEsc(BootloaderEscConfig config) {
    intf.reset();
    esc = std::make_unique<EmulatedBootloaderEsc>(std::move(config));
    esc->Start();
    intf = std::make_unique<BootloaderConnection>();
    intf->SetPortName(esc->PortPath());
  }
  void StartLoopbackEsc(BootloaderEscConfig config) {
    intf.reset();
    esc = std::make_unique<EmulatedBootloaderEsc>(std::move(config));
    intf = std::make_unique<BootloaderConnection>(LoopbackTransport::To(*esc), nullptr);
  }
  static BootloaderEscConfig Config(Mcu mcu) {
    BootloaderEscConfig config;
    const bool atmel = mcu == Mcu::ATmega8 || mcu == Mcu::ATmega168;
    config.type = EscType{mcu, atmel ? sim::BootloaderKind::AtmelQxb : sim::BootloaderKind::SiLabsQxb};
    return config;
  }
  bool Connect() { return intf->ConnectInterface(false) && intf->ConnectEsc(false); }

  ScriptedMessages messages;
  std::unique_ptr<EmulatedBootloaderEsc> esc;
  std::unique_ptr<BootloaderConnection> intf;
};

// "equal" or the first differing offset, for readable failures on big blocks.
inline std::string BootDiff(const QByteArray& a, const QByteArray& b) {
  if (a == b) return "equal";
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (qsizetype i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return "first difference at " + std::to_string(i);
  return "equal";
}
