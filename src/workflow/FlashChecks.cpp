/*
 * Runs the checks a flash makes before its confirmation, and the fit of its images to the target
 * after it. Each check reads the shared FlashFacts, may change them (the SimonK flags, a trimmed
 * flash image, the target text), and adds its texts to FlashFindings. A Refuse or Decline verdict
 * ends the flash there, while Go passes on to the next check. The order in kBeforeConfirmation
 * matters: RecogniseSimonK sets the SimonK flags that later checks read, and DescribeTarget sets
 * the target texts that DescribeImage puts in the question. CheckOrigin's finding turns off
 * CheckLayout's, and ComposeFindings, which is last, gathers everything into the severe and
 * warning texts.
 */
#include "workflow/FlashChecks.h"

#include <array>

#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "firmware/DemoFirmware.h"
#include "firmware/FirmwareLibrary.h"
#include "settings/EscLayoutList.h"
#include "settings/SiLabsDevices.h"
#include "workflow/FlashWorkflow.h"

namespace quorix {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// Two line breaks, the blank line that separates the paragraphs of every message built here.
const QString kBlank = QStringLiteral("\r\n\r\n");
// The device id a SimonK image must match; CheckMcu compares the ESC's deviceId with it.
constexpr std::uint32_t kAtmega8Signature = 0x1E9307;

const QString kWarning = QStringLiteral("! ! !  W A R N I N G ! ! !");
const QString kSevereWarning = QStringLiteral("! ! !  S E V E R E  W A R N I N G ! ! !");

// "\"name\" layout (mode) Quorix Rev: 14.4"
QString SettingsText(const EscSettings& q) {
  QString text;
  // The quoted name is left out when empty or when the block is the flash-failed marker, giving
  // e.g. "\"Front\" QX 12A (MAIN) Quorix Rev: 14.4" or just "QX 12A (MAIN) Quorix Rev: 14.4".
  if (!q.Name.isEmpty() && !q.IsFlashFailedMarker()) text += QLatin1Char('"') + q.Name + QLatin1String("\" ");
  return text + FlashChecks::LayoutText(q) + QLatin1String(" (") + q.ModeName() + QLatin1String(") ") +
         QLatin1String("Quorix Rev: ") + q.RevisionText();
}

// Appended to a refusal for the wrong MCU and after a layout finding, so both end with the same
// damage warning.
QString SevereDamage(const QString& esc) {
  return QStringLiteral("Choosing the wrong MCU or ESC Layout may cause severe damage") + kCrLf +
         QStringLiteral("of ") + esc + QStringLiteral(" and/or your motor!");
}

QByteArray Padded(QByteArray image, int size) {
  // Only grows the image with 0xFF bytes, never shrinks it: 6000 bytes padded to 8192 gain 2192
  // bytes, while 9000 bytes stay 9000, so FitToTarget's size check still sees an oversized image.
  if (size > image.size()) image.append(QByteArray(size - image.size(), char(0xFF)));
  return image;
}

// ---- What the image is --------------------------------------------------------------------------

// An Atmel image without settings of ours named as a SimonK ESC type is SimonK (or WiiESC) firmware, maybe
// with the SimonK bootloader at its end, which is not written.
FlashVerdict RecogniseSimonK(FlashFacts& f, FlashFindings&) {
  // Applies only to an external Atmel full-flash image whose settings do not decode; catalogue
  // entries have an empty baseName. The base name must also be found among the SimonK layouts. The
  // check itself never stops the flash.
  if (!f.atmel || f.imageDecoded || f.eepromOnly || f.baseName.isEmpty() || FindSimonKLayout(f.baseName) < 0)
    return FlashVerdict::Go();
  f.simonK = true;
  // indexOf gives -1 when the marker is absent, so the bootloader is assumed only when the marker
  // lies beyond kBootloaderImageLimit.
  f.simonKBootloader = f.flash.indexOf("sim-/tgy/") > FlashWorkflow::kBootloaderImageLimit;
  // Keeps only the firmware below the limit and drops its trailing 0xFF bytes.
  if (f.simonKBootloader) f.flash = FlashChecks::Trimmed(f.flash.left(FlashWorkflow::kBootloaderImageLimit));
  return FlashVerdict::Go();
}

// ---- Refused whatever the user says ---------------------------------------------------------------

// An image for another MCU would leave the ESC dead.
FlashVerdict CheckMcu(FlashFacts& f, FlashFindings& findings) {
  // A decoded image is judged by McuFinding, a SimonK image must be for the ATmega8 signature, and
  // any other non-Atmel image is refused outright. An undecoded Atmel image that is not SimonK
  // passes without an MCU finding.
  if (f.imageDecoded) {
    findings.mcu = FlashWorkflow::McuFinding(f.escNumber, f.family, f.deviceId, f.image);
  } else if (f.simonK && std::uint32_t(f.deviceId) != kAtmega8Signature) {
    findings.mcu = FlashChecks::McuMismatch(f.esc, f.deviceId, int(kAtmega8Signature));
  } else if (!f.atmel) {
    return FlashVerdict::Refuse(
        QStringLiteral("!!!CAUTION!!!\n\nEither the Flash/EEprom file is wrong or corrupted\nor of an "
                       "unsupported revision."));
  }
  if (findings.mcu.isEmpty()) return FlashVerdict::Go();
  // An MCU finding is a refusal the user cannot override.
  return FlashVerdict::Refuse(findings.mcu + kBlank + SevereDamage(f.esc));
}

// A demonstration image would leave a real ESC unable to drive its motor (the target checks it again).
FlashVerdict CheckDemonstration(FlashFacts& f, FlashFindings&) {
  // An empty text means the image may be flashed. Whether the ESC is emulated is passed on because
  // that changes the answer.
  const QString demonstration = DemonstrationFlashRefusal(f.flash, f.emulated);
  if (demonstration.isEmpty()) return FlashVerdict::Go();
  FlashVerdict verdict = FlashVerdict::Refuse(ConvertLineBreaks(demonstration));
  // Marks the refusal so it can be told apart from the other refusals.
  verdict.demonstration = true;
  return verdict;
}

// An EEPROM image alone over firmware of ours would leave firmware and settings apart.
FlashVerdict CheckEepromAlone(FlashFacts& f, FlashFindings&) {
  // Applies only to an EEPROM-only flash over an ESC whose block decodes. The wording depends on
  // whether the EEPROM image itself decodes as ours.
  if (!f.eepromOnly || !f.oldDecoded) return FlashVerdict::Go();
  if (f.imageDecoded)
    return FlashVerdict::Refuse(
        kWarning + kBlank +
        QStringLiteral("A Partial flash with Quorix EEprom file to a Quorix ESC is not allowed for "
                       "safety reasons.") +
        kCrLf +
        QStringLiteral("Choose instead a full flash with appropriate flash file from internal list, "
                       "or pick a *.hex") +
        kCrLf +
        QStringLiteral("file as external file for flash (the corresponding *.eep file will be found "
                       "automatically)."));
  return FlashVerdict::Refuse(
      kWarning + kBlank +
      QStringLiteral("A Partial flash with unknown EEprom file to a Quorix ESC is not allowed for "
                     "safety reasons.") +
      kCrLf + QStringLiteral("Afterwards Quorix would most likely not work correctly anymore.") + kCrLf +
      QStringLiteral("Choose instead a full flash with appropriate Flash (and EEprom) file."));
}

// The bootloader takes SiLabs firmware from 13.2 on, and only below its own area.
FlashVerdict CheckBootloaderRevision(FlashFacts& f, FlashFindings&) {
  // Only a non-Atmel interface with the SiLabs bootloader and an image of ours is checked;
  // undecoded images pass.
  if (f.atmel || !f.traits.siLabsBootloader || !f.imageDecoded) return FlashVerdict::Go();
  if (f.image.FirmwareRevision() < FlashWorkflow::kOldestBootloaderRevision)
    return FlashVerdict::Refuse(QStringLiteral("Flash file is of rev ") + f.image.RevisionText() + kCrLf +
                                QStringLiteral("and cannot be flashed over a bootloader"));
  // Bytes at or above the limit are the bootloader's own area, so they are cut off rather than
  // refused.
  if (f.flash.size() > FlashWorkflow::kBootloaderImageLimit)
    f.flash.truncate(FlashWorkflow::kBootloaderImageLimit);
  return FlashVerdict::Go();
}

// ---- What the target is ---------------------------------------------------------------------------

FlashVerdict DescribeTarget(FlashFacts& f, FlashFindings& findings) {
  // The cases are tried in order. A locked ESC wins even when a block was read, then an empty or
  // blank block, then a block that does not decode. Only the locked and undecoded cases leave a
  // stateNote; an erased ESC gets none.
  if (f.locked) {
    f.targetText = QStringLiteral("Brand new ESC");
    f.detail = QStringLiteral("(code memory locked)");
    findings.stateNote = QStringLiteral("Just to let You know:") + kBlank +
                         QStringLiteral("The original Firmware will be erased.") + kCrLf +
                         QStringLiteral("After doing so, there is no way back") + kCrLf +
                         QStringLiteral("to the Vendor supplied state....");
  } else if (f.escBlock.isEmpty() || FlashChecks::IsBlank(f.escBlock)) {
    // On Atmel the block read is the EEPROM, on SiLabs code memory, hence the different wording.
    f.targetText = f.atmel ? QStringLiteral("Unkown or erased ESC") : QStringLiteral("Erased ESC");
    f.detail = f.atmel ? QStringLiteral("(EEprom empty)") : QStringLiteral("(code memory empty)");
  } else if (!f.oldDecoded) {
    f.targetText = QStringLiteral("Unknown ESC");
    f.detail = QStringLiteral("(Unknown layout)");
    findings.stateNote =
        f.eepromOnly ? QStringLiteral("WARNING: The EEProm memory will be overriden.") + kCrLf +
                           QStringLiteral(
                               "After doing so, the way back original state needs the original EEprom "
                               "file....")
                     : QStringLiteral("WARNING: The code memory will be erased.") + kCrLf +
                           QStringLiteral("After doing so, there is no way back to the original state....");
  } else {
    // A decoded block leaves detail empty, so the question has no detail line.
    f.targetText = SettingsText(f.old);
  }
  return FlashVerdict::Go();
}

// ---- Findings about the firmware on the ESC --------------------------------------------------------

// The question of the severe warning about firmware on the ESC that the catalogue does not know, and the
// finding it leaves; both empty when the image is the one the warning recommends.
struct OriginWarning {
  // The text of the Yes/No question shown at once.
  QString box;
  // The text kept for the confirmation once the user answers Yes.
  QString finding;
};

// Has three outcomes. A non-Atmel ESC gets the plain warning, and an MSTAR_10A ESC with an
// MStar_10Av2 image gets nothing. Another image on MSTAR_10A gets the recommendation text, and any
// other layout gets the generic modified-firmware warning.
OriginWarning ModifiedFirmwareWarning(const FlashFacts& f) {
  const QString& esc = f.esc;
  const QString layout = FlashChecks::LayoutText(f.old);
  const QString imageLayout = FlashChecks::LayoutText(f.image);
  const QString revision = f.old.RevisionText();
  if (!f.atmel)
    return {QStringLiteral("                             ") + kSevereWarning + kBlank +
                QStringLiteral("Unknown or undocumented modified Quorix revision \"") + revision +
                QStringLiteral("\" found!") + kBlank +
                QStringLiteral("Flashing this ESC may cause severe damage of ") + esc +
                QStringLiteral(" and/or your motor!") + kBlank +
                QStringLiteral("                                       Continue anyway?"),
            kSevereWarning + kBlank + QStringLiteral("Unknown or undocumented modified Quorix revision \"") +
                revision + QStringLiteral("\" found!") + kBlank + QStringLiteral("Hex file is for: ") +
                imageLayout};
  // The ESC's layout is compared without case, but the image's layout must match "MStar_10Av2"
  // exactly.
  const bool mstar = f.old.LayoutName.toUpper() == QLatin1String("MSTAR_10A");
  if (mstar && f.image.LayoutName == QLatin1String("MStar_10Av2")) return {};
  const QString finding = kSevereWarning + kBlank +
                          QStringLiteral("Unknown or undocumented modified Quorix \"") + layout +
                          QStringLiteral("\" revision \"") + revision + QStringLiteral("\" found!") + kBlank +
                          QStringLiteral("Selected hex file is for: ") + imageLayout;
  if (!mstar)
    return {
        QStringLiteral("                                      ") + kSevereWarning + kBlank +
            QStringLiteral("Unknown or undocumented modified Quorix \"") + layout +
            QStringLiteral("\" revision \"") + revision + QStringLiteral("\" found!") + kBlank +
            QStringLiteral("Flashing this ESC with an inappropriate hex file, may cause severe damage of ") +
            esc + kCrLf +
            QStringLiteral("                                                 and/or your motor!") + kBlank +
            QStringLiteral("                                                  Continue anyway?"),
        finding};
  return {QStringLiteral("                      ") + kSevereWarning + kBlank +
              QStringLiteral("Unofficial modified Quorix \"") + layout + QStringLiteral("\" revision \"") +
              revision + QStringLiteral("\" found!") + kCrLf +
              QStringLiteral("It is highly recommended to flash this ESC with Quorix\r\n\r\n                 "
                             "                   \"MStar_10Av2\" !") +
              kBlank + QStringLiteral("               Selected hex file is for: ") + imageLayout + kBlank +
              QStringLiteral("                                 Continue anyway?"),
          finding};
}

// Firmware of ours on the ESC that the catalogue does not know (modified or undocumented) is asked about
// at once, before the other findings.
FlashVerdict CheckOrigin(FlashFacts& f, FlashFindings& findings) {
  if (!f.oldDecoded || !f.imageDecoded) return FlashVerdict::Go();
  const FirmwareLibrary& library = SharedFirmwareLibrary();
  EscSettings looked;
  // No question is asked when the catalogue cannot judge: it is not loaded, or it is for another
  // family. None is asked either when the ESC's block, decoded again with firmware lookup, maps to
  // a catalogue entry, or when it is the flash-failed marker.
  const bool known = !library.IsLoaded() || library.Family() != f.family ||
                     (FlashChecks::Decode(f.escBlock, looked, true) && looked.FirmwareEntryIndex >= 0) ||
                     f.old.IsFlashFailedMarker();
  if (known) return FlashVerdict::Go();
  const OriginWarning warning = ModifiedFirmwareWarning(f);
  // An empty box is the recommended MStar image, which passes without a finding.
  if (warning.box.isEmpty()) return FlashVerdict::Go();
  // Any answer but Yes ends the flash. Yes keeps the finding, which later turns off the layout
  // finding and becomes a severe one.
  if (MessageBox(warning.box, MsgKind::Warning, MsgButtons::YesNo) != MsgResult::Yes)
    return FlashVerdict::Decline();
  findings.origin = warning.finding;
  return FlashVerdict::Go();
}

FlashVerdict CheckLayout(FlashFacts& f, FlashFindings& findings) {
  if (!f.oldDecoded) return FlashVerdict::Go();
  const QString current = QStringLiteral("Found different ESC Layouts!") + kCrLf +
                          QStringLiteral("Current Target ") + f.esc + QLatin1String(": ") +
                          FlashChecks::LayoutText(f.old) + kCrLf;
  // A SimonK image has no layout of ours to compare, so over decoded firmware it always gives a
  // finding.
  if (f.simonK)
    findings.layout =
        current + (f.simonKBootloader ? QStringLiteral("Hex File is for: SimonK ESC with Bootloader")
                                      : QStringLiteral("Hex File is for: SimonK or WiiESC ESC"));
  else if (f.imageDecoded && findings.origin.isEmpty() &&
           f.old.LayoutName.compare(f.image.LayoutName, Qt::CaseInsensitive) != 0)
    findings.layout =
        current +
        (f.atmel ? QStringLiteral("Selected hex File is for: ") : QStringLiteral("Hex File is for: ")) +
        FlashChecks::LayoutText(f.image);
  return FlashVerdict::Go();
}

FlashVerdict CheckMode(FlashFacts& f, FlashFindings& findings) {
  // A different mode is only a warning in ComposeFindings, not a severe finding.
  if (!f.oldDecoded || !f.imageDecoded || f.old.EscMode == f.image.EscMode) return FlashVerdict::Go();
  findings.mode = QStringLiteral("Found different ESC modes!") + kCrLf + QStringLiteral("Current ") + f.esc +
                  QStringLiteral(" Mode (") + f.old.ModeName() + QLatin1Char(')') + kCrLf +
                  QStringLiteral(" does not match ESC Mode of the Hex File") + QStringLiteral(" (") +
                  f.image.ModeName() + QLatin1Char(')');
  return FlashVerdict::Go();
}

// An older revision is asked; the same one is a note.
FlashVerdict CheckRevision(FlashFacts& f, FlashFindings& findings) {
  // A flash-failed marker's revision says nothing about the firmware, so it is not compared.
  if (!f.oldDecoded || !f.imageDecoded || f.old.IsFlashFailedMarker()) return FlashVerdict::Go();
  // An older image gives a finding and the same revision gives a note. A newer image gives
  // nothing.
  if (f.image.FirmwareRevision() < f.old.FirmwareRevision()) {
    findings.revision = f.esc + QStringLiteral(" Firmware Revision is higher: ") + f.old.RevisionText() +
                        kCrLf + QStringLiteral("than the Revision of the Hex File: ") +
                        f.image.RevisionText();
  } else if (f.image.FirmwareRevision() == f.old.FirmwareRevision()) {
    findings.revision =
        f.esc + QStringLiteral(" and Hex File have the same Firmware Revision: ") + f.old.RevisionText();
    findings.revisionIsNote = true;
  }
  return FlashVerdict::Go();
}

// An image without settings of ours over firmware of ours.
FlashVerdict CheckUnknownImage(FlashFacts& f, FlashFindings& findings) {
  // Cannot clash with CheckOrigin's finding: that one needs a decoded image and this one an
  // undecoded image.
  if (f.oldDecoded && !f.imageDecoded && !f.simonK && !f.eepromOnly)
    findings.origin = kWarning + kBlank +
                      QStringLiteral("You are about to flash a Quorix ESC with an unknown firmware file.");
  return FlashVerdict::Go();
}

// Firmware older than 13.0 through the SimonK bootloader: its fuses cannot be checked from here.
FlashVerdict CheckSimonKFuses(FlashFacts& f, FlashFindings&) {
  // FirmwareRevision counts tenths here: 130 is rev 13.0, so 12.9 (129) is asked about and 13.0
  // passes.
  if (!f.atmel || !f.imageDecoded || f.eepromOnly || !f.traits.simonK || f.image.FirmwareRevision() >= 130)
    return FlashVerdict::Go();
  const QStringList lines{
      QStringLiteral("You try to flash Quorix firmware rev. <13.0 to a ESC using the SimonK Bootloader."),
      QString(),
      QStringLiteral("Perhaps this bootloader was initially flashed together with SimonK Firmware without"),
      QStringLiteral("enabling the bootloader fuses. The fuses cannot be verified using the bootloader."),
      f.fromLibrary
          ? QStringLiteral("For most internal linked hex files, a fix was applied for this situation, but ") +
                QStringLiteral("because of lack of space, not for:") + QLatin1Char(' ') +
                FlashChecks::LayoutText(f.image)
          : QStringLiteral(
                "For most internal linked hex files, a fix was applied for this situation, but the") +
                QStringLiteral("fix sequence could not be found in the current selected external file:") +
                QLatin1Char(' ') + f.description,
      QString(),
      QStringLiteral("So be warned: After a flash with unfixed Quorix <13.0 without enabled bootloader"),
      QStringLiteral("fuses, you would no longer be able to connect through the bootloader."),
      QStringLiteral("Then a renewed flash via the ISP interface (with writing the appropriate fuses)"),
      QStringLiteral("would be required to resolve the situation."),
      QString(),
      f.fromLibrary
          ? QStringLiteral(
                "\"NO\" to select Quorix Rev. >12.2 (recommended) or \"YES\" to continue anyway...")
          : QStringLiteral("\"NO\" to select a internal Quorix file (recommended) or \"YES\" to continue "
                           "anyway...")};
  // Anything but Yes ends the flash before the confirmation.
  if (MessageBox(lines.join(kCrLf), MsgKind::Warning, MsgButtons::YesNo) != MsgResult::Yes)
    return FlashVerdict::Decline();
  return FlashVerdict::Go();
}

// ---- The confirmation's texts -----------------------------------------------------------------------

// What the image is, the question, and what becomes of the bootloader.
FlashVerdict DescribeImage(FlashFacts& f, FlashFindings& findings) {
  // A SimonK image is named by its file's base name, a decoded image by its settings, and anything
  // else as unknown.
  if (f.simonK)
    findings.imageText =
        f.simonKBootloader
            ? QStringLiteral("SimonK ESC \"") + f.baseName + QStringLiteral("\" with bootloader")
            : QStringLiteral("SimonK or WiiESC ESC \"") + f.baseName + QLatin1Char('"');
  else if (f.imageDecoded)
    findings.imageText = SettingsText(f.image);
  else
    findings.imageText =
        f.eepromOnly ? QStringLiteral("Unknown EEprom file") : QStringLiteral("Unknown firmware");
  // Only external files have a description, so only they get a file note.
  if (!f.description.isEmpty()) findings.fileNote = QLatin1Char('(') + f.description + QLatin1Char(')');
  // For example "Do You want to flash target ESC#1 : \r\nErased ESC\r\n(code memory
  // empty)\r\nto:". The detail line is left out when empty.
  findings.question = (f.eepromOnly ? QStringLiteral("Do You want to override the EEprom section of target ")
                                    : QStringLiteral("Do You want to flash target ")) +
                      f.esc + QStringLiteral(" : ") + kCrLf + f.targetText + kCrLf +
                      (f.detail.isEmpty() ? QString() : f.detail + kCrLf) +
                      (f.eepromOnly ? QStringLiteral("with:") : QStringLiteral("to:"));
  // The connections write below the bootloader and never over it.
  findings.bootloader =
      f.eepromOnly
          ? QString()
          : QStringLiteral("Bootloader: the bootloader of %1 is kept (the firmware is written below it).")
                .arg(f.esc);
  return FlashVerdict::Go();
}

// The findings as the confirmation shows them: the severe ones, then the warnings.
FlashVerdict ComposeFindings(FlashFacts& f, FlashFindings& findings) {
  // Severe findings come in a fixed order: the target's state, the origin warning, then the layout
  // finding followed by the damage text.
  QStringList severe;
  if (!findings.stateNote.isEmpty()) severe << findings.stateNote;
  // Only CheckOrigin's finding has both decoded. CheckUnknownImage's goes to the warnings below.
  if (!findings.origin.isEmpty() && f.oldDecoded && f.imageDecoded) severe << findings.origin;
  if (!findings.layout.isEmpty()) severe << findings.layout << SevereDamage(f.esc);
  findings.severe = severe.join(kBlank);
  QStringList warnings;
  if (!findings.origin.isEmpty() && !f.imageDecoded) warnings << findings.origin;
  // Settings of ours stay in the old EEPROM when an unknown flash image comes without its EEPROM image.
  if (f.atmel && f.oldDecoded && !f.imageDecoded && !f.simonK && !f.eepromOnly && f.eeprom.isEmpty())
    warnings
        << QStringLiteral(
               "No EEPROM image comes with the flash image: %1 keeps its old EEPROM, whose layout may not "
               "match the new firmware.")
               .arg(f.esc);
  if (!findings.mode.isEmpty()) warnings << findings.mode;
  // A revision finding or note shows only when nothing else was found, so it never adds to an
  // existing warning.
  if (!findings.revision.isEmpty() && severe.isEmpty() && warnings.isEmpty()) warnings << findings.revision;
  findings.warnings = warnings.join(kBlank);
  return FlashVerdict::Go();
}

// Order matters. RecogniseSimonK comes first because CheckMcu, CheckLayout and DescribeImage read
// its flags. DescribeTarget precedes DescribeImage, and CheckOrigin precedes CheckLayout;
// ComposeFindings must be last.
constexpr std::array<FlashChecks::Check, 14> kBeforeConfirmation{
    RecogniseSimonK,   CheckMcu,         CheckDemonstration, CheckEepromAlone, CheckBootloaderRevision,
    DescribeTarget,    CheckOrigin,      CheckLayout,        CheckMode,        CheckRevision,
    CheckUnknownImage, CheckSimonKFuses, DescribeImage,      ComposeFindings,
};

}  // namespace

