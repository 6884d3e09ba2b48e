// quorix-sim: device emulators on pseudo-terminals, for trying the program without hardware.

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "EmulatedArduinoLinker.h"
#include "EmulatedBootloaderEsc.h"
#include "EmulatedFlightController.h"
#include "EmulatedFvtLinker.h"
#include "EmulatedUsbLinker.h"
#include "FourWayBoard.h"
#include "HidSocketServer.h"
#include "SimulatedAvr.h"
#include "Stk500v1Device.h"
#include "Stk500v2Programmer.h"
#include "base/CliArgs.h"
#include "base/CliDocs.h"
#include "base/DataFolder.h"
#include "base/Errors.h"
#include "base/IntelHex.h"
#include "base/SystemInfo.h"
#include "comm/hid/HidManager.h"
#include "comm/hid/HidSocketBackend.h"
#include "comm/hid/HidapiBackend.h"
#include "comm/transport/PortDiscovery.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

// Set by OnSignal and polled by every serve loop in this file. Nothing ever clears it, so once
// SIGINT or SIGTERM arrives, each loop that checks it ends and the process runs down.
std::atomic<bool> interrupted{false};

// Only stores the flag. Stopping devices, removing port list entries and saving state all happen
// afterwards on the main thread, in the loop that polls the flag.
void OnSignal(int) {
  interrupted = true;
}

// Every setup error of every subcommand goes through here, so each one exits with status 2. That
// includes a port list that cannot be written, a missing folder, a socket or simulator that cannot
// be made, and a bad Intel HEX file.
int Fail(const QString& text) {
  QTextStream(stderr) << "quorix-sim: " << text << '\n';
  return 2;
}

// The defaults shown in parentheses in these help texts match what RunFourWay applies when the
// option is absent: 1 ESC, F330 and protocol 108.
CliCommandSyntax FourWaySyntax() {
  // Each syntax builder has its own copy of this helper. It turns the C string name and value
  // placeholder into the QLatin1String fields of CliOption, which keeps the option tables short.
  const auto option = [](const char* name, const char* value, const QString& help) {
    return CliOption{QLatin1String(name), QLatin1String(value), help};
  };
  return {QStringLiteral("4way"),
          {},
          {option("escs", "N", QStringLiteral("number of ESC channels, 1..8 (1)")),
           option("mcu", "NAME",
                  QStringLiteral("the ESCs' MCU: ") + EmulatedEscTypeNames() + QStringLiteral(" (F330)")),
           option("name", "TEXT", QStringLiteral("the board's name")),
           option("protocol", "N",
                  QStringLiteral("protocol version (108; 100 or less: a board that cannot switch modes)")),
           option("one-wire", "", QStringLiteral("echo every byte received (one-wire line)")),
           option("pace", "", QStringLiteral("every byte takes its time at the line's baud rate")),
           option("fault", "FAULT",
                  QStringLiteral(
                      "corrupt:N, drop:N, esc-lost:N, gone:N, power:N, echo:N, flip:N (comma separated)")),
           option("data-dir", "DIR", QStringLiteral("add the port to DIR/Settings/ExtraPorts.cfg"))},
          QStringLiteral("An emulated 4-way interface board with ESCs on a pseudo-terminal."),
          QStringLiteral("Prints the port path and runs until interrupted (SIGINT or SIGTERM).")};
}

// The help defaults match RunBootloader: F330, and a listening window of 0. The --box text notes
// the m8 requirement that RunBootloader enforces against the AtmelQxb bootloader kind.
CliCommandSyntax BootloaderSyntax() {
  const auto option = [](const char* name, const char* value, const QString& help) {
    return CliOption{QLatin1String(name), QLatin1String(value), help};
  };
  return {
      QStringLiteral("bootloader"),
      {},
      {option("mcu", "NAME", QStringLiteral("the ESC's MCU: F330, F390, EFM8BB1, m8, m168 (F330)")),
       option(
           "info", "TEXT",
           QStringLiteral("the bootloader's info text (SiLabs 471d; Atmel 938c, 938b: cannot read flash)")),
       option("two-wire", "", QStringLiteral("no echo: TX and RX on separate wires")),
       option(
           "box", "TEXT",
           QStringLiteral("a programming box's bootloader instead of an ESC's: it answers the boot "
                          "signature BOOT with TEXT as its identification (e.g. RBBX_M8A; with --mcu m8)")),
       option("linker", "",
              QStringLiteral("the ESC behind an emulated FVT USB linker instead of a USB-serial adapter "
                             "(its port is then fvt:N)")),
       option("window", "MS",
              QStringLiteral("the bootloader listens this long after power-up, then runs the firmware (0: "
                             "for ever)")),
       option("pace", "", QStringLiteral("every byte takes its time at the line's baud rate")),
       option("fault", "FAULT",
              QStringLiteral("corrupt:N, drop:N, silent:N, power:N, echo:N, flip:N (comma separated)")),
       option("data-dir", "DIR",
              QStringLiteral(
                  "add the port to DIR/Settings/ExtraPorts.cfg (not needed with --linker: the programs "
                  "find the linker)"))},
      QStringLiteral("An emulated ESC with its one-wire Quorix bootloader on a pseudo-terminal (a USB-serial "
                     "adapter on the signal wire), or behind an emulated FVT USB linker."),
      QStringLiteral("Prints the port (a pseudo-terminal's path, or fvt:N with --linker) and runs until "
                     "interrupted (SIGINT or SIGTERM). Use it with quorix-cli esc --port PORT --interface C "
                     "(SiLabs) or 1 (Atmel), or with QuorixSuite's interface [C] or [1]. The emulated linker "
                     "is announced in $XDG_RUNTIME_DIR/quorix-sim/, where the programs of the same user "
                     "find it. The emulated ESC reports bootloader version 0xEE (238, the \"Bootloader "
                     "version\" of quorix-cli esc info): by it the programs recognise an emulated one-wire "
                     "ESC, which alone takes the demonstration images.")};
}

