// Flashing through the SimonK bootloader behind a USB linker: write and verify a 7 KiB image on an emulated
// ATmega8 behind each emulated linker kind at its default baud rate, every byte paced at that rate, over a
// pseudo-terminal and the serial port as the program uses them. Prints the seconds, the bytes that crossed
// the wire (the program's messages and the bootloader's answers) and the ratio of the time to the time
// those bytes need on the wire.
//
// Usage: bench_simonk

#include <QCoreApplication>
#include <chrono>
#include <cstdio>

#include "LinkedSimonKEsc.h"
#include "base/CliMessages.h"
#include "comm/connection/SafeFlashOrder.h"
#include "comm/transport/SerialTransport.h"
#include "programmers/simonk/SimonKConnection.h"
#include "workflow/InterfaceCatalogue.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

bool Run(const char* name, LinkerKind kind, int baud) {
  LinkedSimonKEsc linker(kind, SimonKEscConfig(Mcu::ATmega8), baud, true);
  EmulatedSimonKEsc& esc = linker.Esc();
  SimonKConnection intf(std::make_unique<SerialTransport>(QStringLiteral("USBLinker interface")),
                        QStringLiteral("SimonK"));
  intf.SetPortName(linker.PortPath());
  intf.SetBaudRate(baud);
  if (!intf.ConnectInterface(true) || !intf.ConnectEsc(true)) return false;
  QByteArray image(7168, Qt::Uninitialized);
  for (int i = 0; i < image.size(); ++i) image[i] = char((i * 13 + 5) % 251);
  const QByteArray jump = SafeFlashOrder::AtmelJump(intf.GetFlashSize(), 0, intf.GetUserFlashSize());
  image.replace(0, jump.size(), jump);

  const qint64 bytesBefore = esc.WireBytes();
  const auto start = std::chrono::steady_clock::now();
  const bool ok = SafeFlashOrder::Flash(intf, image, {}, true, true);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const qint64 bytes = esc.WireBytes() - bytesBefore;
  const double wire = double(bytes) * 10.0 / baud;
  const bool same = esc.Flash().left(image.size()) == image;
  std::printf("%-16s %5d bytes %6d baud: %s, %.3f s, %lld bytes on the wire, wire time %.3f s, ratio %.3f\n",
              name, int(image.size()), baud, ok && same ? "flashed and verified" : "FAILED", seconds,
              static_cast<long long>(bytes), wire, seconds / wire);
  intf.DisconnectInterface();
  return ok && same;
}

// The linker kind's default baud rate, as the interface catalogue keeps it.
int DefaultBaud(bool baudChangeable) {
  for (const InterfaceRow& row : InterfaceCatalogue())
    if (row.traits.connection == ConnectionKind::SimonK && row.port.baudChangeable == baudChangeable)
      return row.port.fixedBaud > 0 ? row.port.fixedBaud : row.port.defaultBaud;
  return 19200;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  CliMessages messages;
  messages.SetQuiet(true);
  const ScopedMessages installed(messages);
  std::printf("SimonK bootloader flash over USB linkers (goal: ratio <= 1.10)\n");
  bool ok = Run("ArduinoUSBLinker", LinkerKind::Arduino, DefaultBaud(true));
  ok = Run("Afro/Turnigy", LinkerKind::Afro, DefaultBaud(false)) && ok;
  return ok ? 0 : 1;
}
