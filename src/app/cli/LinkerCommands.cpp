/*
 * Implements the "linker" command, which connects to an ArduinoUSBLinker on a serial port and
 * lists its settings. It can also change the signal pin, bit time and baud rate, and store them as
 * power-on defaults. The bit time and baud are checked before connecting. The pin is checked after
 * connecting, because it is read against the ports the linker reports. UsbLinker holds the
 * settings it read on connect; its setters change them and WriteSettings sends them.
 */
#include <QRegularExpression>
#include <algorithm>

#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "base/Errors.h"
#include "programmers/usblinker/UsbLinker.h"

namespace quorix {

namespace {

// A number option in [minimum, maximum]; nothing when it is not given.
std::optional<int> NumberIn(const CliArgs& args, const char* name, int minimum, int maximum) {
  // Gives nothing when the option is absent. A value that does not parse or is out of range throws
  // with the range named: with 4..136, "--bit-time 3" is refused.
  const QString option = QLatin1String(name);
  if (!args.IsSet(option)) return std::nullopt;
  const std::optional<qint64> value = ParseNumber(args.Value(option));
  if (!value || *value < minimum || *value > maximum)
    throw UsageError{
        QStringLiteral("--%1: expected a number from %2 to %3").arg(option).arg(minimum).arg(maximum)};
  return int(*value);
}

// --pin as a port letter and bit ("D2", "c4") or the linker's pin number ("18"), given the linker's ports.
std::pair<QChar, int> PinOption(const QString& text, const UsbLinkerSettings& settings) {
  // The letter form is case-insensitive and takes bits 0..7, so "c4" gives ('C', 4). The pattern
  // is static and built once. Any other text must be a number 0..255 that PortBitOf maps onto one
  // of the linker's ports. A letter is not checked against the ports here.
  static const QRegularExpression letterAndBit(QStringLiteral("^([A-Za-z])([0-7])$"));
  const QRegularExpressionMatch match = letterAndBit.match(text);
  if (match.hasMatch()) return {match.captured(1).toUpper()[0], match.captured(2).toInt()};
  const std::optional<qint64> number = ParseNumber(text);
  const std::optional<std::pair<QChar, int>> portBit =
      number && *number >= 0 && *number < 256 ? settings.PortBitOf(int(*number)) : std::nullopt;
  if (!portBit)
    throw UsageError{QStringLiteral("--pin %1: expected a port letter and bit (D2) or a pin number of the "
                                    "linker's ports")
                         .arg(text)};
  return *portBit;
}

// Each port is written as its letter followed by its number, separated by spaces; a port D with
// number 0 gives "D0".
QString PortsText(const UsbLinkerSettings& s) {
  QStringList ports;
  for (const LinkerPort& port : s.Ports()) ports << port.letter + QString::number(port.number);
  return ports.join(QLatin1Char(' '));
}

int Linker(const CliArgs& args) {
  // An empty --port counts as missing.
  if (!args.IsSet(QStringLiteral("port")) || args.Value(QStringLiteral("port")).isEmpty())
    throw UsageError{QStringLiteral("--port is needed: the serial port of the ArduinoUSBLinker")};
  const QString port = args.Value(QStringLiteral("port"));
  // Both numbers are checked before the port is opened, so a bad value fails without touching the
  // device.
  const std::optional<int> bitTime = NumberIn(args, "bit-time", 4, 136);
  const std::optional<int> baud = NumberIn(args, "baud", 300, 4000000);
  const bool store = args.IsSet(QStringLiteral("store"));

  UsbLinker linker;
  linker.SetPortName(port);
  Note(QStringLiteral("Looking for the ArduinoUSBLinker at %1...\n").arg(port));
  if (!linker.ConnectLinker(false)) {
    // A port that does not open says why; otherwise no linker answered.
    const QString openError = linker.Port().PendingOpenError();
    throw OperationError(openError.isEmpty()
                             ? QStringLiteral("Unable to connect to ArduinoUSBLinker at %1").arg(port)
                             : openError);
  }
  if (args.IsSet(QStringLiteral("pin"))) {
    const auto [letter, bit] = PinOption(args.Value(QStringLiteral("pin")), linker.Settings());
    const QList<LinkerPort>& ports = linker.Settings().Ports();
    // PinOption accepts any letter, so a letter the linker lacks is refused here, and the error
    // lists the ports the linker has.
    if (std::none_of(ports.begin(), ports.end(),
                     [letter = letter](const LinkerPort& p) { return p.letter == letter; }))
      throw UsageError{QStringLiteral("--pin: the linker has no port %1 (it has %2)")
                           .arg(letter)
                           .arg(PortsText(linker.Settings()))};
    linker.SelectSignalPort(letter);
    linker.SelectSignalBit(bit);
    // The bit is read back after selecting it. A bit beyond the port's limit does not take effect,
    // and the error gives PortBitLimit as the highest bit.
    if (linker.Settings().SignalBit() != bit)
      throw UsageError{QStringLiteral("--pin: port %1 has the bits 0 to %2")
                           .arg(letter)
                           .arg(linker.Settings().PortBitLimit())};
  }
  if (bitTime) linker.SetBitTime(*bitTime);
  if (baud) linker.SetLinkerBaud(*baud);
  // Settings are written only when something was asked for. --store alone also writes, which
  // stores the current settings as power-on defaults.
  if ((args.IsSet(QStringLiteral("pin")) || bitTime || baud || store) && !linker.WriteSettings(store))
    throw OperationError(QStringLiteral("Failed to write settings."));

  // The listing is read after any write, so it shows the values now in effect, including whether
  // they were stored.
  const UsbLinkerSettings& s = linker.Settings();
  const QList<QStringList> rows{
      {QStringLiteral("port"), port},
      {QStringLiteral("signal-pin"), s.SignalPort() + QString::number(s.SignalBit())},
      {QStringLiteral("pin"), QString::number(s.Pin())},
      {QStringLiteral("bit-time"), QString::number(s.BitTime())},
      {QStringLiteral("baud"), QString::number(s.Baud())},
      {QStringLiteral("ports"), PortsText(s)},
      {QStringLiteral("stored"), s.Saved() ? QStringLiteral("yes") : QStringLiteral("no")}};
  PrintListing(args, {QStringLiteral("setting"), QStringLiteral("value")}, rows);
  return CliExit::Ok;
}

}  // namespace

std::vector<CliCommand> LinkerCommands() {
  std::vector<CliOption> options{
      {QStringLiteral("port"), QStringLiteral("P"),
       QStringLiteral("the serial port of the ArduinoUSBLinker")},
      {QStringLiteral("pin"), QStringLiteral("X"),
       QStringLiteral("the signal pin: port letter and bit (D2) or the linker's pin number (2)")},
      {QStringLiteral("bit-time"), QStringLiteral("N"),
       QStringLiteral("the bit time of the signal, 4 to 136")},
      {QStringLiteral("baud"), QStringLiteral("N"), QStringLiteral("the linker's serial baud rate")},
      {QStringLiteral("store"), {}, QStringLiteral("store the settings as the linker's power-on defaults")}};
  for (const CliOption& o : ListingOptions()) options.push_back(o);
  return {{{QStringLiteral("linker"),
            {},
            options,
            QStringLiteral("Finds an ArduinoUSBLinker, shows its settings and changes them."),
            QStringLiteral(
                "The linker is looked for at whichever baud rate it runs (the rates 9600 to 921600 are\n"
                "tried in turn). --pin, --bit-time and --baud write what differs from the linker's\n"
                "settings; --store then makes them its power-on defaults. Then the settings are listed:\n"
                "the port, the signal pin (port letter and bit, and the linker's pin number), the bit\n"
                "time, the baud rate, the ports the linker offers (each with the pin number of its bit 0)\n"
                "and whether the settings were just stored.")},
           Linker}};
}

}  // namespace quorix
