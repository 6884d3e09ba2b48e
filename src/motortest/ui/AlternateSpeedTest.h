#pragma once

#include <QWidget>
#include <array>

#include "motortest/SpeedTest.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;

namespace quorix {

// The alternate speed test frame: the start and loop phases, the motors it applies to, the on/off switch
// and the countdown. Its values (but the three speeds) are kept in the program's configuration file. While
// a test runs, any key press ends it.
class AlternateSpeedTest : public QWidget {
  Q_OBJECT

 public:
  explicit AlternateSpeedTest(QWidget* parent = nullptr);
  ~AlternateSpeedTest() override;

  // The readiness check against `link` (not owned), ending every test with `stopValues`.
  void StartSpeedTestFrame(MotorTestLink* link, const MotorValues& stopValues);
  // The stop values sent once more and the values kept; nothing when the frame was not started.
  void CloseSpeedTestFrame();
  // Ends a running test.
  void StopTest() { test_.Stop(); }
  bool Running() const { return test_.Running(); }
  bool Ready() const { return test_.Ready(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RunSpeedTest();
  void PollArmed();
  void LoadValues();
  void StoreValues() const;
  SpeedTestPlan Plan() const;

  SpeedTest test_;
  bool started_ = false;
  QSpinBox* sedWaitStart_ = nullptr;
  QSpinBox* sedRampToPPM_ = nullptr;
  QSpinBox* sedWaitAtRamp_ = nullptr;
  QSpinBox* sedStep1ToPPM_ = nullptr;
  QSpinBox* sedStep1SettleTime_ = nullptr;
  QSpinBox* sedStep2ToPPM_ = nullptr;
  QSpinBox* sedStep2SettleTime_ = nullptr;
  QSpinBox* sedLoopCount_ = nullptr;
  std::array<QCheckBox*, kMotorOutputs> cbxMotor_{};
  QGroupBox* grpStart_ = nullptr;
  QGroupBox* grpLoop_ = nullptr;
  QPushButton* swtTest_ = nullptr;
  QLabel* lblStartDelayLeft_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace quorix
