#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

namespace quorix {

class UsbLinker;

// The ArduinoUSBLinker's settings for the user: the signal pin as port letter and bit, the bit time and
// the baud rate; "Read" finds the linker on its port and shows them, "Default" puts the factory values in
// the controls, "Write" sends what differs and with "Save to EEprom" makes them power-on defaults. The
// linker's port is closed again after each of them, so that the connection over the linker can use it.
class UsbLinkerSetupWindow : public QDialog {
  Q_OBJECT

 public:
  // Works on `linker` (its port chosen by the caller), which outlives the window.
  explicit UsbLinkerSetupWindow(UsbLinker& linker, QWidget* parent = nullptr);

  // Opens the window for the linker on `portName` and returns when the user closes it.
  static void Open(UsbLinker& linker, const QString& portName, QWidget* parent);

  void Read();
  void Default();
  void Write();

 private:
  // The linker's settings into the controls.
  void ShowSettings();
  // Runs `work` on the linker's port, which is closed afterwards; false when it failed or was aborted.
  template <typename Work>
  bool OnLinker(Work work);

  UsbLinker& linker_;
  QComboBox* cbxPort_ = nullptr;
  QSpinBox* spePin_ = nullptr;
  QSpinBox* speBitTime_ = nullptr;
  QComboBox* cbxBaud_ = nullptr;
  QPushButton* btnRead_ = nullptr;
  QPushButton* btnDefault_ = nullptr;
  QPushButton* btnWrite_ = nullptr;
  QCheckBox* chkSaveToEEprom_ = nullptr;
};

}  // namespace quorix
