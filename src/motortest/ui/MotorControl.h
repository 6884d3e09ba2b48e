#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QSlider;

namespace quorix {

// One slider of the motor test page: a head with the motor's number ("M" for the master), a gauge and a
// value label, and a vertical track bar from the minimum at the bottom to the maximum at the top. Moving the
// bar by hand reports the new value; the program sets it without a report.
class MotorControl : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaster = 9;

  explicit MotorControl(QWidget* parent = nullptr);

  // Motor `number` (kMaster: the one for all motors) over minimum..maximum.
  void SetupMotorControl(int number, int minimum, int maximum);
  // Shows `v` (0 or below the range: no value, and the control disabled) without reporting it.
  void ShowMotorValue(int v);
  int Number() const { return number_; }
  int Value() const { return value_; }
  QSlider* TrackBar() const { return trkMotor_; }

 signals:
  // Moved by hand to `value` while enabled.
  void motorChanged(int number, int value);

 private:
  void TrackBarChanged(int position);
  void ShowValue();

  QLabel* lblHead_ = nullptr;
  QProgressBar* gauMotor_ = nullptr;
  QLabel* lblValue_ = nullptr;
  QSlider* trkMotor_ = nullptr;
  int number_ = 0;
  int minimum_ = 0;
  int maximum_ = 2000;
  int value_ = 0;
  bool updating_ = false;
};

}  // namespace quorix
