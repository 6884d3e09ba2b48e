#pragma once

#include <QString>
#include <array>

#include "settings/SettingsServices.h"

namespace quorix {

// The folders a file dialog starts in, kept per MCU family in "SavedDirs.cfg" of the settings folder
// (sections "SILABS" and "ATMEL").
enum class SavedFolder {
  FlashQuorix,
  FlashOther,
  IdentifyQuorixEsc,
  IdentifyOtherEsc,
  SaveScreenShot,
  SaveLog,
};
inline constexpr int kSavedFolderCount = 6;

class SavedFolders {
 public:
  static constexpr const char* kFileName = "SavedDirs.cfg";

  // The file (SettingsFolder() + kFileName when empty); nothing is read before Read.
  explicit SavedFolders(const QString& fileName = {});

  static QString Section(McuFamilyKind family);  // empty for none
  static QString Key(SavedFolder folder);        // "DirFlashQuorix", ...
  // The folder an empty value stands for: below the data folder, with a trailing separator.
  static QString DefaultFolder(McuFamilyKind family, SavedFolder folder);

  const QString& FileName() const { return fileName_; }
  McuFamilyKind Family() const { return family_; }
  QString Folder(SavedFolder folder) const { return folders_[static_cast<int>(folder)]; }
  void SetFolder(SavedFolder folder, const QString& path) { folders_[static_cast<int>(folder)] = path; }

  // Makes `family` the current one and reads its six folders, empty values taking the defaults.
  void Read(McuFamilyKind family);
  // Writes the current family's six folders; only when the file's folder exists (false otherwise, and
  // for no family or a file that cannot be written).
  bool Write() const;

 private:
  QString fileName_;
  McuFamilyKind family_ = McuFamilyKind::None;
  std::array<QString, kSavedFolderCount> folders_;
};

}  // namespace quorix
