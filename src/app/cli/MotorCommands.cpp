/*
 * Implements "motor", which spins one motor through a flight controller for a bounded time. Motor
 * checks the options and installs stop-signal handling. It then opens a FlightControllerLink,
 * wraps it in FlightControllerMotors, and lets MotorSpin::Run drive the spin. Run uses hooks to
 * sleep, to ask whether a stop signal arrived and to print progress. How the run ends decides the
 * exit status.
 */
#include <QThread>

#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "base/StopSignals.h"
#include "comm/fc/FlightControllerLink.h"
#include "motortest/FlightControllerMotors.h"
#include "motortest/MotorSpin.h"

namespace quorix {

namespace {

int Motor(const CliArgs& args) {
  for (const char* required : {"port", "esc", "value", "seconds"})
    if (!args.IsSet(QLatin1String(required)))
      throw UsageError{QStringLiteral("missing option: --%1").arg(QLatin1String(required))};
  MotorSpin::Request request;
  // The ranges are esc 1..kMotorOutputs, value 1..3000 and seconds 1..600. Number throws a usage
  // error outside them.
  request.esc = Number(args.Value(QStringLiteral("esc")), QStringLiteral("--esc"), 1, kMotorOutputs);
  request.value = Number(args.Value(QStringLiteral("value")), QStringLiteral("--value"), 1, 3000);
  request.seconds = Number(args.Value(QStringLiteral("seconds")), QStringLiteral("--seconds"), 1, 600);

  // Ctrl-C and SIGTERM stop the motor before the program ends; they are taken from here on.
  const StopSignals stopSignals;
  FlightControllerLink link;
  link.SetPortName(args.Value(QStringLiteral("port")));
  // Without --baud the link keeps its own baud rate.
  if (args.IsSet(QStringLiteral("baud")))
    link.SetBaudRate(Number(args.Value(QStringLiteral("baud")), QStringLiteral("--baud"), 9600, 1000000));
  FlightControllerMotors motors(link);
  // The hooks let MotorSpin sleep with QThread::msleep, poll StopSignals for a request and print
  // each progress line as a note.
  const MotorSpin::Hooks hooks{[](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); },
                               [] { return StopSignals::Requested(); },
                               [](const QString& line) { Note(line + QLatin1Char('\n')); }};
  QString error;
  // TimeUp is success. StopAsked exits with 128 plus the signal number, so Ctrl-C (SIGINT, 2)
  // gives 130. Ended and Refused fall through to print the error that Run filled in.
  switch (MotorSpin::Run(motors, request, hooks, &error)) {
    case MotorSpin::End::TimeUp:
      return CliExit::Ok;
    case MotorSpin::End::StopAsked:
      Note(QStringLiteral("Stopped on request.\n"));
      return 128 + StopSignals::Signal();
    case MotorSpin::End::Ended:
    case MotorSpin::End::Refused:
      break;
  }
  Err(QStringLiteral("Error: %1\n").arg(error));
  return CliExit::Failed;
}

}  // namespace

std::vector<CliCommand> MotorCommands() {
  return {
      {{QStringLiteral("motor"),
        {},
        {{QStringLiteral("port"), QStringLiteral("PORT"),
          QStringLiteral("the flight controller's serial port (ttyACM0 or a full path)")},
         {QStringLiteral("esc"), QStringLiteral("N"), QStringLiteral("the motor: 1..8")},
         {QStringLiteral("value"), QStringLiteral("V"),
          QStringLiteral("its output, inside the flight controller's range (mincommand..maxthrottle)")},
         {QStringLiteral("seconds"), QStringLiteral("S"), QStringLiteral("how long it spins: 1..600")},
         {QStringLiteral("baud"), QStringLiteral("N"), QStringLiteral("baud rate (115200)")}},
        QStringLiteral("Spins one motor through the flight controller for a bounded time, then stops it."),
        QStringLiteral(
            "REMOVE THE PROPELLERS FIRST. Refused unless the flight controller is disarmed and all its\n"
            "motors stand. The status is read every 100 ms; the motor stops when the time is up, on\n"
            "Ctrl-C or SIGTERM (exit status 128 + the signal), when the flight controller stops answering\n"
            "or is armed (exit status 1): every motor goes back to the value it had before.")},
       Motor}};
}

}  // namespace quorix
