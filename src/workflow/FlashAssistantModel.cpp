/*
 * Builds the choice lists and the firmware lines of a flash dialog from a fixed vector of firmware
 * entries. The ESC's own layout, revision and mode come first, through SetEscBlock or SetCurrent.
 * Open then derives the mode, layout and revision indexes and fills the layouts, revisions and
 * lines in that order. Each Choose call, ToggleFavourite and the favourites-only switch refill
 * only the lists that depend on what changed. Favourites are keys of layout description plus mode
 * name, kept one per line in a text file.
 */
#include "workflow/FlashAssistantModel.h"

#include <QFile>
#include <QTextStream>
#include <algorithm>
#include <map>

#include "base/DataFolder.h"
#include "base/FileOutput.h"
#include "settings/EscSettings.h"

namespace quorix {

namespace {

const QString kAllEsc = QStringLiteral("- ALL ESC -");
const QString kAllFavouriteEsc = QStringLiteral("- ALL FAVORITE ESC -");

}  // namespace

FlashAssistantModel::FlashAssistantModel(std::vector<FirmwareEntry> entries) : entries_(std::move(entries)) {}

QString FlashAssistantModel::ModeText(int mode) {
  switch (mode) {
    case 0:
      return QStringLiteral("MAIN");
    case 1:
      return QStringLiteral("TAIL");
    case 2:
      return QStringLiteral("MULTI");
    default:
      return QStringLiteral("UNKNOWN MODE");
  }
}

// For example, layout "Board" in mode 2 gives "Board MULTI"; favourites and lines are matched on
// this key.
QString FlashAssistantModel::KeyOf(const FirmwareEntry& entry) {
  return entry.LayoutDescription + QLatin1Char(' ') + ModeText(entry.EscMode);
}

QString FlashAssistantModel::FavouritesFileName() {
  return SettingsFolder() + QStringLiteral("QuorixESCfav.cfg");
}

QStringList FlashAssistantModel::LoadFavourites(const QString& fileName) {
  QStringList keys;
  QFile file(fileName);
  // A missing or unreadable file yields an empty list, not an error.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    // Blank lines and repeated keys are dropped; first appearances keep their order.
    if (!line.isEmpty() && !keys.contains(line)) keys << line;
  }
  return keys;
}

bool FlashAssistantModel::SaveFavourites(const QString& fileName, QStringList keys) {
  // Keys are written sorted, each followed by a newline.
  keys.sort();
  QByteArray text;
  for (const QString& key : std::as_const(keys)) text += key.toUtf8() + '\n';
  return TryWriteWholeFile(fileName, text);
}

void FlashAssistantModel::SetEscBlock(const QByteArray& block) {
  // These defaults stay when the block is empty, fails to decode or has no layout; mode -1 makes
  // CurrentType report an unknown mode.
  currentLayout_ = QStringLiteral("UNKNOWN");
  currentRevision_ = QStringLiteral("X.X");
  currentMode_ = -1;
  if (block.isEmpty()) return;
  EscSettings q;
  QByteArray copy = block;
  if (!q.DecodeBlock(copy, false, true) || !q.HasLayout()) return;
  if (q.FirmwareEntryIndex >= 0) {
    currentLayout_ = q.LayoutDescription;
    currentRevision_ = q.RevisionText();
  } else {
    currentLayout_ = q.LayoutName.toUpper() == QLatin1String("MSTAR_10A")
                         ? QStringLiteral("Multistar 10A v2")
                         : q.LayoutDescription + QStringLiteral(" (\?\?\?)");
    currentRevision_ = q.RevisionText() + QStringLiteral(" (\?\?\?)");
  }
  currentMode_ = static_cast<int>(q.EscMode);
}

void FlashAssistantModel::SetCurrent(const QString& layout, const QString& revision, int mode) {
  currentLayout_ = layout;
  currentRevision_ = revision;
  currentMode_ = mode;
}

QString FlashAssistantModel::CurrentType() const {
  if (currentMode_ < 0) return QStringLiteral("UNKNOWN MODE");
  return currentLayout_ + QLatin1Char(' ') + ModeText(currentMode_);
}

QStringList FlashAssistantModel::ModeItems() {
  return {QStringLiteral("MAIN, TAIL, MULTI"), QStringLiteral("MAIN"), QStringLiteral("TAIL"),
          QStringLiteral("MULTI")};
}

void FlashAssistantModel::SetFavouritesOnlyChecked(bool checked) {
  favouritesOnlyChecked_ = checked;
  FillLayouts();
  FillList();
}

void FlashAssistantModel::Open(const QString& preferredRevision) {
  // An empty favourites list filters nothing in.
  if (FavouritesOnlyEnabled() && favouritesOnlyChecked_ && favourites_.isEmpty())
    favouritesOnlyChecked_ = false;
  // Mode -1 maps to item 0, the all-modes item; modes 0..2 map to items 1..3 of ModeItems.
  modeIndex_ = std::clamp(currentMode_ + 1, 0, 3);
  FillLayouts();
  const int listed = static_cast<int>(layoutItems_.indexOf(currentLayout_));
  // Item 0 is the all-ESC entry, so only a real listed layout of the ESC is preselected; otherwise
  // the earlier layout choice stays.
  if (listed > 0) layoutIndex_ = listed;
  FillRevisions();
  const int preferred =
      preferredRevision.isEmpty() ? -1 : static_cast<int>(revisionItems_.indexOf(preferredRevision));
  // The first two items are the fixed all and latest entries, so a preferred revision counts only
  // from index 2.
  revisionIndex_ = preferred >= 2 ? preferred : kLatestRevision;
  FillList();
}

