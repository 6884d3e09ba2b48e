/*
 * Shows and changes the settings of an ArduinoUSBLinker: its signal port letter, pin, bit time and
 * baud rate. Read connects to the linker and copies its settings into the fields, Default fills
 * the fields with fixed values without touching the device, and Write sends the fields, first
 * connecting when the linker holds no valid settings yet. Every device call goes through OnLinker,
 * which disables the window under a wait cursor, closes the linker after the work and turns a
 * SilentAbort into a failed result. Open closes any linker connection and sets the port before
 * showing the window modally.
 */
#include "programmers/ui/UsbLinkerSetupWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "base/Errors.h"
#include "base/MessageBoxes.h"
#include "base/ScopeGuard.h"
#include "programmers/usblinker/UsbLinker.h"

namespace quorix {

namespace {

// The rates offered at first; ChooseText adds any other rate the linker reports.
const char* const kBaudRates[] = {"9600",  "14400",  "19200",  "38400",  "56000",
                                  "57600", "115200", "128000", "256000", "921600"};

// A spin box holds "no value" (-1) at one below its range, where it shows no text.
QSpinBox* ValueSpin(QWidget* parent, const char* name, int minimum, int maximum) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(QLatin1String(name));
  // The range gains one value below `minimum` for the blank: pin 0..7 becomes -1..7, and bit time
  // 4..136 becomes 3..136, with 3 as the blank.
  box->setRange(minimum - 1, maximum);
  // The special text shows at the minimum, so the blank is a single space.
  box->setSpecialValueText(QStringLiteral(" "));
  box->setValue(box->minimum());
  return box;
}

int ValueOf(const QSpinBox* box) {
  // Maps the blank minimum to -1 whatever the range, so bit time's blank 3 reads as -1 and not as
  // 3.
  return box->value() == box->minimum() ? -1 : box->value();
}

void ShowValue(QSpinBox* box, int value) {
  // A negative value shows as blank; positive values outside the range are clamped by QSpinBox.
  box->setValue(value < 0 ? box->minimum() : value);
}

void ChooseText(QComboBox* box, const QString& text) {
  // A text missing from the list is added first, so a value outside the fixed choices, such as an
  // unusual rate, can still be shown and chosen.
  if (box->findText(text) < 0) box->addItem(text);
  box->setCurrentIndex(box->findText(text));
}

}  // namespace

UsbLinkerSetupWindow::UsbLinkerSetupWindow(UsbLinker& linker, QWidget* parent)
    : QDialog(parent), linker_(linker) {
  setObjectName(QStringLiteral("frmSetupArduinoUSBLinker"));
  setWindowTitle(QStringLiteral("ArduinoUSBLinker Settings"));
  auto* group = new QGroupBox(QStringLiteral("ArduinoUSBLinker Settings"), this);
  group->setObjectName(QStringLiteral("fraSetupArduinoUSBLinker"));
  auto* grid = new QGridLayout(group);

  cbxPort_ = new QComboBox(group);
  cbxPort_->setObjectName(QStringLiteral("cbxPort"));
  spePin_ = ValueSpin(group, "spePin", 0, 7);
  speBitTime_ = ValueSpin(group, "speBitTime", 4, 136);
  cbxBaud_ = new QComboBox(group);
  cbxBaud_->setObjectName(QStringLiteral("cbxBaudrate"));
  for (const char* rate : kBaudRates) cbxBaud_->addItem(QLatin1String(rate));
  // No baud rate is chosen until Read or Default fills one in.
  cbxBaud_->setCurrentIndex(-1);
  const QString labels[] = {QStringLiteral("Port"), QStringLiteral("Pin"), QStringLiteral("Bit Time"),
                            QStringLiteral("Baud rate")};
  QWidget* const fields[] = {cbxPort_, spePin_, speBitTime_, cbxBaud_};
  for (int i = 0; i < 4; ++i) {
    auto* label = new QLabel(labels[i], group);
    label->setBuddy(fields[i]);
    grid->addWidget(label, 0, i);
    grid->addWidget(fields[i], 1, i);
  }

  auto* buttons = new QHBoxLayout;
  const auto button = [group, buttons](const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, group);
    b->setObjectName(QLatin1String(name));
    // Buttons are not auto-default, so Enter in a field does not press Read, Default or Write.
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  btnRead_ = button("btnRead", QStringLiteral("Read"));
  btnDefault_ = button("btnDefault", QStringLiteral("Default"));
  btnWrite_ = button("btnWrite", QStringLiteral("Write"));
  chkSaveToEEprom_ = new QCheckBox(QStringLiteral("Save to EEprom"), group);
  chkSaveToEEprom_->setObjectName(QStringLiteral("chkSaveToEEprom"));
  chkSaveToEEprom_->setToolTip(
      QStringLiteral("On Write: Save settings to EEprom and make them power-on defaults"));
  buttons->addWidget(chkSaveToEEprom_);
  buttons->addStretch(1);
  grid->addLayout(buttons, 2, 0, 1, 4);

  auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(close);

  connect(btnRead_, &QPushButton::clicked, this, &UsbLinkerSetupWindow::Read);
  connect(btnDefault_, &QPushButton::clicked, this, &UsbLinkerSetupWindow::Default);
  connect(btnWrite_, &QPushButton::clicked, this, &UsbLinkerSetupWindow::Write);
}

