// Flashing over ISP through the system's avrdude: erase, write and verify a 7 KiB image into an ATmega8
// behind an emulated ISP programmer that paces every byte at 115200 baud, over a pseudo-terminal: the
// ArduinoISP (STK500 version 1) and an STK500v2 programmer. Prints the seconds from the start of avrdude to
// its end, the bytes that crossed the wire and the ratio of the time to the time those bytes need on the
// wire; avrdude's own start-up (it waits for a quiet line before it speaks) is part of the time.
//
// Usage: bench_isp

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <functional>

#include "Stk500v1Device.h"
#include "Stk500v2Programmer.h"
#include "base/CliMessages.h"
#include "programmers/avrdude/AvrdudeRunner.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

constexpr int kBaud = 115200;

// One flash and verify through the programmer `id` on `port`; the bytes on the line and the flash come
// from the emulator. 0 when the chip holds the image afterwards.
int Measure(const char* id, const QString& port, const std::function<qint64()>& lineBytes,
            const std::function<QByteArray()>& flash) {
  AvrdudeRunner runner;
  runner.SelectProgrammer(QLatin1String(id));
  runner.SetPort(port);
  runner.SetBaudRate(kBaud);
  runner.SetVerbosity(0);
  if (!runner.ConnectProgrammer(true)) return 1;
  QByteArray image(7 * 1024, Qt::Uninitialized);
  for (int i = 0; i < image.size(); ++i) image[i] = char((i * 13 + 5) % 251);

  const qint64 bytesBefore = lineBytes();
  const auto start = std::chrono::steady_clock::now();
  const bool ok = runner.FlashFirmware(image, {}, {}, true);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const qint64 bytes = lineBytes() - bytesBefore;
  const double wire = double(bytes) * 10.0 / kBaud;
  const bool held = flash().left(image.size()) == image;
  std::printf(
      "isp flash+verify 7 KiB ATmega8 via avrdude/%-10s @%d: %.2f s, %lld bytes on the wire (%.2f s), "
      "ratio %.2f%s\n",
      id, kBaud, seconds, static_cast<long long>(bytes), wire, seconds / wire, ok && held ? "" : " FAILED");
  return ok && held ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  CliMessages messages(CliMessages::AnswerKind::Yes);
  const ScopedMessages installed(messages);
  const AvrChipType chip = *AvrChipTypeOfName(QStringLiteral("m8"));

  Stk500v1Config v1;
  v1.chip = chip;
  v1.paceBaud = kBaud;
  Stk500v1Device arduinoIsp(v1);
  arduinoIsp.Start();
  int failed = Measure(
      "ArduinoISP", arduinoIsp.PortPath(), [&] { return arduinoIsp.LineBytes(); },
      [&] { return arduinoIsp.Flash(); });
  arduinoIsp.Stop();

  Stk500v2ProgrammerConfig v2;
  v2.chip = chip;
  v2.paceBaud = kBaud;
  Stk500v2Programmer stk500v2(v2);
  stk500v2.Start();
  failed += Measure(
      "stk500v2", stk500v2.PortPath(), [&] { return stk500v2.LineBytes(); },
      [&] { return stk500v2.Flash(); });
  stk500v2.Stop();
  return failed == 0 ? 0 : 1;
}
