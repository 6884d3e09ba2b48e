#pragma once

#include <QDialog>

#include "motortest/MotorTestLink.h"

namespace quorix {

class AlternateSpeedTest;

// The "Special Tests" window: a tool window on top that warns each time it is shown, and hosts the
// alternate speed test only after the user agreed; closing it ends a running test.
class MotorTestWindow : public QDialog {
  Q_OBJECT

 public:
  // `link` (not owned) and the stop values the tests end with.
  MotorTestWindow(MotorTestLink* link, const MotorValues& stopValues, QWidget* parent = nullptr);
  ~MotorTestWindow() override;

  static const QString& WarningText();
  AlternateSpeedTest* SpeedTestFrame() const { return frame_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  void Warn();

  MotorTestLink* link_;
  MotorValues stopValues_;
  AlternateSpeedTest* frame_ = nullptr;
};

}  // namespace quorix
