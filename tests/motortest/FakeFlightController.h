#pragma once

#include <vector>

#include "motortest/MotorTestLink.h"

namespace quorix::test {

// A flight controller in memory for the motor-test logic: four motors at 1000, outputs it takes kept as
// its motor record, refuses new outputs while armed, and can fall silent for a number of exchanges.
class FakeFlightController : public MotorTestLink {
 public:
  MotorValues outputs{1000, 1000, 1000, 1000, 0, 0, 0, 0};
  std::vector<MotorValues> record;  // every set-motor command the flight controller took
  int escCount = 4;
  int minCommand = 1000;
  int maxThrottle = 2000;
  int cycleTime = 250;
  bool armed = false;
  bool threeD = false;
  bool connected = false;
  bool refuseConnect = false;
  int silentExchanges = 0;  // the next exchanges get no answer
  int disconnects = 0;

  bool IsConnected() const override { return connected; }
  bool ConnectMsp(bool) override {
    connected = !refuseConnect && Answers();
    return connected;
  }
  void Disconnect() override {
    connected = false;
    ++disconnects;
  }
  bool CheckMotorsStopped(bool& stopped, bool) override {
    if (!ReadStatus() || !ReadMotors()) return false;
    stopped = !armed;
    for (const quint16 v : outputs) stopped = stopped && (v == 0 || v <= minCommand);
    return true;
  }
  bool ReadStatus() override { return connected && Answers(); }
  bool ReadMotors() override { return connected && Answers(); }
  bool SendMotorValues(const MotorValues& values) override {
    if (!connected || !Answers() || armed) return false;
    outputs = values;
    record.push_back(values);
    return true;
  }
  int EscCount() const override { return escCount; }
  bool IsArmed() const override { return armed; }
  bool Is3D() const override { return threeD; }
  int CycleTime() const override { return cycleTime; }
  int MinCommand() const override { return minCommand; }
  int MaxThrottle() const override { return maxThrottle; }
  MotorValues MotorsRead() const override { return outputs; }

 private:
  bool Answers() {
    if (silentExchanges == 0) return true;
    --silentExchanges;
    return false;
  }
};

}  // namespace quorix::test