// A view of the static array, so it stays valid for the whole program.
std::span<const FlashChecks::Check> FlashChecks::BeforeConfirmation() {
  return kBeforeConfirmation;
}

// Only Atmel images are padded and measured here; other families pass unchanged.
FlashVerdict FlashChecks::FitToTarget(FlashFacts& f) {
  if (!f.atmel) return FlashVerdict::Go();
  // Atmel images fill the memory they are written to, so nothing of the old firmware stays behind.
  if (!f.eepromOnly) {
    // An EEPROM-only flash is never padded. The EEPROM image is padded only when the traits ask
    // for both and one was given.
    if (f.traits.padding != AtmelImagePadding::None) f.flash = Padded(f.flash, f.userFlashSize);
    if (f.traits.padding == AtmelImagePadding::FlashAndEeprom && !f.eeprom.isEmpty())
      f.eeprom = Padded(f.eeprom, f.eepromSize);
  }
  // Checked after padding, which never shrinks: with userFlashSize 8192, a 9000-byte image is
  // refused with "Available space: 8192 Bytes." and "Required space: 9000 Bytes.".
  if (f.flash.size() > f.userFlashSize)
    return FlashVerdict::Refuse(
        QStringLiteral("The size of the Hex you picked exceeds the available target space ") + kCrLf +
        QStringLiteral("Available space: %1 Bytes.").arg(f.userFlashSize) + kCrLf +
        QStringLiteral("Required space: %1 Bytes.").arg(f.flash.size()));
  if (f.eeprom.size() > f.eepromSize)
    return FlashVerdict::Refuse(
        QStringLiteral("The size of the EEprom Hex you picked exceeds the available target space ") + kCrLf +
        QStringLiteral("Available space: %1 Bytes.").arg(f.eepromSize) + kCrLf +
        QStringLiteral("Required space: %1 Bytes.").arg(f.eeprom.size()));
  return FlashVerdict::Go();
}

