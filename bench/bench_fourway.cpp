// Flashing through a 4-way board: write and verify an 8 KiB SiLabs image in the SiLabs bootloader mode and
// read it back, with the emulated board pacing every byte at the baud rate. Prints the seconds, the bytes
// that crossed the line and the ratio of the time to the time those bytes need on the wire.

#include <QCoreApplication>
#include <chrono>
#include <cstdio>

#include "FourWayBoard.h"
#include "base/CliMessages.h"
#include "comm/FourWayConnection.h"
#include "comm/LoopbackTransport.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

QByteArray Image(const EmulatedEsc& esc) {
  QByteArray image = esc.Flash();  // 8 KiB: firmware, settings, bootloader (which stays untouched)
  for (int i = 3; i < 0x1800; ++i) image[i] = char((i * 13 + 5) % 251);
  return image;
}

bool Run(int baud) {
  FourWayBoardConfig config;
  config.paceBaud = baud;
  FourWayBoard board(config);
  board.Start();
  FourWayConnection intf;
  intf.SetPortName(board.PortPath());
  intf.SetBaudRate(baud);
  intf.SetInterfaceMode(imSilQXB);
  if (!intf.ConnectInterface(true) || !intf.ConnectEsc(true)) return false;
  QByteArray image;
  board.WithEsc(1, [&](EmulatedEsc& esc) { image = Image(esc); });

  const qint64 bytesBefore = board.LineBytes();
  const auto start = std::chrono::steady_clock::now();
  QByteArray back;
  const bool ok =
      intf.FlashFirmware(image, {}, true, true) && intf.ReadFlash(back, 0, intf.GetUserFlashSize());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const qint64 bytes = board.LineBytes() - bytesBefore;
  const double wire = double(bytes) * 10.0 / baud;
  const bool same = back == image.left(intf.GetUserFlashSize());
  std::printf("%7d baud: %s, %.3f s, %lld bytes on the line, wire time %.3f s, ratio %.3f\n", baud,
              ok && same ? "flashed, verified, read back" : "FAILED", seconds, static_cast<long long>(bytes),
              wire, seconds / wire);
  intf.DisconnectInterface();
  return ok && same;
}

// The same flash in-process through the loopback: the time the program itself takes, without the line.
bool RunLoopback() {
  FourWayBoard board(FourWayBoardConfig{});
  FourWayConnection intf(LoopbackTransport::To(board));
  intf.SetInterfaceMode(imSilQXB);
  if (!intf.ConnectInterface(true) || !intf.ConnectEsc(true)) return false;
  QByteArray image;
  board.WithEsc(1, [&](EmulatedEsc& esc) { image = Image(esc); });
  const auto start = std::chrono::steady_clock::now();
  QByteArray back;
  const bool ok =
      intf.FlashFirmware(image, {}, true, true) && intf.ReadFlash(back, 0, intf.GetUserFlashSize());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool same = back == image.left(intf.GetUserFlashSize());
  std::printf("   loopback: %s, %.3f ms\n", ok && same ? "flashed, verified, read back" : "FAILED", seconds * 1000);
  intf.DisconnectInterface();
  return ok && same;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  CliMessages messages;
  const ScopedMessages installed(messages);
  bool ok = true;
  for (const int baud : {38400, 115200}) ok = Run(baud) && ok;
  ok = RunLoopback() && ok;
  return ok ? 0 : 1;
}
