/*
 * Runs each flash action through a FlashSequence built fresh for that run, with its hooks wired to
 * the flash assistant, the two confirmation dialogs and the saved flash folders. Run clears the
 * outcomes, builds the sequence over the shared ConnectRead and the kept settings, and hands it to
 * the action's lambda. A scope guard copies each ESC's non-empty outcome back when the lambda
 * returns or throws. The four public actions differ only in which sequence method their lambda
 * calls.
 */
#include "app/ui/FlashActions.h"

#include <QWidget>

#include "app/ui/ConfirmFlashDialog.h"
#include "app/ui/FlashAssistant.h"
#include "base/ScopeGuard.h"
#include "workflow/ConnectRead.h"
#include "workflow/SavedFolders.h"

namespace quorix {

FlashActions::FlashActions(QWidget* window, ConnectRead& flow, SavedFolders& folders)
    : window_(window), flow_(flow), folders_(folders) {}

QString FlashActions::Outcome(int n) const {
  // ESC numbers are one-based, so `n` = 1 reads slot 0; any `n` outside 1..kMaxEscs answers ""
  // instead of indexing past the array.
  if (n < 1 || n > kMaxEscs) return {};
  return outcomes_[static_cast<size_t>(n - 1)];
}

bool FlashActions::Run(const std::function<bool(FlashSequence&)>& work) {
  FlashSequence::Hooks hooks;
  hooks.chooseEntry = [this](int n, const QByteArray& block, const QString& preferred) {
    return FlashAssistant::ShowFlashAssistant(window_, block, n, QStringLiteral("Flash Assistant"),
                                              preferred);
  };
  hooks.confirm = [this](const FlashFindings& findings) {
    return ConfirmFlashDialog::RunConfirmFlash(findings, window_);
  };
  hooks.confirmIsp = [this](const FlashFindings& findings, const IspOffer& offer) {
    return ConfirmFlashDialog::RunConfirmIspFlash(findings, offer, window_);
  };
  // Maps the sequence's isQuorix flag to one of two saved folders, so files picked for Quorix
  // firmware and for other firmware are remembered separately.
  const auto kind = [](bool isQuorix) {
    return isQuorix ? SavedFolder::FlashQuorix : SavedFolder::FlashOther;
  };
  hooks.fileFolder = [this, kind](bool isQuorix) { return folders_.Folder(kind(isQuorix)); };
  hooks.fileChosen = [this, kind](bool isQuorix, const QString& folder) {
    folders_.SetFolder(kind(isQuorix), folder);
  };
  // Cleared first so that an ESC not flashed in this run shows "" on its button, since the guard
  // only copies non-empty outcomes.
  outcomes_ = {};
  // kept_ is a member, so whatever settings this sequence leaves in it are still there for the
  // next run's sequence.
  FlashSequence sequence(flow_, kept_, std::move(hooks));
  // The outcomes of the ESCs flashed stay on their buttons, also when the run ends with an abort.
  const ScopeGuard keep([this, &sequence] {
    for (int n = 1; n <= kMaxEscs; ++n)
      if (!sequence.Outcome(n).isEmpty()) outcomes_[static_cast<size_t>(n - 1)] = sequence.Outcome(n);
  });
  return work(sequence);
}

bool FlashActions::FlashQuorix() {
  return Run([](FlashSequence& s) { return s.Run(false, true); });
}

bool FlashActions::FlashOther() {
  return Run([](FlashSequence& s) { return s.Run(true, false); });
}

bool FlashActions::FlashCurrentEsc(const QByteArray& block) {
  return Run([&block](FlashSequence& s) { return s.FlashCurrent(block); });
}

bool FlashActions::FlashFile(const QString& fileName) {
  return Run([&fileName](FlashSequence& s) { return s.RunFile(fileName); });
}

}  // namespace quorix
