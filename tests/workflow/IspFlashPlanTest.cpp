// The rules of a flash over ISP with a bootloader: what the confirmation offers for an image on a chip,
// the bootloader image's name, the merge of firmware and bootloader image, and keeping the chip's own.
#include <gtest/gtest.h>

#include <map>

#include "base/IntelHex.h"
#include "firmware/BootloaderImages.h"
#include "workflow/IspFlashPlan.h"

using namespace quorix;

namespace {

constexpr std::uint32_t kM8 = 0x1E9307;
constexpr std::uint32_t kM168 = 0x1E9406;
constexpr std::uint32_t kM168PA = 0x1E940B;

// Builds the fuse state of a chip from its signature; the extended fuse is set only where the
// device has one, so for kM8 the extended argument is ignored.
AvrFuses Chip(std::uint32_t signature, std::uint8_t high, std::uint8_t extended = 0xFF,
              std::uint8_t lock = 0xFF) {
  AvrFuses f;
  f.SetDevice(signature);
  f.Set(AvrFuses::High, high);
  if (f.HasExtendedFuse()) f.Set(AvrFuses::Extended, extended);
  f.Set(AvrFuses::LockByte, lock);
  return f;
}

// A layout that carries its own hardware data, so its pins, clock and low and high fuses feed the
// offer.
EscLayout Layout(const char* pin1, const char* pin2, int mhz, std::uint8_t low, std::uint8_t high) {
  EscLayout l;
  l.Name = QStringLiteral("Bench_18");
  l.ClockMHz = std::uint8_t(mhz);
  l.OwnHardwareData = true;
  l.BootloaderPin1 = QLatin1String(pin1);
  l.BootloaderPin2 = QLatin1String(pin2);
  l.FuseLow = low;
  l.FuseHigh = high;
  return l;
}

// Puts each option's code before its text, in the "2 Install ..." form the expected lists use.
QStringList Texts(const IspOffer& offer) {
  QStringList texts;
  for (const IspBootOption& o : offer.options) texts << QStringLiteral("%1 %2").arg(o.code).arg(o.text);
  return texts;
}

// Without a layout the offer falls back to the pins PD2, PB4, PB0 and a 16 MHz clock; with one it
// takes the layout's pins, clock and low fuse. The proposed high fuse follows the first choice
// rather than the layout, as in the first case, where the layout's 0xCA becomes 0xCC for the
// 512-byte Quorix bootloader.
TEST(IspFlashPlan, TheOfferFollowsTheChipsBootloaderTheImageSizeAndTheLayout) {
  const QString installQuorix = QStringLiteral("2 Install Quorix Bootloader [512 bytes]");
  const QString installSimonK = QStringLiteral("3 Install SimonK Bootloader [1024 bytes]");
  // ATmega8 high fuses: 0xD9 starts the application; 0xCC starts a 512-byte, 0xCA a 1024-byte bootloader.
  const struct {
    const char* what;
    AvrFuses chip;
    int imageSize;
    std::optional<EscLayout> layout;
    QStringList options;
    int first;
    QStringList pins;
    int cautions;
    const char* caution;  // the start of the last caution
    int clock;
    std::uint8_t proposedLow, proposedHigh;
  } cases[] = {
      {"a fresh chip, a layout of ours",
       Chip(kM8, 0xD9),
       4000,
       Layout("PD2", "PB4", 16, 0x3F, 0xCA),
       {installQuorix, installSimonK},
       IspChoice::Quorix,
       {"PD2", "PB4"},
       0,
       "",
       16,
       0x3F,
       0xCC},
      {"the Quorix bootloader there",
       Chip(kM8, 0xCC),
       4000,
       Layout("PD2", "PB0", 8, 0xA4, 0xCA),
       {QStringLiteral("4 Keep Existing Bootloader [512 bytes]"),
        QStringLiteral("2 Update/Re-install Quorix Bootloader [512 bytes]"), installSimonK},
       IspChoice::Quorix,
       {"PD2", "PB0"},
       0,
       "",
       8,
       0xA4,
       0xCC},
      {"the SimonK bootloader there, locked",
       Chip(kM8, 0xCA, 0xFF, 0xEF),
       4000,
       std::nullopt,
       {QStringLiteral("4 Keep Existing Bootloader [1024 bytes|locked]"), installQuorix,
        QStringLiteral("3 Update/Re-install SimonK Bootloader [1024 bytes]")},
       IspChoice::SimonK,
       {"PD2", "PB4", "PB0"},
       0,
       "",
       16,
       0xE1,
       0xCA},
      {"room for the small bootloader only",
       Chip(kM8, 0xD9),
       7500,
       std::nullopt,
       {installQuorix},
       IspChoice::Quorix,
       {"PD2", "PB4", "PB0"},
       1,
       "Caution: only a small Bootloader can be installed on target.\nThe size of the Hex you picked + "
       "STK500v2 Bootloader would exceed the space on target.\n\nSpace left for Bootloader: 692 Bytes.",
       16,
       0xE1,
       0xDC},
      {"no room for a bootloader",
       Chip(kM8, 0xD9),
       7800,
       std::nullopt,
       {},
       IspChoice::NoneChosen,
       {"PD2", "PB4", "PB0"},
       1,
       "Caution: Bootloader cannot be installed on target.\nThe size of the Hex you picked + any Bootloader "
       "would exceed the space on target.\n\nSpace left for Bootloader: 392 Bytes.",
       16,
       0xE1,
       0xD9},
      {"the image over the chip's bootloader",
       Chip(kM8, 0xCA),
       7500,
       std::nullopt,
       {installQuorix},
       IspChoice::Quorix,
       {"PD2", "PB4", "PB0"},
       2,
       "Caution: only a small Bootloader",
       16,
       0xE1,
       0xCC},
      {"a layout without a bootloader",
       Chip(kM168, 0xDF, 0xF9),
       4000,
       Layout("", "", 16, 0xF7, 0xDC),
       {},
       IspChoice::NoneChosen,
       {"PD2", "PB4", "PB0"},
       0,
       "",
       16,
       0xF7,
       0xDC},
  };
  // The room for a bootloader is the flash size less the image: 8192 - 7500 = 692 bytes fits the
  // 512-byte Quorix bootloader but not the 1024-byte SimonK one, and 8192 - 7800 = 392 fits
  // neither, so nothing is offered and the high fuse stays 0xD9.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IspOfferFacts facts;
    facts.current = c.chip;
    facts.flashSize = c.chip.FlashSize();
    facts.imageSize = c.imageSize;
    facts.layout = c.layout;
    const IspOffer offer = IspFlashPlan::MakeOffer(facts);
    EXPECT_EQ(Texts(offer), c.options);
    EXPECT_EQ(offer.FirstChoice(), c.first);
    EXPECT_EQ(offer.pins, c.pins);
    // The join puts every caution in the failure text when the count differs.
    ASSERT_EQ(offer.cautions.size(), c.cautions) << offer.cautions.join('|').toStdString();
    if (c.cautions > 0) {
      EXPECT_TRUE(offer.cautions.last().startsWith(QLatin1String(c.caution)))
          << offer.cautions.last().toStdString();
    }
    EXPECT_EQ(offer.clockMHz, c.clock);
    EXPECT_EQ(offer.proposed.Get(AvrFuses::Low), c.proposedLow);
    EXPECT_EQ(offer.proposed.Get(AvrFuses::High), c.proposedHigh);
  }
}

