// `quorix-cli ports` against a minimal Qt lister (bench_port_lister: one QSerialPortInfo::availablePorts()),
// both run as child processes and timed the same way, with a data folder without extra ports. The figure
// is the median of the per-pair ratios of paired runs (the order within a pair alternates), so the noise of
// a shared machine falls on both alike.
//
// Usage: bench_ports [PAIRS] (default 21).

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "ChildTimer.h"

using namespace quorix::bench;

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  QTemporaryDir dataDir;
  const QStringList ours{QStringLiteral(QUORIX_CLI), QStringLiteral("ports"), QStringLiteral("--data-dir"),
                         dataDir.path()};
  const QStringList reference{QStringLiteral(PORT_LISTER)};
  try {
    const Paired p = RunPaired(pairs, ours, reference);
    std::printf("quorix-cli ports: %.1f ms, minimal Qt lister %.1f ms, ratio %.3f (median of %d pairs)\n",
                p.ours * 1000, p.reference * 1000, p.ratio, pairs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_ports: %s\n", e.what());
    return 1;
  }
  return 0;
}
