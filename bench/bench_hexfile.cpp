// Intel HEX against its reference tools, as child processes timed the same way: quorix-cli hex2bin and
// bin2hex against objcopy on generated 1 MiB and 15 MiB images, the peak memory of each, and the external
// firmware folder scan (quorix-cli catalogue --hex-dir DIR --extract 0, which loads the catalogue and writes
// one image) against cat of the same files, at 1,000 and 4,000 files. Each figure is the median of paired
// runs (ours, then the reference, then again), as a ratio of the two, so the noise of a shared machine falls
// on both alike.
//
// Usage: bench_hexfile [RUNS] (default 7).

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "ChildTimer.h"
#include "base/Errors.h"
#include "base/IntelHex.h"
#include "firmware/DemoFirmware.h"

using namespace quorix;
using namespace quorix::bench;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

QByteArray ReadAll(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) throw OperationError(QStringLiteral("cannot read %1").arg(fileName));
  return file.readAll();
}

void WriteAll(const QString& fileName, const QByteArray& bytes) {
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
    throw OperationError(QStringLiteral("cannot write %1").arg(fileName));
}

// Bytes of every value (a firmware image does not compress either) with 0xFF gaps of many lengths.
QByteArray MakeImage(qint64 size) {
  QByteArray image(size, Qt::Uninitialized);
  quint32 x = 0x2545F491;
  for (qint64 i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    image[i] = static_cast<char>(x);
  }
  for (qint64 at = 64, run = 3; at + run < size - 1; at += 1500 + run * 7, run = run % 57 + 3)
    image.replace(at, run, QByteArray(run, static_cast<char>(0xFF)));
  image.replace(size / 2, 4096, QByteArray(4096, static_cast<char>(0xFF)));
  return image;
}

void PrintRow(const char* what, const Paired& p, const char* goal) {
  std::printf("  %-44s %9.1f ms %9.1f ms %7.2f x   %s\n", what, p.ours * 1e3, p.reference * 1e3, p.ratio,
              goal);
}

// A folder of `count` SiLabs images of demonstration releases with valid settings blocks, spread over
// 100 layouts (listed in the folder's ESC.cfg), three modes and many revisions; every tenth file repeats
// a release, so the scan replaces as well as adds. Sub-folders of 250 files.
void MakeFirmwareFolder(const QString& folder, int count) {
  QDir().mkpath(folder);
  QByteArray layouts = "// benchmark layouts\r\n";
  for (int l = 0; l < 100; ++l)
    layouts += QStringLiteral("Bench_%1;0;14;0;Bench ESC %2;0;no;;;00;00;00\r\n")
                   .arg(l, 3, 10, QLatin1Char('0'))
                   .arg(l)
                   .toLatin1();
  WriteAll(folder + QStringLiteral("/ESC.cfg"), layouts);
  for (int i = 0; i < count; ++i) {
    const int n = i % 10 == 9 ? i - 9 : i;  // a release met before
    DemoRelease r;
    r.layoutName = QStringLiteral("Bench_%1").arg(n % 100, 3, 10, QLatin1Char('0'));
    r.mcuTag = QStringLiteral("#QUORIX#F330#");
    r.mode = static_cast<EscModeKind>(n / 100 % 3);
    r.mainRevision = 12 + n / 300 % 3;
    r.layoutRevision = 18 + n / 300 % 3;
    r.subRevision = n / 900 % 100;
    r.startupPower = 1 + i % 15;
    const QString sub = QStringLiteral("%1/part%2").arg(folder).arg(i / 250, 2, 10, QLatin1Char('0'));
    QDir().mkpath(sub);
    if (!WriteHexFile(DemoFlashImage(r), 0,
                      QStringLiteral("%1/esc%2.hex").arg(sub).arg(i, 5, 10, QLatin1Char('0')), true))
      throw OperationError(QStringLiteral("nothing written"));
  }
}