// The afro default of 9600 baud is the fallback RunLinker gives NumberOption. The arduino default
// described here reaches the emulated linker as a start rate of 0 when --baud is absent.
CliCommandSyntax LinkerSyntax() {
  const auto option = [](const char* name, const char* value, const QString& help) {
    return CliOption{QLatin1String(name), QLatin1String(value), help};
  };
  return {
      QStringLiteral("linker"),
      {},
      {option("kind", "KIND",
              QStringLiteral("arduino (an ArduinoUSBLinker) or afro (an Afro/Turnigy USB linker) (arduino)")),
       option("mcu", "NAME", QStringLiteral("the ESC's MCU on the signal wire: m8 or m168 (m8)")),
       option("baud", "N",
              QStringLiteral("arduino: the rate the linker runs at now (its stored power-on rate; 19200 when "
                             "new); afro: its baud rate (9600)")),
       option(
           "state", "FILE",
           QStringLiteral("arduino: keep the settings the linker stores (its EEPROM) in FILE across runs")),
       option("pace", "", QStringLiteral("bytes take their time at the baud rate (and the bit time)")),
       option("half-erase", "",
              QStringLiteral("the bootloader's chip erase clears only the lower half of the application")),
       option("fault", "FAULT",
              QStringLiteral("flip:N, drop:N, silent:N, seq:N, size:N, power:N (comma separated)")),
       option("data-dir", "DIR", QStringLiteral("add the port to DIR/Settings/ExtraPorts.cfg"))},
      QStringLiteral(
          "An emulated USB linker on a pseudo-terminal: an ArduinoUSBLinker with its settings (signal "
          "pin, bit time, baud rate) and the power-on defaults it stores, or an Afro/Turnigy USB "
          "linker; on its signal wire an Atmel ESC that carries the SimonK bootloader (STK500v2) in "
          "the top 1024 bytes of its flash."),
      QStringLiteral("Prints the port path and runs until interrupted (SIGINT or SIGTERM). Use it with "
                     "quorix-cli linker --port PORT or the setup window of QuorixSuite's interface menu "
                     "(arduino), and with quorix-cli esc --port PORT --interface 4 (arduino) or 5 (afro) or "
                     "QuorixSuite's interface [4] or [5]; the emulated ESC signs on as \"STK500_2 "
                     "(emulated)\".")};
}

// The --escs default of 4 and the --mcu default of F330 in this help are the fallbacks
// RunFlightController uses. The other defaults shown are whatever FlightControllerConfig starts
// with, since RunFlightController only overwrites those fields when the option is set.
CliCommandSyntax FlightControllerSyntax() {
  const auto option = [](const char* name, const char* value, const QString& help) {
    return CliOption{QLatin1String(name), QLatin1String(value), help};
  };
  return {
      QStringLiteral("fc"),
      {},
      {option("passthrough", "KIND",
              QStringLiteral("the passthroughs it offers: 1wire, 4way, both, none (both)")),
       option("escs", "N", QStringLiteral("number of motors with their ESCs, 1..8 (4)")),
       option("mcu", "NAME", QStringLiteral("the ESCs' MCU: F330, F390, EFM8BB1, m8, m168 (F330)")),
       option("variant", "ID",
              QStringLiteral("the firmware: BTFL, CLFL, BAFL, INAV, MWII (answers MSP_IDENT only) (BTFL)")),
       option("api", "X.Y", QStringLiteral("the MSP API version it reports (1.40)")),
       option("board", "ID", QStringLiteral("the board identifier it reports (AFNA)")),
       option("armed", "", QStringLiteral("the controller is armed (it refuses motor values)")),
       option("3d", "", QStringLiteral("the 3D feature is on (motors stand still at neutral3d)")),
       option("pace", "", QStringLiteral("every byte takes its time at the line's baud rate")),
       option("fault", "FAULT",
              QStringLiteral("silent:N, corrupt:N, long:N, error:N (the N-th MSP request), stop:N (hangs "
                             "after N bytes through a passthrough), cli (starts in its command line) (comma "
                             "separated)")),
       option("data-dir", "DIR", QStringLiteral("add the port to DIR/Settings/ExtraPorts.cfg"))},
      QStringLiteral("An emulated flight controller with ESCs behind its passthroughs on a "
                     "pseudo-terminal."),
      QStringLiteral("Prints the port path and runs until interrupted (SIGINT or SIGTERM). Use it with "
                     "quorix-cli fc --port PORT info, quorix-cli esc --port PORT --interface E (SiLabs) or 6 "
                     "(Atmel), or QuorixSuite's interface [E] or [6]. Behind the serial 1-wire passthrough "
                     "answer emulated one-wire bootloader ESCs, behind the 4-way passthrough an emulated "
                     "4-way interface with its own ESCs.")};
}

// The --mcu, --mhz and --pin defaults shown here (m8, 16, PD2) are the fallbacks RunAvr uses.
// --boot and --wire-baud fall back to 0, and --wire-baud to 19200 with --linker, as the help texts
// describe.
CliCommandSyntax AvrSyntax() {
  const auto option = [](const char* name, const char* value, const QString& help) {
    return CliOption{QLatin1String(name), QLatin1String(value), help};
  };
  return {
      QStringLiteral("avr"),
      {},
      {option("mcu", "NAME", QStringLiteral("m8, m168 or m168pa (m8)")),
       option("mhz", "N", QStringLiteral("the clock: 8 or 16 (16)")),
       option("pin", "PIN",
              QStringLiteral("the signal pin: PB0, PB4, PD2, PD5 or any other of port B, C, D (PD2)")),
       option("flash", "IMAGE",
              QStringLiteral("the flash image (Intel HEX), e.g. a bootloader of quorix-cli "
                             "bootloaders --extract")),
       option("eeprom", "FILE", QStringLiteral("the EEPROM image (Intel HEX; erased without it)")),
       option("state", "DIR",
              QStringLiteral("keep flash and EEPROM in DIR across runs: a run that finds them there starts "
                             "with them instead of the images (end the process to cut the power)")),
       option("boot", "BYTES",
              QStringLiteral("the boot section the reset starts: 512 or 1024 (as the flash image has it)")),
       option(
           "linker", "",
           QStringLiteral("no echo: the line as a USB linker passes it, its pin at --wire-baud whatever the "
                          "port's rate")),
       option("wire-baud", "N",
              QStringLiteral("the pin's bit rate (with --linker 19200; else the rate set on the port)")),
       option("power-cut", "N",
              QStringLiteral("the power goes after N flash page changes (erase or write)"))},
      QStringLiteral("An ATmega8 or ATmega168(PA) running its flash on the simavr library, the signal pin a "
                     "one-wire serial line on a pseudo-terminal."),
      QStringLiteral(
          "Prints the port path, then \"toggle PB1\" when the AVR's program toggles an output "
          "other than the signal pin, and runs until interrupted (SIGINT or SIGTERM). The program's "
          "bytes become pin levels at the baud rate set on the port (19200 until set); the bytes "
          "the AVR drives come back, and so does every byte sent unless --linker. Simulated time "
          "runs no faster than real time. Exit status 3 when the power was cut (--power-cut).")};
}

