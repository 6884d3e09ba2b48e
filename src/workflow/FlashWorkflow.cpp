#include "workflow/FlashWorkflow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "firmware/DemoFirmware.h"
#include "firmware/FirmwareLibrary.h"
#include "settings/EscLayoutList.h"
#include "settings/SiLabsDevices.h"
#include "workflow/ImageFile.h"
#include "workflow/Target.h"

namespace quorix {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kBlank = QStringLiteral("\r\n\r\n");
constexpr std::uint32_t kAtmega8Signature = 0x1E9307;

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
bool DecodeQuietly(const QByteArray& data, EscSettings& q, bool lookupFirmware = false) {
  if (data.isEmpty() || IsBlank(data)) return false;
  QByteArray copy = data;
  q.AcceptUnlisted = true;
  return q.DecodeBlock(copy, false, lookupFirmware) && !q.McuTag.isEmpty() && !q.LayoutName.isEmpty();
}

QString LayoutText(const EscSettings& q) {
  return q.LayoutDescription.isEmpty() ? q.LayoutName : q.LayoutDescription;
}

// "\"name\" layout (mode) Quorix Rev: 14.4"
QString SettingsText(const EscSettings& q) {
  QString text;
  if (!q.Name.isEmpty() && !q.IsFlashFailedMarker()) text += QLatin1Char('"') + q.Name + QLatin1String("\" ");
  return text + LayoutText(q) + QLatin1String(" (") + q.ModeName() + QLatin1String(") ") +
         QLatin1String("Quorix Rev: ") + q.RevisionText();
}

// An image without the erased bytes at its end.
QByteArray Trimmed(QByteArray image) {
  while (!image.isEmpty() && image.back() == char(0xFF)) image.chop(1);
  return image;
}

QByteArray Padded(QByteArray image, int size) {
  if (size > image.size()) image.append(QByteArray(size - image.size(), char(0xFF)));
  return image;
}

}  // namespace

FlashImage FlashImage::OfEntry(int entryIndex) {
  FlashImage image;
  image.flash = GetFirmwareImage(entryIndex, ImageKind::Firmware);
  image.eeprom = GetFirmwareImage(entryIndex, ImageKind::Eeprom);
  image.fromLibrary = true;
  return image;
}

std::optional<FlashImage> FlashImage::OfFile(const QString& path, bool atmel, bool requireEeprom) {
  FlashImage image;
  image.fileName = path;
  image.description = path;
  const QFileInfo info(path);
  if (!atmel) {
    image.flash = ReadImageFile(path);
    return image;
  }
  if (info.suffix().compare(QLatin1String("eep"), Qt::CaseInsensitive) == 0) {
    image.eeprom = ReadImageFile(path);
    return image;
  }
  image.flash = ReadImageFile(path);
  const QString partner = info.dir().filePath(info.completeBaseName() + QStringLiteral(".eep"));
  if (QFileInfo(partner).isFile()) {
    image.eeprom = ReadImageFile(partner);
  } else if (requireEeprom) {
    ErrorBox(QStringLiteral("Missing corresponding EEProm file: ") + partner);
    return std::nullopt;
  }
  return image;
}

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

FlashWorkflow::Outcome FlashWorkflow::FailedWrite() {
  const QString esc = EscName(target_.EscNumber());
  const QString reason = target_.StatusText();
  // What the ESC holds now: the connection wrote the failed marker first and keeps the bootloader, so
  // an ESC whose bootloader answers again can simply be flashed again.
  target_.DisconnectEsc();
  bootloaderAnswers_ = target_.IsInterfaceConnected() && target_.ConnectEsc(false);
  QString text = QStringLiteral("%1: Flash FAILED.").arg(esc);
  if (!reason.isEmpty()) text += QStringLiteral(" (") + reason + QLatin1Char(')');
  text += kBlank;
  if (bootloaderAnswers_)
    text += QStringLiteral(
                "The firmware of %1 is incomplete and must not be used, but its bootloader still answers: "
                "flash %1 again.")
                .arg(esc);
  else
    text += QStringLiteral(
                "%1 does not answer now. Its bootloader was not written: check the wiring, power the ESC "
                "off and on, then flash %1 again.")
                .arg(esc);
  return Fail(text);
}

