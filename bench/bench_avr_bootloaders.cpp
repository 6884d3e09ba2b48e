// Flashing through our own AVR bootloaders running as machine code on the simulated ATmega8 at 16 MHz
// (simulated time paced to real time), 19200 baud on the one-wire line: write and verify a 7 KiB
// application through QUORIX with the program's bootloader connection (echo on), and through SKBOOT with
// the system's avrdude -c stk500v2 (behind a linker: no echo). Prints the seconds, the bytes that crossed
// the wire, the ratio of the time to the time those bytes need on the wire, and the simulated MHz the
// harness reached. QUORIX also on the ATmega8 at 8 MHz, which a busy machine simulates in time more easily.
//
// Usage: bench_avr_bootloaders

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

#include "SimulatedAvr.h"
#include "base/CliMessages.h"
#include "base/IntelHex.h"
#include "comm/bootloader/BootloaderConnection.h"
#include "comm/connection/SafeFlashOrder.h"
#include "firmware/BootloaderImages.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

constexpr int kBaud = 19200;
constexpr int kImageSize = 7168;

QByteArray Application() {
  return ReadHexFileImage(QStringLiteral(QUORIX_AVR_IMAGES "/TESTAPP_M8_BIG.hex"));
}

std::unique_ptr<SimulatedAvr> Avr(const char* image, int mhz, bool echo) {
  SimulatedAvrConfig config;
  config.mcu = QStringLiteral("m8");
  config.mhz = mhz;
  config.signalPort = 'D';
  config.signalBit = 2;
  config.flash = HexTextToImage(BootloaderImageText(QLatin1String(image)).value());
  config.echo = echo;
  config.wireBaud = echo ? 0 : kBaud;
  auto avr = std::make_unique<SimulatedAvr>(config);
  avr->Start();
  return avr;
}

void Report(const char* name, int clock, bool ok, double seconds, qint64 bytes, const SimulatedAvr& avr) {
  const double wire = double(bytes) * 10.0 / kBaud;
  std::printf(
      "%-7s %2d MHz %d bytes %d baud: %s, %.3f s, %lld bytes on the wire, wire time %.3f s, ratio %.3f; the "
      "harness ran %.1f simulated MHz (%.1f without waiting for real time)\n",
      name, clock, kImageSize, kBaud, ok ? "flashed and verified" : "FAILED", seconds,
      static_cast<long long>(bytes), wire, seconds / wire, avr.SimulatedMhz(), avr.CapacityMhz());
}

bool Quorix(int mhz) {
  auto avr = Avr(mhz == 16 ? "QUORIX_M8_16_PD2" : "QUORIX_M8_8_PD2", mhz, true);
  BootloaderConnection intf;
  intf.SetPortName(avr->PortPath());
  intf.SetBaudRate(kBaud);
  if (!intf.ConnectInterface(true) || !intf.ConnectEsc(true)) return false;
  QByteArray image = Application().leftJustified(kImageSize, '\xFF', true);
  const qint64 before = avr->LineBytes();
  const auto start = std::chrono::steady_clock::now();
  const bool ok = SafeFlashOrder::Flash(intf, image, {}, true, true);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const qint64 bytes = avr->LineBytes() - before;
  intf.DisconnectInterface();
  const bool same = avr->Flash().left(kImageSize) == image;
  Report("QUORIX", mhz, ok && same, seconds, bytes, *avr);
  return ok && same;
}

bool SkBoot() {
  auto avr = Avr("SKBOOT_M8_16_PD2", 16, false);
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("app.hex"));
  const QByteArray image = Application().leftJustified(kImageSize, '\xFF', true);
  WriteHexFile(image, 0, file, false);
  QProcess avrdude;
  const qint64 before = avr->LineBytes();
  const auto start = std::chrono::steady_clock::now();
  avrdude.start(
      QStringLiteral("avrdude"),
      {QStringLiteral("-c"), QStringLiteral("stk500v2"), QStringLiteral("-p"), QStringLiteral("m8"),
       QStringLiteral("-P"), avr->PortPath(), QStringLiteral("-b"), QString::number(kBaud),
       QStringLiteral("-D"), QStringLiteral("-U"), QStringLiteral("flash:w:") + file + QStringLiteral(":i")});
  const bool finished = avrdude.waitForFinished(600000);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const qint64 bytes = avr->LineBytes() - before;
  const bool ok = finished && avrdude.exitCode() == 0 && avr->Flash().left(kImageSize) == image;
  Report("SKBOOT", 16, ok, seconds, bytes, *avr);
  return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  CliMessages messages;
  messages.SetQuiet(true);
  const ScopedMessages installed(messages);
  std::printf("AVR bootloaders on the simulated ATmega8 at 16 MHz, flash and verify (goal: ratio <= 1.10)\n");
  const bool quorix = Quorix(16);
  const bool skboot = SkBoot();
  // The same at 8 MHz: half the cycles to simulate, for a machine too busy to simulate 16 MHz in time.
  const bool quorix8 = Quorix(8);
  return quorix && skboot && quorix8 ? 0 : 1;
}
