#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

#include "firmware/FirmwareLibrary.h"

namespace quorix {

// What the flash assistant shows and filters, without the widgets: what the ESC holds now, the layout,
// mode and revision boxes, the list of catalogue entries that pass them, and the favourite ESC types.
// The dialog shows the boxes' items and selections, and tells the model what the user chose.
class FlashAssistantModel {
 public:
  // One line of the list.
  struct Line {
    int entry = -1;  // index into the entries
    QString key;     // layout description + " " + mode name
    QString text;    // "[Rev: 14.4] QX 12A MAIN", " ~" for an external file
    bool favourite = false;
  };

  static constexpr int kAllRevisions = 0;
  static constexpr int kLatestRevision = 1;

  explicit FlashAssistantModel(std::vector<FirmwareEntry> entries);

  // "MAIN", "TAIL", "MULTI" for the modes 0..2.
  static QString ModeText(int mode);
  // The key of an entry: layout description + " " + mode name.
  static QString KeyOf(const FirmwareEntry& entry);
  // The favourites file, "QuorixESCfav.cfg" in the settings folder.
  static QString FavouritesFileName();
  // The keys the file lists, one a line (none when it does not exist).
  static QStringList LoadFavourites(const QString& fileName);
  // Writes the keys sorted; false when the file cannot be written.
  static bool SaveFavourites(const QString& fileName, QStringList keys);

  // What the ESC holds, from the settings block read (may be empty): "UNKNOWN", "X.X" and -1 when it does
  // not decode.
  void SetEscBlock(const QByteArray& block);
  // What the ESC holds, as SetEscBlock finds it: its layout and revision texts and its mode (-1 unknown).
  void SetCurrent(const QString& layout, const QString& revision, int mode);
  const QString& CurrentLayout() const { return currentLayout_; }
  const QString& CurrentRevision() const { return currentRevision_; }
  int CurrentMode() const { return currentMode_; }
  // Layout + " " + mode name, or "UNKNOWN MODE".
  QString CurrentType() const;

  void SetFavourites(const QStringList& keys) { favourites_ = keys; }
  const QStringList& Favourites() const { return favourites_; }
  bool IsFavourite(const QString& key) const { return favourites_.contains(key); }
  // Adds the key, or removes it when it is one; the boxes and the list follow.
  void ToggleFavourite(const QString& key);
  // "Add \"key\" to Favorites" or "Remove \"key\" from Favorites".
  QString FavouriteMenuText(const QString& key) const;

  // The favourites filter is offered for an ESC whose firmware is not known only.
  bool FavouritesOnlyEnabled() const { return currentLayout_ == QLatin1String("UNKNOWN"); }
  bool FavouritesOnlyChecked() const { return favouritesOnlyChecked_; }
  void SetFavouritesOnlyChecked(bool checked);
  // Enabled and checked.
  bool FavouritesOnly() const { return FavouritesOnlyEnabled() && favouritesOnlyChecked_; }

  // Fills the boxes and the list as the window opens, with `preferredRevision` chosen when listed.
  void Open(const QString& preferredRevision);

  const QStringList& LayoutItems() const { return layoutItems_; }
  int LayoutIndex() const { return layoutIndex_; }
  static QStringList ModeItems();
  int ModeIndex() const { return modeIndex_; }
  const QStringList& RevisionItems() const { return revisionItems_; }
  int RevisionIndex() const { return revisionIndex_; }
  const QList<Line>& Lines() const { return lines_; }

  // The user's choices in the boxes.
  void ChooseLayout(int index);
  void ChooseMode(int index);
  void ChooseRevision(int index);

  // OK with the line `row` selected (-1 none): the entry chosen, or -1 when nothing can be chosen (the
  // window then says "Please select a Hex File from the List first." and stays open). A list of one line
  // chooses that line.
  int EntryForOk(int row) const;

  const std::vector<FirmwareEntry>& Entries() const { return entries_; }

 private:
  void FillLayouts();
  void FillRevisions();
  void FillList();

  std::vector<FirmwareEntry> entries_;
  QString currentLayout_ = QStringLiteral("UNKNOWN");
  QString currentRevision_ = QStringLiteral("X.X");
  int currentMode_ = -1;
  QStringList favourites_;
  bool favouritesOnlyChecked_ = false;
  QStringList layoutItems_;
  int layoutIndex_ = 0;
  int modeIndex_ = 0;
  QStringList revisionItems_;
  int revisionIndex_ = kLatestRevision;
  QList<Line> lines_;
};

}  // namespace quorix
