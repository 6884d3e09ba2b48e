/*
 * Keeps the six start folders of the file dialogs for one MCU family at a time, read from and
 * written to an INI file under that family's section with one key per folder. Write uses the
 * family the last Read set, so Read must come first; a value missing or empty in the file falls
 * back to a folder below the data folder.
 */
#include "workflow/SavedFolders.h"

#include <QDir>
#include <QFileInfo>

#include "base/DataFolder.h"
#include "base/Errors.h"
#include "settings/IniFile.h"

namespace quorix {

SavedFolders::SavedFolders(const QString& fileName)
    : fileName_(fileName.isEmpty() ? SettingsFolder() + QLatin1String(kFileName) : fileName) {}

QString SavedFolders::Section(McuFamilyKind family) {
  switch (family) {
    case McuFamilyKind::SiLabs:
      return QStringLiteral("SILABS");
    case McuFamilyKind::Atmel:
      return QStringLiteral("ATMEL");
    default:
      // Families other than SiLabs and Atmel have no section, and Read and Write then do nothing
      // with the file.
      return {};
  }
}

QString SavedFolders::Key(SavedFolder folder) {
  switch (folder) {
    case SavedFolder::FlashQuorix:
      return QStringLiteral("DirFlashQuorix");
    case SavedFolder::FlashOther:
      return QStringLiteral("DirFlashOther");
    case SavedFolder::IdentifyQuorixEsc:
      return QStringLiteral("DirIdentifyQuorixESC");
    case SavedFolder::IdentifyOtherEsc:
      return QStringLiteral("DirIdentifyOtherESC");
    case SavedFolder::SaveScreenShot:
      return QStringLiteral("DirSaveSreenShot");
    case SavedFolder::SaveLog:
      return QStringLiteral("DirSaveLog");
  }
  // Reached only by a value outside the enumerators.
  return {};
}

QString SavedFolders::DefaultFolder(McuFamilyKind family, SavedFolder folder) {
  const bool atmel = family == McuFamilyKind::Atmel;
  const QString own =
      atmel ? QStringLiteral("Quorix_HexFiles/Atmel/") : QStringLiteral("Quorix_HexFiles/SiLabs/");
  const QString other = atmel ? QStringLiteral("SimonK_HexFiles/") : QStringLiteral("Quorix_HexFiles/");
  // For SiLabs, other ESCs are identified against the SiLabs folder itself, while flashing other
  // firmware starts at the Quorix_HexFiles root.
  const QString other2 = atmel ? QStringLiteral("SimonK_HexFiles/") : own;
  switch (folder) {
    case SavedFolder::FlashQuorix:
    case SavedFolder::IdentifyQuorixEsc:
      return DataFolder() + own;
    case SavedFolder::FlashOther:
      return DataFolder() + other;
    case SavedFolder::IdentifyOtherEsc:
      return DataFolder() + other2;
    case SavedFolder::SaveScreenShot:
    case SavedFolder::SaveLog:
      return DataFolder();
  }
  return DataFolder();
}

void SavedFolders::Read(McuFamilyKind family) {
  family_ = family;
  const QString section = Section(family);
  // The family is taken even without a section; the folders then keep whatever they held before.
  if (section.isEmpty()) return;
  const std::optional<IniFile> ini = IniFile::OpenReadable(fileName_);
  for (int i = 0; i < kSavedFolderCount; ++i) {
    const auto folder = static_cast<SavedFolder>(i);
    // A file that cannot be opened gives every folder its default, as does a missing or empty key.
    const QString value = ini ? ini->ReadString(section, Key(folder), {}) : QString();
    folders_[i] = value.isEmpty() ? DefaultFolder(family, folder) : value;
  }
}

bool SavedFolders::Write() const {
  const QString section = Section(family_);
  // The file's folder is not created here, so when it is missing nothing is written.
  if (section.isEmpty() || !QFileInfo(fileName_).absoluteDir().exists()) return false;
  try {
    IniFile ini(fileName_);
    for (int i = 0; i < kSavedFolderCount; ++i)
      ini.WriteString(section, Key(static_cast<SavedFolder>(i)), folders_[i]);
    ini.UpdateFile();
    return true;
  } catch (const OperationError&) {
    return false;
  }
}

}  // namespace quorix
