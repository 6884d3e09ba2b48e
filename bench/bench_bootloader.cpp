// Flashing through the one-wire bootloader on the signal wire: write and verify an 8 KiB SiLabs image and a
// 7 KiB Atmel image with the emulated ESC pacing every byte at the baud rate, echo on (TX and RX joined),
// over a pseudo-terminal and the serial port as the program uses them. Prints the seconds, the bytes that
// crossed the wire (the program's frames and the bootloader's answers; the echo is the same bytes on the
// same wire at the same time) and the ratio of the time to the time those bytes need on the wire.
//
// Usage: bench_bootloader

#include <QCoreApplication>
#include <chrono>
#include <cstdio>

#include "EmulatedBootloaderEsc.h"
#include "base/CliMessages.h"
#include "comm/bootloader/BootloaderConnection.h"
#include "comm/connection/SafeFlashOrder.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

struct Case {
  const char* name;
  EscType type;
  int imageSize;
};

bool Run(const Case& c, int baud) {
  BootloaderEscConfig config;
  config.type = c.type;
  config.paceBaud = baud;
  EmulatedBootloaderEsc esc(config);
  esc.Start();
  BootloaderConnection intf;
  intf.SetPortName(esc.PortPath());
  intf.SetBaudRate(baud);
  if (!intf.ConnectInterface(true) || !intf.ConnectEsc(true)) return false;
  const bool atmel = intf.DeviceKind() == EscConnection::DeviceType::Atmel;
  QByteArray image(c.imageSize, Qt::Uninitialized);
  for (int i = 0; i < image.size(); ++i) image[i] = char((i * 13 + 5) % 251);
  const QByteArray jump = atmel ? SafeFlashOrder::AtmelJump(intf.GetFlashSize(), 0, intf.GetUserFlashSize())
                                : SafeFlashOrder::SiLabsJump();
  image.replace(0, jump.size(), jump);
  if (!atmel) image.replace(0x1A00, 112, esc.Flash().mid(0x1A00, 112));

  const qint64 bytesBefore = esc.LineBytes();
  const auto start = std::chrono::steady_clock::now();
  const bool ok = SafeFlashOrder::Flash(intf, image, {}, true, true);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const qint64 bytes = esc.LineBytes() - bytesBefore;
  const double wire = double(bytes) * 10.0 / baud;
  const int written = std::min<int>(int(image.size()), intf.GetUserFlashSize());
  const bool same = esc.Flash().left(written) == image.left(written);
  std::printf(
      "%-8s %5d bytes %6d baud: %s, %.3f s, %lld bytes on the wire, wire time %.3f s, ratio %.3f (buffer "
      "header window %d ms)\n",
      c.name, int(image.size()), baud, ok && same ? "flashed and verified" : "FAILED", seconds,
      static_cast<long long>(bytes), wire, seconds / wire, intf.Bootloader().BufferHeaderWindow());
  intf.DisconnectInterface();
  esc.Stop();
  return ok && same;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  CliMessages messages;
  messages.SetQuiet(true);
  const ScopedMessages installed(messages);
  std::printf("One-wire bootloader flash (goal: ratio <= 1.10)\n");
  const Case cases[] = {{"SiLabs", {Mcu::F330, BootloaderKind::SiLabsQxb}, 8192},
                        {"Atmel", {Mcu::ATmega8, BootloaderKind::AtmelQxb}, 7168}};
  bool ok = true;
  for (const Case& c : cases)
    for (const int baud : {19200, 38400}) ok = Run(c, baud) && ok;
  return ok ? 0 : 1;
}
