// The main window on an X display (a virtual one): what the display shows, which the offscreen platform
// cannot tell. Run under xvfb-run by ctest; skipped on any other platform.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include "support/TempFolder.h"

using namespace quorix;

namespace {

class MainWindowOnScreen : public ::testing::Test, protected TempFolder {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
  }

  // The share of the display's pixels in `area` that are not black.
  static double PaintedShare(const QRect& area) {
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                            .toImage();
    if (shot.isNull()) return 0;
    qint64 painted = 0;
    qint64 all = 0;
    for (int y = 0; y < shot.height(); y += 4)
      for (int x = 0; x < shot.width(); x += 4, ++all)
        if (qGray(shot.pixel(x, y)) > 16) ++painted;
    return all == 0 ? 0 : double(painted) / double(all);
  }
};

// Every start after the first chooses the stored interface on the first idle pass, while the display has
// yet to show the window: the program, started as a user starts it, must still be drawn.
TEST_F(MainWindowOnScreen, AStartOnTheStoredInterfaceIsDrawn) {
  const QString settings = dir.filePath(QStringLiteral("Settings"));
  QDir().mkpath(settings);
  QFile stored(settings + QStringLiteral("/QuorixSuite.cfg"));
  ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
  stored.write("[frmQuorixSuiteMain]\r\nInterface=3\r\nLeft=0\r\nTop=0\r\nWidth=1000\r\nHeight=700\r\n");
  stored.close();

  QProcess program;
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  program.start(QStringLiteral(QUORIX_SUITE), {QStringLiteral("--data-dir"), dir.path()});
  ASSERT_TRUE(program.waitForStarted());
  const QRect page(100, 100, 600, 400);  // inside the settings page of the stored 1000 x 700 window
  QElapsedTimer waited;
  waited.start();
  double painted = 0;
  while (waited.elapsed() < 8000 && (painted = PaintedShare(page)) < 0.9) QThread::msleep(100);
  program.terminate();
  program.waitForFinished();
  EXPECT_GT(painted, 0.9) << "the display shows the window black";
}

}  // namespace
