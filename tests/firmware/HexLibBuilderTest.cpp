/*
 * Tests for building hex firmware libraries. BuildHexLibrary reads a folder that holds an ESC
 * layout list and release images, numbers the images and writes a resource container file.
 * ReadHexLibraryFolder returns the same kind of content without writing anything. The fixture
 * gives each test a temporary folder and a ScriptedMessages that records what the decoder shows.
 * The first test checks the numbering, the stored resource names and their data for SiLabs and
 * Atmel folders. The second runs folders that must be refused and checks the end of each error,
 * the messages shown and that no output file is left.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>

#include "base/Errors.h"
#include "firmware/FirmwareFolders.h"
#include "firmware/HexLibBuilder.h"
#include "settings/EscLayoutList.h"
#include "support/ScriptedMessages.h"

using namespace quorix;

namespace {

using fixtures::Release;
using fixtures::WriteRelease;
using E = EscModeKind;

class HexLibBuilderTest : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir.filePath(name); }
  // Writing ESC.cfg from fixtures::kLayouts makes the folder usable as a library folder; cases
  // that must lack the layout list call Path instead.
  QString Folder(const QString& name) const {
    const QString folder = Path(name);
    fixtures::WriteFile(folder + QStringLiteral("/ESC.cfg"), fixtures::kLayouts);
    return folder;
  }
  QTemporaryDir dir;
  ScriptedMessages messages;
};

TEST_F(HexLibBuilderTest, NumbersTheImagesInCatalogueOrder) {
  const QString silabs = Folder(QStringLiteral("silabs"));
  // The releases are written in a different order from the expected numbering, and z/old lies in a
  // subfolder, so the check below shows that the builder orders the images itself and keeps the
  // subfolder path in FileName.
  WriteRelease(silabs, QStringLiteral("z/old"), Release("Alpha_12A", fixtures::kF330, E::Main, 12, 1, 18));
  WriteRelease(silabs, QStringLiteral("beta"), Release("Beta_30A", fixtures::kF330, E::Tail, 14, 4));
  WriteRelease(silabs, QStringLiteral("alpha"), Release("Alpha_12A", fixtures::kF330, E::Tail, 14, 4));
  fixtures::WriteFile(silabs + QStringLiteral("/settings.eep"), ":00000001FF\r\n");  // not firmware: left out

  const QString out = Path(QStringLiteral("QuorixSiLabsHex.rcc"));
  const HexLibraryContent content =
      BuildHexLibrary(silabs, out, McuFamilyKind::SiLabs, QStringLiteral("2.0"));
  // There are three images but only two layout names, Alpha_12A and Beta_30A, so two layouts are
  // counted.
  EXPECT_EQ(content.layoutCount, 2);
  QStringList order;
  // Each entry becomes "number revision layout file", e.g. "2 12.1 Alpha_12A z/old.hex" for the
  // release written with 12 and 1.
  for (const FirmwareEntry& e : content.entries)
    order
        << QStringLiteral("%1 %2 %3 %4").arg(e.ResourceNumber).arg(e.RevisionText, e.LayoutName, e.FileName);
  EXPECT_EQ(order.join('|').toStdString(),
            "0 14.4 Alpha_12A alpha.hex|1 14.4 Beta_30A beta.hex|2 12.1 Alpha_12A z/old.hex");

  const ResourceContainer file = ResourceContainer::FromFile(out);
  QStringList names = file.Names();
  // The names are sorted because this check is about which names exist, not about the order
  // Names() gives; there is one QUORIX_F330_n per image, numbered like ResourceNumber above.
  names.sort();
  EXPECT_EQ(
      names.join(' ').toStdString(),
      "ESCLayoutsSil QUORIX_F330_0 QUORIX_F330_1 QUORIX_F330_2 QuorixHexLibVersion QuorixSiLabsHexResList");
  // Each image is stored as its file's text.
  EXPECT_TRUE(file.Data(QStringLiteral("QUORIX_F330_2")) ==
              fixtures::ReadFile(silabs + QStringLiteral("/z/old.hex")));
  // The version passed as the last argument of BuildHexLibrary is stored exactly as given.
  EXPECT_TRUE(file.Data(QStringLiteral("QuorixHexLibVersion")) == QByteArray("2.0"));
  // The stored layout list parses back into three layouts, checked at both ends against what
  // ESC.cfg held.
  const std::vector<EscLayout> layouts = ParseLayoutResource(*file.Data(QStringLiteral("ESCLayoutsSil")));
  ASSERT_EQ(layouts.size(), 3u);
  EXPECT_TRUE(layouts[0].Name.isEmpty());
  EXPECT_EQ(layouts[2].Description, QStringLiteral("ESC 10"));

  const QString atmel = Folder(QStringLiteral("atmel"));
  WriteRelease(atmel, QStringLiteral("alpha"), Release("Alpha_12A", fixtures::kAm8, E::Multi, 13, 2, 19));
  // For Atmel each image gives both a flash resource and an EEPROM resource, named differently
  // from the SiLabs ones; this list is compared unsorted, so the order of the resources is part of
  // what is tested.
  const HexLibraryContent atmelContent = ReadHexLibraryFolder(atmel, McuFamilyKind::Atmel, {});
  QStringList atmelNames;
  for (const ResourceItem& item : atmelContent.resources) atmelNames << item.name;
  EXPECT_EQ(atmelNames.join(' ').toStdString(),
            "ESCLayoutsAtm QuorixAtmelHexResList QUORIX_AVR_HEX_0 QUORIX_AVR_EEP_0");
  // No decoder message may be shown for any of these valid folders.
  EXPECT_EQ(messages.Count(), 0);
}

TEST_F(HexLibBuilderTest, RefusesFoldersItCannotTurnIntoALibrary) {
  // Every bad folder below reuses this one release, Alpha_12A 14.4 for Main, with the MCU tag as
  // the only choice.
  const auto alpha = [](const char* tag) { return Release("Alpha_12A", tag, E::Main, 14, 4); };
  struct {
    const char* what;
    McuFamilyKind family;
    std::function<QString()> folder;
    QString error;
    QString shown;  // what the decoder showed first
  } cases[] = {
      {"no folder", McuFamilyKind::SiLabs, [&] { return Path(QStringLiteral("none")); }, "is no folder.", {}},
      {"no layout list",
       McuFamilyKind::SiLabs,
       [&] {
         // Path is used, not Folder: the release is written but no ESC.cfg is, so the missing list
         // is what gets refused.
         const QString f = Path(QStringLiteral("nolist"));
         WriteRelease(f, QStringLiteral("a"), alpha(fixtures::kF330));
         return f;
       },
       "holds no ESC layout list (\"ESC.cfg\" or \"BESC.cfg\").",
       {}},
      {"no images",
       McuFamilyKind::SiLabs,
       [&] { return Folder(QStringLiteral("empty")); },
       "holds no firmware images.",
       {}},
      {"unlisted layout", McuFamilyKind::SiLabs,
       [&] {
         // Gamma_40A is not in fixtures::kLayouts, so decoding its settings fails after the
         // decoder has shown which name it lacks.
         const QString f = Folder(QStringLiteral("unlisted"));
         WriteRelease(f, QStringLiteral("g"), Release("Gamma_40A", fixtures::kF330, E::Main, 14, 4));
         return f;
       },
       "g.hex\": the settings block does not decode.", "ESC not in list: Gamma_40A"},
      {"not Intel HEX", McuFamilyKind::SiLabs,
       [&] {
         const QString f = Folder(QStringLiteral("badhex"));
         // This is plain text with no leading record mark; the decoder's message about it is
         // recorded as shown.
         fixtures::WriteFile(f + QStringLiteral("/bad.hex"), "garbage");
         return f;
       },
       "bad.hex\" is no valid Intel HEX file.",
       "Hex File Read Error.\n\nMissing RECORD_MARK at file start error."},
      {"Atmel flash file without EEPROM file",
       McuFamilyKind::Atmel,
       [&] {
         const QString f = Folder(QStringLiteral("noeep"));
         WriteRelease(f, QStringLiteral("a"), alpha(fixtures::kAm8));
         // Removing one half of the pair written by WriteRelease leaves a lone flash file; the
         // next case removes the other half instead.
         QFile::remove(f + QStringLiteral("/a.eep"));
         return f;
       },
       "a.hex\" has no \".eep\" file of the same name beside it.",
       {}},
      {"Atmel EEPROM file without flash file",
       McuFamilyKind::Atmel,
       [&] {
         const QString f = Folder(QStringLiteral("nohex"));
         WriteRelease(f, QStringLiteral("a"), alpha(fixtures::kAm8));
         QFile::remove(f + QStringLiteral("/a.hex"));
         return f;
       },
       "a.eep\" has no \".hex\" file of the same name beside it.",
       {}},
      {"SiLabs image in an Atmel library",
       McuFamilyKind::Atmel,
       [&] {
         const QString f = Folder(QStringLiteral("mixed"));
         WriteRelease(f, QStringLiteral("a"), alpha(fixtures::kAm8));
         // s.hex comes from an Atmel release but s.eep from a SiLabs one, so only the EEPROM file
         // names the wrong MCU and the error points at it.
         EXPECT_TRUE(
             WriteHexFile(DemoFlashImage(alpha(fixtures::kAm8)), 0, f + QStringLiteral("/s.hex"), true));
         EXPECT_TRUE(
             WriteHexFile(DemoEepromImage(alpha(fixtures::kF330)), 0, f + QStringLiteral("/s.eep"), true));
         return f;
       },
       "s.eep\" is for the MCU \"#QUORIX#F330#\", not for the Atmel family.",
       {}},
      {"the same release twice",
       McuFamilyKind::SiLabs,
       [&] {
         const QString f = Folder(QStringLiteral("twice"));
         WriteRelease(f, QStringLiteral("one"), alpha(fixtures::kF330));
         // The same release is written under a second path inside a subfolder, so the duplicate
         // must be found across folders, and both paths are named in the error.
         WriteRelease(f, QStringLiteral("sub/two"), alpha(fixtures::kF330));
         return f;
       },
       "\"one.hex\" and \"sub/two.hex\" are both Alpha_12A 14.4 for Main: keep one of them.",
       {}},
  };
  const QString out = Path(QStringLiteral("out.rcc"));
  // Every case writes to the same output path, so the final check that the file does not exist
  // shows that each refused build leaves no file behind.
  for (const auto& c : cases) {
    // A new recorder for each case, so only this case's messages are compared with shown.
    ScriptedMessages shown;
    try {
      BuildHexLibrary(c.folder(), out, c.family, {});
      ADD_FAILURE() << c.what << ": built";
    } catch (const OperationError& e) {
      // Only the end of the error is compared, since the text starts with a path inside the
      // temporary folder.
      EXPECT_TRUE(e.Text().endsWith(c.error)) << c.what << ": " << e.Text().toStdString();
    }
    EXPECT_EQ(shown.Texts().join('|'), c.shown) << c.what;
    EXPECT_FALSE(QFile::exists(out)) << c.what;
  }
}

}  // namespace
