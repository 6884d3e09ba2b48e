/*
 * Builds the alternate speed test frame and drives a SpeedTest from it. StartSpeedTestFrame loads
 * the saved settings and runs the readiness check. When the check passes, it limits the speed
 * boxes to the flight controller's range, enables the boxes of the present motors and starts a
 * status timer. While idle, the timer enables the switch only for a reachable, disarmed flight
 * controller. Turning the switch on runs the test inside nested event loops, and meanwhile an
 * application-wide event filter turns any key press into a stop. CloseSpeedTestFrame, which the
 * destructor also runs, stops everything, sends the stop values and stores the settings.
 */
#include "motortest/ui/AlternateSpeedTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QEventLoop>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "base/ScopeGuard.h"
#include "logging/ui/MessageBoxDialog.h"
#include "settings/ConfigStore.h"

namespace quorix {

namespace {

// All stored values live in this section, keyed by widget object name.
constexpr const char* kSection = "SpecialTests";

QSpinBox* SpinEdit(QWidget* parent, const char* name, int minimum, int maximum, int value, int step) {
  auto* box = new QSpinBox(parent);
  // The object name is also the key under which LoadValues and StoreValues keep the value.
  box->setObjectName(QLatin1String(name));
  box->setRange(minimum, maximum);
  box->setValue(value);
  box->setSingleStep(step);
  return box;
}

}  // namespace

AlternateSpeedTest::AlternateSpeedTest(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("fraAlternateSpeedTest"));
  auto* layout = new QVBoxLayout(this);
  auto* caption = new QLabel(QStringLiteral("Alternate speed test"), this);
  caption->setAlignment(Qt::AlignCenter);
  caption->setFrameShape(QFrame::Panel);
  layout->addWidget(caption);

  grpStart_ = new QGroupBox(QStringLiteral("Start phase"), this);
  auto* start = new QFormLayout(grpStart_);
  sedWaitStart_ = SpinEdit(grpStart_, "sedWaitStart", 0, 100, 2, 1);
  sedRampToPPM_ = SpinEdit(grpStart_, "sedRampToPPM", 0, 2000, 0, 10);
  // Settle times start at 1 ms.
  sedWaitAtRamp_ = SpinEdit(grpStart_, "sedWaitAtRamp", 1, 100000, 500, 10);
  start->addRow(QStringLiteral("Wait before Start sec:"), sedWaitStart_);
  start->addRow(QStringLiteral("Ramp to PPM:"), sedRampToPPM_);
  start->addRow(QStringLiteral("Settle time ms:"), sedWaitAtRamp_);
  layout->addWidget(grpStart_);

  grpLoop_ = new QGroupBox(QStringLiteral("Loop phase"), this);
  auto* loop = new QFormLayout(grpLoop_);
  sedStep1ToPPM_ = SpinEdit(grpLoop_, "sedStep1ToPPM", 0, 2000, 0, 10);
  sedStep1SettleTime_ = SpinEdit(grpLoop_, "sedStep1SettleTime", 1, 100000, 250, 1);
  sedStep2ToPPM_ = SpinEdit(grpLoop_, "sedStep2ToPPM", 0, 2000, 0, 10);
  sedStep2SettleTime_ = SpinEdit(grpLoop_, "sedStep2SettleTime", 1, 100000, 250, 1);
  sedLoopCount_ = SpinEdit(grpLoop_, "sedLoopCount", 1, 100000, 5, 1);
  loop->addRow(QStringLiteral("Step1 to PPM:"), sedStep1ToPPM_);
  loop->addRow(QStringLiteral("Step1 Settle time ms:"), sedStep1SettleTime_);
  loop->addRow(QStringLiteral("Step2 to PPM:"), sedStep2ToPPM_);
  loop->addRow(QStringLiteral("Step2 Settle time ms:"), sedStep2SettleTime_);
  loop->addRow(QStringLiteral("Loop count:"), sedLoopCount_);
  layout->addWidget(grpLoop_);