void FlashAssistantModel::FillLayouts() {
  const QString previous = layoutItems_.value(layoutIndex_);
  QStringList layouts;
  for (const FirmwareEntry& e : entries_) {
    if (layouts.contains(e.LayoutDescription)) continue;
    if (FavouritesOnly()) {
      bool favourite = false;
      // In favourites-only view a layout stays if any of its three mode keys is a favourite.
      for (int mode = 0; mode < 3 && !favourite; ++mode)
        favourite = IsFavourite(e.LayoutDescription + QLatin1Char(' ') + ModeText(mode));
      if (!favourite) continue;
    }
    layouts << e.LayoutDescription;
  }
  std::sort(layouts.begin(), layouts.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  // The all item is put in front after sorting, so real layouts start at index 1.
  layouts.prepend(FavouritesOnly() ? kAllFavouriteEsc : kAllEsc);
  layoutItems_ = layouts;
  // The earlier layout is found again by its text, so it stays chosen across rebuilds; if it is
  // gone, index 0 is chosen.
  const int kept = previous.isEmpty() || previous == kAllEsc || previous == kAllFavouriteEsc
                       ? -1
                       : static_cast<int>(layoutItems_.indexOf(previous));
  layoutIndex_ = std::max(kept, 0);
}

void FlashAssistantModel::FillRevisions() {
  QStringList items{QStringLiteral("All Quorix Revisions"),
                    QStringLiteral("Latest available Quorix Revision")};
  // With a layout chosen, only its revisions are offered; each rebuild resets the choice to
  // latest.
  const QString layout = layoutIndex_ > 0 ? layoutItems_.value(layoutIndex_) : QString();
  for (const FirmwareEntry& e : entries_) {
    if (!layout.isEmpty() && e.LayoutDescription != layout) continue;
    if (!items.contains(e.RevisionText)) items << e.RevisionText;
  }
  revisionItems_ = items;
  revisionIndex_ = kLatestRevision;
}

void FlashAssistantModel::FillList() {
  lines_.clear();
  const QString layout = layoutIndex_ > 0 ? layoutItems_.value(layoutIndex_) : QString();
  // When the ESC's layout is listed, the per-key favourites filter is skipped for every entry, so
  // non-favourite modes of listed layouts also show.
  const bool escLayoutListed = layoutItems_.indexOf(currentLayout_) > 0;
  std::map<QString, int> highest;  // per key, the highest revision met so far
  for (int i = 0; i < static_cast<int>(entries_.size()); ++i) {
    const FirmwareEntry& e = entries_[static_cast<size_t>(i)];
    const QString key = KeyOf(e);
    if (FavouritesOnly() && !escLayoutListed && !IsFavourite(key)) continue;
    if (!layout.isEmpty() && e.LayoutDescription != layout) continue;
    if (modeIndex_ > 0 && e.EscMode != modeIndex_ - 1) continue;
    // For latest, an entry is skipped only when an earlier entry of its key had a higher revision.
    // For example, revisions 14, 16, 15 of one key list 14 and 16.
    if (revisionIndex_ == kLatestRevision) {
      auto [it, inserted] = highest.try_emplace(key, e.FirmwareRevision);
      if (!inserted) {
        if (e.FirmwareRevision < it->second) continue;
        it->second = e.FirmwareRevision;
      }
    } else if (revisionIndex_ != kAllRevisions && e.RevisionText != revisionItems_.value(revisionIndex_)) {
      continue;
    }
    Line line;
    line.entry = i;
    line.key = key;
    line.text = QStringLiteral("[Rev: ") + e.RevisionText + QStringLiteral("] ") + key;
    if (e.IsExternal()) line.text += QStringLiteral(" ~");
    line.favourite = IsFavourite(key);
    lines_ << line;
  }
}

void FlashAssistantModel::ChooseLayout(int index) {
  layoutIndex_ = std::clamp(index, 0, static_cast<int>(layoutItems_.size()) - 1);
  FillRevisions();
  FillList();
  // A layout without entries of the revision chosen: the revisions before it, then after it.
  const int chosen = revisionIndex_;
  for (int r = chosen; lines_.isEmpty() && r >= 3; --r) {
    revisionIndex_ = r - 1;
    FillList();
  }
  // Then the following revision items are tried in turn until one lists entries.
  for (int r = chosen + 1; lines_.isEmpty() && r < revisionItems_.size(); ++r) {
    revisionIndex_ = r;
    FillList();
  }
  // When no revision lists anything, the list is left on latest.
  if (lines_.isEmpty()) {
    revisionIndex_ = kLatestRevision;
    FillList();
  }
}

void FlashAssistantModel::ChooseMode(int index) {
  modeIndex_ = std::clamp(index, 0, 3);
  FillList();
}

void FlashAssistantModel::ChooseRevision(int index) {
  revisionIndex_ = std::clamp(index, 0, static_cast<int>(revisionItems_.size()) - 1);
  FillList();
}

void FlashAssistantModel::ToggleFavourite(const QString& key) {
  // removeAll returns how many were removed, so a present key is removed and an absent one added.
  if (!favourites_.removeAll(key)) favourites_ << key;
  // Only the favourites-only layout list depends on the favourites.
  if (FavouritesOnly()) FillLayouts();
  FillList();
}

QString FlashAssistantModel::FavouriteMenuText(const QString& key) const {
  return IsFavourite(key) ? QStringLiteral("Remove \"") + key + QStringLiteral("\" from Favorites")
                          : QStringLiteral("Add \"") + key + QStringLiteral("\" to Favorites");
}

int FlashAssistantModel::EntryForOk(int row) const {
  // A single line is taken whatever row is given, even -1.
  if (lines_.size() == 1) return lines_.first().entry;
  // With several lines, an out-of-range row gives -1.
  if (row < 0 || row >= lines_.size()) return -1;
  return lines_[row].entry;
}

}  // namespace quorix