TEST(IspFlashPlan, TheImageOverTheChipsBootloaderIsNamedInTheCaution) {
  IspOfferFacts facts;
  facts.current = Chip(kM8, 0xCA);
  facts.flashSize = 8192;
  facts.imageSize = 7500;
  // With a 1024-byte bootloader present only 8192 - 1024 = 7168 bytes remain for the 7500-byte
  // image, so keeping it is ruled out and this caution comes before the one about the bootloader
  // size.
  const IspOffer offer = IspFlashPlan::MakeOffer(facts);
  ASSERT_FALSE(offer.cautions.isEmpty());
  EXPECT_EQ(
      offer.cautions.first(),
      QStringLiteral("Caution: Target has Bootloader installed. (Size: 1024 Bytes)\nThe size of the Hex you "
                     "picked exceeds the space left on target\n\nSpace left: 7168 Bytes.\nRequired space: "
                     "7500 Bytes.\n\nOption: \"Keep Exisitng Bootloader\" will be unavailabe..."));
}

TEST(IspFlashPlan, ASimonKImageOffersItsTypesPinFirstAndItsFuses) {
  IspOfferFacts facts;
  facts.current = Chip(kM8, 0xD9);
  facts.flashSize = 8192;
  facts.imageSize = 6000;
  facts.simonK = true;
  facts.simonKName = QStringLiteral("dys_nfet");
  const IspOffer offer = IspFlashPlan::MakeOffer(facts);
  // A SimonK image puts PB0 first, ahead of the order used without a layout.
  EXPECT_EQ(offer.pins, (QStringList{QStringLiteral("PB0"), QStringLiteral("PB4"), QStringLiteral("PD2")}));
  EXPECT_EQ(offer.clockMHz, 16);
  EXPECT_EQ(offer.proposed.Get(AvrFuses::Low), 0x3F);
}