// The emulated ISP programmer (ArduinoISP) and Arduino board: the same protocol, options alike.
CliCommandSyntax Stk500v1Syntax(bool board) {
  // Same helper as in the other syntax builders; it turns the C string name and placeholder into
  // CliOption fields.
  const auto option = [](const char* name, const char* value, const QString& help) {
    return CliOption{QLatin1String(name), QLatin1String(value), help};
  };
  // Built up step by step because the isp and arduino commands differ: arduino adds --board, and
  // isp adds --protocol and --state. The order of the pushes is the order of the options in the
  // syntax.
  std::vector<CliOption> options;
  // Only the arduino command takes a board name; RunStk500v1 turns it into an MCU through
  // BoardMcu.
  if (board)
    options.push_back(
        option("board", "NAME",
               QStringLiteral("the board's short name (Uno, Nano_328, Nano_168, NG-m8, ...): its MCU "
                              "decides (Uno)")));
  // The "(m8)" default is shown only for isp. The arduino command's default MCU follows from its
  // --board (Uno gives m328p), so no fixed default fits there.
  options.push_back(option(
      "mcu", "NAME",
      QStringLiteral("the MCU: ") + AvrChipTypeNames() + (board ? QString() : QStringLiteral(" (m8)"))));
  // --protocol exists only for the isp command; RunStk500v1 sends stk500v2 to
  // RunStk500v2Programmer and keeps stk500v1 for itself.
  if (!board)
    options.push_back(option("protocol", "stk500v1|stk500v2",
                             QStringLiteral("the programmer: an ArduinoISP (STK500 version 1, avrdude -c "
                                            "stk500v1) or an STK500v2 programmer (avrdude -c stk500v2) "
                                            "(stk500v1)")));
  options.push_back(option("pace", "", QStringLiteral("every byte takes its time at the line's baud rate")));
  // Lists both fault grammars: Stk500v1Faults parses the first, and Stk500v2Faults parses the
  // second when --protocol stk500v2 is chosen.
  options.push_back(option(
      "fault", "FAULT",
      QStringLiteral("flip:N, drop:N, silent:N, power:N, power-session:N, no-target, signature:HEX (comma "
                     "separated; with --protocol stk500v2: flip:N, drop:N, silent:N, seq:N, size:N, "
                     "power:N)")));
  options.push_back(option("data-dir", "DIR", QStringLiteral("add the port to DIR/Settings/ExtraPorts.cfg")));
  // Offered only for isp. RunStk500v1 also reads --state only when board is false.
  if (!board)
    options.push_back(
        option("state", "DIR",
               QStringLiteral("the chip's flash and EEPROM come from DIR and are saved there when "
                              "the emulator ends (flash.bin, eeprom.bin: quorix-sim avr --state "
                              "DIR runs them)")));
  // Both branches share the option vector built above and differ only in command name and texts.
  return board
             ? CliCommandSyntax{QStringLiteral("arduino"),
                                {},
                                options,
                                QStringLiteral("An emulated Arduino board with its serial bootloader (STK500 "
                                               "version 1, avrdude -c arduino) on a pseudo-terminal."),
                                QStringLiteral(
                                    "Prints the port path and runs until interrupted (SIGINT or "
                                    "SIGTERM). Use it with quorix-cli make-interface --port PORT.")}
             : CliCommandSyntax{
                   QStringLiteral("isp"),
                   {},
                   options,
                   QStringLiteral("An emulated ISP programmer (ArduinoISP, STK500 version 1, or an "
                                  "STK500v2 programmer) with an ATmega on its programming lines, on a "
                                  "pseudo-terminal."),
                   QStringLiteral("Prints the port path and runs until interrupted (SIGINT or "
                                  "SIGTERM). Use it with quorix-cli esc --interface X "
                                  "--programmer ArduinoISP --port PORT (--programmer stk500v2 with "
                                  "--protocol stk500v2), or quorix-cli fuses.")};
}

// Built once on first use through a function-local static, whose initialisation C++ runs only
// once. main uses it for the top-level usage and standard options, and ParseOrAnswer uses its name
// in each subcommand's usage text.
const CliProgramSyntax& Program() {
  static const CliProgramSyntax program = [] {
    CliProgramSyntax p;
    p.name = QStringLiteral("quorix-sim");
    p.version = ProgramVersion();
    p.summary = QStringLiteral("emulated Quorix devices on pseudo-terminals");
    p.description = QStringLiteral(
        "quorix-sim starts an emulated device on a pseudo-terminal, prints the port path and runs until\n"
        "interrupted, for trying QuorixSuite and quorix-cli without hardware.");
    // One entry per device; each subcommand's syntax function is also called again by its Run
    // function, so the help and the parser see the same table.
    p.commands.push_back(FourWaySyntax());
    p.commands.push_back(BootloaderSyntax());
    p.commands.push_back(Stk500v1Syntax(false));
    p.commands.push_back(Stk500v1Syntax(true));
    p.commands.push_back(AvrSyntax());
    p.commands.push_back(LinkerSyntax());
    p.commands.push_back(FlightControllerSyntax());
    p.options = StandardOptions();
    // Only 0 and 2 are listed here; the avr command's exit status 3 for a power cut is described
    // in its own syntax text.
    p.exitStatus =
        QStringLiteral("0 ran until interrupted\n2 bad command line, or the port list cannot be written\n");
    p.files = DataFolderFilesText();
    p.seeAlso = QStringList{QStringLiteral("quorix-cli"), QStringLiteral("QuorixSuite")};
    return p;
  }();
  return program;
}

// The option's number, or `fallback` when it is not given; nothing when it is not a number.
std::optional<int> NumberOption(const CliArgs& args, const QString& name, int fallback) {
  if (!args.IsSet(name)) return fallback;
  bool ok = false;
  const int value = args.Value(name).toInt(&ok);
  return ok ? std::optional<int>(value) : std::nullopt;
}

// Parses a subcommand's arguments; the exit code when that already ends the run (a bad command line, or
// the help asked for), nothing when the subcommand goes on.
std::optional<int> ParseOrAnswer(const CliCommandSyntax& syntax, const QStringList& arguments,
                                 CliArgs& parser) {
  if (!parser.Parse(syntax, arguments))
    return Fail(parser.Error() + QLatin1String("\n\n") + UsageText(syntax, Program().name));
  if (!parser.HelpRequested()) return std::nullopt;
  QTextStream(stdout) << UsageText(syntax, Program().name);
  return 0;
}

