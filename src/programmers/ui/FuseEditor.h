#pragma once

#include <QDialog>
#include <QMap>
#include <array>

#include "programmers/AvrFuses.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorix {

class AvrdudeRunner;

// The "ATMEL Fuse Editor": the fuse and lock bytes of an ATmega as bits, as hex and as the features they
// set, edited in the model and, with a programmer, read from and written to the chip. The bits that can
// lock a programmer out are enabled only with "Critical Features Enabled", and writing them takes a second
// confirmation that names what they do.
class FuseEditor : public QDialog {
  Q_OBJECT

 public:
  // Without a runner the dialog edits `fuses` (OK and Cancel); with one it reads and writes the chip on the
  // runner's programmer (Read and Write).
  FuseEditor(const AvrFuses& fuses, AvrdudeRunner* runner, bool criticalEnabled, bool deviceSelectable,
             QWidget* parent = nullptr);

  const AvrFuses& Fuses() const { return model_; }
  // Takes another device: its factory fuses.
  void SetDevice(std::uint32_t signature);
  void SetCriticalEnabled(bool on);

  // The buttons, for the window and tests.
  void Read();
  void Write();

  // The devices of the device box.
  static const QStringList& DeviceNames();

 private:
  void Build(bool deviceSelectable);
  void FillForDevice();
  void Refresh();
  void ToggleBit(int byte, int bit);
  void SetFeature(const QString& name, bool programmed);
  void Changed(const AvrFuses& model);

  AvrFuses model_;
  AvrFuses opening_;
  AvrdudeRunner* runner_;
  bool critical_ = false;
  bool refreshing_ = false;
  QComboBox* cbxAVRDevice_ = nullptr;
  QLabel* lblSignature_ = nullptr;
  QCheckBox* chkCritical_ = nullptr;
  QGroupBox* grpRegister_ = nullptr;
  std::array<std::array<QCheckBox*, 8>, 4> bits_{};
  std::array<QLineEdit*, 4> hex_{};
  QMap<QString, QCheckBox*> features_;
  QComboBox* ccbCKSEL_SUT_ = nullptr;
  QComboBox* ccbBodlevel_ = nullptr;
  QComboBox* ccbBOOTSZ_ = nullptr;
  std::array<QComboBox*, 3> lockCombos_{};  // ccbLB, ccbBLB0, ccbBLB1
};

}  // namespace quorix
