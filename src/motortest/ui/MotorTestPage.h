#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>

#include "motortest/MotorTest.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace quorix {

class MotorControl;
class MotorTestWindow;

// The "Motors" page: a slider per motor and a master, the status, the check box that switches motor
// control on after the user confirms the risks, and (in expert mode) the special tests. The logic is
// MotorTest's; the page shows it and polls the flight controller every 100 ms while motor control is on.
class MotorTestPage : public QWidget {
  Q_OBJECT

 public:
  explicit MotorTestPage(QWidget* parent = nullptr);
  ~MotorTestPage() override;

  // The flight controller (not owned) the page drives.
  void AttachFlightCtrl(MotorTestLink* link);
  // Before the page is left or the link goes: motor control off (the motors at their stop values).
  void DetachFlightCtrl();
  // Ends motor control and a running special test at once: the program is asked to end.
  void StopAll();
  // The special tests button is shown in expert mode.
  void SetExpertMode(bool on);

  MotorTest& Logic() { return logic_; }
  MotorControl* Control(int number) const { return controls_.at(number - 1); }
  // The special tests window while it is shown.
  MotorTestWindow* SpecialTests() const;

 private:
  void ActivateClicked();
  void MotorChanged(int number, int value);
  void PollStatus();
  void SpecialTestClicked();
  // Shows the logic's state: sliders, status, the check box and the special tests button.
  void ShowState();

  MotorTest logic_;
  std::array<MotorControl*, MotorTest::kMaster> controls_{};
  QLabel* pnlStatus_ = nullptr;
  QLabel* lblCycleTime_ = nullptr;
  QCheckBox* cbxActivate_ = nullptr;
  QPushButton* btnSpecialTest_ = nullptr;
  QTimer* timer_ = nullptr;
  QPointer<MotorTestWindow> window_;  // the special tests, while shown
  bool inactivePage_ = true;
  bool stopAll_ = false;
};

}  // namespace quorix
