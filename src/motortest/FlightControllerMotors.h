#pragma once

#include "motortest/MotorTestLink.h"

namespace quorix {

class FlightControllerLink;

// The motor tests' view of a flight-controller link (not owned).
class FlightControllerMotors : public MotorTestLink {
 public:
  explicit FlightControllerMotors(FlightControllerLink& link) : link_(link) {}

  bool IsConnected() const override;
  bool ConnectMsp(bool showErrors) override;
  void Disconnect() override;
  bool CheckMotorsStopped(bool& stopped, bool showErrors) override;
  bool ReadStatus() override;
  bool ReadMotors() override;
  bool SendMotorValues(const MotorValues& values) override;
  int EscCount() const override;
  bool IsArmed() const override;
  bool Is3D() const override;
  int CycleTime() const override;
  int MinCommand() const override;
  int MaxThrottle() const override;
  MotorValues MotorsRead() const override;

 private:
  FlightControllerLink& link_;
};

}  // namespace quorix
