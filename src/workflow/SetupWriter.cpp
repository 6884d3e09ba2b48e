#include "workflow/SetupWriter.h"

#include <array>

#include "base/Errors.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "base/ScopeGuard.h"
#include "logging/Log.h"
#include "logging/LogSection.h"
#include "settings/CatalogueCheck.h"
#include "settings/EscSettings.h"
#include "workflow/ConnectRead.h"
#include "workflow/SettingsBackup.h"

namespace quorix {

namespace {

const QString kWriteFailed = QStringLiteral("Write Failed.");
const QString kWriteOk = QStringLiteral("Write OK.");
const QString kAlreadyUpdated = QStringLiteral("Nothing to write. ESC already updated.");
const QString kAlreadyMatches = QStringLiteral("Nothing to write. ESC already matches with the parameters.");
const QString kFlashFailed = QStringLiteral(
    "Prior atempt to flash the ESC failed\\nWriting settings is prohibited.\\n\\nPlease retry the flash "
    "procedure first");
const QString kOutsideNotConfirmed =
    QStringLiteral(" Nothing was written: values the ESC's firmware does not offer were not confirmed.");

}  // namespace

SetupWriter::SetupWriter(ConnectRead& flow) : flow_(flow), session_(flow.Session()) {}

bool SetupWriter::WriteSetup() {
  outcomes_.clear();
  report_.clear();
  outsideAnswers_.clear();
  escReached_ = false;
  LogSection section(QStringLiteral("Write Setup:"));
  std::vector<int> selected;
  for (int n = 1; n <= kMaxEscs; ++n) {
    session_.Slot(n).text.clear();
    if (session_.Slot(n).selected) selected.push_back(n);
  }
  bool ok = true;
  {
    const ScopeGuard close([&] { section.Close(ok); });
    for (const int n : selected) {
      session_.SelectCurrentEsc(n, false);
      const bool master = session_.IsMasterCurrent();
      const bool escOk =
          WriteEscSetup(master, master || session_.mergeMotorDir, false, master || session_.mergeThrottle);
      if (!escOk) ok = false;
      report_ += QStringLiteral("ESC#%1: ").arg(n) + session_.StatusText() + QStringLiteral("\r\n\r\n");
    }
  }
  const QString report = ConvertLineBreaks(report_).trimmed();
  if (selected.size() > 1) {
    session_.RedrawButtons();
    session_.SelectCurrentEsc(session_.MasterEsc(), false);
    flow_.ReadSetup(false);
    // The re-read of the master tells of the read; the slots and the status bar keep the writes' outcomes.
    for (const Outcome& o : outcomes_) session_.Slot(o.esc).text = o.status;
    session_.SetStatusText(QString(report_).replace(QLatin1String("\r\n\r\n"), QLatin1String(" ")).trimmed());
    session_.RedrawButtons();
    if (!ok)
      ErrorBox(ConvertLineBreaks(QStringLiteral("Multiple ESC Write failed:") + QStringLiteral("\r\n\r\n") +
                                 report_)
                   .trimmed());
    else if (session_.showSuccessInfos)
      InfoBox(ConvertLineBreaks(QStringLiteral("Multiple ESC Write successfull:") +
                                QStringLiteral("\r\n\r\n") + report_)
                  .trimmed());
  } else if (selected.size() == 1) {
    if (!ok)
      MessageBox(report, MsgKind::Warning, MsgButtons::OK);
    else if (session_.showSuccessInfos)
      InfoBox(report);
  }
  return ok;
}

bool SetupWriter::WriteEscSetup(bool isMaster, bool includeDirection, bool showFailureBox,
                                bool includeThrottle) {
  const int n = session_.CurrentEsc();
  QString status = kWriteFailed;
  bool written = false;
  bool ok = false;
  {
    LogSection section(QStringLiteral("Writing Setup for ") + QStringLiteral("ESC#%1").arg(n));
    // However the write ends, the slot and the status bar say how.
    const ScopeGuard tell([&] {
      section.Close(ok);
      session_.Slot(n).text = status;
      session_.SetStatusText(status);
    });
    ok = WriteCurrentEsc(isMaster, includeDirection, includeThrottle, status, written);
    if (!ok) {
      section.Close(false);
      const QString remembered = status;
      try {
        ReexamineCurrentEsc();
      } catch (const SilentAbort&) {
        // The ESC or the board is gone: the slot keeps what it had.
      }
      status = remembered;
    }
  }
  outcomes_.push_back({n, ok, written, status});
  session_.RedrawButtons();
  if (showFailureBox && !ok)
    MessageBox(ConvertLineBreaks(status).trimmed(), MsgKind::Warning, MsgButtons::OK);
  return ok;
}

bool SetupWriter::WriteCurrentEsc(bool isMaster, bool includeDirection, bool includeThrottle, QString& status,
                                  bool& written) {
  const int n = session_.CurrentEsc();
  EscSlot& slot = session_.Slot(n);
  EscSettings& edited = session_.EditedSettings();
  Target& target = flow_.GetTarget();

  const bool messages = session_.SelectedEscCount() < 2;
  if (!OpenInterface() || !flow_.ConnectTarget(messages) || !flow_.CheckEscConnection()) {
    status += QStringLiteral(" Unable to Connect.");
    return false;
  }
  escReached_ = true;
  bool locked = false;
  if (!flow_.CheckFlashState(locked, false)) return false;
  QByteArray block;
  if (locked) {
    flow_.ClassifyFirmwareState(true, block);
    if (flow_.AskToFlash() && hooks_.flashEsc) hooks_.flashEsc(block);
    return false;
  }
  if (!flow_.ReadEscSettings(block, true)) {
    status = kWriteFailed + QStringLiteral(" Nothing was written: its settings could not be read.");
    return false;
  }
  EscSettings wanted;
  {
    QByteArray copy = block;
    if (!wanted.DecodeBlock(copy, true, true)) {
      status = kWriteFailed + QStringLiteral(" Nothing was written: the settings it holds do not decode.");
      return false;
    }
  }
  if (wanted.IsFlashFailedMarker()) {
    status = kFlashFailed;
    return false;
  }
  if (slot.settings.IsSameSettings(&edited, isMaster, includeThrottle, includeDirection)) {
    if (isMaster && hooks_.storeMotorSetup) hooks_.storeMotorSetup();
    status = kAlreadyUpdated;
    return true;
  }
  EscSettings asRead;
  wanted.CopyTo(asRead);
  if (!wanted.ApplySettingsFrom(&edited, isMaster, true, false, includeThrottle, includeDirection)) {
    status = wanted.LastMessage;
    return false;
  }
  if (slot.settings.IsSameSettings(&wanted, isMaster, includeThrottle, includeDirection)) {
    status = kAlreadyMatches;
    return true;
  }
  // A value the catalogue does not offer for this ESC is written only with the user's word (asked once
  // per write for the same values); what the ESC holds already is not asked about.
  const QStringList outside = ValuesOutsideCatalogue(wanted, &asRead);
  if (!outside.isEmpty()) {
    const QString key = outside.join(QLatin1Char('\n'));
    if (!outsideAnswers_.contains(key)) outsideAnswers_[key] = ConfirmValuesOutsideCatalogue(outside);
    if (!outsideAnswers_[key]) {
      status = kWriteFailed + kOutsideNotConfirmed;
      return false;
    }
  }
  // The bytes the encoder does not own stay as the ESC holds them.
  QByteArray newBlock = block;
  if (!wanted.EncodeBlock(newBlock, true, true)) return false;
  try {
    const QString backup = SettingsBackup::Save(asRead, n);
    if (hooks_.backupSaved) hooks_.backupSaved(n, backup);
  } catch (const OperationError& e) {
    status = kWriteFailed + QLatin1Char(' ') + e.Text();
    return false;
  }
  written = true;
  if (!target.WriteSettingsBlock(newBlock, block, false)) return false;

  QByteArray back;
  if (target.Selected().traits.verifiesWrites) {
    // The connection verified what it wrote: the block written is what the ESC holds.
    back = newBlock;
    QByteArray copy = back;
    if (!slot.settings.DecodeBlock(copy, false, true)) return false;
  } else if (!ReadBack(newBlock, back)) {
    return false;
  }
  // The block read back must hold every byte written: the comparison of the settings leaves out what the
  // sync options keep (and a slave's name).
  if (back != newBlock ||
      !slot.settings.IsSameSettings(&wanted, isMaster, includeThrottle, includeDirection)) {
    if (LogActive()) LogRedLn(QStringLiteral("The settings read back differ from those written."));
    return false;
  }
  if (isMaster) {
    QByteArray copy = back;
    edited.DecodeBlock(copy, true, true);
    if (edited.EscMode == EscModeKind::Main && hooks_.storeMotorSetup) hooks_.storeMotorSetup();
    session_.Refresh();
    if (hooks_.applyIdleRules) hooks_.applyIdleRules();
  }
  status = kWriteOk;
  return true;
}

bool SetupWriter::ReadBack(const QByteArray& written, QByteArray& back) {
  if (flow_.ReadEscSettings(back, true) && back == written) return true;
  // A reply lost or damaged on the line says nothing about what the ESC holds: it is asked once more.
  if (LogActive())
    LogRedLn(QStringLiteral("The settings read back are not those written: reading once more."));
  return flow_.ReadEscSettings(back, true);
}

bool SetupWriter::OpenInterface() {
  if (flow_.GetTarget().IsInterfaceConnected()) return true;
  // Opening clears the slots and puts the master's (now empty) settings into the edited ones: the edits
  // and the ESCs chosen for this write stay.
  const int n = session_.CurrentEsc();
  EscSettings edits;
  session_.EditedSettings().CopyTo(edits);
  std::array<bool, kMaxEscs> selected{};
  for (int i = 1; i <= kMaxEscs; ++i) selected[i - 1] = session_.Slot(i).selected;
  const bool opened = flow_.OpenInterface(true);
  edits.CopyTo(session_.EditedSettings());
  for (int i = 1; i <= kMaxEscs; ++i) session_.Slot(i).selected = selected[i - 1];
  session_.SelectCurrentEsc(n, false);
  return opened;
}

void SetupWriter::ReexamineCurrentEsc() {
  const int n = session_.CurrentEsc();
  EscSlot& slot = session_.Slot(n);
  const bool selected = slot.selected;
  // The re-examination copies the master's settings into the edited ones: the edits stay what the user
  // made, for the ESCs after this one and for another try.
  EscSettings edits;
  session_.EditedSettings().CopyTo(edits);
  const ScopeGuard keep([&] {
    edits.CopyTo(session_.EditedSettings());
    session_.Slot(n).selected = selected;
  });
  slot.settings.LayoutIndex = 0;
  if (session_.MultipleEscMode()) {
    flow_.CheckMultipleEsc(n, n, false);
  } else {
    bool locked = false;
    QByteArray block;
    if (flow_.ConnectTarget(false) && flow_.CheckFlashState(locked, false) && !locked)
      flow_.ReadEscSettings(block, true);
  }
  session_.SelectCurrentEsc(n, false);
}

}  // namespace quorix
