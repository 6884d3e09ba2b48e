#include "workflow/FlashWorkflow.h"

#include "base/MessageBoxes.h"
#include "firmware/FirmwareLibrary.h"
#include "settings/SiLabsDevices.h"
#include "workflow/Target.h"

namespace quorix {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString EscName(int n) {
  return QStringLiteral("ESC#%1").arg(n);
}

// A block that holds nothing but 0x00 and 0xFF bytes is an erased one.
bool IsBlank(const QByteArray& block) {
  for (const char c : block)
    if (c != 0 && c != char(0xFF)) return false;
  return true;
}

// Decodes a block or image quietly; false when it holds no settings block of ours.
bool DecodeQuietly(const QByteArray& data, EscSettings& q) {
  if (data.isEmpty() || IsBlank(data)) return false;
  QByteArray copy = data;
  q.AcceptUnlisted = true;
  return q.DecodeBlock(copy, false, false) && !q.McuTag.isEmpty() && !q.LayoutName.isEmpty();
}

QString LayoutText(const EscSettings& q) {
  return q.LayoutDescription.isEmpty() ? q.LayoutName : q.LayoutDescription;
}

// "\"name\" layout (mode) Quorix Rev: 14.4"
QString SettingsText(const EscSettings& q) {
  QString text;
  if (!q.Name.isEmpty()) text += QLatin1Char('"') + q.Name + QLatin1String("\" ");
  return text + LayoutText(q) + QLatin1String(" (") + q.ModeName() + QLatin1String(") ") +
         QLatin1String("Quorix Rev: ") + q.RevisionText();
}

// An image without the erased bytes at its end.
QByteArray Trimmed(QByteArray image) {
  while (!image.isEmpty() && image.back() == char(0xFF)) image.chop(1);
  return image;
}

}  // namespace

QByteArray FlashWorkflow::CatalogueEeprom(const QByteArray& flashImage) {
  const FirmwareLibrary& library = SharedFirmwareLibrary();
  if (!library.IsLoaded() || library.Family() != McuFamilyKind::Atmel) return {};
  const QByteArray wanted = Trimmed(flashImage);
  for (int i = 0; i < library.Count(); ++i)
    if (Trimmed(library.FirmwareImage(i, ImageKind::Firmware)) == wanted)
      return library.FirmwareImage(i, ImageKind::Eeprom);
  return {};
}

QString FlashWorkflow::McuFinding(int escNumber, McuFamilyKind escFamily, int escMcuId,
                                  const EscSettings& image) {
  const std::optional<McuIdentity> mcu = McuIdentityOfTag(image.McuTag);
  if (!mcu) return {};
  if (mcu->family == escFamily && mcu->id == escMcuId) return {};
  return QStringLiteral("Found different MCU classes!") + kCrLf + QStringLiteral("Current Target: ") +
         EscName(escNumber) + QLatin1String(": ") + McuName(escMcuId) + kCrLf +
         QStringLiteral("Hex File is for: ") + McuName(mcu->id);
}

FlashWorkflow::Outcome FlashWorkflow::Refuse(const QString& text) {
  lastMessage_ =
      text + kCrLf + kCrLf + QStringLiteral("Nothing was written to %1.").arg(EscName(target_.EscNumber()));
  ErrorBox(lastMessage_);
  return Outcome::Refused;
}

FlashWorkflow::Outcome FlashWorkflow::Fail(const QString& text) {
  lastMessage_ = text;
  ErrorBox(text);
  return Outcome::Failed;
}

