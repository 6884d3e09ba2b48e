/*
 * Implements "make-interface", which flashes interface firmware onto an Arduino board through the
 * board's bootloader. MakeInterface checks the required options and resolves the board and the
 * firmware kind. It takes the baud rate from the board unless --baud overrides it, and applies
 * --yes and --data-dir. It then passes everything to InterfaceMaker::MakeArduino, which runs on an
 * AvrdudeRunner. The exit code is Ok or Failed, depending on that call.
 */
#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "base/CliMessages.h"
#include "base/DataFolder.h"
#include "programmers/avrdude/InterfaceMaker.h"

namespace quorix {

namespace {

int MakeInterface(const CliArgs& args) {
  // The first required option that is missing is the one named in the error.
  for (const char* required : {"board", "port", "kind"})
    if (!args.IsSet(QLatin1String(required)))
      throw UsageError{QStringLiteral("--%1 is required").arg(QLatin1String(required))};
  const std::optional<ArduinoBoard> board = FindArduinoBoard(args.Value(QStringLiteral("board")));
  if (!board) {
    // The error lists the short names of every known board.
    QStringList names;
    for (const ArduinoBoard& b : ArduinoBoards()) names << QLatin1String(b.shortName);
    throw UsageError{QStringLiteral("--board: not an Arduino board of the list: %1 (one of: %2)")
                         .arg(args.Value(QStringLiteral("board")), names.join(QStringLiteral(", ")))};
  }
  // Names are matched without regard to case, so "1WIRE" selects OneWire. The names are distinct,
  // so at most one matches.
  const struct {
    const char* name;
    InterfaceFirmware kind;
  } kinds[] = {{"4way", InterfaceFirmware::FourWay},
               {"1wire", InterfaceFirmware::OneWire},
               {"linker", InterfaceFirmware::UsbLinker},
               {"isp", InterfaceFirmware::ArduinoIsp}};
  std::optional<InterfaceFirmware> kind;
  for (const auto& k : kinds)
    if (args.Value(QStringLiteral("kind")).compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0)
      kind = k.kind;
  if (!kind) throw UsageError{QStringLiteral("--kind: expected 4way, 1wire, linker or isp")};
  // The board's own baud rate is the default; --baud must lie in 300..3000000.
  int baud = board->baud;
  if (args.IsSet(QStringLiteral("baud"))) {
    const std::optional<qint64> value = ParseNumber(args.Value(QStringLiteral("baud")));
    if (!value || *value < 300 || *value > 3000000)
      throw UsageError{QStringLiteral("--baud: expected 300 to 3000000")};
    baud = int(*value);
  }
  // Both are set before the maker runs. --yes presets Yes as the answer to questions, and the data
  // folder is where the firmware is looked for when --file is not given.
  if (args.IsSet(QStringLiteral("yes"))) CommandMessages().SetAnswer(CliMessages::AnswerKind::Yes);
  if (args.IsSet(QStringLiteral("data-dir"))) SetDataFolder(args.Value(QStringLiteral("data-dir")));
  AvrdudeRunner runner;
  InterfaceMaker maker(runner);
  return maker.MakeArduino(*board, *kind, args.Value(QStringLiteral("port")), baud,
                           args.Value(QStringLiteral("file")))
             ? CliExit::Ok
             : CliExit::Failed;
}

}  // namespace

std::vector<CliCommand> MakeInterfaceCommands() {
  return {
      {{QStringLiteral("make-interface"),
        {},
        {{QStringLiteral("board"), QStringLiteral("NAME"),
          QStringLiteral("the Arduino board: its short name (Uno, Nano_328, ...) or its name")},
         {QStringLiteral("port"), QStringLiteral("PORT"),
          QStringLiteral("the board's serial port (ttyUSB0 or a full path)")},
         {QStringLiteral("kind"), QStringLiteral("4way|1wire|linker|isp"),
          QStringLiteral("what the board becomes: a 4-way interface, a 1-wire bridge, an ArduinoUSBLinker or "
                         "an ArduinoISP programmer")},
         {QStringLiteral("file"), QStringLiteral("FILE"),
          QStringLiteral("the firmware (.hex); else the first match of the kind's pattern in the data "
                         "folder's Interfaces/ folder")},
         {QStringLiteral("baud"), QStringLiteral("N"),
          QStringLiteral("the bootloader's baud rate (the board's by default)")},
         {QStringLiteral("yes"), {}, QStringLiteral("agree to the flash without being asked")},
         {QStringLiteral("data-dir"), QStringLiteral("DIR"), QStringLiteral("the data folder")}},
        QStringLiteral(
            "Makes an Arduino board into an interface: flashes the firmware through the board's own "
            "bootloader with avrdude."),
        QStringLiteral(
            "The program ships no interface firmware: it looks for Interfaces/<kind>/<pattern> in the data\n"
            "folder, and says which file it needs when there is none (give it with --file).\n"
            "Exit codes: 0 flashed, 1 failed or not agreed, 2 bad command line.")},
       MakeInterface},
  };
}

}  // namespace quorix
