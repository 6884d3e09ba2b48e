/*
 * Carries one image onto the connected ESC: Flash clears the per-run state, Gather collects facts
 * about target and image, the FlashChecks run in order and any non-Go verdict ends the run, then
 * Confirm asks the user and Write programs the chip. Over an ISP programmer not in bootloader
 * mode, FlashOverIsp takes over and settles fuses and bootloader before Write. Facts and findings
 * are members shared by all steps, and lastMessage_ holds the text of whatever ended the run.
 * After a write whose image holds settings, the block is read back and checked, and CarrySettings
 * brings the previous or kept settings over.
 */
#include "workflow/FlashWorkflow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include "base/DataFolder.h"
#include "base/IntelHex.h"
#include "base/MessageBoxes.h"
#include "firmware/BootloaderImages.h"
#include "firmware/FirmwareLibrary.h"
#include "logging/Log.h"
#include "programmers/avrdude/AvrdudeConnection.h"
#include "settings/EscLayoutList.h"
#include "settings/SiLabsDevices.h"
#include "workflow/ImageFile.h"
#include "workflow/Target.h"

namespace quorix {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kBlank = QStringLiteral("\r\n\r\n");

}  // namespace

// Both the firmware and the EEPROM image come from the catalogue entry; fileName stays empty.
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
  // SiLabs files are a single flash image; the Atmel EEPROM rules do not apply.
  if (!atmel) {
    image.flash = ReadImageFile(path);
    return image;
  }
  // An Atmel .eep alone is an EEPROM-only image with empty flash; the suffix is compared
  // case-insensitively, so "x.EEP" counts too.
  if (info.suffix().compare(QLatin1String("eep"), Qt::CaseInsensitive) == 0) {
    image.eeprom = ReadImageFile(path);
    return image;
  }
  image.flash = ReadImageFile(path);
  // The partner sits beside the file with the same complete base name: "dir/esc.v2.hex" pairs with
  // "dir/esc.v2.eep".
  const QString partner = info.dir().filePath(info.completeBaseName() + QStringLiteral(".eep"));
  if (QFileInfo(partner).isFile()) {
    image.eeprom = ReadImageFile(partner);
  } else if (requireEeprom) {
    ErrorBox(QStringLiteral("Missing corresponding EEProm file: ") + partner);
    return std::nullopt;
  }
  return image;
}

// Searches only a loaded Atmel catalogue for a firmware equal to the given one, both compared
// after FlashChecks::Trimmed; the first match gives its EEPROM image, no match gives empty.
QByteArray FlashWorkflow::CatalogueEeprom(const QByteArray& flashImage) {
  const FirmwareLibrary& library = SharedFirmwareLibrary();
  if (!library.IsLoaded() || library.Family() != McuFamilyKind::Atmel) return {};
  const QByteArray wanted = FlashChecks::Trimmed(flashImage);
  for (int i = 0; i < library.Count(); ++i)
    if (FlashChecks::Trimmed(library.FirmwareImage(i, ImageKind::Firmware)) == wanted)
      return library.FirmwareImage(i, ImageKind::Eeprom);
  return {};
}

QString FlashWorkflow::McuFinding(int escNumber, McuFamilyKind escFamily, int escMcuId,
                                  const EscSettings& image) {
  // An image whose MCU tag names no known MCU gives no finding, as does a matching family and id.
  const std::optional<McuIdentity> mcu = McuIdentityOfTag(image.McuTag);
  if (!mcu) return {};
  if (mcu->family == escFamily && mcu->id == escMcuId) return {};
  return FlashChecks::McuMismatch(FlashChecks::EscName(escNumber), escMcuId, mcu->id);
}

// Each refusal ends with the statement that nothing was written and is shown as an error.
FlashWorkflow::Outcome FlashWorkflow::Refuse(const QString& text) {
  lastMessage_ = text + kCrLf + kCrLf +
                 QStringLiteral("Nothing was written to %1.").arg(FlashChecks::EscName(target_.EscNumber()));
  ErrorBox(lastMessage_);
  return Outcome::Refused;
}

FlashWorkflow::Outcome FlashWorkflow::Decline() {
  // A decline shows no box; the caller gets the text through LastMessage.
  lastMessage_ = QStringLiteral("Flashing %1 was cancelled: nothing was written.").arg(facts_.esc);
  return Outcome::Declined;
}

