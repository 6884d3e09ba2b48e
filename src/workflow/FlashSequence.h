#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <functional>
#include <optional>

#include "settings/EscSettings.h"
#include "workflow/EscSlot.h"
#include "workflow/FlashFindings.h"
#include "workflow/FlashWorkflow.h"

namespace quorix {

class ConnectRead;

// The settings ESCs had before a flash that failed, by ESC number: kept (and saved as a setup file) until
// a later flash of that ESC writes them back. The slots are read again after a failed flash, so they are
// kept beside them, for as long as the front end lives.
struct SettingsToRestore {
  std::array<std::optional<EscSettings>, kMaxEscs> settings;
  std::array<QString, kMaxEscs> files;  // the setup file each was saved in

  const EscSettings* For(int escNumber) const;
  void Forget(int escNumber);
};

// Flashes firmware to the current ESC or to every selected ESC in turn, as the window's flash actions and
// the drop of a ".hex" file do: each ESC is connected, its flash state checked and its settings read,
// an image is chosen for it (the firmware catalogue through the front end's assistant, or a file), the
// flash workflow compares, asks and writes, and the outcome goes to the ESC's slot. The loop stops at the
// first ESC that is not flashed; after a flash of several ESCs they are checked again.
class FlashSequence {
 public:
  // Why the assistant closed, when it did not give an entry.
  static constexpr int kCancelled = -1;
  static constexpr int kPickFile = -2;

  struct Hooks {
    // Chooses a catalogue entry for ESC `escNumber` (its settings block as read, `preferredRevision` the
    // master's revision text or empty): an entry index, kCancelled or kPickFile.
    std::function<int(int escNumber, const QByteArray& block, const QString& preferredRevision)> chooseEntry;
    // Shows the findings (FlashWorkflow::Options::confirm); empty: asked through the messages.
    std::function<bool(const FlashFindings&)> confirm;
    // Over ISP: the findings with the bootloader and fuse panels (FlashWorkflow::Options::confirmIsp).
    std::function<IspAnswer(const FlashFindings&, const IspOffer&)> confirmIsp;
    // The folder the file dialog starts in, and the folder of the file chosen (remembered by the caller),
    // for Flash Quorix (isQuorix) or Flash Other.
    std::function<QString(bool isQuorix)> fileFolder;
    std::function<void(bool isQuorix, const QString& folder)> fileChosen;
  };

  FlashSequence(ConnectRead& flow, SettingsToRestore& kept, Hooks hooks);

  // actFlashQuorix (other false, isQuorix true) and actFlashOther (other true, isQuorix false); true when
  // the last ESC's result is not a failure.
  bool Run(bool other, bool isQuorix);
  // A ".hex" file dropped on the window: after "Update Firmware with file ...?" it is flashed to the
  // master ESC as a file the user chose.
  bool RunFile(const QString& fileName);

  // Flashes the current ESC whose settings block `block` was just read (the read found no firmware it
  // can use and the user wants a flash): the assistant or a file, as actFlashQuorix. True when flashed.
  bool FlashCurrent(const QByteArray& block);

  // The outcome of each ESC's flash in the last run (empty: not flashed), as its slot shows it.
  const QString& Outcome(int escNumber) const;

 private:
  bool RunOver(bool other, bool isQuorix, const QString& fixedFile);
  // One ESC: ≥ 1 flashed, 0 failed or refused, -1 cancelled by the user. `escBlock` is the ESC's settings
  // block as just read (nullptr: the flash reads it).
  int FlashEsc(const QByteArray& block, const QByteArray* escBlock, bool locked, bool other, bool isQuorix,
               const QString& fixedFile);
  QString AskFile(bool isQuorix);

  ConnectRead& flow_;
  SettingsToRestore& kept_;
  Hooks hooks_;
  int flashed_ = 0;
  std::array<QString, kMaxEscs> outcomes_;
};

}  // namespace quorix
