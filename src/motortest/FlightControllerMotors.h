#pragma once

#include "motortest/MotorTestLink.h"

namespace quorix {

class FlightControllerLink;

// The motor tests' view of a flight-controller link (not owned). A port that fails (unplugged, no power)
// aborts the link's call after its own error box; here that is a failed call and a lost link, so that the
// motor tests end motor control instead of unwinding through a timer.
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
  // Runs a call of the link; false when it aborted.
  template <typename Call>
  bool Guarded(Call call);

  FlightControllerLink& link_;
  bool lost_ = false;  // a call aborted since the link was last brought up
};

}  // namespace quorix