// Validates every option before building the board, so a bad command line never opens a
// pseudo-terminal.
int RunFourWay(const QStringList& arguments) {
  const CliCommandSyntax syntax = FourWaySyntax();
  CliArgs parser;
  if (const std::optional<int> answered = ParseOrAnswer(syntax, arguments, parser)) return *answered;

  FourWayBoardConfig config;
  // Absent gives 1, which passes the 1..8 check; 0, 9 or a non-number fail with the same message.
  const std::optional<int> escs = NumberOption(parser, QStringLiteral("escs"), 1);
  if (!escs || *escs < 1 || *escs > 8) return Fail(QStringLiteral("--escs: expected 1..8"));
  const std::optional<EscType> type = ParseSimEscType(
      parser.IsSet(QStringLiteral("mcu")) ? parser.Value(QStringLiteral("mcu")) : QStringLiteral("F330"));
  if (!type) return Fail(QStringLiteral("--mcu: expected one of ") + EmulatedEscTypeNames());
  // Fills config.escs with N copies of the one parsed type, so every channel of the board has the
  // same MCU.
  config.escs.assign(std::size_t(*escs), *type);
  const std::optional<int> protocol = NumberOption(parser, QStringLiteral("protocol"), 108);
  // 0..255 keeps the version within one byte. The value then also picks the default board name
  // below.
  if (!protocol || *protocol < 0 || *protocol > 255)
    return Fail(QStringLiteral("--protocol: expected 0..255"));
  config.protocolVersion = *protocol;
  if (parser.IsSet(QStringLiteral("name"))) {
    config.name = parser.Value(QStringLiteral("name"));
  } else {
    // A board that cannot switch announces the mode of its ESCs' bootloader by its name.
    const char* modeLetter[] = {"B", "D", "2", "3"};
    // Versions above 100 get the fixed name. At 100 or less the name carries the ESC bootloader's
    // mode letter, for example "m" + letter + " Quorix 4way-if" when --protocol 100 is given.
    config.name = config.protocolVersion > 100
                      ? QStringLiteral("mQuorix 4way-if")
                      : QStringLiteral("m%1 Quorix 4way-if")
                            .arg(QLatin1String(modeLetter[EmulatedEsc(*type).BootloaderMode()]));
  }
  config.oneWire = parser.IsSet(QStringLiteral("one-wire"));
  // -1 with --pace, else 0; no command-line path here sets a fixed positive rate.
  config.paceBaud = parser.IsSet(QStringLiteral("pace")) ? -1 : 0;
  if (parser.IsSet(QStringLiteral("fault"))) {
    QString error;
    const std::optional<FourWayFaults> faults =
        FourWayFaults::Parse(parser.Value(QStringLiteral("fault")), &error);
    if (!faults) return Fail(QStringLiteral("--fault: ") + error);
    config.faults = *faults;
  }

  FourWayBoard board(config);
  // Started before the port list entry and the printed path, since both use the path read from the
  // started board.
  board.Start();
  QString extraPorts;
  if (parser.IsSet(QStringLiteral("data-dir"))) {
    // Must come before ExtraPortsFileName, so that the file named is DIR/Settings/ExtraPorts.cfg
    // under the folder just set.
    SetDataFolder(parser.Value(QStringLiteral("data-dir")));
    extraPorts = ExtraPortsFileName();
    if (!AddExtraPort(extraPorts, board.PortPath(), QStringLiteral("Emulated 4-way board (quorix-sim)")))
      return Fail(QStringLiteral("cannot write ") + extraPorts);
  }
  // The path goes to stdout on its own line, so a caller reading the first line of output gets the
  // port.
  QTextStream(stdout) << board.PortPath() << Qt::endl;

  // Handlers are installed only after setup, so an interrupt during setup still ends the process
  // by the default action.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (!interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The board is stopped before its list entry is removed; the path is still read from the stopped
  // board for the removal.
  board.Stop();
  // extraPorts is non-empty only when --data-dir was given and the entry was written, so nothing
  // is removed that was not added.
  if (!extraPorts.isEmpty()) RemoveExtraPort(extraPorts, board.PortPath());
  return 0;
}

