// Identify against folders of 500, 1,000 and 2,000 HEX files of SiLabs flash images: the time of the
// identification (every file read, decoded and compared with the ESC's flash) against `cat` of the same
// files, and the cost per file as the folder grows.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "base/IntelHex.h"
#include "workflow/MemoryTools.h"

using namespace quorix;

namespace {

constexpr int kImageSize = 0x1C00;

QByteArray Image(int n) {
  QByteArray image(kImageSize, Qt::Uninitialized);
  for (int i = 0; i < kImageSize; ++i) image[i] = char((i * 31 + n * 7 + i / 97) % 251);
  return image;
}

// The files of a folder of `count`, 100 to a sub-folder.
QStringList MakeFolder(const QString& root, int count) {
  for (int i = 0; i < count; ++i) {
    const QString sub = QStringLiteral("%1/set%2").arg(root).arg(i / 100);
    QDir().mkpath(sub);
    WriteHexFile(Image(i), 0, QStringLiteral("%1/fw%2.hex").arg(sub).arg(i), true);
  }
  return HexFilesBelow(root);
}

double CatMs(const QStringList& files) {
  QElapsedTimer t;
  t.start();
  QProcess cat;
  cat.setStandardOutputFile(QProcess::nullDevice());
  cat.start(QStringLiteral("cat"), files);
  cat.waitForFinished(-1);
  return t.nsecsElapsed() / 1e6;
}

double IdentifyMs(const QByteArray& esc, const QStringList& files, QString* best) {
  QElapsedTimer t;
  t.start();
  const std::vector<IdentifyRow> rows = IdentifyAgainstFiles(esc, files);
  const double ms = t.nsecsElapsed() / 1e6;
  *best = rows.empty() ? QString() : QFileInfo(rows.front().file).fileName();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::printf("identify: files, identify ms, cat ms, ratio, per file us (best of 3 runs each)\n");
  for (const int count : {500, 1000, 2000}) {
    QTemporaryDir dir;
    const QStringList files = MakeFolder(dir.path(), count);
    const QByteArray esc = Image(count / 2);
    double identify = 1e12, cat = 1e12;
    QString best;
    for (int run = 0; run < 3; ++run) {
      cat = std::min(cat, CatMs(files));
      identify = std::min(identify, IdentifyMs(esc, files, &best));
    }
    std::printf("identify: %5d files  %8.1f ms  cat %7.1f ms  ratio %5.2f  %7.1f us/file  (best %s)\n", count,
                identify, cat, identify / cat, identify * 1000.0 / count, qPrintable(best));
  }
  return 0;
}
