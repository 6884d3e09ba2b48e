// Flashing over ISP through the system's avrdude: erase, write and verify a 7 KiB image into an ATmega8
// behind the emulated ArduinoISP (STK500 version 1), which paces every byte at 115200 baud, over a
// pseudo-terminal. Prints the seconds from the start of avrdude to its end, the bytes that crossed the wire
// and the ratio of the time to the time those bytes need on the wire; avrdude's own start-up (it waits for
// a quiet line before it speaks) is part of the time.
//
// Usage: bench_isp

#include <QCoreApplication>
#include <chrono>
#include <cstdio>

#include "Stk500v1Device.h"
#include "base/CliMessages.h"
#include "programmers/avrdude/AvrdudeRunner.h"

using namespace quorix;
using namespace quorix::sim;

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  CliMessages messages(CliMessages::AnswerKind::Yes);
  const ScopedMessages installed(messages);
  constexpr int kBaud = 115200;
  Stk500v1Config config;
  config.chip = *AvrChipTypeOfName(QStringLiteral("m8"));
  config.paceBaud = kBaud;
  Stk500v1Device device(config);
  device.Start();
  AvrdudeRunner runner;
  runner.SelectProgrammer(QStringLiteral("ArduinoISP"));
  runner.SetPort(device.PortPath());
  runner.SetBaudRate(kBaud);
  runner.SetVerbosity(0);
  if (!runner.ConnectProgrammer(true)) return 1;
  QByteArray image(7 * 1024, Qt::Uninitialized);
  for (int i = 0; i < image.size(); ++i) image[i] = char((i * 13 + 5) % 251);

  const qint64 bytesBefore = device.LineBytes();
  const auto start = std::chrono::steady_clock::now();
  const bool ok = runner.FlashFirmware(image, {}, {}, true);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const qint64 bytes = device.LineBytes() - bytesBefore;
  const double wire = double(bytes) * 10.0 / kBaud;
  const bool held = device.Flash().left(image.size()) == image;
  std::printf(
      "isp flash+verify 7 KiB ATmega8 via avrdude/ArduinoISP @%d: %.2f s, %lld bytes on the wire (%.2f s), "
      "ratio %.2f%s\n",
      kBaud, seconds, static_cast<long long>(bytes), wire, seconds / wire, ok && held ? "" : " FAILED");
  return ok && held ? 0 : 1;
}