// Runs until SIGINT or SIGTERM with the port listed in the data folder when asked (a serial port only).
int ServeUntilInterrupted(const CliArgs& parser, const QString& port, const QString& description,
                          const QString& hint) {
  QString extraPorts;
  // Ports named fvt:N are positions in the HID linker list and not serial paths, so they are never
  // written to ExtraPorts.cfg even with --data-dir.
  if (parser.IsSet(QStringLiteral("data-dir")) && !port.startsWith(QLatin1String("fvt"))) {
    SetDataFolder(parser.Value(QStringLiteral("data-dir")));
    extraPorts = ExtraPortsFileName();
    if (!AddExtraPort(extraPorts, port, description))
      return Fail(QStringLiteral("cannot write ") + extraPorts);
  }
  QTextStream(stdout) << port << Qt::endl;
  // The hint goes to stderr so stdout carries only the port. An empty hint prints nothing.
  if (!hint.isEmpty()) QTextStream(stderr) << hint << Qt::endl;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (!interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Removes the entry only when it was written above.
  if (!extraPorts.isEmpty()) RemoveExtraPort(extraPorts, port);
  return 0;
}

// The port name of the linker served on `socket`: its place in the FVT list the programs of this user see
// now (the system's linkers first).
QString LinkerPortName(const QString& socket) {
  HidSocketBackend backend(std::make_unique<HidapiBackend>(), EmulatedHidFolder());
  int position = 0;
  for (const HidDeviceInfo& d : backend.Enumerate()) {
    if (!HidManager::IsFvtLinker(d)) continue;
    ++position;
    if (d.path == socket) return QStringLiteral("fvt:%1").arg(position);
  }
  return {};
}

// Serves `esc` behind an emulated FVT linker on a socket in the runtime folder until interrupted.
int ServeBehindLinker(const CliArgs& parser, EmulatedBootloaderEsc& esc, const QString& hint) {
  // The linker keeps a reference to esc, so esc, owned by RunBootloader, must outlive it; both
  // stay alive until this function returns.
  EmulatedFvtLinker linker(FvtLinkerConfig{}, esc);
  const QString folder = EmulatedHidFolder();
  const QByteArray folderName = QFile::encodeName(folder);
  // mkpath succeeds for an existing folder too, and chmod then restricts it to the owner (0700) in
  // every case. Either failing ends the run with status 2.
  if (!QDir().mkpath(folder) || ::chmod(folderName.constData(), 0700) != 0)
    return Fail(QStringLiteral("cannot make the folder ") + folder);
  HidDeviceInfo device;
  // Takes the enumerated entry with the FVT linker product id, the last one if several match, as
  // the description the socket server announces.
  for (const HidDeviceInfo& d : linker.Enumerate())
    if (d.productId == kFvtLinkerProductId) device = d;
  // The process id makes the serial, and below the socket name, unique per running quorix-sim, so
  // several emulated linkers can be served side by side.
  device.serial = QStringLiteral("SIM%1").arg(::getpid());
  std::unique_ptr<HidSocketServer> server;
  try {
    // The constructor may throw std::runtime_error, for example when the socket cannot be created.
    // That becomes a status-2 exit with the error's text.
    server = std::make_unique<HidSocketServer>(
        linker, device, folder + QStringLiteral("/fvt-%1").arg(::getpid()) + QLatin1String(kHidSocketSuffix));
  } catch (const std::runtime_error& e) {
    return Fail(QString::fromLocal8Bit(e.what()));
  }
  // Must be started before LinkerPortName, which finds the linker only by enumerating the
  // announced socket.
  server->Start();
  const QString port = LinkerPortName(server->Path());
  // An empty name means enumeration did not return this socket's path, so no fvt:N can be printed.
  if (port.isEmpty()) return Fail(QStringLiteral("the emulated linker does not list itself in ") + folder);
  // The description is empty because ServeUntilInterrupted never lists fvt ports. %PORT% in the
  // hint is replaced only now, once the fvt:N name is known.
  return ServeUntilInterrupted(parser, port, {}, QString(hint).replace(QStringLiteral("%PORT%"), port));
}

// Builds the config from the options, then serves the ESC either on its own pseudo-terminal or
// behind an emulated FVT linker. All options are checked before either path starts.
int RunBootloader(const QStringList& arguments) {
  const CliCommandSyntax syntax = BootloaderSyntax();
  CliArgs parser;
  if (const std::optional<int> answered = ParseOrAnswer(syntax, arguments, parser)) return *answered;
  BootloaderEscConfig config;
  const std::optional<EscType> type = ParseSimEscType(
      parser.IsSet(QStringLiteral("mcu")) ? parser.Value(QStringLiteral("mcu")) : QStringLiteral("F330"));
  // The AtmelSk bootloader kind is refused here even when ParseSimEscType accepts the name; the
  // message lists the five names this command takes.
  if (!type || type->bootloader == BootloaderKind::AtmelSk)
    return Fail(QStringLiteral("--mcu: expected one of F330, F390, EFM8BB1, m8, m168"));
  config.type = *type;
  if (parser.IsSet(QStringLiteral("info"))) config.infoText = parser.Value(QStringLiteral("info"));
  // Comes after --info, so with both given the --box text wins as the info text.
  if (parser.IsSet(QStringLiteral("box"))) {
    if (type->bootloader != BootloaderKind::AtmelQxb)
      return Fail(QStringLiteral("--box: needs --mcu m8 or m168"));
    config.bootsign = QStringLiteral("BOOT");
    config.infoText = parser.Value(QStringLiteral("box"));
  }
  const bool behindLinker = parser.IsSet(QStringLiteral("linker"));
  // Refused before anything starts, because pacing applies only to the pseudo-terminal path.
  if (behindLinker && parser.IsSet(QStringLiteral("pace")))
    return Fail(QStringLiteral("--pace: the linker's wire is not paced; leave out --pace or --linker"));
  // The linker keeps the echo of its one-wire line to itself.
  config.oneWire = !parser.IsSet(QStringLiteral("two-wire")) && !behindLinker;
  // -1 when --pace is given, else 0.
  config.paceBaud = parser.IsSet(QStringLiteral("pace")) ? -1 : 0;
  // Absent gives 0, the "for ever" window of the help; negative or non-numeric values fail.
  const std::optional<int> window = NumberOption(parser, QStringLiteral("window"), 0);
  if (!window || *window < 0) return Fail(QStringLiteral("--window: expected milliseconds from 0"));
  config.listenWindowMs = *window;
  if (parser.IsSet(QStringLiteral("fault"))) {
    QString error;
    const std::optional<BootloaderFaults> faults =
        BootloaderFaults::Parse(parser.Value(QStringLiteral("fault")), &error);
    if (!faults) return Fail(QStringLiteral("--fault: ") + error);
    config.faults = *faults;
  }
  EmulatedBootloaderEsc esc(config);
  const bool atmel = type->bootloader == BootloaderKind::AtmelQxb;
  // %PORT% is not a %N placeholder, so the arg calls below leave it untouched for the later
  // replace. The MCU shown is the text as typed, or F330.
  const QString hint =
      QStringLiteral(
          "quorix-sim: an emulated %1 ESC with its Quorix bootloader%2; try: quorix-cli esc --port "
          "%PORT% --interface %3 info")
          .arg(parser.IsSet(QStringLiteral("mcu")) ? parser.Value(QStringLiteral("mcu"))
                                                   : QStringLiteral("F330"),
               behindLinker ? QStringLiteral(" behind an FVT USB linker") : QString(),
               atmel ? QStringLiteral("1") : QStringLiteral("C"));
  // This path returns without esc.Start or esc.Stop; the ESC is used only through the linker built
  // in ServeBehindLinker.
  if (behindLinker) return ServeBehindLinker(parser, esc, hint);
  esc.Start();
  const int result =
      ServeUntilInterrupted(parser, esc.PortPath(), QStringLiteral("Emulated bootloader ESC (quorix-sim)"),
                            QString(hint).replace(QStringLiteral("%PORT%"), esc.PortPath()));
  // Stopped only after the wait returns, including when the port list could not be written.
  esc.Stop();
  return result;
}

// Builds one SimonK ESC and puts it behind either an Afro/Turnigy linker or an ArduinoUSBLinker,
// depending on --kind.
int RunLinker(const QStringList& arguments) {
  const CliCommandSyntax syntax = LinkerSyntax();
  CliArgs parser;
  if (const std::optional<int> answered = ParseOrAnswer(syntax, arguments, parser)) return *answered;
  const QString kindName =
      parser.IsSet(QStringLiteral("kind")) ? parser.Value(QStringLiteral("kind")) : QStringLiteral("arduino");
  const std::optional<LinkerKind> kind = ParseLinkerKind(kindName);
  if (!kind) return Fail(QStringLiteral("--kind: expected arduino or afro"));
  const QString mcuName =
      parser.IsSet(QStringLiteral("mcu")) ? parser.Value(QStringLiteral("mcu")) : QStringLiteral("m8");
  const std::optional<EscType> type = ParseSimEscType(mcuName);
  // Restricts the ESC to ATmega8 and ATmega168, even if ParseSimEscType accepts other names.
  if (!type || (type->mcu != Mcu::ATmega8 && type->mcu != Mcu::ATmega168))
    return Fail(QStringLiteral("--mcu: expected m8 or m168"));
  SimonKEscConfig escConfig(type->mcu);
  escConfig.halfErase = parser.IsSet(QStringLiteral("half-erase"));
  // Uses the same fault grammar as isp --protocol stk500v2.
  if (parser.IsSet(QStringLiteral("fault"))) {
    QString error;
    const std::optional<Stk500v2Faults> faults =
        Stk500v2Faults::Parse(parser.Value(QStringLiteral("fault")), &error);
    if (!faults) return Fail(QStringLiteral("--fault: ") + error);
    escConfig.faults = *faults;
  }
  // Declared before either linker, so it is destroyed after them. Both linkers hold it by
  // reference: the Afro one through its constructor, the Arduino one through the wire lambda.
  EmulatedSimonKEsc esc(escConfig);
  const bool pace = parser.IsSet(QStringLiteral("pace"));
  const QString escText = QStringLiteral("an emulated %1 ESC with the SimonK bootloader").arg(mcuName);
  if (*kind == LinkerKind::Afro) {
    // Only a lower bound of 300 is checked; there is no upper limit for the afro kind.
    const std::optional<int> baud = NumberOption(parser, QStringLiteral("baud"), 9600);
    if (!baud || *baud < 300) return Fail(QStringLiteral("--baud: expected a baud rate from 300"));
    EmulatedUsbLinker linker(esc, UsbLinkerConfig(*baud, pace));
    linker.Start();
    // Each chained arg fills the lowest remaining placeholder: %1 the ESC text, both %2 the baud
    // rate, %3 the path. The last value is the path already known after Start.
    const int result = ServeUntilInterrupted(
        parser, linker.PortPath(), QStringLiteral("Emulated USB linker (quorix-sim)"),
        QStringLiteral(
            "quorix-sim: %1 behind an emulated Afro/Turnigy USB linker at %2 baud; try: quorix-cli "
            "esc --port %3 --interface 5 --baud %2 info")
            .arg(escText)
            .arg(*baud)
            .arg(linker.PortPath()));
    linker.Stop();
    return result;
  }
  ArduinoLinkerConfig config;
  // 0, the fallback, passes and is handed on as the start rate. Any other value must be one of the
  // rates EmulatedArduinoLinker::CanRunAt accepts; the message lists them.
  const std::optional<int> baud = NumberOption(parser, QStringLiteral("baud"), 0);
  if (!baud || (*baud != 0 && !EmulatedArduinoLinker::CanRunAt(*baud)))
    return Fail(
        QStringLiteral("--baud: expected 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000, "
                       "256000 or 921600"));
  config.startBaud = *baud;
  if (parser.IsSet(QStringLiteral("state"))) config.stateFile = parser.Value(QStringLiteral("state"));
  config.pace = pace;
  // Every byte the linker puts on its signal wire goes to the ESC, and the ESC's answer comes back
  // as the lambda's result.
  config.wire = [&esc](const QByteArray& in) { return esc.HandleBytes(in); };
  EmulatedArduinoLinker linker(config);
  linker.Start();
  // Read after Start, so the hint shows the rate, pin and bit time the linker actually runs with,
  // including settings loaded from --state.
  const ArduinoLinkerSettings now = linker.Current();
  const int result = ServeUntilInterrupted(
      parser, linker.PortPath(), QStringLiteral("Emulated ArduinoUSBLinker (quorix-sim)"),
      QStringLiteral(
          "quorix-sim: an emulated ArduinoUSBLinker at %1 baud (signal pin %2, bit time %3) with %4; "
          "try: quorix-cli linker --port %5, quorix-cli esc --port %5 --interface 4 --baud %1 info")
          .arg(now.baud)
          .arg(now.pin)
          .arg(now.bitTime)
          .arg(escText, linker.PortPath()));
  linker.Stop();
  return result;
}

// Only options that are set overwrite FlightControllerConfig's own defaults; escs and mcu always
// get a value here.
int RunFlightController(const QStringList& arguments) {
  const CliCommandSyntax syntax = FlightControllerSyntax();
  CliArgs parser;
  if (const std::optional<int> answered = ParseOrAnswer(syntax, arguments, parser)) return *answered;
  FlightControllerConfig config;
  if (parser.IsSet(QStringLiteral("passthrough"))) {
    const std::optional<FcPassthroughs> kind =
        ParseFcPassthroughs(parser.Value(QStringLiteral("passthrough")));
    if (!kind) return Fail(QStringLiteral("--passthrough: expected 1wire, 4way, both or none"));
    config.passthrough = *kind;
  }
  const std::optional<int> escs = NumberOption(parser, QStringLiteral("escs"), 4);
  // Same 1..8 check as the 4way command, with a fallback of 4.
  if (!escs || *escs < 1 || *escs > 8) return Fail(QStringLiteral("--escs: expected 1..8"));
  config.escs = *escs;
  const std::optional<EscType> type = ParseSimEscType(
      parser.IsSet(QStringLiteral("mcu")) ? parser.Value(QStringLiteral("mcu")) : QStringLiteral("F330"));
  // The same AtmelSk refusal as RunBootloader, since both commands accept the same five MCU names.
  if (!type || type->bootloader == BootloaderKind::AtmelSk)
    return Fail(QStringLiteral("--mcu: expected one of F330, F390, EFM8BB1, m8, m168"));
  config.esc = *type;
  if (parser.IsSet(QStringLiteral("variant"))) {
    // Uppercased before the length check, so "btfl" becomes BTFL and is accepted, while "BF" or
    // "BETAF" fail.
    config.variant = parser.Value(QStringLiteral("variant")).toUpper();
    if (config.variant.size() != 4)
      return Fail(QStringLiteral("--variant: expected four letters, e.g. BTFL"));
  }
  if (parser.IsSet(QStringLiteral("api"))) {
    // Example: "1.40" splits into "1" and "40", giving major 1 and minor 40. "1.40.2" fails the
    // size check, and "1" fails because parts.value(1) is empty and does not convert.
    const QStringList parts = parser.Value(QStringLiteral("api")).split(QLatin1Char('.'));
    bool okMajor = false;
    bool okMinor = false;
    const int major = parts.value(0).toInt(&okMajor);
    const int minor = parts.value(1).toInt(&okMinor);
    if (parts.size() != 2 || !okMajor || !okMinor || major < 0 || major > 255 || minor < 0 || minor > 255)
      return Fail(QStringLiteral("--api: expected X.Y, e.g. 1.40"));
    config.apiMajor = major;
    config.apiMinor = minor;
  }
  if (parser.IsSet(QStringLiteral("board"))) config.board = parser.Value(QStringLiteral("board"));
  config.armed = parser.IsSet(QStringLiteral("armed"));
  config.feature3d = parser.IsSet(QStringLiteral("3d"));
  config.paceBaud = parser.IsSet(QStringLiteral("pace")) ? -1 : 0;
  if (parser.IsSet(QStringLiteral("fault"))) {
    QString error;
    const std::optional<FlightControllerFaults> faults =
        FlightControllerFaults::Parse(parser.Value(QStringLiteral("fault")), &error);
    if (!faults) return Fail(QStringLiteral("--fault: ") + error);
    config.faults = *faults;
  }
  EmulatedFlightController fc(config);
  fc.Start();
  const QString hint =
      QStringLiteral(
          "quorix-sim: an emulated flight controller with %1 ESCs; try: quorix-cli fc --port %2 info")
          .arg(config.escs)
          .arg(fc.PortPath());
  const int result = ServeUntilInterrupted(parser, fc.PortPath(),
                                           QStringLiteral("Emulated flight controller (quorix-sim)"), hint);
  fc.Stop();
  return result;
}

// Checks all options, reads the images, then runs the simulator until interrupted or until it ends
// itself, for example by a power cut.
int RunAvr(const QStringList& arguments) {
  const CliCommandSyntax syntax = AvrSyntax();
  CliArgs parser;
  if (const std::optional<int> answered = ParseOrAnswer(syntax, arguments, parser)) return *answered;
  SimulatedAvrConfig config;
  config.mcu =
      parser.IsSet(QStringLiteral("mcu")) ? parser.Value(QStringLiteral("mcu")) : QStringLiteral("m8");
  // CoreName gives nothing for an unknown MCU name, and that is used here as the validity check.
  if (!SimulatedAvr::CoreName(config.mcu)) return Fail(QStringLiteral("--mcu: expected m8, m168 or m168pa"));
  const std::optional<int> mhz = NumberOption(parser, QStringLiteral("mhz"), 16);
  if (!mhz || (*mhz != 8 && *mhz != 16)) return Fail(QStringLiteral("--mhz: expected 8 or 16"));
  config.mhz = *mhz;
  // Uppercased first, so "pd2" is accepted as PD2.
  const QString pin =
      (parser.IsSet(QStringLiteral("pin")) ? parser.Value(QStringLiteral("pin")) : QStringLiteral("PD2"))
          .toUpper();
  // Exactly three characters: P, a port letter out of B, C, D, and a bit 0..7. "PA0" or "PB8"
  // fail.
  if (pin.size() != 3 || pin[0] != QLatin1Char('P') || !QStringLiteral("BCD").contains(pin[1]) ||
      pin[2] < QLatin1Char('0') || pin[2] > QLatin1Char('7'))
    return Fail(QStringLiteral("--pin: expected PB0..PB7, PC0..PC7 or PD0..PD7"));
  // Example: PB4 gives signalPort 'B' and signalBit 4.
  config.signalPort = pin[1].toLatin1();
  config.signalBit = pin[2].digitValue();
  // Checked before the numeric options, so a missing image is reported even when other options are
  // also wrong.
  if (!parser.IsSet(QStringLiteral("flash"))) return Fail(QStringLiteral("--flash IMAGE is required"));
  const std::optional<int> boot = NumberOption(parser, QStringLiteral("boot"), 0);
  // 0, the fallback, is kept apart from 512 and 1024; the help says it takes the boot section as
  // the flash image has it.
  if (!boot || (*boot != 0 && *boot != 512 && *boot != 1024))
    return Fail(QStringLiteral("--boot: expected 512 or 1024"));
  config.bootBytes = *boot;
  const std::optional<int> cut = NumberOption(parser, QStringLiteral("power-cut"), 0);
  // Only negative and non-numeric values fail; the fallback 0 passes.
  if (!cut || *cut < 0) return Fail(QStringLiteral("--power-cut: expected a count from 1"));
  config.powerCutAfter = *cut;
  config.echo = !parser.IsSet(QStringLiteral("linker"));
  // The fallback depends on --linker: 19200 without echo, otherwise 0, which the help describes as
  // the rate set on the port. Example: --wire-baud 500 fails; 0 passes even with --linker.
  const std::optional<int> wire = NumberOption(parser, QStringLiteral("wire-baud"), config.echo ? 0 : 19200);
  if (!wire || *wire < 0 || (*wire > 0 && (*wire < 1200 || *wire > 250000)))
    return Fail(QStringLiteral("--wire-baud: expected 1200..250000"));
  config.wireBaud = *wire;
  if (parser.IsSet(QStringLiteral("state"))) config.stateFolder = parser.Value(QStringLiteral("state"));
  // Both images are read before the simulator exists. A read error gives its own text; a
  // SilentAbort while reading is reported as a non-HEX file.
  try {
    config.flash = ReadHexFileImage(parser.Value(QStringLiteral("flash")));
    if (parser.IsSet(QStringLiteral("eeprom")))
      config.eeprom = ReadHexFileImage(parser.Value(QStringLiteral("eeprom")));
  } catch (const OperationError& e) {
    return Fail(e.Text());
  } catch (const SilentAbort&) {
    return Fail(QStringLiteral("not an Intel HEX file"));
  }
  std::unique_ptr<SimulatedAvr> avr;
  try {
    // SimulatedAvr's constructor may throw std::runtime_error, which ends the run with status 2
    // and the error text.
    avr = std::make_unique<SimulatedAvr>(config);
  } catch (const std::runtime_error& e) {
    return Fail(QString::fromLocal8Bit(e.what()));
  }
  // Lines the simulator reports, such as "toggle PB1", go to stdout after the path.
  avr->SetReporter([](const QString& line) { QTextStream(stdout) << line << Qt::endl; });
  // The path is printed before Start; it is read from the simulator right after construction.
  QTextStream(stdout) << avr->PortPath() << Qt::endl;
  // Installed before Start, so an interrupt during the run is caught by the flag instead of
  // killing the process.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  avr->Start();
  while (!interrupted && !avr->Ended()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The wait ends on an interrupt or when the simulator reports Ended, polled every 20 ms; Stop
  // runs in both cases.
  avr->Stop();
  // Speed figures go to stderr, after Stop, with one decimal.
  QTextStream(stderr) << QStringLiteral("quorix-sim: %1 simulated MHz (%2 without waiting for real time)")
                             .arg(avr->SimulatedMhz(), 0, 'f', 1)
                             .arg(avr->CapacityMhz(), 0, 'f', 1)
                      << Qt::endl;
  // 3 only when the simulator ended with the reason text "power cut"; an interrupt, or any other
  // ending, gives 0.
  return avr->Ended() && avr->EndReason() == QLatin1String("power cut") ? 3 : 0;
}

// The MCU of an Arduino board by its short name: the digits of the part it names.
QString BoardMcu(const QString& board) {
  const QString name = board.toLower();
  if (name.endsWith(QLatin1String("m8"))) return QStringLiteral("m8");
  if (name.contains(QLatin1String("168"))) return QStringLiteral("m168");
  return QStringLiteral("m328p");
}

// The STK500v2 ISP programmer of quorix-sim isp --protocol stk500v2.
int RunStk500v2Programmer(const CliArgs& parser, const AvrChipType& chip) {
  Stk500v2ProgrammerConfig config;
  config.chip = chip;
  // -1 selects pacing at the rate the program sets, as Stk500v2ProgrammerConfig's comment
  // describes; 0 leaves bytes unpaced.
  config.paceBaud = parser.IsSet(QStringLiteral("pace")) ? -1 : 0;
  if (parser.IsSet(QStringLiteral("state"))) config.stateFolder = parser.Value(QStringLiteral("state"));
  if (parser.IsSet(QStringLiteral("fault"))) {
    QString error;
    const std::optional<Stk500v2Faults> faults =
        Stk500v2Faults::Parse(parser.Value(QStringLiteral("fault")), &error);
    if (!faults) return Fail(QStringLiteral("--fault: ") + error);
    config.faults = *faults;
  }
  Stk500v2Programmer programmer(config);
  // Start opens the pseudo-terminal; PortPath is empty before it.
  programmer.Start();
  const int result = ServeUntilInterrupted(
      parser, programmer.PortPath(), QStringLiteral("Emulated ISP programmer (quorix-sim)"),
      QStringLiteral("quorix-sim: an emulated STK500v2 ISP programmer with an %1")
          .arg(QLatin1String(chip.name)));
  // Called after the wait and after the port list entry is gone. Stop also writes flash and EEPROM
  // to the state folder when --state was given.
  programmer.Stop();
  return result;
}

// Serves both the isp command (board false) and the arduino command (board true); the stk500v2
// protocol is handed off before any STK500 version 1 setup.
int RunStk500v1(const QStringList& arguments, bool board) {
  const CliCommandSyntax syntax = Stk500v1Syntax(board);
  CliArgs parser;
  if (const std::optional<int> answered = ParseOrAnswer(syntax, arguments, parser)) return *answered;
  // The default MCU is m8 for isp, or taken from the board name for arduino (Uno gives m328p). An
  // explicit --mcu overrides both.
  QString mcu = board ? BoardMcu(parser.IsSet(QStringLiteral("board")) ? parser.Value(QStringLiteral("board"))
                                                                       : QStringLiteral("Uno"))
                      : QStringLiteral("m8");
  if (parser.IsSet(QStringLiteral("mcu"))) mcu = parser.Value(QStringLiteral("mcu"));
  const std::optional<AvrChipType> chip = AvrChipTypeOfName(mcu);
  if (!chip) return Fail(QStringLiteral("--mcu: expected one of ") + AvrChipTypeNames());
  const QString protocol = parser.IsSet(QStringLiteral("protocol")) ? parser.Value(QStringLiteral("protocol"))
                                                                    : QStringLiteral("stk500v1");
  // Hands over the same parser, so --pace, --state and --fault are read again there with the
  // version 2 fault grammar.
  if (protocol == QLatin1String("stk500v2")) return RunStk500v2Programmer(parser, *chip);
  if (protocol != QLatin1String("stk500v1"))
    return Fail(QStringLiteral("--protocol: expected stk500v1 or stk500v2"));
  Stk500v1Config config;
  config.chip = *chip;
  // An arduino board serves as the board's serial bootloader; the isp command serves as an
  // ArduinoISP programmer.
  config.bootloader = board;
  config.paceBaud = parser.IsSet(QStringLiteral("pace")) ? -1 : 0;
  // Only the isp command offers --state, and this guard keeps that rule here as well.
  if (!board && parser.IsSet(QStringLiteral("state")))
    config.stateFolder = parser.Value(QStringLiteral("state"));
  if (parser.IsSet(QStringLiteral("fault"))) {
    QString error;
    const std::optional<Stk500v1Faults> faults =
        Stk500v1Faults::Parse(parser.Value(QStringLiteral("fault")), &error);
    if (!faults) return Fail(QStringLiteral("--fault: ") + error);
    config.faults = *faults;
  }
  Stk500v1Device device(config);
  device.Start();
  const int result = ServeUntilInterrupted(
      parser, device.PortPath(),
      board ? QStringLiteral("Emulated Arduino board (quorix-sim)")
            : QStringLiteral("Emulated ISP programmer (quorix-sim)"),
      QStringLiteral("quorix-sim: an emulated %1 with an %2 (STK500 version 1)")
          .arg(board ? QStringLiteral("Arduino board") : QStringLiteral("ArduinoISP programmer"),
               QLatin1String(chip->name)));
  // Stopped after the port list entry is removed, as in the other subcommands.
  device.Stop();
  return result;
}

}  // namespace

// Dispatches on the first argument after the program name; each handler gets only the arguments
// after the device name.
int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("quorix-sim"));
  const QStringList args = QCoreApplication::arguments();
  // Without a device name, the usage goes to stderr and the status is 2, as for a bad command
  // line.
  if (args.size() < 2) {
    QTextStream(stderr) << ProgramUsage(Program());
    return 2;
  }
  // Handles options shared by all programs before any device name is matched; when it gives a
  // status, main returns it unchanged.
  if (const std::optional<int> answered = RunStandardOptions(Program(), args.mid(1))) return *answered;
  if (args[1] == QLatin1String("4way")) return RunFourWay(args.mid(2));
  if (args[1] == QLatin1String("bootloader")) return RunBootloader(args.mid(2));
  if (args[1] == QLatin1String("isp")) return RunStk500v1(args.mid(2), false);
  if (args[1] == QLatin1String("arduino")) return RunStk500v1(args.mid(2), true);
  if (args[1] == QLatin1String("avr")) return RunAvr(args.mid(2));
  if (args[1] == QLatin1String("linker")) return RunLinker(args.mid(2));
  if (args[1] == QLatin1String("fc")) return RunFlightController(args.mid(2));
  // Any other first word ends with status 2 and names the word given.
  return Fail(QStringLiteral("unknown device: ") + args[1]);
}
