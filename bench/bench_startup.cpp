// Start-up of the main window and connect-and-read through the window's workflow.
//
// 1. The time from process start to the window's first idle pass, and the peak memory (RSS), of the program
//    built as QuorixSuite builds its window (this program run with --suite as a child), against a bare Qt
//    Widgets window (bench_bare_window) measured the same way: medians of several runs and their ratios
//    (goal: at most 1.5).
// 2. Connect and read the settings of four ESCs (the multiple-ESC check and the read of the master) through
//    the core workflow, against an emulated 4-way board that paces every byte at 38400 baud on a
//    pseudo-terminal, as a ratio to the wire time of the bytes that crossed the line (goal: at most 1.15).
//
// Usage: bench_startup [RUNS] (default 7). Offscreen unless a display is set.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "FourWayBoard.h"
#include "app/ui/MainWindow.h"
#include "base/DataFolder.h"
#include "base/Messages.h"
#include "firmware/FirmwareLibrary.h"
#include "logging/ui/MessageBoxDialog.h"
#include "logging/ui/QtMessages.h"
#include "workflow/ConnectRead.h"
#include "workflow/SetupActions.h"

extern char** environ;

using namespace quorix;

namespace {

struct ChildRun {
  double seconds = 0;  // from the spawn to the first idle pass the child reports
  double maxRssMiB = 0;
};

// Runs a child that prints the moment of its first idle pass (monotonic clock ticks) on its standard output.
ChildRun RunChild(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char outFile[] = "/tmp/quorix-bench-XXXXXX";
  const int fd = mkstemp(outFile);
  if (fd < 0) throw std::runtime_error("no temporary file");
  ::close(fd);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile, O_WRONLY | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0644);
  const auto begin = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) throw std::runtime_error("cannot start " + args.front());
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("lost " + args.front());
  QFile out(QString::fromLocal8Bit(outFile));
  const long long idle = out.open(QIODevice::ReadOnly) ? out.readAll().trimmed().toLongLong() : 0;
  out.remove();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || idle == 0)
    throw std::runtime_error(args.front() + " failed");
  ChildRun run;
  run.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::duration(idle) - begin.time_since_epoch())
          .count();
  run.maxRssMiB = double(usage.ru_maxrss) / 1024.0;
  return run;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The child: the window as main() builds it, quitting on its first idle pass.
int Suite(int argc, char** argv) {
  // A first start: nothing stored, and nothing written into the user's own configuration.
  QTemporaryDir data;
  SetDataFolder(data.path());
  const auto t0 = std::chrono::steady_clock::now();
  auto stamp = [&](const char* what) {
    if (std::getenv("BENCH_STEPS"))
      std::fprintf(stderr, "%-22s %.2f ms\n", what,
                   std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  };
  QApplication app(argc, argv);
  stamp("application");
  InstallGuiServices();
  MainWindow window;
  stamp("window made");
  QtMessages messages(&window);
  const ScopedMessages installed(messages);
  QObject::connect(&window, &MainWindow::firstIdlePass, &app, [&] {
    std::printf("%lld\n",
                static_cast<long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
    stamp("first idle pass");
    QCoreApplication::quit();
  });
  window.show();
  stamp("shown");
  return QApplication::exec();
}

// Answers every box with its first button and shows nothing.
class SilentMessages : public MessageService {
 public:
  int ShowMessage(const QString&, MsgKind, int buttons) override {
    const QList<int> list = MsgButtonsOf(buttons);
    return list.isEmpty() ? MsgResult::OK : MsgResultOf(list.first());
  }
  QString AskOpenFileName(const FileQuestion&) override { return {}; }
  QString AskSaveFileName(const FileQuestion&) override { return {}; }
};

bool ConnectAndRead(int baud, double& ratio) {
  sim::FourWayBoardConfig config;
  config.paceBaud = baud;
  config.escs = std::vector<sim::EscType>(4);
  sim::FourWayBoard board(config);
  board.Start();
  Target target;
  EscSession session;
  ConnectRead flow(target, session);
  session.showSuccessInfos = false;
  if (!flow.SelectInterface(InterfaceId::D)) return false;
  target.SetPortName(board.PortPath());
  target.SetBaudRate(baud);
  const qint64 before = board.LineBytes();
  const auto start = std::chrono::steady_clock::now();
  const bool ok = SetupActions(flow).ReadSetup() && session.SelectedEscCount() == 4;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const qint64 bytes = board.LineBytes() - before;
  const double wire = double(bytes) * 10.0 / baud;
  ratio = seconds / wire;
  std::printf(
      "connect and read 4 ESCs at %d baud: %s, %.3f s, %lld bytes on the line, wire time %.3f s, "
      "ratio %.3f (goal <= 1.15)\n",
      baud, ok ? "read" : "FAILED", seconds, static_cast<long long>(bytes), wire, ratio);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc > 1 && std::string(argv[1]) == "--suite") return Suite(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::vector<double> suiteTime, suiteRss, bareTime, bareRss, labelTime;
  try {
    for (int i = 0; i < runs; ++i) {
      const ChildRun bare = RunChild({BARE_WINDOW});
      labelTime.push_back(RunChild({BARE_WINDOW, "--label"}).seconds);
      const ChildRun suite = RunChild({argv[0], "--suite"});
      bareTime.push_back(bare.seconds);
      bareRss.push_back(bare.maxRssMiB);
      suiteTime.push_back(suite.seconds);
      suiteRss.push_back(suite.maxRssMiB);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_startup: %s\n", e.what());
    return 1;
  }
  std::printf(
      "start-up to the first idle pass (median of %d): main window %.3f s, bare Qt window %.3f s, "
      "ratio %.2f (goal <= 1.5)\n",
      runs, Median(suiteTime), Median(bareTime), Median(suiteTime) / Median(bareTime));
  std::printf(
      "  for comparison: bare Qt window with one text label %.3f s (the fonts set up), main window / it "
      "%.2f\n",
      Median(labelTime), Median(suiteTime) / Median(labelTime));
  std::printf(
      "peak memory (median of %d): main window %.1f MiB, bare Qt window %.1f MiB, ratio %.2f (goal <= 1.5)\n",
      runs, Median(suiteRss), Median(bareRss), Median(suiteRss) / Median(bareRss));

  QCoreApplication app(argc, argv);
  QTemporaryDir data;
  SetDataFolder(data.path());
  SharedFirmwareLibrary().SetLibraryFolder(QStringLiteral(PROGRAM_DIR));
  SilentMessages messages;
  const ScopedMessages installed(messages);
  double ratio = 0;
  return ConnectAndRead(38400, ratio) ? 0 : 1;
}