FlashWorkflow::Outcome FlashWorkflow::Flash(const QByteArray& flashImage, const QByteArray& givenEeprom,
                                            const QString& description, const Options& options) {
  carried_ = false;
  lastMessage_.clear();
  const int n = target_.EscNumber();
  const QString esc = EscName(n);
  if (!target_.IsTargetConnected()) return Fail(QStringLiteral("%1 is not connected.").arg(esc));
  if (flashImage.isEmpty()) return Refuse(QStringLiteral("CodeMem empty."));
  const McuFamilyKind family = target_.BootloaderKind();
  const bool atmel = family == McuFamilyKind::Atmel;

  // An Atmel firmware of the catalogue brings its EEPROM image: the old EEPROM's layout may not match it.
  QByteArray eepromImage = givenEeprom;
  if (atmel && eepromImage.isEmpty()) {
    eepromImage = CatalogueEeprom(flashImage);
    if (!eepromImage.isEmpty())
      InfoBox(QStringLiteral(
          "No EEPROM image was given: the firmware catalogue's EEPROM image of this firmware is "
          "taken with it, rather than the old EEPROM, whose layout may not match the new firmware."));
  }

  // What the ESC holds now.
  QByteArray escBlock;
  if (!target_.ReadSettingsBlock(escBlock))
    return Fail(QStringLiteral("Reading the settings of %1 failed (%2): nothing was written.")
                    .arg(esc, target_.StatusText()));
  old_.Reset();
  oldDecoded_ = DecodeQuietly(escBlock, old_);

  // What the image brings: the EEPROM image holds an Atmel firmware's block, a SiLabs image its own.
  image_.Reset();
  imageDecoded_ = atmel ? DecodeQuietly(eepromImage, image_) || DecodeQuietly(flashImage, image_)
                        : DecodeQuietly(flashImage, image_) || DecodeQuietly(eepromImage, image_);

  // An image for another MCU would leave the ESC dead: refused, whatever the user says.
  if (imageDecoded_) {
    const QString mcu = McuFinding(n, family, int(target_.TargetDeviceId()), image_);
    if (!mcu.isEmpty())
      return Refuse(mcu + kCrLf + kCrLf +
                    QStringLiteral("Choosing the wrong MCU or ESC Layout may cause severe damage") + kCrLf +
                    QStringLiteral("of ") + esc + QStringLiteral(" and/or your motor!"));
  } else if (!atmel) {
    return Refuse(
        QStringLiteral("!!!CAUTION!!!\n\nEither the Flash/EEprom file is wrong or corrupted\nor of an "
                       "unsupported revision."));
  }

  // Findings the user must agree to.
  QStringList severe;
  QStringList warnings;
  if (oldDecoded_ && imageDecoded_) {
    if (old_.LayoutName.compare(image_.LayoutName, Qt::CaseInsensitive) != 0) {
      severe << QStringLiteral("Found different ESC Layouts!") + kCrLf + QStringLiteral("Current Target ") +
                    esc + QLatin1String(": ") + LayoutText(old_) + kCrLf +
                    (atmel ? QStringLiteral("Selected hex File is for: ")
                           : QStringLiteral("Hex File is for: ")) +
                    LayoutText(image_);
      severe << QStringLiteral("Choosing the wrong MCU or ESC Layout may cause severe damage") + kCrLf +
                    QStringLiteral("of ") + esc + QStringLiteral(" and/or your motor!");
    }
    if (old_.EscMode != image_.EscMode)
      warnings << QStringLiteral("Found different ESC modes!") + kCrLf + QStringLiteral("Current ") + esc +
                      QStringLiteral(" Mode (") + old_.ModeName() + QLatin1Char(')') + kCrLf +
                      QStringLiteral(" does not match ESC Mode of the Hex File") + QStringLiteral(" (") +
                      image_.ModeName() + QLatin1Char(')');
    if (!old_.IsFlashFailedMarker() && image_.FirmwareRevision() < old_.FirmwareRevision() &&
        severe.isEmpty() && warnings.isEmpty())
      warnings << esc + QStringLiteral(" Firmware Revision is higher: ") + old_.RevisionText() + kCrLf +
                      QStringLiteral("than the Revision of the Hex File: ") + image_.RevisionText();
  } else if (oldDecoded_ && !imageDecoded_) {
    warnings << QStringLiteral("! ! !  W A R N I N G ! ! !") + kCrLf + kCrLf +
                    QStringLiteral("You are about to flash a Quorix ESC with an unknown firmware file.");
  }
  if (atmel && eepromImage.isEmpty() && !imageDecoded_)
    warnings << QStringLiteral(
                    "No EEPROM image comes with the flash image: %1 keeps its old EEPROM, whose "
                    "layout may not match the new firmware.")
                    .arg(esc);

  if (!severe.isEmpty() || !warnings.isEmpty()) {
    const QString targetText = oldDecoded_ ? SettingsText(old_) : QStringLiteral("Unknown ESC");
    const QString imageText =
        imageDecoded_ ? SettingsText(image_) : (atmel ? QStringLiteral("Unknown firmware") : QString());
    QString question;
    if (!severe.isEmpty())
      question += QStringLiteral("W A R N I N G") + kCrLf + severe.join(kCrLf + kCrLf) + kCrLf + kCrLf;
    if (!warnings.isEmpty()) question += warnings.join(kCrLf + kCrLf) + kCrLf + kCrLf;
    question += QStringLiteral("Do You want to flash target ") + esc + QStringLiteral(" : ") + kCrLf +
                targetText + kCrLf + QStringLiteral("to:") + kCrLf + imageText;
    if (!description.isEmpty()) question += kCrLf + QLatin1Char('(') + description + QLatin1Char(')');
    if (MessageBox(question, MsgKind::Confirmation, MsgButtons::YesNo) != MsgResult::Yes) {
      lastMessage_ = QStringLiteral("Flashing %1 was cancelled: nothing was written.").arg(esc);
      return Outcome::Declined;
    }
  }

  if (options.beforeWrite) options.beforeWrite(escBlock);
  if (!target_.FlashFirmware(flashImage, eepromImage, options.verify, oldDecoded_))
    return Fail(QStringLiteral("%1: Flash FAILED.").arg(esc));
  if (!imageDecoded_) {
    lastMessage_ =
        QStringLiteral("%1: Flashed (the image holds no settings of ours; none were carried over).").arg(esc);
    return Outcome::Flashed;
  }
  if (!CarrySettings(options)) return Outcome::Failed;
  lastMessage_ = QStringLiteral("%1: Flashed\n%2\nsuccessfully").arg(esc, LayoutText(image_));
  return Outcome::Flashed;
}

