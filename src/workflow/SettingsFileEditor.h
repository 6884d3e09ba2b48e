#pragma once

#include <QByteArray>
#include <QString>

#include "base/Messages.h"
#include "settings/SettingsServices.h"
#include "workflow/SettingsFileReader.h"

namespace quorix {

class EscSettings;

// The settings page used without an ESC: settings are opened from a setup file (.ini), a firmware image
// (.hex) or an EEPROM image (.eep), edited, and saved as a setup file, an EEPROM file or, into the image
// they were opened from, a hex file. File names are asked through the messages interface; every file is
// written whole or not at all. A file that cannot be read or written ends in InputError or OperationError
// whose text says what failed and what to do.
class SettingsFileEditor {
 public:
  explicit SettingsFileEditor(SettingsFileReader::ListLoader loadLists)
      : reader_(std::move(loadLists), false) {}

  // The open question of "Read Setup From Hex File" for the family selected: its own kind of file first,
  // the other kind offered beside it.
  static FileQuestion HexOpenQuestion(McuFamilyKind family, const QString& folder);
  // The open question of "Read Setup from ini file".
  static FileQuestion SetupOpenQuestion();

  // Opens a setup file, or the settings block of a .hex or .eep image, into `q`; the image is kept for
  // SaveToHexFile. False when the file holds no settings this program knows (its message has been shown).
  bool OpenSetupFile(const QString& fileName, EscSettings& q);
  bool OpenImageFile(const QString& fileName, EscSettings& q);

  // Save dialogs with the proposed name "Quorix_<name>_<yymmdd>"; false when refused or cancelled.
  bool SaveToIniFile(const EscSettings& q) const;
  bool SaveToEepFile(const EscSettings& q) const;
  // Writes the image last opened with the settings put into it, as Intel HEX. Settings of another ESC
  // type or revision than the image's, or no image, end in AbortWithMessage.
  bool SaveToHexFile(const EscSettings& q) const;

 private:
  SettingsFileReader reader_;
  QByteArray image_;
  QString imageFile_;
};

}  // namespace quorix
