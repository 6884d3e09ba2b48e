/*
 * Provides the fc command, whose only sub-command, info, checks the positional arguments, --port
 * and --baud, then connects to a flight controller over MSP. Before printing a key/value listing
 * of identity, status and motors, it runs the motor check, which reads the state those rows show.
 * A ScopeGuard disconnects the link on every path after a successful connect, including the
 * exception thrown when the check fails. FcCommands registers the command with its help text, the
 * port and baud options, and the shared listing options.
 */
#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "base/Errors.h"
#include "base/ScopeGuard.h"
#include "comm/fc/FlightControllerLink.h"

namespace quorix {

namespace {

QString YesNoText(bool value) {
  return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// What the controller tells of itself, its status and its motors.
QList<QStringList> FcInfoRows(const FlightControllerLink& link) {
  const FcIdentity& id = link.Identity();
  const FcBoard& board = link.Board();
  QStringList motors;
  // Motor numbers run from 1 to kMotors inclusive, and only present motors contribute a value.
  for (int i = 1; i <= FlightControllerLink::kMotors; ++i)
    if (link.IsMotorPresent(i)) motors << QString::number(link.GetMotorValue(i));
  return {
      {QStringLiteral("Link"), link.LinkName()},
      {QStringLiteral("Variant"),
       id.variant.isEmpty() ? id.VariantName() : id.variant + QStringLiteral(" ") + id.VariantName()},
      {QStringLiteral("Version"), link.GetVersionText()},
      {QStringLiteral("API version"), id.ApiVersionText()},
      {QStringLiteral("MSP protocol"), QString::number(id.mspProtocol)},
      {QStringLiteral("Board"), id.boardId},
      {QStringLiteral("Board name"), QLatin1String(board.name)},
      {QStringLiteral("Hardware revision"), QString::number(id.hardwareRevision)},
      {QStringLiteral("Build"), (id.buildDate + QLatin1Char(' ') + id.buildTime).trimmed()},
      {QStringLiteral("Git revision"), id.gitRevision},
      {QStringLiteral("Armed"), YesNoText(link.Armed())},
      {QStringLiteral("3D"), YesNoText(link.Feature3d())},
      {QStringLiteral("Motor count"), QString::number(link.MotorsPresent())},
      {QStringLiteral("Motors running"), QString::number(link.MotorsRunning())},
      {QStringLiteral("Motor values"), motors.join(QLatin1Char(' '))},
      {QStringLiteral("Motor stop value"), QString::number(link.MotorStopValue())},
      {QStringLiteral("ESC count"), QString::number(link.GetEscCount())},
  };
}

int Fc(const CliArgs& args) {
  const QStringList pos = args.Positional();
  // With no positional argument, pos.value(0) is empty, so the message names no command.
  if (pos.isEmpty() || pos[0] != QLatin1String("info"))
    throw UsageError{QStringLiteral("unknown flight controller command: %1").arg(pos.value(0))};
  if (pos.size() > 1) throw UsageError{QStringLiteral("unexpected argument: %1").arg(pos[1])};
  // A port made only of whitespace counts as missing.
  if (!args.IsSet(QStringLiteral("port")) || args.Value(QStringLiteral("port")).trimmed().isEmpty())
    throw UsageError{QStringLiteral("--port is required")};
  int baud = FlightControllerLink::kDefaultBaudRate;
  if (args.IsSet(QStringLiteral("baud"))) {
    const std::optional<qint64> value = ParseNumber(args.Value(QStringLiteral("baud")));
    // Accepts 1200 to 3000000 inclusive; for example 9600 passes, while 600 or a non-number is a
    // usage error.
    if (!value || *value < 1200 || *value > 3000000)
      throw UsageError{QStringLiteral("--baud: expected a number from 1200 to 3000000")};
    baud = static_cast<int>(*value);
  }
  FlightControllerLink link;
  link.SetPortName(args.Value(QStringLiteral("port")));
  link.SetBaudRate(baud);
  if (!link.ConnectMsp(true)) return CliExit::Failed;
  // Created only after ConnectMsp succeeds, so Disconnect is never called on a link that failed to
  // connect.
  const ScopeGuard close([&link] { link.Disconnect(true); });
  // The motor check reads status, 3D values, misc values and motors; its outcome is shown, not judged.
  bool stopped = false;
  // The `stopped` result is not used; only the check's success decides between listing and error.
  if (!link.CheckMotorsStopped(stopped, false))
    throw OperationError(QStringLiteral("The flight controller did not tell its status and motors."));
  PrintListing(args, {QStringLiteral("key"), QStringLiteral("value")}, FcInfoRows(link),
               QStringLiteral(": "));
  return CliExit::Ok;
}

}  // namespace

std::vector<CliCommand> FcCommands() {
  std::vector<CliOption> options{
      {QStringLiteral("port"), QStringLiteral("PORT"),
       QStringLiteral("the flight controller's serial port (ttyACM0 or a full path)")},
      {QStringLiteral("baud"), QStringLiteral("N"), QStringLiteral("baud rate (115200)")}};
  // The listing options follow port and baud in the option table.
  for (const CliOption& o : ListingOptions()) options.push_back(o);
  return {
      {{QStringLiteral("fc"),
        {QStringLiteral("COMMAND")},
        options,
        QStringLiteral("Talks to a flight controller over MSP."),
        QStringLiteral(
            "COMMAND is:\n"
            "  info    the controller (firmware variant, version, API version, board, build), whether it\n"
            "          is armed, and its motors (count, values, the value at which they stand still)\n"
            "Its ESCs are reached with quorix-cli esc --interface E (SiLabs) or 6 (Atmel) on the same port.\n"
            "Exit codes: 0 done, 1 the controller did not answer, 2 bad command line."),
        {{QStringLiteral("info"), {}}}},
       Fc}};
}

}  // namespace quorix
