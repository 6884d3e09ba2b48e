// quorix-cli motor against the emulated flight controller on a pseudo-terminal: one motor spun, and every
// way the run ends leaves every motor at its stop value in the controller's record.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <functional>
#include <memory>

#include "EmulatedFlightController.h"
#include "support/CliRun.h"

namespace quorix {
namespace {

using sim::EmulatedFlightController;
using sim::FlightControllerConfig;
using sim::FlightControllerFaults;

// Waits until `done` holds, at most 30 s so that a fault fails the test instead of hanging it.
bool WaitUntil(const std::function<bool()>& done) {
  QElapsedTimer bound;
  bound.start();
  while (!done() && bound.elapsed() < 30000) QThread::msleep(10);
  // Checks once more after the loop, so a condition that came true at the 30 s bound still counts.
  // On timeout the caller's ASSERT or EXPECT reports false.
  return done();
}

// Walks the controller's command record from the newest entry back and returns the values of the
// latest command it accepted, skipping refused ones. With no accepted command it returns a default
// MotorValues.
EmulatedFlightController::MotorValues LastTaken(EmulatedFlightController& fc) {
  const QList<EmulatedFlightController::MotorCommand> commands = fc.MotorCommands();
  for (auto c = commands.rbegin(); c != commands.rend(); ++c)
    if (!c->refused) return c->values;
  return {};
}

// One way a motor run can end: the --seconds the CLI starts with, an action run once the motor is
// seen at its value, and the exit code and standard-error text expected afterwards.
struct MotorEnd {
  const char* name;
  // 1 lets the run end by its own timer, while 60 keeps it running so that whileSpinning decides
  // the end.
  int seconds;
  std::function<void(EmulatedFlightController&, QProcess&)> whileSpinning;
  int exitCode;
  const char* says;  // on standard error
};

TEST(CliMotor, EveryEndLeavesEveryMotorAtItsStopValue) {
  // 130 and 143 follow the shell convention of 128 plus the signal number: SIGINT is 2 and SIGTERM
  // is 15.
  const MotorEnd ends[] = {
      {"time up", 1, [](EmulatedFlightController&, QProcess&) {}, 0, "Motor 2 stopped"},
      {"Ctrl-C", 60, [](EmulatedFlightController&, QProcess& p) { ::kill(pid_t(p.processId()), SIGINT); },
       130, "Stopped on request."},
      {"SIGTERM", 60, [](EmulatedFlightController&, QProcess& p) { ::kill(pid_t(p.processId()), SIGTERM); },
       143, "Stopped on request."},
      {"a reply lost in the middle", 60,
       [](EmulatedFlightController& fc, QProcess&) {
         // The injected reply fault must end the run with exit 1 and a report that the controller
         // did not answer.
         FlightControllerFaults faults;
         faults.longReply = 1;
         fc.InjectFaults(faults);
       },
       1,
       "Motor control ended: the flight controller did not answer.\nThe motors were sent their stop values."},
      {"armed from the transmitter, then disarmed", 60,
       [](EmulatedFlightController& fc, QProcess&) {
         fc.SetArmed(true);
         // The stop values are refused while armed; they go once the controller is disarmed.
         EXPECT_TRUE(WaitUntil([&fc] { return fc.MotorCommands().back().refused; }));
         // While the controller stays armed the stop values are refused, so LastTaken would still
         // hold 1300 and the final checks would fail.
         fc.SetArmed(false);
       },
       1, "Motor control ended: the flight controller was armed.\nThe motors were sent their stop values."},
  };
  for (const MotorEnd& end : ends) {
    SCOPED_TRACE(end.name);
    // A fresh controller for each end, so the command record and motor values of one case cannot
    // leak into the next.
    EmulatedFlightController fc(FlightControllerConfig{});
    fc.Start();
    // The values right after Start are the stop values every end must restore.
    const EmulatedFlightController::MotorValues stopped = fc.Motors();
    QProcess cli;
    // Starts motor 2 at 1300 without waiting for the CLI. QUORIX_CLI supplies the program path.
    cli.start(QStringLiteral(QUORIX_CLI),
              {QStringLiteral("motor"), QStringLiteral("--port"), fc.PortPath(), QStringLiteral("--esc"),
               QStringLiteral("2"), QStringLiteral("--value"), QStringLiteral("1300"),
               QStringLiteral("--seconds"), QString::number(end.seconds)});
    // Motors() counts from zero, so --esc 2 shows at index 1. The end's action runs only after the
    // spin is seen, so every end interrupts a running motor.
    ASSERT_TRUE(WaitUntil([&fc] { return fc.Motors()[1] == 1300; }));
    end.whileSpinning(fc, cli);
    // 60 s matches the longest --seconds; a run that does not end fails here rather than hanging.
    ASSERT_TRUE(cli.waitForFinished(60000));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    EXPECT_EQ(cli.exitCode(), end.exitCode) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String(end.says))) << err.toStdString();
    // The controller must both hold the stop values now and have taken them as its last accepted
    // command.
    EXPECT_EQ(fc.Motors(), stopped);
    EXPECT_EQ(LastTaken(fc), stopped);
  }
}

