/*
 * Checks the demonstration firmware. Images built from a release decode, through the installed
 * layouts, to that release's revisions, mode, layout, MCU tag and startup power. Flashing a
 * demonstration image is refused with one message and a SilentAbort, unless the ESC is emulated.
 * The library built beside the program holds such images for every layout and all three modes.
 * Atmel images keep their settings in a separate EEPROM image, and others keep them inside the
 * flash image.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/Errors.h"
#include "firmware/DemoFirmware.h"
#include "firmware/FirmwareFolders.h"
#include "firmware/FirmwareLibrary.h"
#include "settings/EscLayoutList.h"
#include "support/ScriptedMessages.h"

using namespace quorix;

namespace {

using fixtures::Release;
using E = EscModeKind;

// Installs a lookup for the decoder for the life of a scope.
class UseLayouts {
 public:
  // The lookup is installed globally by pointer, so it must outlive this object. The destructor
  // removes it so later code never reaches a destroyed list.
  explicit UseLayouts(const EscLayoutLookup& layouts) { SettingsServices::SetLayouts(&layouts); }
  ~UseLayouts() { SettingsServices::SetLayouts(nullptr); }
};

TEST(DemoFirmwareTest, ImagesDecodeAsTheirRelease) {
  EscLayoutList layouts;
  layouts.ReadText(fixtures::kLayouts, QStringLiteral("test"));
  const UseLayouts installed(layouts);
  const DemoRelease cases[] = {
      Release("Alpha_12A", fixtures::kF330, E::Main, 14, 4, 20, 7),
      Release("Beta_30A", fixtures::kF330, E::Tail, 12, 1, 18, 10),
      Release("Alpha_12A", "#QUORIX#EFM8B10#", E::Multi, 10, 4, 16, 9),
      Release("Beta_30A", fixtures::kAm8, E::Main, 13, 2, 19, 12),
      Release("Alpha_12A", "#QUORIX#Am168PA#", E::Multi, 14, 0, 20, 8),
  };
  for (const DemoRelease& r : cases) {
    const std::string what =
        QStringLiteral("%1 %2.%3").arg(r.layoutName).arg(r.mainRevision).arg(r.subRevision).toStdString();
    // The family decides both the expected flash size and where the settings block is read from:
    // the separate EEPROM image for Atmel, the flash image itself otherwise.
    const bool atmel = McuIdentityOfTag(r.mcuTag)->family == McuFamilyKind::Atmel;
    QByteArray flash = DemoFlashImage(r);
    EXPECT_TRUE(IsDemonstrationImage(flash)) << what;
    EXPECT_EQ(flash.size(), atmel ? kDemoAtmelFlashSize : kEepSiLabsImageMinSize) << what;
    QByteArray block = atmel ? DemoEepromImage(r) : flash;
    EscSettings q;
    ASSERT_TRUE(q.DecodeBlock(block, false, false)) << what;
    EXPECT_EQ(q.Eep_FW_Main_Revision, r.mainRevision) << what;
    EXPECT_EQ(q.Eep_FW_Sub_Revision, r.subRevision) << what;
    EXPECT_EQ(q.Eep_Layout_Revision, r.layoutRevision) << what;
    EXPECT_EQ(q.EscMode, r.mode) << what;
    EXPECT_EQ(q.LayoutName, r.layoutName) << what;
    EXPECT_EQ(q.McuTag, r.mcuTag) << what;
    EXPECT_EQ(q.Eep_Pgm_Startup_Pwr, r.startupPower) << what;
    EXPECT_TRUE(q.Name.isEmpty()) << what;
    // An Atmel flash image carries no settings block.
    if (atmel) {
      EXPECT_FALSE(EscSettings().DecodeBlock(flash, false, false)) << what;
    }
  }
}

TEST(DemoFirmwareTest, ADemonstrationImageIsFlashedToEmulatedEscsOnly) {
  const QByteArray demo = DemoFlashImage(Release("Alpha_12A", fixtures::kF330, E::Main, 14, 4));
  const QByteArray demoAtmel = DemoFlashImage(Release("Alpha_12A", fixtures::kAm8, E::Main, 14, 4));
  // A non-demo image filled with 0x02 that carries a real settings block at 0x1A00 must still be
  // allowed.
  QByteArray code(kEepSiLabsImageMinSize, '\x02');
  code.replace(0x1A00, kEepBlockSize,
               DemoSettingsBlock(Release("Alpha_12A", fixtures::kF330, E::Main, 14, 4)));
  struct {
    const char* what;
    QByteArray image;
    bool emulated;
    bool refused;
  } cases[] = {
      {"demo to a real ESC", demo, false, true},
      {"Atmel demo to a real ESC", demoAtmel, false, true},
      {"demo to an emulated ESC", demo, true, false},
      {"firmware to a real ESC", code, false, false},
      {"the signature further in", QByteArray(" ") + demo, false, false},
      {"nothing", QByteArray(), false, false},
  };
  for (const auto& c : cases) {
    ScriptedMessages messages;
    // A non-empty refusal text means refused. For those cases, CheckDemonstrationFlash shows
    // exactly one message and throws SilentAbort.
    EXPECT_EQ(!DemonstrationFlashRefusal(c.image, c.emulated).isEmpty(), c.refused) << c.what;
    if (c.refused) {
      EXPECT_THROW(CheckDemonstrationFlash(c.image, c.emulated), SilentAbort) << c.what;
      ASSERT_EQ(messages.Count(), 1) << c.what;
      const QString text = messages.Texts().first();
      EXPECT_TRUE(text.startsWith(
          QStringLiteral("The chosen image is a demonstration image of QuorixSuite, not motor "
                         "firmware.\nA real ESC")))
          << text.toStdString();
      EXPECT_TRUE(text.contains(QStringLiteral("quorix-hexlib"))) << text.toStdString();
      EXPECT_TRUE(text.endsWith(QStringLiteral("\n\nOperation aborted"))) << text.toStdString();
    } else {
      EXPECT_NO_THROW(CheckDemonstrationFlash(c.image, c.emulated)) << c.what;
      EXPECT_EQ(messages.Count(), 0) << c.what;
    }
  }
}

// The library files the build put beside the programs.
TEST(ShippedLibraryTest, HoldsDemonstrationImagesOfEveryDesignAndMode) {
  FirmwareLibrary library;
  library.SetLibraryFolder(QStringLiteral(QUORIX_PROGRAM_DIR));
  // The library is installed globally here and removed at the end of the test.
  SettingsServices::SetFirmware(&library);
  ScriptedMessages messages;
  std::set<QString> designs;
  std::set<int> clocks;
  bool damped = false;
  bool plain = false;
  bool bec = false;
  for (const McuFamilyKind family : {McuFamilyKind::SiLabs, McuFamilyKind::Atmel}) {
    ASSERT_TRUE(library.Load(family));
    const std::vector<EscLayout> layouts = ESCLayouts().Entries();
    ASSERT_GT(layouts.size(), 1u);
    // Entry 0 is skipped, so at least two entries are required above.
    for (std::size_t i = 1; i < layouts.size(); ++i) {
      const EscLayout& l = layouts[i];
      EXPECT_TRUE(l.Description.endsWith(QStringLiteral(" (demo)"))) << l.Description.toStdString();
      designs.insert(l.Name);
      (l.DampedMinRevision <= 20 ? damped : plain) = true;
      bec = bec || l.BecSteps > 0;
      if (family == McuFamilyKind::Atmel) clocks.insert(l.ClockMHz);
      // Modes 0, 1 and 2 must each have a library entry for this layout index.
      for (int mode = 0; mode <= 2; ++mode) {
        const auto entries = library.Entries();
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                                [&](const FirmwareEntry& e) {
                                  return e.LayoutIndex == static_cast<int>(i) && e.EscMode == mode;
                                }))
            << l.Name.toStdString() << " mode " << mode;
      }
    }
    int lowest = 999;
    int highest = 0;
    for (int i = 0; i < library.Count(); ++i) {
      const FirmwareEntry& e = library.Entries()[i];
      lowest = std::min(lowest, e.FirmwareRevision);
      highest = std::max(highest, e.FirmwareRevision);
      const QByteArray flash = library.FirmwareImage(i, ImageKind::Firmware);
      EXPECT_TRUE(IsDemonstrationImage(flash)) << i;
      QByteArray block = family == McuFamilyKind::Atmel ? library.FirmwareImage(i, ImageKind::Eeprom) : flash;
      EscSettings q;
      // The entry index the decoder reports must equal the position of the image in the library.
      ASSERT_TRUE(q.DecodeBlock(block, false, true)) << i;
      EXPECT_EQ(q.FirmwareEntryIndex, i);
      EXPECT_EQ(q.FirmwareRevision(), e.FirmwareRevision);
      EXPECT_EQ(q.Eep_Layout_Revision, e.LayoutRevision);
      EXPECT_EQ(static_cast<int>(q.EscMode), e.EscMode);
      EXPECT_EQ(q.DefaultStartupPower, e.DefaultStartupPower);
    }
    // Across each family, the revisions must reach below 110 and top out at exactly 144.
    EXPECT_LT(lowest, 110);
    EXPECT_EQ(highest, 144);
  }
  EXPECT_GE(designs.size(), 12u);
  EXPECT_TRUE(damped && plain && bec);
  EXPECT_EQ(clocks, (std::set<int>{8, 16}));
  EXPECT_EQ(messages.Count(), 0) << messages.Texts().join('|').toStdString();
  // The library, the global layouts and the firmware pointer are all reset, so later tests start
  // without them.
  library.Unload();
  ESCLayouts().Clear();
  SettingsServices::SetFirmware(nullptr);
}

}  // namespace
