#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include "settings/SettingsServices.h"
#include "workflow/ImageFile.h"

namespace quorix {

class EscSettings;

// Reads settings from the files a user hands over: the settings block of an image file and setup files
// (.ini). Before each file it loads the firmware library and layout lists of the file's MCU family.
class SettingsFileReader {
 public:
  // What loads the library and layout lists of a family (LibraryLoader::LoadLayoutLists with the front
  // end's sources).
  using ListLoader = std::function<void(McuFamilyKind family)>;

  SettingsFileReader(ListLoader loadLists, bool acceptUnlisted)
      : loadLists_(std::move(loadLists)), acceptUnlisted_(acceptUnlisted) {}

  // Reads an image file (or standard input, "-", of `streamKind`) and decodes its settings block into `q`
  // (the decoder shows its message on failure); `image` keeps what was read. InputError when the file or
  // a layout list cannot be read.
  bool DecodeImageFile(const QString& fileName, EscSettings& q, QByteArray& image,
                       std::optional<FileKind> streamKind = std::nullopt) const;
  // Loads a setup file into `q`; false when its ESC type is unknown (an error box has been shown).
  // InputError when the file or a layout list cannot be read; SilentAbort for an unknown MCU.
  bool LoadSetupFile(const QString& fileName, EscSettings& q) const;

 private:
  ListLoader loadLists_;
  bool acceptUnlisted_;
};

// Writes the settings into `image` where the decoder finds them: a bare block, a whole SiLabs flash image,
// or the start of a larger EEPROM image.
void EncodeIntoImage(const EscSettings& q, QByteArray& image);

}  // namespace quorix
