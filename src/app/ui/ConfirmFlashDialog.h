#pragma once

#include <QDialog>
#include <array>

#include "programmers/AvrFuses.h"
#include "workflow/FlashFindings.h"
#include "workflow/IspFlashPlan.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QVBoxLayout;

namespace quorix {

// The last question before a flash: what the ESC holds, what it gets, and every finding of the flash
// workflow (MCU, layout, mode, revision, origin, the bootloader), severe ones in red. Yes flashes.
class ConfirmFlashDialog : public QDialog {
  Q_OBJECT

 public:
  // With an `isp` offer the dialog has the bootloader panel ("Bootloader Options", "Bootloader at Pin") and
  // the fuse panel of a flash over ISP.
  explicit ConfirmFlashDialog(const FlashFindings& findings, QWidget* parent = nullptr,
                              const IspOffer* isp = nullptr);

  // Shows the findings centred on `parent`; true when the user answered Yes.
  static bool RunConfirmFlash(const FlashFindings& findings, QWidget* parent);
  // The same with the ISP panels: the result code, the pin and the fuses chosen.
  static IspAnswer RunConfirmIspFlash(const FlashFindings& findings, const IspOffer& offer, QWidget* parent);

  // After Yes (or before, for the panels as they stand): what the panels say.
  IspAnswer Answer() const;

 private:
  void BuildIspPanels(const IspOffer& offer, QVBoxLayout* v);
  // The bootloader option chosen (NoneChosen when none is).
  int Choice() const;
  // The fuse fields and the lock check box from fuses_.
  void ShowFuses();
  void FuseEdited(AvrFuses::Byte byte, const QString& text);

  const IspOffer* isp_ = nullptr;
  AvrFuses fuses_;
  QButtonGroup* options_ = nullptr;
  QButtonGroup* pins_ = nullptr;
  std::array<QLineEdit*, 3> fuseEdits_{};
  QCheckBox* lockBootloader_ = nullptr;
};

}  // namespace quorix
