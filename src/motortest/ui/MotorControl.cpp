/*
 * Builds a narrow vertical control for one motor: a head label, a gauge, a value label and a
 * slider whose position 0 stands for the minimum. The program sets values through ShowMotorValue
 * with updating_ raised, so the slider's valueChanged signal is not taken as a hand move. Only a
 * hand move while the control is enabled emits motorChanged. The value is always minimum_ plus the
 * slider position.
 */
#include "motortest/ui/MotorControl.h"

#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

#include "base/ScopeGuard.h"

namespace quorix {

MotorControl::MotorControl(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  lblHead_ = new QLabel(this);
  lblHead_->setObjectName(QStringLiteral("lblHead"));
  lblHead_->setAlignment(Qt::AlignCenter);
  gauMotor_ = new QProgressBar(this);
  gauMotor_->setObjectName(QStringLiteral("gauMotor"));
  gauMotor_->setOrientation(Qt::Vertical);
  gauMotor_->setTextVisible(false);
  gauMotor_->setFixedHeight(80);
  lblValue_ = new QLabel(this);
  lblValue_->setObjectName(QStringLiteral("LblValue"));
  lblValue_->setAlignment(Qt::AlignCenter);
  trkMotor_ = new QSlider(Qt::Vertical, this);
  trkMotor_->setObjectName(QStringLiteral("trkMotor"));
  trkMotor_->setPageStep(10);
  trkMotor_->setTickInterval(100);
  trkMotor_->setTickPosition(QSlider::TicksBothSides);
  trkMotor_->setMinimumHeight(160);
  layout->addWidget(lblHead_);
  layout->addWidget(gauMotor_, 0, Qt::AlignHCenter);
  layout->addWidget(lblValue_);
  layout->addWidget(trkMotor_, 1, Qt::AlignHCenter);
  connect(trkMotor_, &QSlider::valueChanged, this, &MotorControl::TrackBarChanged);
  setFixedWidth(44);
}

void MotorControl::SetupMotorControl(int number, int minimum, int maximum) {
  // ShowState on the page calls this on every refresh, so a setup that has not changed does
  // nothing and the value on show stays as it is.
  if (number == number_ && minimum == minimum_ && maximum == maximum_) return;
  number_ = number;
  const bool master = number == kMaster;
  lblHead_->setText(master ? QStringLiteral("M") : QString::number(number));
  setToolTip(master ? QStringLiteral("Master controlls all Motors at once")
                    : QStringLiteral("Controlls Motor #") + QString::number(number));
  gauMotor_->setVisible(!master);
  lblValue_->setVisible(!master);
  minimum_ = minimum;
  maximum_ = maximum;
  // setRange can clamp the slider and so fire valueChanged; the guard keeps that from being
  // reported. For example, the range 1000..2000 gives the slider positions 0..1000.
  const ScopedValue updating(updating_, true);
  trkMotor_->setRange(0, maximum - minimum);
  gauMotor_->setRange(minimum, maximum);
}

void MotorControl::ShowMotorValue(int v) {
  if (v == value_) return;
  const ScopedValue updating(updating_, true);
  // A value at or below 0, or under the minimum, shows as 0 and disables the control. For example,
  // with minimum 1000 a value of 500 gives value_ 0 and slider position 0.
  if (v <= 0 || v < minimum_) {
    value_ = 0;
    setEnabled(false);
    trkMotor_->setValue(0);
  } else {
    value_ = v;
    trkMotor_->setValue(v - minimum_);
  }
  ShowValue();
}

void MotorControl::TrackBarChanged(int position) {
  if (updating_) return;
  // Position 250 over minimum 1000 gives 1250.
  value_ = minimum_ + position;
  ShowValue();
  if (isEnabled()) emit motorChanged(number_, value_);
}

void MotorControl::ShowValue() {
  // The gauge cannot go below its range, so value 0 with minimum 1000 shows the gauge at 1000
  // while the label reads 0.
  const int gauge = std::clamp(value_, minimum_, maximum_);
  if (gauMotor_->value() != gauge) gauMotor_->setValue(gauge);
  const QString text = QString::number(value_);
  if (lblValue_->text() != text) lblValue_->setText(text);
}

}  // namespace quorix