QStringList HexFilesBelow(const QString& folder) {
  QStringList files;
  for (const QString& sub : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
    for (const QString& name :
         QDir(folder + QLatin1Char('/') + sub).entryList({QStringLiteral("*.hex")}, QDir::Files, QDir::Name))
      files << folder + QLatin1Char('/') + sub + QLatin1Char('/') + name;
  return files;
}

int Run(int runs) {
  const QString cli = QStringLiteral(QUORIX_CLI);
  QTemporaryDir dir;
  if (!dir.isValid()) throw OperationError(QStringLiteral("No temporary folder: %1").arg(dir.errorString()));
  const auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
  int failures = 0;
  const auto check = [&](bool ok, const char* what) {
    std::printf("  %-67s %s\n", what, ok ? "yes" : "NO");
    if (!ok) ++failures;
  };

  std::printf("Intel HEX and the firmware scan against their reference tools: median of %d paired runs\n",
              runs);
  std::printf("  %-44s %12s %12s %9s   %s\n", "", "ours", "reference", "ratio", "goal");

  // ---- hex2bin and bin2hex -------------------------------------------------------------------------------
  struct Size {
    const char* name;
    qint64 bytes;
  };
  for (const Size& size : {Size{"1 MiB", kMiB}, Size{"15 MiB", 15 * kMiB}}) {
    const QByteArray image = MakeImage(size.bytes);
    WriteAll(path("image.bin"), image);
    // objcopy's own file is the input of hex2bin.
    RunChild({QStringLiteral("objcopy"), QStringLiteral("-I"), QStringLiteral("binary"), QStringLiteral("-O"),
              QStringLiteral("ihex"), path("image.bin"), path("objcopy.hex")});

    const Paired toBinary =
        RunPaired(runs, {cli, QStringLiteral("hex2bin"), path("objcopy.hex"), path("ours.bin")},
                  {QStringLiteral("objcopy"), QStringLiteral("-I"), QStringLiteral("ihex"),
                   QStringLiteral("-O"), QStringLiteral("binary"), path("objcopy.hex"), path("objcopy.bin")});
    const QByteArray row = QByteArrayLiteral("hex2bin ") + size.name + " (objcopy -I ihex -O binary)";
    PrintRow(row.constData(), toBinary, "<= 1.00 x");
    if (size.bytes > kMiB) {
      const double limitKiB = (2.0 * static_cast<double>(size.bytes) + 16.0 * kMiB) / 1024.0;
      std::printf("  %-44s %9.1f MiB %8.1f MiB %7.2f x   <= %.0f MiB (2 x image + 16 MiB)\n",
                  "hex2bin 15 MiB, peak memory", toBinary.oursPeakKiB / 1024.0,
                  toBinary.referencePeakKiB / 1024.0,
                  static_cast<double>(toBinary.oursPeakKiB) / static_cast<double>(toBinary.referencePeakKiB),
                  limitKiB / 1024.0);
      if (toBinary.oursPeakKiB > limitKiB) ++failures;
    }
    check(ReadAll(path("ours.bin")) == image && ReadAll(path("objcopy.bin")) == image,
          (QByteArrayLiteral("hex2bin ") + size.name + " of objcopy's file gives the image").constData());

    const Paired toHex =
        RunPaired(runs, {cli, QStringLiteral("bin2hex"), path("image.bin"), path("ours.hex")},
                  {QStringLiteral("objcopy"), QStringLiteral("-I"), QStringLiteral("binary"),
                   QStringLiteral("-O"), QStringLiteral("ihex"), path("image.bin"), path("objcopy2.hex")});
    const QByteArray hexRow = QByteArrayLiteral("bin2hex ") + size.name + " (objcopy -I binary -O ihex)";
    PrintRow(hexRow.constData(), toHex, "<= 1.00 x");
    check(ReadAll(path("ours.hex")) == ReadAll(path("objcopy2.hex")),
          (QByteArrayLiteral("bin2hex ") + size.name + " byte-identical to objcopy").constData());
  }

  // ---- The external folder scan ---------------------------------------------------------------------------
  std::vector<double> perFile;
  for (const int count : {1000, 4000}) {
    const QString folder = dir.filePath(QStringLiteral("scan%1").arg(count));
    MakeFirmwareFolder(folder, count);
    QStringList cat{QStringLiteral("cat")};
    cat += HexFilesBelow(folder);
    // Extracting one entry loads the catalogue (the scan) without listing it: the listing reads each
    // entry's image again to show its MCU.
    const Paired scan = RunPaired(runs,
                                  {cli, QStringLiteral("catalogue"), QStringLiteral("--hex-dir"), folder,
                                   QStringLiteral("--extract"), QStringLiteral("0"), path("entry.hex")},
                                  cat);
    const QByteArray row = QStringLiteral("folder scan, %1 files (cat of the files)").arg(count).toLatin1();
    PrintRow(row.constData(), scan, "<= 2.00 x");
    perFile.push_back(scan.ours / count);
  }
  std::printf("  %-44s %9.1f us %9.1f us %7.2f x   linear: about 1.00 x\n",
              "folder scan, per file: 4,000 files vs 1,000", perFile[1] * 1e6, perFile[0] * 1e6,
              perFile[1] / perFile[0]);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 7;
  try {
    return Run(runs);
  } catch (const OperationError& e) {
    std::fprintf(stderr, "bench_hexfile: %s\n", qPrintable(e.Text()));
  } catch (const SilentAbort&) {
    std::fprintf(stderr, "bench_hexfile: aborted\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_hexfile: %s\n", e.what());
  }
  return 1;
}