bool FlashWorkflow::CarrySettings(const Options& options) {
  const QString esc = EscName(target_.EscNumber());
  QByteArray back;
  EscSettings flashed;
  if (!target_.ReadSettingsBlock(back) || !DecodeQuietly(back, flashed)) {
    Fail(QStringLiteral("%1 was flashed, but its new settings cannot be read back.").arg(esc));
    return false;
  }
  if (!options.keepSettings || !oldDecoded_) return true;
  if (old_.EscMode != flashed.EscMode) {
    InfoBox(QStringLiteral("%1 now runs in %2 mode: its %3 mode settings were not carried over.")
                .arg(esc, flashed.ModeName(), old_.ModeName()));
    return true;
  }
  if (old_.IsSameSettings(&flashed, false, true, true)) {
    carried_ = true;
    return true;
  }
  // Between revisions the settings are translated to the best match, when the user agrees.
  if (!flashed.ApplySettingsFrom(&old_, false, true, false, true, true)) {
    MessageBox(
        QStringLiteral("The settings of %1 were not carried over to the new firmware (%2): it holds the "
                       "new firmware's default settings.")
            .arg(esc, flashed.LastMessage),
        MsgKind::Warning, MsgButtons::OK);
    return true;
  }
  QByteArray block = back;
  if (!flashed.EncodeBlock(block, false, false) || !target_.WriteSettingsBlock(block, back, true)) {
    Fail(QStringLiteral("%1 was flashed, but writing its previous settings failed: it holds the new "
                        "firmware's defaults.")
             .arg(esc));
    return false;
  }
  carried_ = true;
  return true;
}

}  // namespace quorix
