#pragma once

#include <QString>
#include <array>

#include "workflow/EscSlot.h"
#include "workflow/FlashSequence.h"

class QWidget;

namespace quorix {

class ConnectRead;
class SavedFolders;

// The window's flash actions: actFlashQuorix (the flash assistant, or a file), actFlashOther (a file) and a
// dropped ".hex" file, run by the core's FlashSequence with the assistant, the confirmation dialog and the
// saved flash folder of the window. It keeps the settings of ESCs whose flash failed until a later flash
// restores them, and the outcome of each ESC's last flash for its button.
class FlashActions {
 public:
  FlashActions(QWidget* window, ConnectRead& flow, SavedFolders& folders);

  bool FlashQuorix();
  bool FlashOther();
  bool FlashFile(const QString& fileName);
  // The flash the read offers for an ESC without usable firmware (ConnectRead's flashEsc hook).
  bool FlashCurrentEsc(const QByteArray& block);

  // The outcome of ESC `n`'s last flash ("" when it was not flashed since).
  QString Outcome(int n) const;

 private:
  bool Run(const std::function<bool(FlashSequence&)>& work);

  QWidget* window_;
  ConnectRead& flow_;
  SavedFolders& folders_;
  SettingsToRestore kept_;
  std::array<QString, kMaxEscs> outcomes_;
};

}  // namespace quorix
