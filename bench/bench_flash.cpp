// Flashing one ESC from the main window: from actFlashQuorix pressed to the ESC's settings written back onto
// the new firmware, with every answer given at once (the flash assistant picks the ESC's release, the
// confirmation is Yes, the settings are carried over), against an emulated 4-way board that paces every
// byte at the baud rate. Prints the seconds, the bytes that crossed the line and the ratio of the time to
// the time those bytes need on the wire, at 38400 and 115200 baud.
//
// Usage: bench_flash [RUNS] (runs per baud rate, default 3; the median is printed).

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "FourWayBoard.h"
#include "app/ui/MainWindow.h"
#include "base/DataFolder.h"
#include "base/Messages.h"
#include "firmware/FirmwareLibrary.h"
#include "settings/EscSettings.h"

using namespace quorix;

namespace {

// Answers every question Yes (and every box with its first button) and shows nothing.
class YesMessages : public MessageService {
 public:
  int ShowMessage(const QString&, MsgKind, int buttons) override {
    if (buttons & MsgButtons::Yes) return MsgResult::Yes;
    const QList<int> list = MsgButtonsOf(buttons);
    return list.isEmpty() ? MsgResult::OK : MsgResultOf(list.first());
  }
  QString AskOpenFileName(const FileQuestion&) override { return {}; }
  QString AskSaveFileName(const FileQuestion&) override { return {}; }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Gives ESC 1 settings of its own, so that carrying them over writes the settings block.
void Personalise(sim::FourWayBoard& board) {
  board.WithEsc(1, [](sim::EmulatedEsc& esc) {
    QByteArray block = esc.Flash().mid(kEepSiLabsAddress, kEepBlockSize);
    EscSettings q;
    q.AcceptUnlisted = true;
    QByteArray copy = block;
    if (!q.DecodeBlock(copy, false, false)) return;
    q.Name = QStringLiteral("Bench ESC");
    q.Eep_Pgm_Startup_Pwr = 5;
    q.Eep_Pgm_Direction = 2;
    if (q.EncodeBlock(block, true, true)) esc.Flash().replace(kEepSiLabsAddress, block.size(), block);
  });
}

// One flash at `baud`: the ratio of the time to the wire time; 0 when it failed.
double FlashOnce(int baud, bool print) {
  sim::FourWayBoardConfig config;
  config.paceBaud = baud;
  config.escs = {sim::EscType{}};
  sim::FourWayBoard board(config);
  Personalise(board);
  board.Start();
  MainWindow window;
  window.show();
  window.AddExtraPort(board.PortPath(), QStringLiteral("bench"));
  window.Action(QStringLiteral("act_D_Sil_QXB_4wif_Intf"))->trigger();
  window.ChoosePort(board.PortPath());
  window.GetTarget().SetBaudRate(baud);
  window.Action(QStringLiteral("actReadSetup"))->trigger();
  if (window.Session().EditedSettings().Name != QLatin1String("Bench ESC")) return 0;

  // The user's answers in the two dialogs, given as soon as each is shown.
  QTimer answer;
  answer.setInterval(0);
  QObject::connect(&answer, &QTimer::timeout, [] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) return;
    if (auto* list = dialog->findChild<QListWidget*>(QStringLiteral("lbxFirmware"))) {
      if (list->count() > 0) list->setCurrentRow(0);
      dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    } else if (auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("btnYes"))) {
      yes->click();
    }
  });
  answer.start();
  const qint64 before = board.LineBytes();
  const auto start = std::chrono::steady_clock::now();
  window.Action(QStringLiteral("actFlashQuorix"))->trigger();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  answer.stop();
  const qint64 bytes = board.LineBytes() - before;
  const double wire = double(bytes) * 10.0 / baud;
  const QByteArray block = board.Flash(1).mid(kEepSiLabsAddress, kEepBlockSize);
  const bool restored = block.contains("Bench ESC");
  if (print)
    std::printf("  run at %6d baud: %s, %.3f s, %lld bytes on the line, wire time %.3f s, ratio %.3f\n", baud,
                restored ? "flashed, settings restored" : "FAILED", seconds, static_cast<long long>(bytes),
                wire, seconds / wire);
  board.Stop();
  return restored ? seconds / wire : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  QApplication app(argc, argv);
  QTemporaryDir data;
  SetDataFolder(data.path());
  SharedFirmwareLibrary().SetLibraryFolder(QStringLiteral(PROGRAM_DIR));
  YesMessages messages;
  const ScopedMessages installed(messages);
  bool ok = true;
  for (const int baud : {38400, 115200}) {
    std::vector<double> ratios;
    for (int i = 0; i < runs; ++i) {
      const double ratio = FlashOnce(baud, qEnvironmentVariableIsSet("QUORIX_BENCH_VERBOSE"));
      ok = ok && ratio > 0;
      ratios.push_back(ratio);
    }
    std::printf(
        "flash 1 ESC from the window at %6d baud (Flash pressed to settings restored): ratio %.3f to the "
        "wire time (median of %d, goal <= 1.10)\n",
        baud, Median(ratios), runs);
  }
  return ok ? 0 : 1;
}
