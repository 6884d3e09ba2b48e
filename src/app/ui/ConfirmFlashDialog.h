#pragma once

#include <QDialog>

#include "workflow/FlashFindings.h"

namespace quorix {

// The last question before a flash: what the ESC holds, what it gets, and every finding of the flash
// workflow (MCU, layout, mode, revision, origin, the bootloader), severe ones in red. Yes flashes.
class ConfirmFlashDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ConfirmFlashDialog(const FlashFindings& findings, QWidget* parent = nullptr);

  // Shows the findings centred on `parent`; true when the user answered Yes.
  static bool RunConfirmFlash(const FlashFindings& findings, QWidget* parent);
};

}  // namespace quorix
