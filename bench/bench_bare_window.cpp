// The reference of bench_startup: a bare Qt Widgets main window, shown, that prints the moment of its first
// idle pass on the monotonic clock (in the clock's ticks) and quits. With --label it shows one word of text,
// which makes Qt set up its fonts (the bare window lays out no text at all).
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  if (argc > 1 && std::strcmp(argv[1], "--label") == 0)
    window.setCentralWidget(new QLabel(QStringLiteral("QuorixSuite"), &window));
  window.resize(1000, 700);
  window.show();
  // The moment of the first idle pass on the monotonic clock, for the parent to compare with its start.
  QTimer::singleShot(0, &app, [] {
    std::printf("%lld\n",
                static_cast<long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
    QCoreApplication::quit();
  });
  return QApplication::exec();
}