// Every image the program carries is found by the name the flash builds from the chip's signature, the
// clock and the pin, and takes a firmware below it.
TEST(IspFlashPlan, EachBuiltInBootloaderIsFoundByItsNameAndTakesAFirmware) {
  // Each resource name splits on '_' into the bootloader kind, the chip key in this map, the clock
  // and the pin; any kind other than QUORIX is taken as SimonK.
  const std::map<QString, std::uint32_t> signatures{
      {QStringLiteral("M8"), kM8}, {QStringLiteral("M168"), kM168}, {QStringLiteral("M168PA"), kM168PA}};
  const QByteArray firmware = QByteArray(3000, '\x5A');
  for (const QString& resource : BootloaderImageNames()) {
    SCOPED_TRACE(resource.toStdString());
    const QStringList parts = resource.split(QLatin1Char('_'));
    const int code = parts[0] == QLatin1String("QUORIX") ? IspChoice::Quorix : IspChoice::SimonK;
    QString error;
    const std::optional<QString> name = IspFlashPlan::BootloaderName(
        code, signatures.at(parts[1]), parts[2].toInt(), parts[3].toLower(), &error);
    ASSERT_TRUE(name.has_value()) << error.toStdString();
    // The name is built in mixed case, such as "SkBoot_m168PA_8_PB4", so it is compared
    // upper-cased.
    EXPECT_EQ(name->toUpper(), resource);
    const std::optional<QByteArray> text = BootloaderImageText(*name);
    ASSERT_TRUE(text.has_value());
    const QByteArray image = HexTextToImage(*text);
    // The merged image keeps the bootloader image's length, with the firmware at its start and the
    // bootloader's last section unchanged.
    const std::optional<QByteArray> merged = IspFlashPlan::MergeBootloader(firmware, image);
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->size(), image.size());
    EXPECT_EQ(merged->left(firmware.size()), firmware);
    const int size = code == IspChoice::Quorix ? kQuorixBootloaderSize : kSimonKBootloaderSize;
    EXPECT_EQ(merged->right(size), image.right(size));
  }
  QString error;
  // A signature outside the known chips gives no name and writes the error text; a null error
  // pointer is accepted, as the last call shows.
  EXPECT_FALSE(IspFlashPlan::BootloaderName(IspChoice::Quorix, 0x1E950F, 16, QStringLiteral("PD2"), &error));
  EXPECT_EQ(error, QStringLiteral("Unrecognized Target MCU: 0x1E950F"));
  EXPECT_EQ(IspFlashPlan::BootloaderName(IspChoice::SimonK, kM168PA, 8, QStringLiteral("pb4"), nullptr),
            QStringLiteral("SkBoot_m168PA_8_PB4"));
}

