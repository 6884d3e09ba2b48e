/*
 * Both readers first load the lists of the file's MCU family through loadLists_, so the decoder
 * knows that family's layouts. They then set AcceptUnlisted from the flag given to the
 * constructor. EncodeIntoImage writes settings back where DecodeBlock reads them.
 */
#include "workflow/SettingsFileReader.h"

#include "base/Errors.h"
#include "firmware/FirmwareLibrary.h"
#include "settings/EscSettings.h"
#include "settings/SetupFiles.h"
#include "workflow/ImageFile.h"

namespace quorix {

bool SettingsFileReader::DecodeImageFile(const QString& fileName, EscSettings& q, QByteArray& image,
                                         std::optional<FileKind> streamKind) const {
  image = ReadImageFile(fileName, streamKind);
  loadLists_(LibraryFamilyOfImage(image));
  q.AcceptUnlisted = acceptUnlisted_;
  return q.DecodeBlock(image, true, true);
}

bool SettingsFileReader::LoadSetupFile(const QString& fileName, EscSettings& q) const {
  const McuFamilyKind family = SetupFileMcuFamily(fileName);
  // A setup file that names no family is read against the SiLabs lists.
  loadLists_(family == McuFamilyKind::None ? McuFamilyKind::SiLabs : family);
  q.AcceptUnlisted = acceptUnlisted_;
  try {
    return LoadFromIniFile(q, fileName);
  } catch (const OperationError& e) {
    // A setup file that cannot be loaded is reported as an input problem, with the same text.
    throw InputError(e.Text());
  }
}

void EncodeIntoImage(const EscSettings& q, QByteArray& image) {
  // For an image longer than one block but not past kEepSiLabsAddress, only its first
  // kEepBlockSize bytes are encoded. Any other size is passed to the encoder whole.
  if (image.size() > kEepBlockSize && image.size() <= kEepSiLabsAddress) {
    QByteArray block = image.left(kEepBlockSize);
    q.EncodeBlock(block, true, false);
    image.replace(0, kEepBlockSize, block);
  } else {
    q.EncodeBlock(image, true, false);
  }
}

}  // namespace quorix
