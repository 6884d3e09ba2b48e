#include "motortest/FlightControllerMotors.h"

#include "comm/fc/FlightControllerLink.h"

namespace quorix {

bool FlightControllerMotors::IsConnected() const {
  return link_.Connected();
}

bool FlightControllerMotors::ConnectMsp(bool showErrors) {
  // The motors are driven over MSP: an ESC switched through gives the line back first.
  if (link_.IsPassthroughActive()) link_.Disconnect(true);
  return link_.ConnectMsp(showErrors);
}

void FlightControllerMotors::Disconnect() {
  link_.Disconnect(true);
}

bool FlightControllerMotors::CheckMotorsStopped(bool& stopped, bool showErrors) {
  return link_.CheckMotorsStopped(stopped, showErrors);
}

bool FlightControllerMotors::ReadStatus() {
  return link_.ReadStatus();
}

bool FlightControllerMotors::ReadMotors() {
  return link_.ReadMotors();
}

bool FlightControllerMotors::SendMotorValues(const MotorValues& values) {
  FlightControllerLink::MotorValues sent{};
  for (int i = 0; i < kMotorOutputs; ++i) sent[i] = values[i];
  link_.SetMotorValues(sent);
  return link_.SendMotorValues();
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
