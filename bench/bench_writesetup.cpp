// Write Setup to four ESCs with verification, as the window's action runs it: the emulated 4-way board
// paces every byte at 38400 baud on a pseudo-terminal; the ESCs are read first (not timed), one setting is
// changed, and the write of all four (each ESC read again, written, read back) is timed. Prints the
// seconds, the bytes that crossed the line and the ratio of the time to the time those bytes need on the
// wire (goal: 1.15 or less), as the median of several runs.
//
// Usage: bench_writesetup [RUNS] (default 5)

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FourWayBoard.h"
#include "base/CliMessages.h"
#include "base/DataFolder.h"
#include "comm/fourway/FourWayConnection.h"
#include "firmware/FirmwareLibrary.h"
#include "workflow/ConnectRead.h"
#include "workflow/SetupWriter.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

constexpr int kBaud = 38400;
constexpr int kEscs = 4;

struct Run {
  bool ok = false;
  double seconds = 0;
  qint64 bytes = 0;
};

Run WriteFour(int round) {
  Run run;
  FourWayBoardConfig config;
  config.paceBaud = kBaud;
  config.escs.assign(kEscs, EscType{Mcu::F330, BootloaderKind::SiLabsQxb});
  FourWayBoard board(config);
  board.Start();
  Target target;
  EscSession session;
  ConnectRead flow(target, session);
  if (!flow.SelectInterface(InterfaceId::D)) return run;
  target.SetPortName(board.PortPath());
  target.SetBaudRate(kBaud);
  if (!flow.ReadSetup(false) || session.SelectedEscCount() != kEscs) return run;
  EscSettings& edited = session.EditedSettings();
  edited.Eep_Pgm_Beep_Strength = static_cast<std::uint8_t>(60 + round);
  session.showSuccessInfos = false;

  SetupWriter writer(flow);
  const qint64 before = board.LineBytes();
  const auto start = std::chrono::steady_clock::now();
  run.ok = writer.WriteSetup();
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.bytes = board.LineBytes() - before;
  for (int n = 1; n <= kEscs; ++n)
    run.ok = run.ok && board.Flash(n)[kEepSiLabsAddress + EepOffset(EepParam::Eep_Pgm_Beep_Strength)] ==
                           char(60 + round);
  flow.CloseAllConnections();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const QTemporaryDir dataDir;  // the backups of each write go there
  SetDataFolder(dataDir.path());
  CliMessages messages;
  messages.SetQuiet(true);
  const ScopedMessages scope(messages);
  SharedFirmwareLibrary().SetLibraryFolder(QStringLiteral(PROGRAM_DIR));
  std::vector<double> ratios;
  Run last;
  for (int i = 0; i < runs; ++i) {
    last = WriteFour(i);
    if (!last.ok) {
      std::printf("write setup, %d ESCs, %d baud: FAILED\n", kEscs, kBaud);
      return 1;
    }
    ratios.push_back(last.seconds / (double(last.bytes) * 10.0 / kBaud));
  }
  std::sort(ratios.begin(), ratios.end());
  const double wire = double(last.bytes) * 10.0 / kBaud;
  std::printf(
      "write setup, %d ESCs verified, %d baud: %.3f s, %lld bytes on the line, wire time %.3f s, ratio %.3f "
      "(median of %d; goal 1.15)\n",
      kEscs, kBaud, last.seconds, static_cast<long long>(last.bytes), wire, ratios[ratios.size() / 2], runs);
  return 0;
}
