// quorix-sim: device emulators on pseudo-terminals, for trying the program without hardware.

#include <csignal>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <atomic>
#include <chrono>
#include <thread>

#include "FourWayBoard.h"
#include "base/DataFolder.h"
#include "comm/PortDiscovery.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

std::atomic<bool> interrupted{false};

void OnSignal(int) { interrupted = true; }

int Fail(const QString& text) {
  QTextStream(stderr) << "quorix-sim: " << text << '\n';
  return 2;
}

int RunFourWay(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("An emulated 4-way interface board with ESCs on a pseudo-terminal."));
  parser.addHelpOption();
  parser.addOption({QStringLiteral("escs"), QStringLiteral("number of ESC channels, 1..8 (1)"), QStringLiteral("N"), QStringLiteral("1")});
  parser.addOption({QStringLiteral("mcu"), QStringLiteral("the ESCs' MCU: ") + EmulatedEscTypeNames() + QStringLiteral(" (F330)"),
                    QStringLiteral("NAME"), QStringLiteral("F330")});
  parser.addOption({QStringLiteral("name"), QStringLiteral("the board's name"), QStringLiteral("TEXT")});
  parser.addOption({QStringLiteral("protocol"), QStringLiteral("protocol version (108; 100 or less: a board that cannot switch modes)"),
                    QStringLiteral("N"), QStringLiteral("108")});
  parser.addOption({QStringLiteral("one-wire"), QStringLiteral("echo every byte received (one-wire line)")});
  parser.addOption({QStringLiteral("pace"), QStringLiteral("every byte takes its time at the line's baud rate")});
  parser.addOption({QStringLiteral("fault"), QStringLiteral("corrupt:N, drop:N, esc-lost:N, gone:N, power:N (comma separated)"),
                    QStringLiteral("FAULT")});
  parser.addOption({QStringLiteral("data-dir"), QStringLiteral("add the port to DIR/Settings/ExtraPorts.cfg"), QStringLiteral("DIR")});
  if (!parser.parse(arguments)) return Fail(parser.errorText());
  if (parser.isSet(QStringLiteral("help"))) {
    QTextStream(stdout) << parser.helpText();
    return 0;
  }
  if (!parser.positionalArguments().isEmpty()) return Fail(QStringLiteral("unexpected argument: ") + parser.positionalArguments()[0]);

  FourWayBoardConfig config;
  bool ok = false;
  const int escs = parser.value(QStringLiteral("escs")).toInt(&ok);
  if (!ok || escs < 1 || escs > 8) return Fail(QStringLiteral("--escs: expected 1..8"));
  const std::optional<EscType> type = ParseSimEscType(parser.value(QStringLiteral("mcu")));
  if (!type) return Fail(QStringLiteral("--mcu: expected one of ") + EmulatedEscTypeNames());
  config.escs.assign(std::size_t(escs), *type);
  config.protocolVersion = parser.value(QStringLiteral("protocol")).toInt(&ok);
  if (!ok || config.protocolVersion < 0 || config.protocolVersion > 255) return Fail(QStringLiteral("--protocol: expected 0..255"));
  if (parser.isSet(QStringLiteral("name"))) {
    config.name = parser.value(QStringLiteral("name"));
  } else {
    // A board that cannot switch announces the mode of its ESCs' bootloader by its name.
    const char* modeLetter[] = {"B", "D", "2", "3"};
    config.name = config.protocolVersion > 100
                      ? QStringLiteral("mQuorix 4way-if")
                      : QStringLiteral("m%1 Quorix 4way-if").arg(QLatin1String(modeLetter[EmulatedEsc(*type).BootloaderMode()]));
  }
  config.oneWire = parser.isSet(QStringLiteral("one-wire"));
  config.paceBaud = parser.isSet(QStringLiteral("pace")) ? -1 : 0;
  if (parser.isSet(QStringLiteral("fault"))) {
    QString error;
    const std::optional<FourWayFaults> faults = FourWayFaults::Parse(parser.value(QStringLiteral("fault")), &error);
    if (!faults) return Fail(QStringLiteral("--fault: ") + error);
    config.faults = *faults;
  }

  FourWayBoard board(config);
  board.Start();
  QString extraPorts;
  if (parser.isSet(QStringLiteral("data-dir"))) {
    SetDataFolder(parser.value(QStringLiteral("data-dir")));
    extraPorts = ExtraPortsFileName();
    if (!AddExtraPort(extraPorts, board.PortPath(), QStringLiteral("Emulated 4-way board (quorix-sim)")))
      return Fail(QStringLiteral("cannot write ") + extraPorts);
  }
  QTextStream(stdout) << board.PortPath() << Qt::endl;

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (!interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  board.Stop();
  if (!extraPorts.isEmpty()) RemoveExtraPort(extraPorts, board.PortPath());
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("quorix-sim"));
  const QStringList args = QCoreApplication::arguments();
  if (args.size() < 2 || args[1] == QLatin1String("--help")) {
    QTextStream(args.size() < 2 ? stderr : stdout)
        << "Usage: quorix-sim 4way [--escs N] [--mcu NAME] [--name TEXT] [--protocol N] [--one-wire] [--pace]\n"
           "                       [--fault FAULT] [--data-dir DIR]\n\n"
           "Starts an emulated device on a pseudo-terminal, prints the port path and runs until interrupted.\n"
           "'quorix-sim 4way --help' describes the options.\n";
    return args.size() < 2 ? 2 : 0;
  }
  if (args[1] == QLatin1String("4way")) return RunFourWay(QStringList{args[0]} + args.mid(2));
  return Fail(QStringLiteral("unknown device: ") + args[1]);
}
