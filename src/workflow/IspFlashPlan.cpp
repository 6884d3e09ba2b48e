/*
 * Builds what the ISP flash confirmation offers for a firmware image and applies the rules of its
 * answer. MakeOffer reads the chip's fuses and the image's facts, decides which bootloader options
 * fit in the flash, chooses the pins, clock and proposed fuses, and finally fits the proposed
 * fuses to the first choice through FusesFor. After the answer, CheckFuses uses FusesToWrite to
 * see what would change and asks its questions. BootloaderName, ExternalBootloaderFile,
 * MergeBootloader and KeepBootloader then assemble an image that puts the chosen bootloader, or
 * the chip's own one, above the firmware. IspFlashPlan's functions are static and keep no state.
 */
#include "workflow/IspFlashPlan.h"

#include <QDir>

#include "base/DataFolder.h"
#include "base/MessageBoxes.h"
#include "programmers/FlashFuseRules.h"
#include "programmers/avrdude/FuseWriter.h"

namespace quorix {

namespace {

// The value of an erased flash byte; trailing bytes of this value are treated as unused space.
constexpr char kErased = char(0xFF);
// A lock byte with every bit unprogrammed, which is the state a chip erase leaves.
constexpr std::uint8_t kUnlocked = 0xFF;

// A fuse bit counts as programmed when the chip has it and it reads false (0), because AVR fuse
// bits are active-low; a bit the chip lacks is never programmed.
bool Programmed(const AvrFuses& f, const char* name) {
  return f.HasBit(QLatin1String(name)) && !f.GetBit(QLatin1String(name));
}

// Takes the image by value and trims trailing 0xFF bytes, so its size marks the end of real
// content; an empty or all-0xFF image becomes empty. For example, 10 bytes ending in three 0xFF
// give 7 bytes.
QByteArray WithoutErasedEnd(QByteArray image) {
  while (!image.isEmpty() && image.back() == kErased) image.chop(1);
  return image;
}

// Gives text such as "Install Quorix Bootloader [512 bytes]", or "Update/Re-install ..." when
// update says a bootloader of that size is already on the chip.
QString BootloaderOptionText(const char* kind, int size, bool update) {
  return (update ? QStringLiteral("Update/Re-install %1 Bootloader [")
                 : QStringLiteral("Install %1 Bootloader ["))
             .arg(QLatin1String(kind)) +
         QString::number(size) + QStringLiteral(" bytes]");
}

// Copies a layout's fuse bytes into the proposal; the extended byte is set only on chips that have
// one, so its value is ignored on other chips.
void TakeLayoutFuses(AvrFuses& fuses, std::uint8_t low, std::uint8_t high, std::uint8_t extended) {
  fuses.Set(AvrFuses::Low, low);
  fuses.Set(AvrFuses::High, high);
  if (fuses.HasExtendedFuse()) fuses.Set(AvrFuses::Extended, extended);
}

}  // namespace

// The option codes MakeOffer creates are Keep, Quorix and SimonK, never 0, so the default
// preselected value of 0 falls through to the first option.
int IspOffer::FirstChoice() const {
  if (options.empty()) return IspChoice::NoneChosen;
  return Option(preselected) ? preselected : options.front().code;
}

// Searches the options by code and returns nullptr when none has it; the pointer stays valid only
// while options is not modified.
const IspBootOption* IspOffer::Option(int code) const {
  for (const IspBootOption& o : options)
    if (o.code == code) return &o;
  return nullptr;
}

// Options are added in a fixed order. Keep comes first, when a bootloader is on the chip and the
// image fits below it; then Quorix, then SimonK, each only when the image plus that bootloader
// fits the flash. Each option left out gets a caution text explaining why.
IspOffer IspFlashPlan::MakeOffer(const IspOfferFacts& facts) {
  IspOffer offer;
  offer.current.Assign(facts.current);
  // proposed starts as a copy of the chip's fuses. It then gets the reset lock byte and any layout
  // fuses, and finally the boot settings of the first choice.
  offer.proposed.Assign(facts.current);
  // The flash erases the chip first, which clears the lock bits.
  offer.proposed.Set(AvrFuses::LockByte, kUnlocked);
  const AvrFuses& chip = facts.current;
  // A boot section counts only when BOOTRST is programmed, that is, when reset jumps into it;
  // otherwise bootSize stays 0 and no Keep option appears.
  offer.bootSize = Programmed(chip, "BOOTRST") ? chip.BootSize() : 0;
  offer.bootLocked = BootloaderLocked(chip);

  if (offer.bootSize > 0) {
    // This is the flash left below the chip's bootloader. For example, flashSize 8192 and bootSize
    // 1024 leave 7168, so a 7200-byte image gets the caution instead of the Keep option.
    const int left = facts.flashSize - offer.bootSize;
    if (facts.imageSize > left)
      offer.cautions << QStringLiteral(
                            "Caution: Target has Bootloader installed. (Size: %1 Bytes)\nThe size of the Hex "
                            "you picked exceeds the space left on target\n\nSpace left: %2 Bytes.\nRequired "
                            "space: %3 Bytes.\n\nOption: \"Keep Exisitng Bootloader\" will be unavailabe...")
                            .arg(offer.bootSize)
                            .arg(left)
                            .arg(facts.imageSize);
    else
      offer.options.push_back(
          {IspChoice::Keep,
           QStringLiteral("Keep Existing Bootloader [") + QString::number(offer.bootSize) +
               (offer.bootLocked ? QStringLiteral(" bytes|locked]") : QStringLiteral(" bytes]"))});
  }

  // A layout counts only when the image carries its own hardware data. When such a layout has
  // neither bootloader pin, the hardware has no bootloader and no install options are offered.
  const bool ownHardware = facts.layout && facts.layout->OwnHardwareData;
  const bool noBootloader =
      ownHardware && facts.layout->BootloaderPin1.isEmpty() && facts.layout->BootloaderPin2.isEmpty();
  // Layout fuses are applied before FusesFor at the end, so the chosen bootloader can still
  // override the layout's boot-size and BOOTRST settings.
  if (ownHardware)
    TakeLayoutFuses(offer.proposed, facts.layout->FuseLow, facts.layout->FuseHigh,
                    facts.layout->FuseExtended);
  if (!noBootloader) {
    const int left = facts.flashSize - facts.imageSize;
    // Quorix is the smaller bootloader (512 against 1024 bytes), so if it does not fit, SimonK
    // does not fit either, and this single caution covers both.
    if (facts.imageSize + kQuorixBootloaderSize > facts.flashSize) {
      offer.cautions << QStringLiteral(
                            "Caution: Bootloader cannot be installed on target.\nThe size of the Hex you "
                            "picked + any Bootloader would exceed the space on target.\n\nSpace left for "
                            "Bootloader: %1 Bytes.\nRequired space for smallest Bootloader: %2 Bytes.\n\n"
                            "Option: No Bootloader option will be availabe...")
                            .arg(left)
                            .arg(kQuorixBootloaderSize);
    } else {
      // A boot section of exactly one bootloader's size is taken to mean that bootloader is
      // installed; its option then reads as an update and is preselected.
      const bool quorixThere = offer.bootSize == kQuorixBootloaderSize;
      offer.options.push_back(
          {IspChoice::Quorix, BootloaderOptionText("Quorix", kQuorixBootloaderSize, quorixThere)});
      if (quorixThere) offer.preselected = IspChoice::Quorix;
      // For example, with flash 8192 and an image of 7500 bytes, Quorix fits (8012 bytes) but
      // SimonK does not (8524 bytes), so only Quorix is offered, together with this caution.
      if (facts.imageSize + kSimonKBootloaderSize > facts.flashSize) {
        offer.cautions << QStringLiteral(
                              "Caution: only a small Bootloader can be installed on target.\nThe size of the "
                              "Hex you picked + STK500v2 Bootloader would exceed the space on target.\n\n"
                              "Space left for Bootloader: %1 Bytes.\nRequired space for SK Bootloader: %2 "
                              "Bytes.\n\nOption: SK Bootloader option will be unavailabe...")
                              .arg(left)
                              .arg(kSimonKBootloaderSize);
      } else {
        const bool simonKThere = offer.bootSize == kSimonKBootloaderSize;
        offer.options.push_back(
            {IspChoice::SimonK, BootloaderOptionText("SimonK", kSimonKBootloaderSize, simonKThere)});
        // The two sizes differ, so at most one of Quorix and SimonK is preselected; Keep is never
        // preselected.
        if (simonKThere) offer.preselected = IspChoice::SimonK;
      }
    }
  }

  // The pins: the layout's, the SimonK type's first, else the usual three.
  if (ownHardware && !noBootloader) {
    // Pins are uppercased and deduplicated, so a layout that names the same pin twice offers it
    // only once.
    for (const QString& pin : {facts.layout->BootloaderPin1, facts.layout->BootloaderPin2})
      if (!pin.isEmpty() && !offer.pins.contains(pin.toUpper())) offer.pins << pin.toUpper();
  } else if (facts.simonK) {
    const int type = FindSimonKLayout(facts.simonKName);
    const QString typePin = type > 0 ? QLatin1String(SimonKLayouts()[size_t(type)].Pin) : QString();
    if (!typePin.isEmpty()) offer.pins << typePin.toUpper();
    // The SimonK type's pin, when found, comes first; PB4, PD2 and PB0 then fill the list up to
    // three pins, skipping any already listed.
    for (const char* pin : {"PB4", "PD2", "PB0"})
      if (offer.pins.size() < 3 && !offer.pins.contains(QLatin1String(pin))) offer.pins << QLatin1String(pin);
    // The SimonK type's fuses are those of its ATmega8.
    if (type > 0 && chip.Family() == 1) {
      const SimonKLayout& t = SimonKLayouts()[size_t(type)];
      TakeLayoutFuses(offer.proposed, t.FuseLow, t.FuseHigh, t.FuseExtended);
    }
  } else {
    // Without layout or SimonK data the three usual pins are offered, with PD2 first.
    offer.pins = QStringList{QStringLiteral("PD2"), QStringLiteral("PB4"), QStringLiteral("PB0")};
  }
  // A SimonK image always gets 16 MHz; a layout's clock is used only when it is nonzero.
  offer.clockMHz = !facts.simonK && ownHardware && facts.layout->ClockMHz != 0 ? facts.layout->ClockMHz : 16;
  // The proposed fuses are fitted to the option selected first, so the panel opens consistent with
  // it; with no options, NoneChosen leaves the fuses unchanged.
  offer.proposed = FusesFor(offer.proposed, offer.FirstChoice());
  return offer;
}

// Only Quorix and SimonK change anything, and only on chips whose fuses have a boot size and a
// BOOTRST bit. The boot size is set to that bootloader's size and BOOTRST is programmed (false) so
// that reset starts it. Every other code returns an unchanged copy.
AvrFuses IspFlashPlan::FusesFor(const AvrFuses& fuses, int code) {
  AvrFuses out;
  out.Assign(fuses);
  if ((code != IspChoice::Quorix && code != IspChoice::SimonK) || out.BootSize() == 0 ||
      !out.HasBit(QStringLiteral("BOOTRST")))
    return out;
  out.SetBootSize(code == IspChoice::Quorix ? kQuorixBootloaderSize : kSimonKBootloaderSize);
  out.SetBit(QStringLiteral("BOOTRST"), false);
  return out;
}

// Clearing bit 4 programs it and setting it unprograms it; the other bits pass through. For
// example, 0xFF with locked set gives 0xEF.
std::uint8_t IspFlashPlan::LockWithBootloaderLocked(std::uint8_t lock, bool locked) {
  // BLB11 is bit 4 of the lock byte: programmed, the boot section takes no SPM writes.
  return locked ? std::uint8_t(lock & ~0x10) : std::uint8_t(lock | 0x10);
}

// The boot section counts as locked when either of its two lock bits is programmed.
bool IspFlashPlan::BootloaderLocked(const AvrFuses& fuses) {
  return Programmed(fuses, "BLB11") || Programmed(fuses, "BLB12");
}

// In the result, 0 means the byte is not written.
AvrFuseWrite IspFlashPlan::FusesToWrite(const AvrFuses& next, const AvrFuses& current) {
  const auto changed = [&](AvrFuses::Byte b) {
    // An extended fuse is never written on a chip that lacks one.
    if (b == AvrFuses::Extended && !next.HasExtendedFuse()) return std::uint8_t(0);
    // The erase before the flash leaves the lock bits unprogrammed.
    if (b == AvrFuses::LockByte) return next.Get(b) == kUnlocked ? std::uint8_t(0) : next.Get(b);
    // Low and high bytes are written only when they differ from the chip's.
    return next.Get(b) == current.Get(b) ? std::uint8_t(0) : next.Get(b);
  };
  return {changed(AvrFuses::Low), changed(AvrFuses::High), changed(AvrFuses::Extended),
          changed(AvrFuses::LockByte)};
}

IspFlashPlan::Verdict IspFlashPlan::CheckFuses(const IspOffer& offer, const AvrFuses& next,
                                               QString* refusal) {
  // When nothing is written there is nothing to ask, so the check passes at once.
  const AvrFuseWrite write = FusesToWrite(next, offer.current);
  if (write.low == 0 && write.high == 0 && write.extended == 0 && write.lock == 0) return Verdict::Pass;
  // Rulings are handled in order. The first refusal ends the check and hands back its text; each
  // warning needs a Yes, so a No on any one declines without asking the rest.
  for (const FlashFuseRuling& ruling : FlashFuseRulings(next, offer.current, offer.allowInternalOscillator)) {
    if (ruling.kind == FlashFuseRuling::Kind::Refusal) {
      if (refusal) *refusal = ruling.text;
      return Verdict::Refused;
    }
    if (MessageBox(ruling.text, MsgKind::Warning, MsgButtons::YesNo) != MsgResult::Yes)
      return Verdict::Declined;
  }
  // The lock-out risks are asked only after all rulings pass, through the offer's callback when it
  // is set, else through a Yes/No box.
  const QStringList risks = next.LockOutRisks(offer.current);
  if (risks.isEmpty()) return Verdict::Pass;
  const bool accepted = offer.acceptLockOut
                            ? offer.acceptLockOut(risks)
                            : MessageBox(FuseWriter::LockOutQuestion(next.DeviceName(), risks),
                                         MsgKind::Warning, MsgButtons::YesNo) == MsgResult::Yes;
  return accepted ? Verdict::Pass : Verdict::Declined;
}

// Maps the three signatures the bootloader images serve to their MCU tags, then joins prefix, tag,
// clock and uppercased pin. For example, SimonK with signature 0x1E9406, 16 MHz and pin pd2 gives
// "SkBoot_m168_16_PD2". Any code other than Quorix gets the SkBoot prefix.
std::optional<QString> IspFlashPlan::BootloaderName(int code, std::uint32_t signature, int clockMHz,
                                                    const QString& pin, QString* error) {
  QString mcu;
  switch (signature) {
    case 0x1E9307:
      mcu = QStringLiteral("m8");
      break;
    case 0x1E9406:
      mcu = QStringLiteral("m168");
      break;
    case 0x1E940B:
      mcu = QStringLiteral("m168PA");
      break;
    default:
      // The signature is shown as six zero-padded uppercase hex digits.
      if (error)
        *error = QStringLiteral("Unrecognized Target MCU: 0x") +
                 QStringLiteral("%1").arg(signature, 6, 16, QLatin1Char('0')).toUpper();
      return std::nullopt;
  }
  return (code == IspChoice::Quorix ? QStringLiteral("Quorix") : QStringLiteral("SkBoot")) +
         QLatin1Char('_') + mcu + QLatin1Char('_') + QString::number(clockMHz) + QLatin1Char('_') +
         pin.toUpper();
}

// Compares the file names in the listing case-insensitively, so files named .hex or .Hex are found
// too; the first match in the listing wins.
QString IspFlashPlan::ExternalBootloaderFile(const QString& name) {
  const QDir folder(DataFolder() + QStringLiteral("Quorix_HexFiles/Bootloader/Atmel/"));
  const QString wanted = name + QStringLiteral(".HEX");
  for (const QString& entry : folder.entryList(QDir::Files))
    if (entry.compare(wanted, Qt::CaseInsensitive) == 0) return folder.filePath(entry);
  return {};
}

std::optional<QByteArray> IspFlashPlan::MergeBootloader(const QByteArray& flash,
                                                        const QByteArray& bootloader) {
  // Trailing erased bytes of the firmware do not count. The image must be strictly shorter than
  // the bootloader image, and the bootloader image must be all 0xFF over the image's length. For
  // example, a 7000-byte image over an 8192-byte bootloader image gives 8192 bytes: the image
  // followed by the rest of the bootloader image.
  const QByteArray image = WithoutErasedEnd(flash);
  if (image.size() >= bootloader.size()) return std::nullopt;
  if (bootloader.left(image.size()) != QByteArray(image.size(), kErased)) return std::nullopt;
  QByteArray merged = bootloader;
  merged.replace(0, image.size(), image);
  return merged;
}

IspFlashPlan::Kept IspFlashPlan::KeepBootloader(const QByteArray& flash, const QByteArray& chipFlash,
                                                int bootSize) {
  // This is where the boot section starts in the flash read from the chip; for example, 8192 bytes
  // read with bootSize 1024 give 7168.
  const int start = int(chipFlash.size()) - bootSize;
  const QByteArray held = WithoutErasedEnd(chipFlash);
  const QByteArray image = WithoutErasedEnd(flash);
  if (held.isEmpty())
    return {std::nullopt, QStringLiteral("Flash incl. bootloader section seems to be erased. Cannot keep "
                                         "existing bootloader.\r\nPlease try again with unchecked \"Keep "
                                         "Existing...\" ")};
  // Refuses in three cases: the boot section is larger than the read flash, fewer than
  // kLeastBootloader non-erased bytes lie above start, or the image reaches into the boot section.
  // Since held is trimmed, a held of 7300 bytes with start 7168 has only 132 such bytes.
  if (start < 0 || held.size() - start < kLeastBootloader || image.size() > start)
    return {std::nullopt, QStringLiteral("Bootloader section seems to be erased or corrupt (Size <200 byte). "
                                         "Cannot keep existing bootloader.\r\nPlease try again with "
                                         "unchecked \"Keep Existing...\" ")};
  // Everything below the boot section is erased, the chip's bootloader is kept above it, and the
  // image is laid over the bottom. The chip flash's trailing 0xFF bytes are dropped, so the result
  // can be shorter than the flash read.
  QByteArray merged = QByteArray(start, kErased) + held.mid(start);
  merged.replace(0, image.size(), image);
  return {merged, {}};
}

}  // namespace quorix
