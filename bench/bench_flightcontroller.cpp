// Through a flight controller: read the settings of its four ESCs and flash one (an 8 KiB SiLabs image,
// verified), through the serial 1-wire passthrough and through the 4-way passthrough, with the emulated
// controller pacing every byte at 115200 baud. Timed from the passthrough open (the controller identified,
// its motors checked) to the flash verified; prints the seconds, the bytes that crossed the line and the
// ratio of the time to the time those bytes need on the wire (goal: at most 1.10).

#include <QCoreApplication>
#include <chrono>
#include <cstdio>

#include "EmulatedFlightController.h"
#include "base/CliMessages.h"
#include "comm/connection/SafeFlashOrder.h"
#include "comm/fc/FlightControllerConnection.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

constexpr int kBaud = 115200;
constexpr int kEscs = 4;

bool Run(FcPassthroughs passthrough, const char* name) {
  FlightControllerConfig config;
  config.passthrough = passthrough;
  config.escs = kEscs;
  config.paceBaud = kBaud;
  EmulatedFlightController fc(config);
  fc.Start();
  FlightControllerConnection intf(EscConnection::DeviceType::SiLabs);
  intf.SetPortName(fc.PortPath());
  intf.SetBaudRate(kBaud);
  if (!intf.ConnectInterface(true)) return false;
  QByteArray image = fc.Flash(1);  // 8 KiB: firmware, settings, bootloader (which stays untouched)
  for (int i = 3; i < 0x1800; ++i) image[i] = char((i * 13 + 5) % 251);

  const qint64 bytesBefore = fc.LineBytes();
  const auto start = std::chrono::steady_clock::now();
  bool ok = true;
  for (int n = kEscs; n >= 1 && ok; --n) {
    intf.SelectEsc(n);
    QByteArray block;
    ok = intf.ConnectEsc(true) && intf.ReadSettingsBlock(block) && block.size() == 112;
  }
  ok = ok && SafeFlashOrder::Flash(intf, image, {}, true, true);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const qint64 bytes = fc.LineBytes() - bytesBefore;
  const double wire = double(bytes) * 10.0 / kBaud;
  const bool same = fc.Flash(1).left(0x1800) == image.left(0x1800);
  std::printf(
      "%-6s passthrough %6d baud: %s, %.3f s, %lld bytes on the line, wire time %.3f s, ratio %.3f "
      "(goal 1.10)\n",
      name, kBaud, ok && same ? "4 ESCs read, 1 flashed and verified" : "FAILED", seconds,
      static_cast<long long>(bytes), wire, seconds / wire);
  intf.DisconnectInterface();
  fc.Stop();
  return ok && same;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  CliMessages messages;
  messages.SetQuiet(true);
  const ScopedMessages installed(messages);
  bool ok = Run(FcPassthroughs::OneWire, "1-wire");
  ok = Run(FcPassthroughs::FourWay, "4-way") && ok;
  return ok ? 0 : 1;
}