FlashWorkflow::Outcome FlashWorkflow::Flash(const QByteArray& flashImage, const QByteArray& eepromImage,
                                            const QString& description, const Options& options) {
  FlashImage image;
  image.flash = flashImage;
  image.eeprom = eepromImage;
  image.description = description;
  image.fileName = description;
  return Flash(image, options);
}

FlashWorkflow::Outcome FlashWorkflow::Flash(const FlashImage& given, const Options& options) {
  carried_ = false;
  bootloaderAnswers_ = false;
  demonstrationRefused_ = false;
  seconds_ = 0;
  lastMessage_.clear();
  findings_ = FlashFindings();
  const int n = target_.EscNumber();
  const QString esc = EscName(n);
  findings_.escNumber = n;
  if (!target_.IsTargetConnected()) return Fail(QStringLiteral("%1 is not connected.").arg(esc));
  const McuFamilyKind family = target_.BootloaderKind();
  const bool atmel = family == McuFamilyKind::Atmel;
  const InterfaceTraits& traits = target_.Selected().traits;
  findings_.brand = atmel ? QStringLiteral("Atmel") : QStringLiteral("SiLabs");
  const bool eepromOnly = atmel && given.EepromOnly();
  if (given.flash.isEmpty() && !eepromOnly) return Refuse(QStringLiteral("CodeMem empty."));
  QByteArray flashImage = given.flash;

  // An Atmel firmware of the catalogue brings its EEPROM image: the old EEPROM's layout may not match it.
  QByteArray eepromImage = given.eeprom;
  if (atmel && eepromImage.isEmpty()) {
    eepromImage = CatalogueEeprom(flashImage);
    if (!eepromImage.isEmpty() && !given.fromLibrary)
      InfoBox(QStringLiteral(
          "No EEPROM image was given: the firmware catalogue's EEPROM image of this firmware is "
          "taken with it, rather than the old EEPROM, whose layout may not match the new firmware."));
  }

  // What the ESC holds now.
  oldBlock_.clear();
  if (!target_.ReadSettingsBlock(oldBlock_))
    return Fail(QStringLiteral("Reading the settings of %1 failed (%2): nothing was written.")
                    .arg(esc, target_.StatusText()));
  old_.Reset();
  oldDecoded_ = !options.locked && DecodeQuietly(oldBlock_, old_);

  // What the image brings: the EEPROM image holds an Atmel firmware's block, a SiLabs image its own.
  image_.Reset();
  imageDecoded_ = atmel ? DecodeQuietly(eepromImage, image_) || DecodeQuietly(flashImage, image_)
                        : DecodeQuietly(flashImage, image_) || DecodeQuietly(eepromImage, image_);

  // An Atmel image without settings of ours named as a SimonK ESC type is SimonK (or WiiESC) firmware,
  // maybe with the SimonK bootloader at its end, which is not written.
  bool simonK = false;
  bool simonKBootloader = false;
  const QString baseName = QFileInfo(given.fileName).completeBaseName().toLower();
  if (atmel && !imageDecoded_ && !eepromOnly && !baseName.isEmpty() && FindSimonKLayout(baseName) >= 0) {
    simonK = true;
    simonKBootloader = flashImage.indexOf("sim-/tgy/") > kBootloaderImageLimit;
    if (simonKBootloader) flashImage = Trimmed(flashImage.left(kBootloaderImageLimit));
  }

  // An image for another MCU would leave the ESC dead: refused, whatever the user says.
  if (imageDecoded_) {
    findings_.mcu = McuFinding(n, family, int(target_.TargetDeviceId()), image_);
  } else if (simonK && target_.TargetDeviceId() != kAtmega8Signature) {
    findings_.mcu = QStringLiteral("Found different MCU classes!") + kCrLf +
                    QStringLiteral("Current Target: ") + esc + QLatin1String(": ") +
                    McuName(int(target_.TargetDeviceId())) + kCrLf + QStringLiteral("Hex File is for: ") +
                    McuName(int(kAtmega8Signature));
  } else if (!atmel) {
    return Refuse(
        QStringLiteral("!!!CAUTION!!!\n\nEither the Flash/EEprom file is wrong or corrupted\nor of an "
                       "unsupported revision."));
  }
  if (!findings_.mcu.isEmpty())
    return Refuse(findings_.mcu + kBlank +
                  QStringLiteral("Choosing the wrong MCU or ESC Layout may cause severe damage") + kCrLf +
                  QStringLiteral("of ") + esc + QStringLiteral(" and/or your motor!"));

  // A demonstration image would leave a real ESC unable to drive its motor (the target checks it again).
  const QString demonstration = DemonstrationFlashRefusal(flashImage, target_.IsEmulatedTarget());
  demonstrationRefused_ = !demonstration.isEmpty();
  if (demonstrationRefused_) return Refuse(ConvertLineBreaks(demonstration));

  // An EEPROM image alone over firmware of ours would leave firmware and settings apart.
  if (eepromOnly && oldDecoded_) {
    if (imageDecoded_)
      return Refuse(
          QStringLiteral("! ! !  W A R N I N G ! ! !") + kBlank +
          QStringLiteral("A Partial flash with Quorix EEprom file to a Quorix ESC is not allowed for "
                         "safety reasons.") +
          kCrLf +
          QStringLiteral("Choose instead a full flash with appropriate flash file from internal list, "
                         "or pick a *.hex") +
          kCrLf +
          QStringLiteral("file as external file for flash (the corresponding *.eep file will be found "
                         "automatically)."));
    return Refuse(
        QStringLiteral("! ! !  W A R N I N G ! ! !") + kBlank +
        QStringLiteral("A Partial flash with unknown EEprom file to a Quorix ESC is not allowed for "
                       "safety reasons.") +
        kCrLf + QStringLiteral("Afterwards Quorix would most likely not work correctly anymore.") + kCrLf +
        QStringLiteral("Choose instead a full flash with appropriate Flash (and EEprom) file."));
  }

  // The bootloader takes SiLabs firmware from 13.2 on, and only below its own area.
  if (!atmel && traits.siLabsBootloader && imageDecoded_) {
    if (image_.FirmwareRevision() < kOldestBootloaderRevision)
      return Refuse(QStringLiteral("Flash file is of rev ") + image_.RevisionText() + kCrLf +
                    QStringLiteral("and cannot be flashed over a bootloader"));
    if (flashImage.size() > kBootloaderImageLimit) flashImage.truncate(kBootloaderImageLimit);
  }

  // What the target is.
  QString targetText;
  QString detail;
  if (options.locked) {
    targetText = QStringLiteral("Brand new ESC");
    detail = QStringLiteral("(code memory locked)");
    findings_.stateNote = QStringLiteral("Just to let You know:") + kBlank +
                          QStringLiteral("The original Firmware will be erased.") + kCrLf +
                          QStringLiteral("After doing so, there is no way back") + kCrLf +
                          QStringLiteral("to the Vendor supplied state....");
  } else if (oldBlock_.isEmpty() || IsBlank(oldBlock_)) {
    targetText = atmel ? QStringLiteral("Unkown or erased ESC") : QStringLiteral("Erased ESC");
    detail = atmel ? QStringLiteral("(EEprom empty)") : QStringLiteral("(code memory empty)");
  } else if (!oldDecoded_) {
    targetText = QStringLiteral("Unknown ESC");
    detail = QStringLiteral("(Unknown layout)");
    findings_.stateNote =
        eepromOnly ? QStringLiteral("WARNING: The EEProm memory will be overriden.") + kCrLf +
                         QStringLiteral(
                             "After doing so, the way back original state needs the original EEprom "
                             "file....")
                   : QStringLiteral("WARNING: The code memory will be erased.") + kCrLf +
                         QStringLiteral("After doing so, there is no way back to the original state....");
  }

  if (oldDecoded_) {
    // Firmware on the ESC that the catalogue does not know: modified or undocumented.
    const FirmwareLibrary& library = SharedFirmwareLibrary();
    EscSettings looked;
    const bool known = !library.IsLoaded() || library.Family() != family ||
                       (DecodeQuietly(oldBlock_, looked, true) && looked.FirmwareEntryIndex >= 0) ||
                       old_.IsFlashFailedMarker();
    if (!known && imageDecoded_) {
      QString box;
      QString severe;
      const bool mstar = old_.LayoutName.toUpper() == QLatin1String("MSTAR_10A");
      if (!atmel) {
        box = QStringLiteral("                             ! ! !  S E V E R E  W A R N I N G ! ! !") +
              kBlank + QStringLiteral("Unknown or undocumented modified Quorix revision \"") +
              old_.RevisionText() + QStringLiteral("\" found!") + kBlank +
              QStringLiteral("Flashing this ESC may cause severe damage of ") + esc +
              QStringLiteral(" and/or your motor!") + kBlank +
              QStringLiteral("                                       Continue anyway?");
        severe = QStringLiteral("! ! !  S E V E R E  W A R N I N G ! ! !") + kBlank +
                 QStringLiteral("Unknown or undocumented modified Quorix revision \"") + old_.RevisionText() +
                 QStringLiteral("\" found!") + kBlank + QStringLiteral("Hex file is for: ") +
                 LayoutText(image_);
      } else if (!mstar || image_.LayoutName != QLatin1String("MStar_10Av2")) {
        if (!mstar)
          box = QStringLiteral(
                    "                                      ! ! !  S E V E R E  W A R N I N G ! ! !") +
                kBlank + QStringLiteral("Unknown or undocumented modified Quorix \"") + LayoutText(old_) +
                QStringLiteral("\" revision \"") + old_.RevisionText() + QStringLiteral("\" found!") +
                kBlank +
                QStringLiteral(
                    "Flashing this ESC with an inappropriate hex file, may cause severe damage of ") +
                esc + kCrLf +
                QStringLiteral("                                                 and/or your motor!") +
                kBlank + QStringLiteral("                                                  Continue anyway?");
        else
          box = QStringLiteral("                      ! ! !  S E V E R E  W A R N I N G ! ! !") + kBlank +
                QStringLiteral("Unofficial modified Quorix \"") + LayoutText(old_) +
                QStringLiteral("\" revision \"") + old_.RevisionText() + QStringLiteral("\" found!") + kCrLf +
                QStringLiteral(
                    "It is highly recommended to flash this ESC with Quorix\r\n\r\n                 "
                    "                   \"MStar_10Av2\" !") +
                kBlank + QStringLiteral("               Selected hex file is for: ") + LayoutText(image_) +
                kBlank + QStringLiteral("                                 Continue anyway?");
        severe = QStringLiteral("! ! !  S E V E R E  W A R N I N G ! ! !") + kBlank +
                 QStringLiteral("Unknown or undocumented modified Quorix \"") + LayoutText(old_) +
                 QStringLiteral("\" revision \"") + old_.RevisionText() + QStringLiteral("\" found!") +
                 kBlank + QStringLiteral("Selected hex file is for: ") + LayoutText(image_);
      }
      if (!box.isEmpty()) {
        if (MessageBox(box, MsgKind::Warning, MsgButtons::YesNo) != MsgResult::Yes) {
          lastMessage_ = QStringLiteral("Flashing %1 was cancelled: nothing was written.").arg(esc);
          return Outcome::Declined;
        }
        findings_.origin = severe;
      }
    }
    if (simonK) {
      findings_.layout = QStringLiteral("Found different ESC Layouts!") + kCrLf +
                         QStringLiteral("Current Target ") + esc + QLatin1String(": ") + LayoutText(old_) +
                         kCrLf +
                         (simonKBootloader ? QStringLiteral("Hex File is for: SimonK ESC with Bootloader")
                                           : QStringLiteral("Hex File is for: SimonK or WiiESC ESC"));
    } else if (imageDecoded_ && findings_.origin.isEmpty() &&
               old_.LayoutName.compare(image_.LayoutName, Qt::CaseInsensitive) != 0) {
      findings_.layout =
          QStringLiteral("Found different ESC Layouts!") + kCrLf + QStringLiteral("Current Target ") + esc +
          QLatin1String(": ") + LayoutText(old_) + kCrLf +
          (atmel ? QStringLiteral("Selected hex File is for: ") : QStringLiteral("Hex File is for: ")) +
          LayoutText(image_);
    }
    if (imageDecoded_ && old_.EscMode != image_.EscMode)
      findings_.mode = QStringLiteral("Found different ESC modes!") + kCrLf + QStringLiteral("Current ") +
                       esc + QStringLiteral(" Mode (") + old_.ModeName() + QLatin1Char(')') + kCrLf +
                       QStringLiteral(" does not match ESC Mode of the Hex File") + QStringLiteral(" (") +
                       image_.ModeName() + QLatin1Char(')');
    if (imageDecoded_ && !old_.IsFlashFailedMarker()) {
      if (image_.FirmwareRevision() < old_.FirmwareRevision()) {
        findings_.revision = esc + QStringLiteral(" Firmware Revision is higher: ") + old_.RevisionText() +
                             kCrLf + QStringLiteral("than the Revision of the Hex File: ") +
                             image_.RevisionText();
      } else if (image_.FirmwareRevision() == old_.FirmwareRevision()) {
        findings_.revision =
            esc + QStringLiteral(" and Hex File have the same Firmware Revision: ") + old_.RevisionText();
        findings_.revisionIsNote = true;
      }
    }
    if (!imageDecoded_ && !simonK && !eepromOnly)
      findings_.origin = QStringLiteral("! ! !  W A R N I N G ! ! !") + kBlank +
                         QStringLiteral("You are about to flash a Quorix ESC with an unknown firmware file.");
    targetText = SettingsText(old_);
  }

  // Firmware older than 13.0 through the SimonK bootloader: its fuses cannot be checked from here.
  if (atmel && imageDecoded_ && !eepromOnly && traits.simonK && image_.FirmwareRevision() < 130) {
    const QStringList lines{
        QStringLiteral("You try to flash Quorix firmware rev. <13.0 to a ESC using the SimonK Bootloader."),
        QString(),
        QStringLiteral("Perhaps this bootloader was initially flashed together with SimonK Firmware without"),
        QStringLiteral("enabling the bootloader fuses. The fuses cannot be verified using the bootloader."),
        given.fromLibrary
            ? QStringLiteral(
                  "For most internal linked hex files, a fix was applied for this situation, but ") +
                  QStringLiteral("because of lack of space, not for:") + QLatin1Char(' ') + LayoutText(image_)
            : QStringLiteral(
                  "For most internal linked hex files, a fix was applied for this situation, but the") +
                  QStringLiteral("fix sequence could not be found in the current selected external file:") +
                  QLatin1Char(' ') + given.description,
        QString(),
        QStringLiteral("So be warned: After a flash with unfixed Quorix <13.0 without enabled bootloader"),
        QStringLiteral("fuses, you would no longer be able to connect through the bootloader."),
        QStringLiteral("Then a renewed flash via the ISP interface (with writing the appropriate fuses)"),
        QStringLiteral("would be required to resolve the situation."),
        QString(),
        given.fromLibrary
            ? QStringLiteral(
                  "\"NO\" to select Quorix Rev. >12.2 (recommended) or \"YES\" to continue anyway...")
            : QStringLiteral("\"NO\" to select a internal Quorix file (recommended) or \"YES\" to continue "
                             "anyway...")};
    if (MessageBox(lines.join(kCrLf), MsgKind::Warning, MsgButtons::YesNo) != MsgResult::Yes) {
      lastMessage_ = QStringLiteral("Flashing %1 was cancelled: nothing was written.").arg(esc);
      return Outcome::Declined;
    }
  }

  // What the image is.
  if (simonK)
    findings_.imageText =
        simonKBootloader ? QStringLiteral("SimonK ESC \"") + baseName + QStringLiteral("\" with bootloader")
                         : QStringLiteral("SimonK or WiiESC ESC \"") + baseName + QLatin1Char('"');
  else if (imageDecoded_)
    findings_.imageText = SettingsText(image_);
  else
    findings_.imageText =
        eepromOnly ? QStringLiteral("Unknown EEprom file") : QStringLiteral("Unknown firmware");
  if (!given.description.isEmpty())
    findings_.fileNote = QLatin1Char('(') + given.description + QLatin1Char(')');
  findings_.question = (eepromOnly ? QStringLiteral("Do You want to override the EEprom section of target ")
                                   : QStringLiteral("Do You want to flash target ")) +
                       esc + QStringLiteral(" : ") + kCrLf + targetText + kCrLf +
                       (detail.isEmpty() ? QString() : detail + kCrLf) +
                       (eepromOnly ? QStringLiteral("with:") : QStringLiteral("to:"));
  // The connections write below the bootloader and never over it.
  findings_.bootloader =
      eepromOnly
          ? QString()
          : QStringLiteral("Bootloader: the bootloader of %1 is kept (the firmware is written below it).")
                .arg(esc);

  QStringList severe;
  if (!findings_.stateNote.isEmpty()) severe << findings_.stateNote;
  if (!findings_.origin.isEmpty() && oldDecoded_ && imageDecoded_) severe << findings_.origin;
  if (!findings_.layout.isEmpty()) severe << findings_.layout;
  if (!findings_.layout.isEmpty())
    severe << QStringLiteral("Choosing the wrong MCU or ESC Layout may cause severe damage") + kCrLf +
                  QStringLiteral("of ") + esc + QStringLiteral(" and/or your motor!");
  findings_.severe = severe.join(kBlank);
  QStringList warnings;
  if (!findings_.origin.isEmpty() && !imageDecoded_) warnings << findings_.origin;
  // Settings of ours stay in the old EEPROM when an unknown flash image comes without its EEPROM image.
  if (atmel && oldDecoded_ && !imageDecoded_ && !simonK && !eepromOnly && eepromImage.isEmpty())
    warnings
        << QStringLiteral(
               "No EEPROM image comes with the flash image: %1 keeps its old EEPROM, whose layout may not "
               "match the new firmware.")
               .arg(esc);
  if (!findings_.mode.isEmpty()) warnings << findings_.mode;
  if (!findings_.revision.isEmpty() && severe.isEmpty() && warnings.isEmpty()) warnings << findings_.revision;
  findings_.warnings = warnings.join(kBlank);

  // Without a dialog of the front end's: a question when a finding needs agreement, else the findings
  // as information.
  bool agreed = true;
  if (options.confirm)
    agreed = options.confirm(findings_);
  else if (findings_.NeedsAgreement())
    agreed = MessageBox(findings_.Text(), MsgKind::Confirmation, MsgButtons::YesNo) == MsgResult::Yes;
  else
    InfoBox(findings_.Text());
  if (!agreed) {
    lastMessage_ = QStringLiteral("Flashing %1 was cancelled: nothing was written.").arg(esc);
    return Outcome::Declined;
  }

  // Atmel images fill the memory they are written to, so nothing of the old firmware stays behind.
  if (atmel && !eepromOnly) {
    if (traits.padding != AtmelImagePadding::None)
      flashImage = Padded(flashImage, target_.TargetUserFlashSize());
    if (traits.padding == AtmelImagePadding::FlashAndEeprom && !eepromImage.isEmpty())
      eepromImage = Padded(eepromImage, target_.TargetEepromSize());
  }
  if (atmel && flashImage.size() > target_.TargetUserFlashSize())
    return Refuse(QStringLiteral("The size of the Hex you picked exceeds the available target space ") +
                  kCrLf + QStringLiteral("Available space: %1 Bytes.").arg(target_.TargetUserFlashSize()) +
                  kCrLf + QStringLiteral("Required space: %1 Bytes.").arg(flashImage.size()));
  if (atmel && eepromImage.size() > target_.TargetEepromSize())
    return Refuse(
        QStringLiteral("The size of the EEprom Hex you picked exceeds the available target space ") + kCrLf +
        QStringLiteral("Available space: %1 Bytes.").arg(target_.TargetEepromSize()) + kCrLf +
        QStringLiteral("Required space: %1 Bytes.").arg(eepromImage.size()));

  if (options.beforeWrite) options.beforeWrite(oldBlock_);
  QElapsedTimer timer;
  timer.start();
  if (eepromOnly) {
    QByteArray before;
    if (!target_.ReadEeprom(before, 0, int(eepromImage.size())) ||
        !target_.WriteEepromChanges(eepromImage, before, options.verify, 0))
      return FailedWrite();
  } else if (!target_.FlashFirmware(flashImage, eepromImage, options.verify, oldDecoded_)) {
    return FailedWrite();
  }
  seconds_ = double(timer.nsecsElapsed()) / 1e9;
  if (!imageDecoded_) {
    lastMessage_ =
        QStringLiteral("%1: Flashed (the image holds no settings of ours; none were carried over) in %2 s")
            .arg(esc)
            .arg(seconds_, 0, 'f', 2);
    if (options.showSuccess) InfoBox(lastMessage_);
    return Outcome::Flashed;
  }
  // The settings block read back must be the image's.
  QByteArray back;
  EscSettings flashed;
  if (!target_.ReadSettingsBlock(back) || !DecodeQuietly(back, flashed) ||
      !flashed.IsSameSettings(&image_, true, true, true))
    return Fail(QStringLiteral("%1: Flash FAILED.").arg(esc) + kBlank +
                QStringLiteral("The settings read back from %1 are not those of the image: flash it again.")
                    .arg(esc));
  lastMessage_ = atmel ? QStringLiteral("%1: Flashed\n%2\nsuccessfully in %3 s")
                             .arg(esc, LayoutText(image_))
                             .arg(seconds_, 0, 'f', 2)
                       : QStringLiteral("%1: Flashed File \r\n%2\r\nsuccessfully in %3 s")
                             .arg(esc, LayoutText(image_))
                             .arg(seconds_, 0, 'f', 2);
  if (options.showSuccess) InfoBox(lastMessage_);
  if (!CarrySettings(options)) return Outcome::Failed;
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
  const EscSettings* source = options.restore ? options.restore : (oldDecoded_ ? &old_ : nullptr);
  if (!options.keepSettings || !source) return true;
  if (source->EscMode != flashed.EscMode) {
    InfoBox(QStringLiteral("%1 now runs in %2 mode: its %3 mode settings were not carried over.")
                .arg(esc, flashed.ModeName(), source->ModeName()));
    return true;
  }
  const bool marker = source->IsFlashFailedMarker();
  if (flashed.IsSameSettings(source, !marker, true, true)) {
    carried_ = true;
    return true;
  }
  if (options.askToKeep &&
      MessageBox(QStringLiteral("Do You want to write current setting to ") + esc + QStringLiteral(" ?"),
                 MsgKind::Confirmation, MsgButtons::YesNo) != MsgResult::Yes)
    return true;
  // Between revisions the settings are translated to the best match, when the user agrees.
  if (!flashed.ApplySettingsFrom(source, false, true, false, true, true)) {
    MessageBox(
        QStringLiteral("The settings of %1 were not carried over to the new firmware (%2): it holds the "
                       "new firmware's default settings.")
            .arg(esc, flashed.LastMessage),
        MsgKind::Warning, MsgButtons::OK);
    return true;
  }
  if (!marker) flashed.Name = source->Name;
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
