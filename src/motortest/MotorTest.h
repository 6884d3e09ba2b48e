#pragma once

#include <QString>
#include <array>

#include "motortest/MotorTestLink.h"

namespace quorix {

// One slider of the motor test page as the logic leaves it; the page only shows it.
struct MotorSlider {
  bool visible = true;
  bool enabled = false;
  int minimum = 0;
  int maximum = 2000;
  int value = -1;  // 0 or below: no value (the slider rests at its bottom, disabled)
};

// The logic of the motor test page: motor control switched on only for a reachable, disarmed flight
// controller whose motors stand, a slider per motor and a master for all, and the status poll. Whatever
// ends motor control (the user, the page left, a failed read, a lost link, arming from the transmitter, the
// window closed, a signal) sends the flight controller the outputs it reported when control began, which
// were checked to be its stop values; the program never leaves motors spinning because it stopped talking.
class MotorTest {
 public:
  static constexpr int kMaster = 9;          // the slider that moves all motors
  static constexpr int kPollInterval = 100;  // ms between status polls while active
  static constexpr int kStopAttempts = 3;    // sends of the stop values until one is acknowledged

  MotorTest() = default;
  ~MotorTest();
  MotorTest(const MotorTest&) = delete;
  MotorTest& operator=(const MotorTest&) = delete;

  // The flight controller (not owned) whose motors the page drives; the sliders follow it.
  void Attach(MotorTestLink* link);
  // Ends motor control and forgets the flight controller.
  void Detach();
  MotorTestLink* Link() const { return link_; }

  // Switches motor control on: the MSP link up, status and motors read, and only when the flight controller
  // is disarmed with all motors stopped, its outputs kept as the stop values and the sliders enabled.
  bool Activate();
  // Switches motor control off: the stop values sent, the MSP link down, the sliders disabled.
  void Deactivate();
  bool Active() const { return active_; }

  // A slider moved: motor `number` (1..8) or all present motors (kMaster) to `value`. Returns whether the
  // new outputs were sent; nothing is sent while inactive, busy, or when the motors could not be read.
  bool ChangeMotor(int number, int value);
  // Every motor back at its stop value while motor control stays on (before the polls pause); false when
  // the flight controller did not take them, which ends motor control.
  bool StopMotors();
  // The status poll while active: a failed read or a lost link ends motor control; arming disables the
  // sliders and sends the stop values, and the disarm that follows ends motor control.
  void Poll();
  // Why motor control ended by itself the last time (empty after the user ended it); taken once.
  QString TakeEndText();

  // "FC disconnected", "ARMED - Controls dsiabled", "Controls enabled" or "Controls disabled" (with
  // "3D mode - " in front in 3D mode).
  QString StatusText() const;
  // The flight controller's cycle time, smoothed by each poll.
  int CycleAverage() const { return cycleAverage_; }
  const std::array<MotorSlider, kMaster>& Sliders() const { return sliders_; }
  // The outputs when motor control began: the stop values.
  const MotorValues& Snapshot() const { return snapshot_; }
  // The mean output of the motors present when motor control began.
  int IdleAverage() const { return idleAverage_; }
  // A command or poll is under way (a nested event loop must not start another).
  bool Busy() const { return busy_; }

  // Sends `values` until the flight controller acknowledges them, at most kStopAttempts times.
  static bool SendStopValues(MotorTestLink& link, const MotorValues& values);
  // The mean of the values that are not 0 among `values` (0 when none is).
  static int MeanOfPresent(const MotorValues& values);

 private:
  void RefreshSliders();
  void EnableSliders();
  void DisableSliders();
  void UpdateSliderValues();
  // Deactivate, remembering why when it was not the user.
  void End(const QString& why);

  MotorTestLink* link_ = nullptr;
  std::array<MotorSlider, kMaster> sliders_{};
  MotorValues snapshot_{};
  int idleAverage_ = 0;
  int cycleAverage_ = 0;
  bool active_ = false;
  bool busy_ = false;
  bool armedSeen_ = false;
  bool stopTaken_ = false;  // the flight controller acknowledged the stop values at the last end
  QString endText_;
};

}  // namespace quorix