void UsbLinkerSetupWindow::Open(UsbLinker& linker, const QString& portName, QWidget* parent) {
  // The linker is closed before its port changes and before the window talks to it; exec is modal,
  // so Open returns only after the window is closed.
  linker.CloseLinker();
  linker.SetPortName(portName);
  UsbLinkerSetupWindow window(linker, parent);
  window.exec();
}

template <typename Work>
bool UsbLinkerSetupWindow::OnLinker(Work work) {
  // The window is disabled under a wait cursor during the linker call, so its buttons cannot start
  // a second call meanwhile.
  setEnabled(false);
  setCursor(Qt::WaitCursor);
  const ScopeGuard restore([this] {
    unsetCursor();
    setEnabled(true);
  });
  bool ok = false;
  try {
    ok = work();
    // The linker is closed here after work returns, whether it succeeded or not; a SilentAbort
    // skips this line and leaves ok false.
    linker_.CloseLinker();
  } catch (const SilentAbort&) {
    // The port reported its error and is closed.
  }
  return ok;
}

void UsbLinkerSetupWindow::ShowSettings() {
  const UsbLinkerSettings& s = linker_.Settings();
  cbxPort_->clear();
  // The port list holds the letters from the settings, and the signal port is then chosen by its
  // text; a letter not in the list gives index -1 and a blank box.
  for (const LinkerPort& port : s.Ports()) cbxPort_->addItem(QString(port.letter));
  cbxPort_->setCurrentIndex(cbxPort_->findText(QString(s.SignalPort())));
  ShowValue(spePin_, s.SignalBit());
  ShowValue(speBitTime_, s.BitTime());
  // A rate of 0 or less counts as unknown and leaves the baud box blank.
  if (s.Baud() > 0)
    ChooseText(cbxBaud_, QString::number(s.Baud()));
  else
    cbxBaud_->setCurrentIndex(-1);
}

void UsbLinkerSetupWindow::Read() {
  // ShowSettings runs only after a successful connect, so a failed read leaves the fields as they
  // were.
  const bool ok = OnLinker([this] { return linker_.ConnectLinker(false); });
  if (ok) ShowSettings();
  if (ok)
    InfoBox(QStringLiteral("Settings successfully read."));
  else
    ErrorBox(QStringLiteral("Failed to read settings."));
}

void UsbLinkerSetupWindow::Default() {
  // Only the fields change and nothing is sent: port D, pin 2, bit time 32 and 19200 baud, which
  // Write then sends.
  ChooseText(cbxPort_, QStringLiteral("D"));
  ShowValue(spePin_, 2);
  ShowValue(speBitTime_, 32);
  ChooseText(cbxBaud_, QStringLiteral("19200"));
}

void UsbLinkerSetupWindow::Write() {
  const QString port = cbxPort_->currentText();
  // Without a port letter or a pin nothing happens and no message appears; a blank bit time or
  // baud rate is allowed and simply not sent.
  if (port.isEmpty() || ValueOf(spePin_) < 0) return;
  const bool ok = OnLinker([this, port] {
    // A linker not read yet is looked for first, at whichever rate it runs.
    if (!linker_.Settings().Valid() && !linker_.ConnectLinker(false)) return false;
    // Only the first character of the port text is sent as the signal port letter.
    linker_.SelectSignalPort(port[0]);
    linker_.SelectSignalBit(ValueOf(spePin_));
    bool isNumber = false;
    const int baud = cbxBaud_->currentText().toInt(&isNumber);
    // A blank or non-numeric baud text leaves the linker's baud rate unchanged.
    if (isNumber) linker_.SetLinkerBaud(baud);
    if (ValueOf(speBitTime_) >= 0) linker_.SetBitTime(ValueOf(speBitTime_));
    return linker_.WriteSettings(chkSaveToEEprom_->isChecked());
  });
  // The fields are refreshed whenever the linker holds valid settings, even after a failed write,
  // so they show linker_.Settings() rather than what was typed.
  if (linker_.Settings().Valid()) ShowSettings();
  if (ok)
    InfoBox(QStringLiteral("Settings successfully written."));
  else
    ErrorBox(QStringLiteral("Failed to write settings."));
}

}  // namespace quorix