TEST(CliMotor, AnUnpluggedLineEndsTheRunAndSaysSo) {
  // Held by pointer so the controller can be destroyed while the CLI is still running.
  auto fc = std::make_unique<EmulatedFlightController>(FlightControllerConfig{});
  fc->Start();
  QProcess cli;
  cli.start(QStringLiteral(QUORIX_CLI),
            {QStringLiteral("motor"), QStringLiteral("--port"), fc->PortPath(), QStringLiteral("--esc"),
             QStringLiteral("1"), QStringLiteral("--value"), QStringLiteral("1300"),
             QStringLiteral("--seconds"), QStringLiteral("60")});
  ASSERT_TRUE(WaitUntil([&fc] { return fc->Motors()[0] == 1300; }));
  // Destroying the controller removes the line under the running CLI.
  fc.reset();
  ASSERT_TRUE(cli.waitForFinished(60000));
  const QString err = QString::fromUtf8(cli.readAllStandardError());
  EXPECT_EQ(cli.exitCode(), 1) << err.toStdString();
  // A line that is gone is told as such, not as a controller that fell silent.
  EXPECT_TRUE(
      err.contains(QLatin1String("Motor control ended: the connection to the flight controller was lost.")))
      << err.toStdString();
  // The lost line must not also be reported as a controller that stopped answering.
  EXPECT_FALSE(err.contains(QLatin1String("did not answer"))) << err.toStdString();
  // With the line gone, the stop values cannot be delivered, and the CLI must say so.
  EXPECT_TRUE(err.contains(QLatin1String("The stop values could not be sent: check the motors!")))
      << err.toStdString();
}

// A controller armed from the start: the CLI must refuse before sending any motor command.
TEST(CliMotor, RefusesWhileArmed) {
  FlightControllerConfig config;
  config.armed = true;
  EmulatedFlightController fc(config);
  fc.Start();
  // RunQuorixCli runs the CLI to its end and returns its exit code and its standard output and
  // error.
  const CliRun run = RunQuorixCli({QStringLiteral("motor"), QStringLiteral("--port"), fc.PortPath(),
                                   QStringLiteral("--esc"), QStringLiteral("1"), QStringLiteral("--value"),
                                   QStringLiteral("1300"), QStringLiteral("--seconds"), QStringLiteral("1")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.err.contains(QLatin1String("Please check all motors are disarmed!")))
      << run.err.toStdString();
  // Not even a stop command may reach the controller.
  EXPECT_TRUE(fc.MotorCommands().isEmpty());
}

TEST(CliMotor, RefusesAMotorOrValueOutsideTheController) {
  struct Case {
    const char* esc;
    const char* value;
    int exitCode;
    const char* says;
  };
  // Motor 9 fails at argument parsing with exit 2. Motor 7 parses but this controller has no such
  // motor, and 2500 lies outside its range; both exit 1.
  const Case cases[] = {
      {"9", "1300", 2, "--esc: expected a number from 1 to 8"},
      {"7", "1300", 1, "There is no motor 7"},
      {"1", "2500", 1, "The value 2500 is outside the flight controller's range 1000..1850."},
  };
  // One controller serves all cases, since none of these runs may move a motor.
  EmulatedFlightController fc(FlightControllerConfig{});
  fc.Start();
  const EmulatedFlightController::MotorValues stopped = fc.Motors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.esc);
    const CliRun run =
        RunQuorixCli({QStringLiteral("motor"), QStringLiteral("--port"), fc.PortPath(),
                      QStringLiteral("--esc"), QLatin1String(c.esc), QStringLiteral("--value"),
                      QLatin1String(c.value), QStringLiteral("--seconds"), QStringLiteral("1")});
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << run.err.toStdString();
    // Any command that did reach the controller must carry only the stop values. With no command
    // at all, the loop checks nothing.
    for (const auto& command : fc.MotorCommands()) EXPECT_EQ(command.values, stopped);
  }
}

}  // namespace
}  // namespace quorix
