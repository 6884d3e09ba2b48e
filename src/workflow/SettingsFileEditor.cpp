/*
 * Runs the settings page without an ESC. Opening an image stores its bytes in image_ and its path
 * in imageFile_, and only SaveToHexFile uses them. The ini and eep saves call the free functions
 * of the same names, and SaveFailed turns their OperationError into one with advice appended.
 * SaveToHexFile decodes the kept image again and compares its Identity with the settings. Only
 * then does it ask for a name and encode the settings into a copy of the image.
 */
#include "workflow/SettingsFileEditor.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include "base/Errors.h"
#include "base/IntelHex.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "logging/Log.h"
#include "settings/EscSettings.h"
#include "settings/SetupFiles.h"

namespace quorix {

namespace {

// Each filter is a "description|pattern" pair, so two are joined with another '|' to form one
// list.
const QString kHexFilter = QStringLiteral("Hex file (*.hex)|*.hex");
const QString kEepFilter = QStringLiteral("EEprom Hex file (*.eep)|*.eep");

// A file write that failed, with what to do about it; nothing was written.
[[noreturn]] void SaveFailed(const OperationError& e) {
  // SaveFailed always throws, so the wrappers below never fall off their end.
  throw OperationError(e.Text() +
                       QStringLiteral("\r\n\r\nNothing was saved. Choose a folder you may write to "
                                      "(and a disk with room), then save again."));
}

// What an image's settings and the settings to be put into it must share: the same ESC and firmware.
QString Identity(const EscSettings& q) {
  // Two settings fit the same image only when layout name, trimmed MCU tag, revision text, layout
  // revision and mode all agree as text.
  return QStringLiteral("%1 (%2) - Rev. %3 - layout %4 - %5")
      .arg(q.LayoutName, q.McuTag.trimmed(), q.RevisionText())
      .arg(q.Eep_Layout_Revision)
      .arg(q.ModeName());
}

}  // namespace

FileQuestion SettingsFileEditor::HexOpenQuestion(McuFamilyKind family, const QString& folder) {
  const bool atmel = family == McuFamilyKind::Atmel;
  FileQuestion q;
  q.title = QStringLiteral("Read default parameters from HEX");
  q.folder = folder;
  q.fileName = atmel ? QStringLiteral("*.eep") : QStringLiteral("*.hex");
  q.filter = atmel ? kEepFilter + QLatin1Char('|') + kHexFilter : kHexFilter + QLatin1Char('|') + kEepFilter;
  q.defaultExtension = atmel ? QStringLiteral("eep") : QStringLiteral("hex");
  q.overwritePrompt = false;
  return q;
}

FileQuestion SettingsFileEditor::SetupOpenQuestion() {
  FileQuestion q;
  q.title = QStringLiteral("Read Setup from ini file");
  q.filter = QStringLiteral("Quorix setup file (*.ini)|*.ini");
  q.defaultExtension = QStringLiteral("ini");
  q.overwritePrompt = false;
  return q;
}

bool SettingsFileEditor::OpenSetupFile(const QString& fileName, EscSettings& q) {
  return reader_.LoadSetupFile(fileName, q);
}

bool SettingsFileEditor::OpenImageFile(const QString& fileName, EscSettings& q) {
  // The suffix is lowered first, so "FW.HEX" is accepted.
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (suffix != QLatin1String("hex") && suffix != QLatin1String("eep"))
    throw InputError(QStringLiteral("\"%1\" is no hex or EEPROM file: open a .hex, .eep or .ini file.")
                         .arg(QDir::toNativeSeparators(fileName)));
  QByteArray image;
  // The members are replaced only after a successful decode, so a failed open keeps the image
  // opened before.
  if (!reader_.DecodeImageFile(fileName, q, image)) return false;
  image_ = image;
  imageFile_ = fileName;
  return true;
}

bool SettingsFileEditor::SaveToIniFile(const EscSettings& q) const {
  try {
    // The qualified name calls the free function, not this member.
    return quorix::SaveToIniFile(q);
  } catch (const OperationError& e) {
    SaveFailed(e);
  }
}

bool SettingsFileEditor::SaveToEepFile(const EscSettings& q) const {
  try {
    return quorix::SaveToEepFile(q);
  } catch (const OperationError& e) {
    SaveFailed(e);
  }
}

bool SettingsFileEditor::SaveToHexFile(const EscSettings& q) const {
  CheckSavableAsImage(q);
  if (image_.isEmpty())
    AbortWithMessage(ConvertLineBreaks(QStringLiteral(
        "There is no firmware image to put the settings into.\\n\\nOpen the firmware's hex file first (Read "
        "Setup From Hex File, or drop it on the window), or save the settings as a setup file.")));
  // Settings go only into the image of the very firmware they were made for.
  EscSettings own;
  // DecodeBlock takes a non-const array, so it decodes a copy and image_ stays as opened.
  QByteArray copy = image_;
  {
    const LogQuiet quiet;
    // AcceptUnlisted lets an image of a layout outside the lists still decode for the comparison,
    // and LogQuiet keeps this check out of the log.
    own.AcceptUnlisted = true;
    own.DecodeBlock(copy, false, false);
  }
  if (!own.HasLayout() || Identity(own) != Identity(q))
    AbortWithMessage(ConvertLineBreaks(
        QStringLiteral(
            "The settings are for %1,\\nbut the image of \"%2\" is %3.\\n\\nOpen the hex file of the "
            "firmware these settings are for, or save them as a setup file.")
            .arg(Identity(q), QFileInfo(imageFile_).fileName(),
                 own.HasLayout() ? Identity(own) : QStringLiteral("of no known ESC"))));
  FileQuestion question;
  question.title = QStringLiteral("Save Setup as Hex File");
  // The dialog starts in the folder of the image that was opened.
  question.folder = QFileInfo(imageFile_).absolutePath();
  question.fileName = ProposedSetupFileName(q, QDate::currentDate());
  question.filter = kHexFilter;
  question.defaultExtension = QStringLiteral("hex");
  const QString fileName = Messages().AskSaveFileName(question);
  // An empty name means the dialog was cancelled, so nothing is written.
  if (fileName.isEmpty()) return false;
  // Encoding into a copy keeps image_ unchanged, so each later save starts from the image as it
  // was opened.
  QByteArray image = image_;
  EncodeIntoImage(q, image);
  try {
    return WriteHexFile(image, 0, fileName, true);
  } catch (const OperationError& e) {
    SaveFailed(e);
  }
}

}  // namespace quorix
