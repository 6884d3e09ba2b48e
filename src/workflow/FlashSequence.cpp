/*
 * Drives flashing across ESCs: RunOver connects each ESC in turn, checks its flash state and reads
 * its settings, then FlashEsc picks an image (an assistant entry or a file) and hands it to
 * FlashWorkflow. Settings saved just before a write live in the shared SettingsToRestore until a
 * flash whose image holds settings succeeds. Each ESC's outcome text is kept in outcomes_ and
 * copied onto its slot. Results use one scale: 1 flashed, 0 failed or refused, -1 cancelled, and
 * the loop stops at the first ESC below 1.
 */
#include "workflow/FlashSequence.h"

#include <QDir>
#include <QFileInfo>

#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "logging/Log.h"
#include "logging/LogSection.h"
#include "workflow/ConnectRead.h"
#include "workflow/SettingsBackup.h"

namespace quorix {

// ESC numbers are 1-based; outside 1..kMaxEscs nothing is kept, so nullptr, as for an empty slot.
const EscSettings* SettingsToRestore::For(int escNumber) const {
  if (escNumber < 1 || escNumber > kMaxEscs) return nullptr;
  const auto& kept = settings[static_cast<size_t>(escNumber - 1)];
  return kept ? &*kept : nullptr;
}

// Drops both the settings and their file name, so For returns nullptr for this ESC until the next
// save.
void SettingsToRestore::Forget(int escNumber) {
  if (escNumber < 1 || escNumber > kMaxEscs) return;
  settings[static_cast<size_t>(escNumber - 1)].reset();
  files[static_cast<size_t>(escNumber - 1)].clear();
}

FlashSequence::FlashSequence(ConnectRead& flow, SettingsToRestore& kept, Hooks hooks)
    : flow_(flow), kept_(kept), hooks_(std::move(hooks)) {}

// A function-local static empty string lets out-of-range numbers return a reference that stays
// valid.
const QString& FlashSequence::Outcome(int escNumber) const {
  static const QString none;
  if (escNumber < 1 || escNumber > kMaxEscs) return none;
  return outcomes_[static_cast<size_t>(escNumber - 1)];
}

bool FlashSequence::Run(bool other, bool isQuorix) {
  return RunOver(other, isQuorix, {});
}

// A dropped file goes through RunOver as Flash Other with a fixed file, so neither the assistant
// nor the file dialog is shown and only the master ESC is flashed.
bool FlashSequence::RunFile(const QString& fileName) {
  if (MessageBox(FormatMessage(QStringLiteral("Update Firmware with file \"%s\"?"), {fileName}),
                 MsgKind::Confirmation, MsgButtons::YesNo) != MsgResult::Yes)
    return false;
  return RunOver(true, false, fileName);
}

bool FlashSequence::FlashCurrent(const QByteArray& block) {
  // The current ESC number is clamped into 1..kMaxEscs before it indexes outcomes_ and the slots.
  const int n = std::clamp(flow_.Session().CurrentEsc(), 1, kMaxEscs);
  outcomes_[static_cast<size_t>(n - 1)].clear();
  // No escBlock is passed, so the workflow reads the settings itself; isQuorix true with no fixed
  // file offers the assistant and makes an Atmel .hex need its .eep partner.
  const int result = FlashEsc(block, nullptr, flow_.Session().Slot(n).locked, false, true, {});
  // Only a non-empty outcome replaces the slot's text; otherwise the slot keeps what it showed.
  if (!Outcome(n).isEmpty()) flow_.Session().Slot(n).text = Outcome(n);
  return result >= 1;
}

QString FlashSequence::AskFile(bool isQuorix) {
  // For Flash Other an Atmel file may also be a lone .eep EEPROM image; Flash Quorix and SiLabs
  // offer .hex only.
  const bool atmel = flow_.GetTarget().SelectedFamily() == McuFamilyKind::Atmel;
  FileQuestion q;
  q.folder = hooks_.fileFolder ? hooks_.fileFolder(isQuorix) : QString();
  if (atmel && !isQuorix) {
    q.fileName = QStringLiteral("*.hex;*.eep");
    q.filter = QStringLiteral("Hex file (*.hex;*.eep)|*.hex;*.eep");
  } else {
    q.fileName = QStringLiteral("*.hex");
    q.filter = QStringLiteral("Hex file (*.hex)|*.hex");
  }
  q.defaultExtension = QStringLiteral("hex");
  q.overwritePrompt = false;
  const QString file = Messages().AskOpenFileName(q);
  // The chosen file's folder, with native separators and a trailing separator, goes back to the
  // caller; a cancelled dialog reports nothing.
  if (!file.isEmpty() && hooks_.fileChosen)
    hooks_.fileChosen(isQuorix, QDir::toNativeSeparators(QFileInfo(file).absolutePath()) + QDir::separator());
  return file;
}

int FlashSequence::FlashEsc(const QByteArray& block, const QByteArray* escBlock, bool locked, bool other,
                            bool isQuorix, const QString& fixedFile) {
  Target& target = flow_.GetTarget();
  const int n = flow_.Session().CurrentEsc();
  const bool atmel = target.SelectedFamily() == McuFamilyKind::Atmel;

  // The image: a catalogue entry through the assistant, or a file.
  std::optional<FlashImage> image;
  // A fixed (dropped) file skips both the assistant and the file dialog.
  QString file = fixedFile;
  if (file.isEmpty()) {
    int entry = kPickFile;
    // Flash Other, or a front end without an assistant, goes straight to the file dialog as
    // kPickFile.
    if (!other && hooks_.chooseEntry) {
      // The ESCs after the master are offered the master's revision.
      QString preferred;
      const EscSettings& master = flow_.Session().Slot(flow_.Session().MasterEsc()).settings;
      // Only in multiple-ESC mode, for an ESC other than the master, and when the master holds a
      // layout that is not the failed marker; otherwise the preferred text stays empty.
      if (flow_.Session().MultipleEscMode() && n != flow_.Session().MasterEsc() && master.HasLayout() &&
          !master.IsFlashFailedMarker())
        preferred = master.RevisionText();
      entry = hooks_.chooseEntry(n, block, preferred);
    }
    if (entry == kCancelled) return -1;
    // A non-negative entry is a catalogue index; any negative value other than kCancelled falls
    // through to the file dialog.
    if (entry >= 0) {
      image = FlashImage::OfEntry(entry);
    } else {
      file = AskFile(isQuorix);
      if (file.isEmpty()) return -1;
    }
  }
  if (!image) {
    // The .eep partner is required only for Flash Quorix through the dialog. When OfFile gives
    // nothing, the ESC counts as failed (0), not cancelled.
    image = FlashImage::OfFile(file, atmel, isQuorix && fixedFile.isEmpty());
    if (!image) return 0;
    // The description becomes the bare file name instead of the full path OfFile put there.
    image->description = QFileInfo(file).fileName();
  }

  FlashWorkflow workflow(target);
  FlashWorkflow::Options options;
  options.askToKeep = true;
  options.locked = locked;
  options.showSuccess = flow_.Session().showSuccessInfos;
  // Settings kept from an earlier failed flash of this ESC are carried over in preference to those
  // read now.
  options.restore = kept_.For(n);
  options.confirm = hooks_.confirm;
  options.confirmIsp = hooks_.confirmIsp;
  if (escBlock) options.escBlock = *escBlock;
  // savedIn starts as the file of an earlier save, so the kept-settings note still names it when
  // this flash fails before writing.
  QString savedIn = kept_.files[static_cast<size_t>(n - 1)];
  // Before the first byte is written the ESC's settings are saved and kept until a flash restores them.
  options.beforeWrite = [&](const QByteArray&) {
    const EscSettings& old = workflow.OldSettings();
    if (!workflow.OldDecoded() || old.IsFlashFailedMarker() || !old.HasLayout()) return;
    savedIn = SettingsBackup::Save(old, n);
    kept_.settings[static_cast<size_t>(n - 1)] = old;
    kept_.files[static_cast<size_t>(n - 1)] = savedIn;
    if (LogActive()) LogBlackLn(QStringLiteral("Settings of ESC#%1 saved in %2").arg(n).arg(savedIn));
  };
  QString& outcome = outcomes_[static_cast<size_t>(n - 1)];
  const FlashWorkflow::Outcome result = workflow.Flash(*image, options);
  switch (result) {
    case FlashWorkflow::Outcome::Flashed:
      // Kept settings are forgotten only when the image held settings, since only then does the
      // workflow try to carry them over.
      if (workflow.ImageDecoded()) kept_.Forget(n);
      outcome = workflow.LastMessage();
      flow_.Session().SetStatusText(outcome);
      return 1;
    // A decline leaves the status text as it was and returns -1, which RunOver logs as Aborted.
    case FlashWorkflow::Outcome::Declined:
      outcome = workflow.LastMessage();
      return -1;
    case FlashWorkflow::Outcome::Refused:
      outcome = workflow.LastMessage();
      flow_.Session().SetStatusText(outcome);
      return 0;
    case FlashWorkflow::Outcome::Failed:
      break;
  }
  outcome = workflow.LastMessage();
  // When settings are kept, the user is told where they are saved, and the same note is appended
  // to the outcome.
  if (!savedIn.isEmpty() && kept_.For(n)) {
    const QString note = QStringLiteral(
                             "The settings ESC#%1 had are saved in %2 and kept: they are written back after "
                             "the next successful flash of ESC#%1.")
                             .arg(n)
                             .arg(QDir::toNativeSeparators(savedIn));
    outcome += QStringLiteral("\r\n\r\n") + note;
    InfoBox(note);
  }
  flow_.Session().SetStatusText(workflow.LastMessage());
  return 0;
}

bool FlashSequence::RunOver(bool other, bool isQuorix, const QString& fixedFile) {
  // Both the count and every outcome are reset, so Outcome reports only this run.
  flashed_ = 0;
  for (QString& o : outcomes_) o.clear();
  if (!flow_.OpenInterface(true)) return false;
  // A fixed file targets the master ESC alone, even in multiple-ESC mode.
  const bool multiple = flow_.Session().MultipleEscMode() && fixedFile.isEmpty();
  // The ESCs are checked once first when multiple mode has not checked them yet, before the loop
  // uses EscCheckCount and the slot selections.
  if (flow_.Session().MultipleEscMode() && !flow_.Session().MultipleEscChecked())
    flow_.CheckMultipleEsc(1, flow_.EscCheckCount(), true);
  for (EscSlot& slot : flow_.Session().Slots()) slot.text.clear();
  LogSection section(QStringLiteral("Flash") +
                     (isQuorix ? QStringLiteral(" Quorix") : QStringLiteral(" Other")));
  int result = 0;
  const int master = flow_.Session().MasterEsc();
  // Multiple mode runs 1..EscCheckCount over the selected slots; otherwise a single ESC: the
  // current one (at least 1) or the master for a fixed file. For example current ESC 0 without a
  // file gives first = last = 1.
  const int first = multiple ? 1 : (fixedFile.isEmpty() ? std::max(1, flow_.Session().CurrentEsc()) : master);
  const int last = multiple ? flow_.EscCheckCount() : first;
  // Each ESC's outcome stays on its slot, also after the slots are checked again.
  const auto showOutcomes = [this] {
    for (int n = 1; n <= kMaxEscs; ++n)
      if (!Outcome(n).isEmpty()) flow_.Session().Slot(n).text = Outcome(n);
  };
  for (int n = first; n <= last; ++n) {
    if (multiple && !flow_.Session().Slot(n).selected) continue;
    flow_.Session().SelectCurrentEsc(n, true);
    LogSection esc(QStringLiteral("Flash ESC#%1").arg(n));
    result = 0;
    bool locked = false;
    // A failed connect or flash-state check leaves result 0, which ends the loop as a failure.
    if (flow_.ConnectTarget(true) && flow_.CheckFlashState(locked, true)) {
      QByteArray block;
      // A block read and decoded is what the flash works with: nothing touches the ESC before it writes.
      std::optional<QByteArray> read;
      // A locked ESC is not read, so FlashEsc gets no escBlock and the workflow reads the block
      // itself; decoding into the edited settings works on a copy, leaving block as read.
      if (!locked && flow_.ReadEscSettings(block, false)) {
        read = block;
        QByteArray copy = block;
        flow_.Session().EditedSettings().DecodeBlock(copy, false, true);
      }
      flow_.ClassifyFirmwareState(locked, block);
      result = FlashEsc(block, read ? &*read : nullptr, locked, other, isQuorix, fixedFile);
    }
    esc.Close(result >= 1);
    if (result == -1) esc.Append(QStringLiteral("Aborted"), LogColor::Purple);
    showOutcomes();
    // The first ESC not flashed stops the run; later selected ESCs are not attempted.
    if (result < 1) {
      if (LogActive())
        LogWriteLn(QStringLiteral("#%1").arg(n), result == -1 ? LogColor::Purple : LogColor::Red);
      break;
    }
    ++flashed_;
    // After a success the settings are read again for the edited settings; a failed read here does
    // not change the result.
    QByteArray back;
    if (flow_.ReadEscSettings(back, false)) {
      QByteArray copy = back;
      flow_.Session().EditedSettings().DecodeBlock(copy, false, true);
    }
  }
  section.Close(result >= 1);
  if (result == -1) section.Append(QStringLiteral("Aborted"), LogColor::Purple);
  // After a multiple run the ESCs are checked again when any was flashed or one failed; a cancel
  // with none flashed skips it.
  if (multiple && (flashed_ > 0 || result == 0)) flow_.CheckMultipleEsc(1, flow_.EscCheckCount(), true);
  // Runs after the re-check so the outcome texts are what the slots finally show.
  showOutcomes();
  flow_.Session().SelectCurrentEsc(flow_.Session().MasterEsc(), true);
  // With no slot selected in multiple mode the loop does nothing and result stays 0, so the run
  // reports false.
  return result != 0;
}

}  // namespace quorix
