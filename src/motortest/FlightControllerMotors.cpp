/*
 * Drives the motors through a FlightControllerLink and keeps track of whether the line has failed.
 * Each call here that talks to the controller runs through Guarded, which turns the link's
 * SilentAbort and OperationError into a false result and marks the line lost. While lost,
 * IsConnected is false, and the next ConnectMsp disconnects without talking before connecting
 * again. The remaining accessors return values the link holds.
 */
#include "motortest/FlightControllerMotors.h"

#include "base/Errors.h"
#include "comm/fc/FlightControllerLink.h"

namespace quorix {

template <typename Call>
bool FlightControllerMotors::Guarded(Call call) {
  try {
    return call();
  } catch (const SilentAbort&) {
  } catch (const OperationError&) {
  }
  lost_ = true;
  return false;
}

bool FlightControllerMotors::IsConnected() const {
  return link_.Connected() && !lost_;
}

bool FlightControllerMotors::ConnectMsp(bool showErrors) {
  if (lost_) {
    // What was read before the line failed is not to be trusted: the link starts again.
    Guarded([this] { return link_.Disconnect(false); });
    // Cleared even if that disconnect failed, since the connect below marks the line lost again if
    // it fails.
    lost_ = false;
  }
  return Guarded([this, showErrors] {
    // The motors are driven over MSP: an ESC switched through gives the line back first.
    if (link_.IsPassthroughActive()) link_.Disconnect(true);
    return link_.ConnectMsp(showErrors);
  });
}

void FlightControllerMotors::Disconnect() {
  // A line that failed is closed without talking on it.
  Guarded([this] { return link_.Disconnect(!lost_); });
}

bool FlightControllerMotors::CheckMotorsStopped(bool& stopped, bool showErrors) {
  return Guarded([&] { return link_.CheckMotorsStopped(stopped, showErrors); });
}

bool FlightControllerMotors::ReadStatus() {
  return Guarded([this] { return link_.ReadStatus(); });
}

bool FlightControllerMotors::ReadMotors() {
  return Guarded([this] { return link_.ReadMotors(); });
}

// The values are copied into the link outside Guarded; only the sending can mark the line lost.
bool FlightControllerMotors::SendMotorValues(const MotorValues& values) {
  FlightControllerLink::MotorValues sent{};
  for (int i = 0; i < kMotorOutputs; ++i) sent[i] = values[i];
  link_.SetMotorValues(sent);
  return Guarded([this] { return link_.SendMotorValues(); });
}

int FlightControllerMotors::EscCount() const {
  return link_.GetEscCount();
}

bool FlightControllerMotors::IsArmed() const {
  return link_.Armed();
}

bool FlightControllerMotors::Is3D() const {
  return link_.Feature3d();
}

int FlightControllerMotors::CycleTime() const {
  return link_.Status().cycleTime;
}

int FlightControllerMotors::MinCommand() const {
  return link_.Misc().minCommand;
}

int FlightControllerMotors::MaxThrottle() const {
  return link_.Misc().maxThrottle;
}

MotorValues FlightControllerMotors::MotorsRead() const {
  MotorValues values{};
  const FlightControllerLink::MotorValues& read = link_.GetMotorValues();
  for (int i = 0; i < kMotorOutputs; ++i) values[i] = quint16(read[i]);
  return values;
}

}  // namespace quorix
