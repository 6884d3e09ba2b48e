/*
 * Builds the motors page and relays between its widgets and a MotorTest logic object. Hand moves
 * on the sliders go to ChangeMotor, and while motor control is active a timer polls every
 * kPollInterval. After each step, ShowState copies the sliders, status, check box and button state
 * back from the logic. Two flags are shared by the handlers: stopAll_ blocks any new activation
 * and turns the next poll into a deactivation, and inactivePage_ freezes the status text while the
 * page is detached or the special tests are shown. The special tests run as a modal window, with
 * polling stopped and the motors stopped first.
 */
#include "motortest/ui/MotorTestPage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "base/MessageBoxes.h"
#include "base/ScopeGuard.h"
#include "motortest/ui/MotorControl.h"
#include "motortest/ui/MotorTestWindow.h"

namespace quorix {

MotorTestPage::MotorTestPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("fraCFMotorTest"));
  auto* layout = new QVBoxLayout(this);
  auto* notice = new QVBoxLayout;
  for (const char* line :
       {"Motor Test Mode Notice:", "Moving the sliders will cause the motors to", "spin up.",
        "In order to prevent injury", "remove ALL propellers", "before using this feature."}) {
    auto* label = new QLabel(QString::fromUtf8(line), this);
    label->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    notice->addWidget(label);
  }
  notice->addStretch();
  auto* top = new QHBoxLayout;
  auto* pnlMotors = new QWidget(this);
  pnlMotors->setObjectName(QStringLiteral("pnlMotors"));
  auto* motors = new QHBoxLayout(pnlMotors);
  motors->setContentsMargins(1, 0, 0, 0);
  motors->setSpacing(1);
  // The controls are numbered 1..MotorTest::kMaster, and the last one is the master. The 0..2000
  // range only holds until ShowState applies the logic's ranges.
  for (int i = 0; i < MotorTest::kMaster; ++i) {
    auto* control = new MotorControl(pnlMotors);
    const int number = i + 1;
    control->setObjectName(number == MotorTest::kMaster ? QStringLiteral("MasterControl")
                                                        : QStringLiteral("MotorControl%1").arg(number));
    control->SetupMotorControl(number, 0, 2000);
    // Each control starts disabled and stays so until the logic's slider state enables it.
    control->setEnabled(false);
    connect(control, &MotorControl::motorChanged, this, &MotorTestPage::MotorChanged);
    motors->addWidget(control);
    controls_[i] = control;
  }
  motors->addStretch();
  top->addWidget(pnlMotors);
  top->addLayout(notice);
  top->addStretch();
  layout->addLayout(top, 1);

  cbxActivate_ = new QCheckBox(
      QStringLiteral("I understand the risks, propellors are removed - Enable motor control."), this);
  cbxActivate_->setObjectName(QStringLiteral("cbxActivate"));
  connect(cbxActivate_, &QCheckBox::clicked, this, &MotorTestPage::ActivateClicked);
  btnSpecialTest_ = new QPushButton(QStringLiteral("Special Tests"), this);
  btnSpecialTest_->setObjectName(QStringLiteral("btnSpecialTest"));
  btnSpecialTest_->setVisible(false);
  btnSpecialTest_->setEnabled(false);
  connect(btnSpecialTest_, &QPushButton::clicked, this, &MotorTestPage::SpecialTestClicked);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(cbxActivate_);
  bottom->addStretch();
  bottom->addWidget(btnSpecialTest_);
  layout->addLayout(bottom);
  auto* status = new QHBoxLayout;
  pnlStatus_ = new QLabel(QStringLiteral("no status"), this);
  pnlStatus_->setObjectName(QStringLiteral("pnlStatus"));
  pnlStatus_->setFrameShape(QFrame::Panel);
  pnlStatus_->setFrameShadow(QFrame::Sunken);
  lblCycleTime_ = new QLabel(this);
  lblCycleTime_->setObjectName(QStringLiteral("lblCycleTime"));
  status->addWidget(pnlStatus_, 1);
  status->addWidget(lblCycleTime_);
  layout->addLayout(status);

  timer_ = new QTimer(this);
  timer_->setInterval(MotorTest::kPollInterval);
  connect(timer_, &QTimer::timeout, this, &MotorTestPage::PollStatus);
}

MotorTestPage::~MotorTestPage() {
  // The timer is stopped before the logic detaches, so that no poll reaches a detached logic.
  timer_->stop();
  logic_.Detach();
}

void MotorTestPage::AttachFlightCtrl(MotorTestLink* link) {
  // Clearing inactivePage_ lets the status show again. Clearing stopAll_ allows activation again
  // on the new link.
  logic_.Attach(link);
  inactivePage_ = false;
  stopAll_ = false;
  ShowState();
}

