// Reading and writing Intel HEX files: throughput of our parser and writer on a generated file of about
// 1 MB, set against objcopy converting the same file to a binary image.

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <vector>

#include "base/IntelHex.h"
#include "base/Errors.h"

using namespace quorix;

namespace {

using Clock = std::chrono::steady_clock;

// 400 KiB of varied bytes with blank gaps of many lengths (some long enough to split records, one a
// whole 4 KiB page), ending in a non-blank byte so the file reads back to exactly this image.
QByteArray MakeImage() {
  const qsizetype size = 400 * 1024;
  QByteArray image(size, Qt::Uninitialized);
  quint32 x = 0x2545F491;
  for (qsizetype i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    image[i] = static_cast<char>(x % 255);  // never 0xFF
  }
  for (qsizetype at = 64, run = 3; at + run < size - 1; at += 1500 + run * 7, run = run % 57 + 3)
    image.replace(at, run, QByteArray(run, static_cast<char>(0xFF)));
  image.replace(200 * 1024, 4096, QByteArray(4096, static_cast<char>(0xFF)));
  return image;
}

// The median duration of `runs` calls, in seconds, after one call to warm up.
double MedianSeconds(int runs, const std::function<void()>& work) {
  work();
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(runs));
  for (int i = 0; i < runs; ++i) {
    const auto begin = Clock::now();
    work();
    times.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void RunProcess(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    throw OperationError(
        QStringLiteral("%1 failed: %2 %3")
            .arg(program, process.errorString(), QString::fromLocal8Bit(process.readAllStandardError())));
}

void WriteBinary(const QString& fileName, const QByteArray& bytes) {
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw OperationError(QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
}

void PrintRate(const char* what, double seconds, qint64 bytes) {
  std::printf("  %-34s %8.2f ms  %8.1f MB/s\n", what, seconds * 1e3,
              static_cast<double>(bytes) / 1e6 / seconds);
}

int Run(int runs) {
  QTemporaryDir dir;
  if (!dir.isValid()) throw OperationError(QStringLiteral("No temporary folder: %1").arg(dir.errorString()));
  const QString hexName = dir.filePath("bench.hex");
  const QString outName = dir.filePath("written.hex");
  const QString ourBinName = dir.filePath("ours.bin");
  const QString objcopyBinName = dir.filePath("objcopy.bin");

  const QByteArray image = MakeImage();
  if (!WriteHexFile(image, 0, hexName, true)) throw OperationError(QStringLiteral("Nothing written"));
  const qint64 hexSize = QFileInfo(hexName).size();
  if (ReadHexFileImage(hexName) != image)
    throw OperationError(QStringLiteral("Round trip changed the image"));

  std::printf(
      "Intel HEX: %lld bytes of text, image %lld bytes, %d runs (median; 1 MB = 10^6 bytes of hex text)\n",
      static_cast<long long>(hexSize), static_cast<long long>(image.size()), runs);

  QByteArray parsed;
  const double parse = MedianSeconds(runs, [&] { parsed = ReadHexFileImage(hexName); });
  const double write = MedianSeconds(runs, [&] { WriteHexFile(image, 0, outName, true); });
  const double roundTrip =
      MedianSeconds(runs, [&] { WriteHexFile(ReadHexFileImage(hexName), 0, outName, true); });
  const double toBinary = MedianSeconds(runs, [&] { WriteBinary(ourBinName, ReadHexFileImage(hexName)); });

  PrintRate("parse (ReadHexFileImage)", parse, hexSize);
  PrintRate("write (WriteHexFile)", write, hexSize);
  PrintRate("round trip (read + write)", roundTrip, hexSize);
  PrintRate("hex -> binary file", toBinary, hexSize);

  const QStringList objcopyArgs = {QStringLiteral("-I"),
                                   QStringLiteral("ihex"),
                                   QStringLiteral("-O"),
                                   QStringLiteral("binary"),
                                   QStringLiteral("--gap-fill"),
                                   QStringLiteral("0xff"),
                                   hexName,
                                   objcopyBinName};
  double objcopy = 0;
  double spawn = 0;
  try {
    objcopy = MedianSeconds(runs, [&] { RunProcess(QStringLiteral("objcopy"), objcopyArgs); });
    spawn =
        MedianSeconds(runs, [&] { RunProcess(QStringLiteral("objcopy"), {QStringLiteral("--version")}); });
  } catch (const OperationError& e) {
    std::printf("objcopy not run: %s\n", qPrintable(e.Text()));
    return 0;
  }
  PrintRate("objcopy -I ihex -O binary", objcopy, hexSize);
  std::printf("  %-34s %8.2f ms\n", "objcopy --version (process cost)", spawn * 1e3);

  QFile objcopyOut(objcopyBinName);
  const bool same = objcopyOut.open(QIODevice::ReadOnly) && objcopyOut.readAll() == parsed;
  std::printf("objcopy's binary %s our image\n", same ? "equals" : "DIFFERS FROM");
  std::printf("ours/objcopy speed ratio (>1 = we are faster):\n");
  std::printf("  parse vs objcopy          %6.2f\n", objcopy / parse);
  std::printf("  hex -> binary vs objcopy  %6.2f\n", objcopy / toBinary);
  std::printf("  round trip vs objcopy     %6.2f\n", objcopy / roundTrip);
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 20;
  try {
    return Run(runs);
  } catch (const OperationError& e) {
    std::fprintf(stderr, "bench_hexfile: %s\n", qPrintable(e.Text()));
  } catch (const SilentAbort&) {
    std::fprintf(stderr, "bench_hexfile: aborted\n");
  }
  return 1;
}