  auto* apply = new QGroupBox(QStringLiteral("Apply to Motors"), this);
  auto* applyLayout = new QVBoxLayout(apply);
  applyLayout->addWidget(new QLabel(QStringLiteral("   1    2    3    4    5    6    7    8"), apply));
  auto* boxes = new QHBoxLayout;
  for (int i = 0; i < kMotorOutputs; ++i) {
    auto* box = new QCheckBox(apply);
    box->setObjectName(QStringLiteral("cbxMotor%1").arg(i + 1));
    box->setToolTip(QStringLiteral("Click here to activate or deactivate Motor #%1 for testing.").arg(i + 1));
    // A motor box stays disabled until the readiness check finds that motor present.
    box->setEnabled(false);
    boxes->addWidget(box);
    cbxMotor_[i] = box;
  }
  applyLayout->addLayout(boxes);
  layout->addWidget(apply);

  auto* run = new QHBoxLayout;
  swtTest_ = new QPushButton(QStringLiteral("Test on/off"), this);
  swtTest_->setObjectName(QStringLiteral("swtTest"));
  swtTest_->setCheckable(true);
  // The switch is enabled only by a passed readiness check and then by PollArmed.
  swtTest_->setEnabled(false);
  swtTest_->setToolTip(QStringLiteral(
      "Use this switch to start and stop a test\n\nAlso any key press will abort a runnig test"));
  // RunSpeedTest blocks in nested loops, so toggling the switch off during a run arrives here and
  // stops the test.
  connect(swtTest_, &QPushButton::toggled, this, [this](bool on) {
    if (on)
      RunSpeedTest();
    else
      test_.Stop();
  });
  auto* countDown = new QLabel(QStringLiteral("Start in sec:"), this);
  countDown->setObjectName(QStringLiteral("lblCountDown"));
  // The label shows the start wait in seconds until a countdown replaces it.
  lblStartDelayLeft_ = new QLabel(QString::number(sedWaitStart_->value()), this);
  lblStartDelayLeft_->setObjectName(QStringLiteral("lblStartDelayLeft"));
  auto* screenshot = new QPushButton(QStringLiteral("<"), this);
  screenshot->setObjectName(QStringLiteral("btnScreenshot"));
  screenshot->setToolTip(QStringLiteral("Save screenshot to file..."));
  connect(screenshot, &QPushButton::clicked, this,
          [this] { SaveScreenshot(window(), QStringLiteral("AlternateSpeedTest")); });
  run->addWidget(swtTest_);
  run->addWidget(countDown);
  run->addWidget(lblStartDelayLeft_);
  run->addStretch();
  run->addWidget(screenshot);
  layout->addLayout(run);

  timer_ = new QTimer(this);
  timer_->setInterval(SpeedTest::kStatusInterval);
  connect(timer_, &QTimer::timeout, this, &AlternateSpeedTest::PollArmed);
}

AlternateSpeedTest::~AlternateSpeedTest() {
  CloseSpeedTestFrame();
}

void AlternateSpeedTest::StartSpeedTestFrame(MotorTestLink* link, const MotorValues& stopValues) {
  LoadValues();
  lblStartDelayLeft_->setText(QString::number(sedWaitStart_->value()));
  // The timer is stopped first so that a failed readiness check leaves it off.
  timer_->stop();
  // This is set even when the check fails, so that closing still calls Close and stores the
  // settings.
  started_ = true;
  if (test_.Start(link, stopValues)) {
    // The speeds stay inside the flight controller's range, starting at the motors' idle output.
    for (QSpinBox* box : {sedRampToPPM_, sedStep1ToPPM_, sedStep2ToPPM_}) {
      // The range is set before the value so that setValue clamps the idle mean into it, e.g. an
      // idle mean of 1000 starts all three boxes at 1000.
      box->setRange(link->MinCommand(), link->MaxThrottle());
      box->setValue(test_.IdleAverage());
    }
    const auto present = test_.MotorsPresent();
    for (int i = 0; i < kMotorOutputs; ++i) {
      cbxMotor_[i]->setEnabled(present[i]);
      // A box loaded as checked is cleared when its motor is absent.
      if (!present[i]) cbxMotor_[i]->setChecked(false);
    }
    swtTest_->setEnabled(true);
    timer_->start();
  }
}