QString FlashChecks::McuMismatch(const QString& esc, int escMcuId, int fileMcuId) {
  // Both ids are turned into names by McuName, the ESC's first and the file's second.
  return QStringLiteral("Found different MCU classes!") + kCrLf + QStringLiteral("Current Target: ") + esc +
         QLatin1String(": ") + McuName(escMcuId) + kCrLf + QStringLiteral("Hex File is for: ") +
         McuName(fileMcuId);
}

QString FlashChecks::EscName(int escNumber) {
  // For example 3 gives "ESC#3".
  return QStringLiteral("ESC#%1").arg(escNumber);
}

// An empty block counts as blank, and so does any mix of 0x00 and 0xFF.
bool FlashChecks::IsBlank(const QByteArray& block) {
  for (const char c : block)
    if (c != 0 && c != char(0xFF)) return false;
  return true;
}

bool FlashChecks::Decode(const QByteArray& data, EscSettings& q, bool lookupFirmware) {
  // Empty or erased data is rejected before any decoding is tried.
  if (data.isEmpty() || IsBlank(data)) return false;
  // Decodes a copy so the caller's data is left as it was; q, however, may be partly filled even
  // when false comes back.
  QByteArray copy = data;
  q.AcceptUnlisted = true;
  // Succeeds only when the block decodes and names both an MCU tag and a layout; AcceptUnlisted
  // lets blocks outside the lists decode.
  return q.DecodeBlock(copy, false, lookupFirmware) && !q.McuTag.isEmpty() && !q.LayoutName.isEmpty();
}

QString FlashChecks::LayoutText(const EscSettings& q) {
  // Prefers the layout description and falls back to the layout name.
  return q.LayoutDescription.isEmpty() ? q.LayoutName : q.LayoutDescription;
}

QByteArray FlashChecks::Trimmed(QByteArray image) {
  while (!image.isEmpty() && image.back() == char(0xFF)) image.chop(1);
  return image;
}

}  // namespace quorix
