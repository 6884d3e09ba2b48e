// Flashing through a 4-way board: write and verify an 8 KiB SiLabs image in the SiLabs bootloader mode and
// read it back, with the emulated board pacing every byte at the baud rate. Prints the seconds, the bytes
// that crossed the line and the ratio of the time to the time those bytes need on the wire.
//
// Then the same for the program as a user runs it: quorix-cli esc flash, read-flash and info, each a child
// process against a board paced at the line's rate (as quorix-sim 4way --pace), timed from its start to
// its end; the figure is the median ratio of several runs to the wire time of the bytes of that run.
//
// Usage: bench_fourway [RUNS] (runs of each quorix-cli command, default 3; info runs three times as often).

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "ChildTimer.h"
#include "FourWayBoard.h"
#include "base/CliMessages.h"
#include "base/DataFolder.h"
#include "comm/connection/SafeFlashOrder.h"
#include "comm/fourway/FourWayConnection.h"
#include "comm/transport/LoopbackTransport.h"

using namespace quorix;
using namespace quorix::sim;
using namespace quorix::bench;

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
      SafeFlashOrder::Flash(intf, image, {}, true, true) && intf.ReadFlash(back, 0, intf.GetUserFlashSize());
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
      SafeFlashOrder::Flash(intf, image, {}, true, true) && intf.ReadFlash(back, 0, intf.GetUserFlashSize());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool same = back == image.left(intf.GetUserFlashSize());
  std::printf("   loopback: %s, %.3f ms\n", ok && same ? "flashed, verified, read back" : "FAILED",
              seconds * 1000);
  intf.DisconnectInterface();
  return ok && same;
}

// One quorix-cli esc command against a fresh board paced at the rate quorix-cli sets on the line: its
// time as a ratio to the wire time of the bytes that crossed the line.
double CliRatio(int baud, const QStringList& command, qint64* bytes) {
  const QTemporaryDir dataDir;  // the backups a flash saves go there
  FourWayBoardConfig config;
  config.paceBaud = -1;
  FourWayBoard board(config);
  board.Start();
  const double seconds =
      TimeChild(QStringList{QStringLiteral(QUORIX_CLI), QStringLiteral("esc"), QStringLiteral("--port"),
                            board.PortPath(), QStringLiteral("--interface"), QStringLiteral("D"),
                            QStringLiteral("--baud"), QString::number(baud)} +
                command);
  *bytes = board.LineBytes();
  board.Stop();
  return seconds / (double(*bytes) * 10.0 / baud);
}

void ReportCli(const char* what, int baud, const QStringList& command, int runs, double extraMs = -1) {
  std::vector<double> ratios;
  qint64 bytes = 0;
  for (int i = 0; i < runs; ++i) ratios.push_back(CliRatio(baud, command, &bytes));
  const double wire = double(bytes) * 10.0 / baud;
  std::printf("quorix-cli esc %-10s %6d baud: %6lld bytes, wire time %.3f s, ratio %.3f (median of %d)", what,
              baud, static_cast<long long>(bytes), wire, MedianOf(ratios), runs);
  if (extraMs >= 0)
    std::printf(", goal 2 x wire time + %.0f ms = ratio %.2f", extraMs, 2 + extraMs / 1000 / wire);
  std::printf("\n");
}

bool RunCli(int runs) {
  QTemporaryDir dir;
  const QByteArray image = Image(EmulatedEsc(EscType{}));
  const QString imageFile = dir.filePath(QStringLiteral("image.bin"));
  QFile file(imageFile);
  if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size()) return false;
  file.close();
  try {
    for (const int baud : {38400, 115200}) {
      ReportCli("flash", baud, {QStringLiteral("flash"), imageFile, QStringLiteral("--yes")}, runs);
      ReportCli("read-flash", baud,
                {QStringLiteral("read-flash"), QStringLiteral("0"), QStringLiteral("8192"),
                 dir.filePath(QStringLiteral("back.bin"))},
                runs);
      ReportCli("info", baud, {QStringLiteral("info")}, 3 * runs, 20);
    }
  } catch (const std::exception& e) {
    std::printf("quorix-cli esc FAILED: %s\n", e.what());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  CliMessages messages;
  messages.SetQuiet(true);
  const ScopedMessages installed(messages);
  const QTemporaryDir dataDir;  // the backups a flash saves go there
  SetDataFolder(dataDir.path());
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  bool ok = true;
  for (const int baud : {38400, 115200}) ok = Run(baud) && ok;
  ok = RunLoopback() && ok;
  ok = RunCli(runs) && ok;
  return ok ? 0 : 1;
}