TEST(IspFlashPlan, TheFirmwareGoesOverTheBootloaderImageOnlyWhereItIsErased) {
  // Only the last 256 bytes, from offset 768, are programmed; everything below is erased.
  QByteArray bootloader(1024, '\xFF');
  bootloader.replace(768, 256, QByteArray(256, '\xB0'));
  const struct {
    const char* what;
    QByteArray flash;
    bool merges;
  } cases[] = {
      {"fits", QByteArray(700, '\x11'), true},
      {"fits with erased bytes at its end", QByteArray(700, '\x11') + QByteArray(200, '\xFF'), true},
      {"as long as the image", QByteArray(1024, '\x11'), false},
      {"over the bootloader", QByteArray(800, '\x11'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<QByteArray> merged = IspFlashPlan::MergeBootloader(c.flash, bootloader);
    ASSERT_EQ(merged.has_value(), c.merges);
    if (!merged) continue;
    EXPECT_EQ(merged->left(700), QByteArray(700, '\x11'));
    // Between the 700 firmware bytes and offset 768 the merged image stays erased: 768 - 700 = 68
    // bytes.
    EXPECT_EQ(merged->mid(700, 68), QByteArray(68, '\xFF'));
    EXPECT_EQ(merged->right(256), QByteArray(256, '\xB0'));
  }
}

TEST(IspFlashPlan, KeepingTheChipsBootloaderNeedsTwoHundredBytesOfIt) {
  const int flashSize = 2048;
  const int boot = 512;
  // Fills a 2048-byte flash with 0xFF, optionally puts old firmware in its first 1200 bytes, and
  // writes bootBytes programmed bytes at the start of the 512-byte boot section at offset 1536.
  const auto chip = [&](int bootBytes, bool oldFirmware) {
    QByteArray c(flashSize, '\xFF');
    if (oldFirmware) c.replace(0, 1200, QByteArray(1200, '\x77'));
    c.replace(flashSize - boot, bootBytes, QByteArray(bootBytes, '\xB0'));
    return c;
  };
  const QString corrupt = QStringLiteral(
      "Bootloader section seems to be erased or corrupt (Size <200 byte). Cannot keep existing "
      "bootloader.\r\nPlease try again with unchecked \"Keep Existing...\" ");
  const QString erased = QStringLiteral(
      "Flash incl. bootloader section seems to be erased. Cannot keep existing bootloader.\r\nPlease try "
      "again with unchecked \"Keep Existing...\" ");
  const struct {
    const char* what;
    QByteArray chip;
    QString warning;
  } cases[] = {
      {"a whole bootloader over an old firmware", chip(boot, true), {}},
      {"200 bytes of a bootloader", chip(200, false), {}},
      {"199 bytes", chip(199, true), corrupt},
      {"no bootloader", chip(0, true), corrupt},
      {"an erased chip", QByteArray(flashSize, '\xFF'), erased},
  };
  const QByteArray firmware(900, '\x22');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // 200 programmed bytes in the boot section are enough to keep it, and 199 are not. A flash
    // that is erased everywhere gives its own warning, while one with only old firmware and no
    // boot code gives the corrupt one.
    const IspFlashPlan::Kept kept = IspFlashPlan::KeepBootloader(firmware, c.chip, boot);
    EXPECT_EQ(kept.warning, c.warning);
    ASSERT_EQ(kept.image.has_value(), c.warning.isEmpty());
    if (!kept.image) continue;
    // The old firmware is gone below the bootloader; the bootloader is as it was.
    EXPECT_EQ(kept.image->left(900), firmware);
    // From the end of the firmware at 900 up to the boot section at 1536, the 636 bytes are
    // erased, so none of the old firmware is left.
    EXPECT_EQ(kept.image->mid(900, flashSize - boot - 900), QByteArray(flashSize - boot - 900, '\xFF'));
    // The boot section is compared over the kept image's own length rather than up to the flash
    // size.
    EXPECT_EQ(kept.image->mid(flashSize - boot),
              c.chip.mid(flashSize - boot, kept.image->size() - (flashSize - boot)));
  }
}

TEST(IspFlashPlan, OnlyTheFuseBytesThatChangeAreWritten) {
  const AvrFuses chip = Chip(kM168, 0xDF, 0xF9);
  AvrFuses next = chip;
  next.Set(AvrFuses::High, 0xDC);
  next.Set(AvrFuses::LockByte, IspFlashPlan::LockWithBootloaderLocked(0xFF, true));
  // A field of zero means that byte is not written: low and extended are unchanged, while high and
  // lock differ from the chip.
  const AvrFuseWrite w = IspFlashPlan::FusesToWrite(next, chip);
  EXPECT_EQ(w.low, 0);
  EXPECT_EQ(w.high, 0xDC);
  EXPECT_EQ(w.extended, 0);
  EXPECT_EQ(w.lock, 0xEF);
  // A locked chip: the erase before the flash unlocks it, nothing to write.
  const AvrFuses locked = Chip(kM168, 0xDF, 0xF9, 0xFC);
  AvrFuses unlocked = locked;
  unlocked.Set(AvrFuses::LockByte, 0xFF);
  // The chip starts locked at 0xFC and the target is 0xFF; the lock field stays zero because the
  // erase before the flash already clears the lock.
  EXPECT_EQ(IspFlashPlan::FusesToWrite(unlocked, locked).lock, 0);
  // The bootloader chosen brings the boot section and the reset into it.
  const AvrFuses quorix = IspFlashPlan::FusesFor(chip, IspChoice::Quorix);
  // Choosing a bootloader changes the extended fuse, here giving a 512-byte boot section for
  // Quorix, while Keep leaves the chip's 0xF9 as it is.
  EXPECT_EQ(quorix.Get(AvrFuses::Extended), 0xFC);
  EXPECT_EQ(quorix.BootSize(), 512);
  EXPECT_EQ(IspFlashPlan::FusesFor(chip, IspChoice::SimonK).Get(AvrFuses::Extended), 0xFA);
  EXPECT_EQ(IspFlashPlan::FusesFor(chip, IspChoice::Keep).Get(AvrFuses::Extended), 0xF9);
}

}  // namespace