void AlternateSpeedTest::CloseSpeedTestFrame() {
  timer_->stop();
  test_.Stop();
  // A frame that was never started closes without sending or storing anything.
  if (!started_) return;
  started_ = false;
  test_.Close();
  StoreValues();
}

void AlternateSpeedTest::PollArmed() {
  // During a run, Watch reads the status itself.
  if (test_.Running()) return;
  swtTest_->setEnabled(test_.PollDisarmed());
}

bool AlternateSpeedTest::eventFilter(QObject* watched, QEvent* event) {
  // While a test runs, any key press in the application is consumed and stops it.
  if (test_.Running() && event->type() == QEvent::KeyPress) {
    test_.Stop();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

SpeedTestPlan AlternateSpeedTest::Plan() const {
  SpeedTestPlan plan;
  plan.waitStart = sedWaitStart_->value();
  plan.rampTo = sedRampToPPM_->value();
  plan.waitAtRamp = sedWaitAtRamp_->value();
  plan.step1To = sedStep1ToPPM_->value();
  plan.step1Settle = sedStep1SettleTime_->value();
  plan.step2To = sedStep2ToPPM_->value();
  plan.step2Settle = sedStep2SettleTime_->value();
  plan.loopCount = sedLoopCount_->value();
  for (int i = 0; i < kMotorOutputs; ++i)
    plan.motors[i] = cbxMotor_[i]->isEnabled() && cbxMotor_[i]->isChecked();
  return plan;
}

void AlternateSpeedTest::RunSpeedTest() {
  // The switch is unchecked without signals, so that the toggle does not call Stop.
  if (!test_.Ready() || test_.Running()) {
    const QSignalBlocker block(swtTest_);
    swtTest_->setChecked(false);
    return;
  }
  // The timer and both groups are paused for the run, so the plan cannot change while it runs.
  timer_->stop();
  grpStart_->setEnabled(false);
  grpLoop_->setEnabled(false);
  qApp->installEventFilter(this);
  // The guard restores the frame however the run ends. The timer restarts only if the frame is
  // still started, since closing the window during the run clears started_.
  const ScopeGuard end([this] {
    qApp->removeEventFilter(this);
    const QSignalBlocker block(swtTest_);
    swtTest_->setChecked(false);
    lblStartDelayLeft_->setText(QString::number(sedWaitStart_->value()));
    grpStart_->setEnabled(true);
    grpLoop_->setEnabled(true);
    if (started_) timer_->start();
  });
  // The window stays alive while the test waits: a key, the switch or the window's close end it.
  const SpeedTest::Hooks hooks{[](int ms) {
                                 // A nested loop keeps the window responsive for up to ms; the
                                 // single shot quits it.
                                 QEventLoop wait;
                                 QTimer::singleShot(ms, &wait, &QEventLoop::quit);
                                 wait.exec();
                               },
                               [this](const QString& text) { lblStartDelayLeft_->setText(text); }};
  test_.Run(Plan(), hooks);
}

void AlternateSpeedTest::LoadValues() {
  const ConfigStore store(ConfigStore::ProgramFileName());
  // The three speed boxes are not loaded or stored, because each start sets them from the idle
  // mean.
  for (QSpinBox* box :
       {sedLoopCount_, sedStep1SettleTime_, sedStep2SettleTime_, sedWaitAtRamp_, sedWaitStart_})
    box->setValue(store.ReadInteger(QLatin1String(kSection), box->objectName(), box->value()));
  // The current state is the fallback when a key is missing.
  for (QCheckBox* box : cbxMotor_)
    box->setChecked(store.ReadBool(QLatin1String(kSection), box->objectName(), box->isChecked()));
}

void AlternateSpeedTest::StoreValues() const {
  ConfigStore store(ConfigStore::ProgramFileName());
  const ConfigStore::Batch batch(store);
  for (QSpinBox* box :
       {sedLoopCount_, sedStep1SettleTime_, sedStep2SettleTime_, sedWaitAtRamp_, sedWaitStart_})
    store.WriteInteger(QLatin1String(kSection), box->objectName(), box->value());
  for (QCheckBox* box : cbxMotor_)
    store.WriteBool(QLatin1String(kSection), box->objectName(), box->isChecked());
}

}  // namespace quorix