FlashWorkflow::Outcome FlashWorkflow::End(const FlashVerdict& verdict) {
  // Records whether a demonstration check ended the run; a Declined verdict ends quietly, any
  // other non-Go verdict as a refusal.
  demonstrationRefused_ = verdict.demonstration;
  return verdict.kind == FlashVerdict::Kind::Declined ? Decline() : Refuse(verdict.text);
}

FlashWorkflow::Outcome FlashWorkflow::Fail(const QString& text) {
  lastMessage_ = text;
  ErrorBox(text);
  return Outcome::Failed;
}

FlashWorkflow::Outcome FlashWorkflow::FailedWrite() {
  const QString esc = FlashChecks::EscName(target_.EscNumber());
  const QString reason = target_.StatusText();
  // What the ESC holds now: the connection wrote the failed marker first and keeps the bootloader, so
  // an ESC whose bootloader answers again can simply be flashed again.
  target_.DisconnectEsc();
  // The ESC is reconnected only while the interface is still connected; whether its bootloader
  // answers picks which advice follows.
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

// For raw images the description doubles as file name, so the base name used by the checks is
// taken from it.
FlashWorkflow::Outcome FlashWorkflow::Flash(const QByteArray& flashImage, const QByteArray& eepromImage,
                                            const QString& description, const Options& options) {
  FlashImage image;
  image.flash = flashImage;
  image.eeprom = eepromImage;
  image.description = description;
  image.fileName = description;
  return Flash(image, options);
}

std::optional<FlashWorkflow::Outcome> FlashWorkflow::Gather(const FlashImage& given, const Options& options) {
  FlashFacts& f = facts_;
  // The facts are rebuilt each run; an early return leaves them partly filled.
  f = FlashFacts();
  f.escNumber = target_.EscNumber();
  f.esc = FlashChecks::EscName(f.escNumber);
  findings_.escNumber = f.escNumber;
  if (!target_.IsTargetConnected()) return Fail(QStringLiteral("%1 is not connected.").arg(f.esc));
  f.family = target_.BootloaderKind();
  f.atmel = f.family == McuFamilyKind::Atmel;
  f.traits = target_.Selected().traits;
  f.deviceId = int(target_.TargetDeviceId());
  f.emulated = target_.IsEmulatedTarget();
  f.userFlashSize = target_.TargetUserFlashSize();
  f.eepromSize = target_.TargetEepromSize();
  f.locked = options.locked;
  findings_.brand = f.atmel ? QStringLiteral("Atmel") : QStringLiteral("SiLabs");
  f.eepromOnly = f.atmel && given.EepromOnly();
  // Only Atmel can write EEPROM alone: an Atmel .eep passes with empty flash, while a SiLabs image
  // with empty flash is refused.
  if (given.flash.isEmpty() && !f.eepromOnly) return Refuse(QStringLiteral("CodeMem empty."));
  f.flash = given.flash;
  f.fromLibrary = given.fromLibrary;
  f.description = given.description;
  f.baseName = QFileInfo(given.fileName).completeBaseName().toLower();

  // An Atmel firmware of the catalogue brings its EEPROM image: the old EEPROM's layout may not match it.
  f.eeprom = given.eeprom;
  // The catalogue's EEPROM is taken silently for a catalogue image and with a note for a file.
  if (f.atmel && f.eeprom.isEmpty()) {
    f.eeprom = CatalogueEeprom(f.flash);
    if (!f.eeprom.isEmpty() && !given.fromLibrary)
      InfoBox(QStringLiteral(
          "No EEPROM image was given: the firmware catalogue's EEPROM image of this firmware is "
          "taken with it, rather than the old EEPROM, whose layout may not match the new firmware."));
  }

  // What the ESC holds now: read once for the whole flash.
  if (options.escBlock) {
    // A block the caller just read is reused rather than read a second time.
    f.escBlock = *options.escBlock;
  } else if (!target_.ReadSettingsBlock(f.escBlock)) {
    return Fail(QStringLiteral("Reading the settings of %1 failed (%2): nothing was written.")
                    .arg(f.esc, target_.StatusText()));
  }
  // A locked ESC's block is not decoded, so oldDecoded stays false and only kept settings can be
  // carried over.
  f.oldDecoded = !f.locked && FlashChecks::Decode(f.escBlock, f.old);

  // What the image brings: the EEPROM image holds an Atmel firmware's block, a SiLabs image its own.
  f.imageDecoded = f.atmel ? FlashChecks::Decode(f.eeprom, f.image) || FlashChecks::Decode(f.flash, f.image)
                           : FlashChecks::Decode(f.flash, f.image) || FlashChecks::Decode(f.eeprom, f.image);
  return std::nullopt;
}

bool FlashWorkflow::Confirm(const Options& options) {
  // Without a dialog of the front end's: a question when a finding needs agreement, else the findings
  // as information.
  if (options.confirm) return options.confirm(findings_);
  // The front end's dialog answer is taken as it is when one is given.
  if (findings_.NeedsAgreement())
    return MessageBox(findings_.Text(), MsgKind::Confirmation, MsgButtons::YesNo) == MsgResult::Yes;
  InfoBox(findings_.Text());
  return true;
}

FlashWorkflow::Outcome FlashWorkflow::Flash(const FlashImage& given, const Options& options) {
  // Every per-run member is cleared first, so the accessors report only this run.
  carried_ = false;
  bootloaderAnswers_ = false;
  ispFuses_.reset();
  fusesWritten_ = {};
  bootloaderWritten_.clear();
  demonstrationRefused_ = false;
  seconds_ = 0;
  lastMessage_.clear();
  findings_ = FlashFindings();
  if (const std::optional<Outcome> ended = Gather(given, options)) return *ended;
  // The checks run in their given order; the first non-Go verdict ends the run before the user is
  // asked.
  for (const FlashChecks::Check check : FlashChecks::BeforeConfirmation()) {
    const FlashVerdict verdict = check(facts_, findings_);
    if (verdict.kind != FlashVerdict::Kind::Go) return End(verdict);
  }
  const AvrdudeConnection* isp = target_.IspConnection();
  // A full Atmel flash over an ISP programmer not in bootloader mode takes the ISP path, which
  // asks and checks the fit itself; EEPROM-only images use the normal path.
  if (facts_.atmel && !facts_.eepromOnly && isp && !isp->Runner().BootloaderMode())
    return FlashOverIsp(options);
  if (!Confirm(options)) return Decline();
  // The fit to the target is checked only after the user agreed, and can still refuse or decline.
  const FlashVerdict fit = FlashChecks::FitToTarget(facts_);
  if (fit.kind != FlashVerdict::Kind::Go) return End(fit);
  return Write(options);
}

FlashWorkflow::Outcome FlashWorkflow::Write(const Options& options) {
  const FlashFacts& f = facts_;
  // beforeWrite gets the block read in Gather and runs before any write, even one that then fails.
  if (options.beforeWrite) options.beforeWrite(f.escBlock);
  QElapsedTimer timer;
  // Timing starts after beforeWrite, so saving the old settings is not counted.
  timer.start();
  // The settings block read before the checks is what the ESC holds (nothing has written since): the flash
  // lays the failed mark into it without reading it again.
  if (f.eepromOnly) {
    // The EEPROM image is written as changes against what the EEPROM holds now over the image's
    // length; a failed read or write counts as a failed write.
    QByteArray before;
    if (!target_.ReadEeprom(before, 0, int(f.eeprom.size())) ||
        !target_.WriteEepromChanges(f.eeprom, before, options.verify, 0))
      return FailedWrite();
  } else if (ispFuses_) {
    // fusesWritten_ is set only after the ISP flash succeeded.
    if (!target_.FlashOverIsp(f.flash, f.eeprom, *ispFuses_)) return FailedWrite();
    fusesWritten_ = *ispFuses_;
  } else if (!target_.FlashFirmware(f.flash, f.eeprom, options.verify, f.oldDecoded, f.escBlock)) {
    return FailedWrite();
  }
  // Nanoseconds to seconds: 2350000000 ns gives 2.35, shown with two decimals.
  seconds_ = double(timer.nsecsElapsed()) / 1e9;
  // An image without settings of ours skips the read-back and carries nothing over.
  if (!f.imageDecoded) {
    lastMessage_ =
        QStringLiteral("%1: Flashed (the image holds no settings of ours; none were carried over) in %2 s")
            .arg(f.esc)
            .arg(seconds_, 0, 'f', 2);
    if (options.showSuccess) InfoBox(lastMessage_);
    return Outcome::Flashed;
  }
  // The settings block read back must be the image's; it is read once, and the old settings are carried
  // over onto it.
  QByteArray back;
  EscSettings flashed;
  // The read-back block must decode and match the image's settings, or the flash counts as failed
  // although it was written.
  if (!target_.ReadSettingsBlock(back) || !FlashChecks::Decode(back, flashed) ||
      !flashed.IsSameSettings(&f.image, true, true, true))
    return Fail(QStringLiteral("%1: Flash FAILED.").arg(f.esc) + kBlank +
                QStringLiteral("The settings read back from %1 are not those of the image: flash it again.")
                    .arg(f.esc));
  const QString layout = FlashChecks::LayoutText(f.image);
  lastMessage_ = f.atmel ? QStringLiteral("%1: Flashed\n%2\nsuccessfully in %3 s")
                               .arg(f.esc, layout)
                               .arg(seconds_, 0, 'f', 2)
                         : QStringLiteral("%1: Flashed File \r\n%2\r\nsuccessfully in %3 s")
                               .arg(f.esc, layout)
                               .arg(seconds_, 0, 'f', 2);
  // The success box comes before the settings are carried over, so a failure to write them follows
  // it.
  if (options.showSuccess) InfoBox(lastMessage_);
  if (!CarrySettings(options, back, std::move(flashed))) return Outcome::Failed;
  return Outcome::Flashed;
}

std::optional<FlashWorkflow::Outcome> FlashWorkflow::LoadBootloader(const QString& name, QByteArray& image) {
  // An external bootloader file, when one exists, is offered first: Cancel declines the flash, Yes
  // reads that file, No falls back to the built-in image.
  const QString external = IspFlashPlan::ExternalBootloaderFile(name);
  if (!external.isEmpty()) {
    const int answer = MessageBox(QStringLiteral("Found external bootloader hex file: \r\n\"") + external +
                                      QStringLiteral("\"") + kBlank +
                                      QStringLiteral("Used this one instead of internal resource?"),
                                  MsgKind::Confirmation, MsgButtons::YesNoCancel);
    if (answer == MsgResult::Cancel) return Decline();
    if (answer == MsgResult::Yes) {
      image = ReadHexFileImage(external);
      return std::nullopt;
    }
  }
  const std::optional<QByteArray> text = BootloaderImageText(name);
  if (!text)
    return Refuse(QStringLiteral("The bootloader image %1 is missing: put %1.hex into %2.")
                      .arg(name, DataFolder() + QStringLiteral("Quorix_HexFiles/Bootloader/Atmel/")));
  image = HexTextToImage(*text);
  return std::nullopt;
}

FlashWorkflow::Outcome FlashWorkflow::FlashOverIsp(const Options& options) {
  FlashFacts& f = facts_;
  AvrdudeRunner& runner = target_.IspConnection()->Runner();
  // Fuses are read first, and the fit is checked against the target before any panel is shown.
  if (!runner.ReadFuses(false))
    return Fail(QStringLiteral("Failed to read Fuses.") + kBlank + runner.LastMessage());
  const FlashVerdict fit = FlashChecks::FitToTarget(f);
  if (fit.kind != FlashVerdict::Kind::Go) return End(fit);

  IspOfferFacts known;
  known.current.Assign(runner.Fuses());
  known.flashSize = runner.FlashSize();
  known.imageSize = int(FlashChecks::Trimmed(f.flash).size());
  if (f.imageDecoded) known.layout = LayoutEntry(FindLayout(f.image.LayoutName));
  known.simonK = f.simonK;
  known.simonKName = f.baseName;
  IspOffer offer = IspFlashPlan::MakeOffer(known);
  // The panel says what becomes of the bootloader.
  findings_.bootloader.clear();
  // The offer takes acceptLockOut from the options before CheckFuses judges the answer.
  offer.acceptLockOut = options.acceptLockOut;
  // Each caution is shown once, before the panels.
  for (const QString& caution : offer.cautions) MessageBox(caution, MsgKind::Warning, MsgButtons::OK);

  // The panels are shown again until the answer can be carried out.
  QByteArray image = f.flash;
  // Only the Keep branch loops again; every other answer ends with a return or the break below.
  for (;;) {
    IspAnswer answer;
    if (options.confirmIsp) {
      answer = options.confirmIsp(findings_, offer);
    } else if (Confirm(options)) {
      // With Yes from the plain confirmation the current fuses are kept and no bootloader option
      // is chosen.
      answer = {
          offer.bootloaderPanel ? IspChoice::NoneChosen : IspChoice::NoPanel, {}, offer.current.Value()};
    }
    if (answer.result == IspChoice::NotYes) return Decline();
    AvrFuses next;
    next.Assign(offer.current);
    next.SetValue(answer.fuses);
    QString refusal;
    switch (IspFlashPlan::CheckFuses(offer, next, &refusal)) {
      case IspFlashPlan::Verdict::Refused:
        return Refuse(refusal);
      case IspFlashPlan::Verdict::Declined:
        return Decline();
      case IspFlashPlan::Verdict::Pass:
        break;
    }
    // Setting ispFuses_ here makes Write take the ISP path.
    ispFuses_ = IspFlashPlan::FusesToWrite(next, offer.current);
    // The image is reset from the flash fact each pass, so nothing from an earlier pass carries
    // into a retry.
    image = f.flash;
    if (answer.result == IspChoice::Quorix || answer.result == IspChoice::SimonK) {
      QString error;
      const std::optional<QString> name = IspFlashPlan::BootloaderName(
          answer.result, runner.DeviceSignature(), offer.clockMHz, answer.pin, &error);
      if (!name) return Refuse(error);
      QByteArray bootloader;
      if (const std::optional<Outcome> ended = LoadBootloader(*name, bootloader)) return *ended;
      const std::optional<QByteArray> merged = IspFlashPlan::MergeBootloader(image, bootloader);
      if (!merged)
        return Refuse(QStringLiteral("Error while merging bootloader into flash memory: ") + *name);
      image = *merged;
      bootloaderWritten_ = *name;
      if (LogActive()) LogBlackLn(QStringLiteral("Initial Flash (including Bootloader) over ISP: ") + *name);
    } else if (answer.result == IspChoice::Keep) {
      // Reads the whole chip to keep its bootloader area of offer.bootSize; when KeepBootloader
      // cannot, the Keep option and its preselection are removed and the panels are asked again.
      QByteArray chip;
      if (!runner.ReadFlashRange(chip, 0, runner.FlashSize(), false))
        return Refuse(QStringLiteral("Error while merging bootloader into flash memory"));
      const IspFlashPlan::Kept kept = IspFlashPlan::KeepBootloader(image, chip, offer.bootSize);
      if (!kept.image) {
        MessageBox(kept.warning, MsgKind::Warning, MsgButtons::OK);
        std::erase_if(offer.options, [](const IspBootOption& o) { return o.code == IspChoice::Keep; });
        if (offer.preselected == IspChoice::Keep) offer.preselected = 0;
        continue;
      }
      image = *kept.image;
    }
    break;
  }
  // The merged image replaces the flash fact, so Write sends the image with the bootloader in it.
  f.flash = image;
  return Write(options);
}

bool FlashWorkflow::CarrySettings(const Options& options, const QByteArray& back, EscSettings flashed) {
  const QString& esc = facts_.esc;
  // Kept settings from an earlier failed flash win over those read before this one; with neither,
  // nothing is carried.
  const EscSettings* source = options.restore ? options.restore : (facts_.oldDecoded ? &facts_.old : nullptr);
  if (!options.keepSettings || !source) return true;
  // Settings are not carried across ESC modes; the ESC keeps the new firmware's defaults and the
  // flash still counts as done.
  if (source->EscMode != flashed.EscMode) {
    InfoBox(QStringLiteral("%1 now runs in %2 mode: its %3 mode settings were not carried over.")
                .arg(esc, flashed.ModeName(), source->ModeName()));
    return true;
  }
  const bool marker = source->IsFlashFailedMarker();
  // When the settings already match, nothing is written; a failed-marker source is compared
  // without its first criterion.
  if (flashed.IsSameSettings(source, !marker, true, true)) {
    carried_ = true;
    return true;
  }
  // Answering No keeps the new defaults and is still a success.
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
  // A failed-marker source does not pass its name on.
  if (!marker) flashed.Name = source->Name;
  QByteArray block = back;
  // The encoded block is written against the block read back; this is the only path on which
  // CarrySettings returns false, turning the flash into Failed.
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