void MotorTestPage::DetachFlightCtrl() {
  timer_->stop();
  // A special test under way ends at its next wait; the motors stop here and now.
  if (window_) window_->close();
  // The flag is raised before the detach, so the last status text stays on show instead of the
  // detached one.
  inactivePage_ = true;
  logic_.Detach();
  ShowState();
}

void MotorTestPage::StopAll() {
  stopAll_ = true;
  timer_->stop();
  if (window_) window_->close();
  // A command under way finishes first; the poll or the special tests end motor control after it.
  if (!logic_.Busy() && !window_) {
    logic_.Deactivate();
    ShowState();
  }
}

MotorTestWindow* MotorTestPage::SpecialTests() const {
  return window_;
}

void MotorTestPage::SetExpertMode(bool on) {
  btnSpecialTest_->setVisible(on);
}

void MotorTestPage::ActivateClicked() {
  // The check box is disabled and polling is stopped while the command runs, so that no second
  // click or poll comes between.
  cbxActivate_->setEnabled(false);
  timer_->stop();
  // Activation needs the box checked, the logic inactive and no StopAll pending. If activation
  // fails, the logic stays inactive and ShowState unchecks the box again.
  if (cbxActivate_->isChecked() && !logic_.Active() && !stopAll_)
    logic_.Activate();
  else if (!cbxActivate_->isChecked() && logic_.Active())
    logic_.Deactivate();
  if (logic_.Active()) timer_->start();
  cbxActivate_->setEnabled(true);
  ShowState();
}

void MotorTestPage::MotorChanged(int number, int value) {
  if (!logic_.Active()) return;
  timer_->stop();
  logic_.ChangeMotor(number, value);
  // Restarting the timer also puts off the next poll by a full interval after each hand move.
  if (logic_.Active() && !stopAll_) timer_->start();
  ShowState();
}

void MotorTestPage::PollStatus() {
  // After StopAll finds a command under way, the next tick does the deactivation instead of a
  // poll.
  if (stopAll_) {
    timer_->stop();
    logic_.Deactivate();
  } else {
    logic_.Poll();
  }
  // The timer stops whenever the logic has become inactive, for example after a failed poll.
  if (!logic_.Active()) timer_->stop();
  ShowState();
}

void MotorTestPage::SpecialTestClicked() {
  // Only one special tests window can exist at a time, and only while motor control is on.
  if (!logic_.Active() || window_) return;
  timer_->stop();
  // No poll runs while the special tests are shown: no motor the page turned may go on turning.
  if (!logic_.StopMotors()) {
    ShowState();
    return;
  }
  ShowState();
  // The status text stays frozen while the window is shown.
  inactivePage_ = true;
  {
    // The guard runs however the block is left. It clears inactivePage_ and deletes the window,
    // which runs the window's destructor and so closes the speed test frame. The QPointer then
    // reads null again.
    const ScopeGuard back([this] {
      inactivePage_ = false;
      delete window_;
    });
    window_ = new MotorTestWindow(logic_.Link(), logic_.Snapshot(), window());
    window_->exec();
  }
  // A StopAll that came while the window was open skipped the deactivation, because window_ was
  // set, so it happens here.
  if (stopAll_)
    logic_.Deactivate();
  else if (logic_.Active())
    timer_->start();
  ShowState();
}

void MotorTestPage::ShowState() {
  const auto& sliders = logic_.Sliders();
  // Setup runs before the value, so the value is shown against the new range. Enabled is set last
  // because ShowMotorValue disables a control that shows 0.
  for (int i = 0; i < MotorTest::kMaster; ++i) {
    const MotorSlider& s = sliders[i];
    MotorControl* control = controls_[i];
    control->SetupMotorControl(i + 1, s.minimum, s.maximum);
    control->setVisible(s.visible);
    control->ShowMotorValue(s.value);
    control->setEnabled(s.enabled);
  }
  cbxActivate_->setChecked(logic_.Active());
  btnSpecialTest_->setEnabled(logic_.Active());
  // While inactivePage_ is set, the status and cycle time keep their last text.
  if (!inactivePage_) {
    pnlStatus_->setText(logic_.StatusText());
    lblCycleTime_->setText(QStringLiteral("Cycle time: %1 µs").arg(logic_.CycleAverage()));
  }
  // A non-empty end text from the logic is shown as a warning box.
  const QString ended = logic_.TakeEndText();
  if (!ended.isEmpty()) MessageBox(ended, MsgKind::Warning, MsgButtons::OK);
}

}  // namespace quorix
