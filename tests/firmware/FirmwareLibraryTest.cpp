/*
 * Tests the firmware library end to end: demonstration releases are written into temporary source
 * folders, packed by the hex library builder into a per-family resource file, loaded, and then
 * checked through catalogue order, lookups by revision, layout and mode, image retrieval and
 * per-release defaults. Loading reads the library's layout list and firmware list, then scans an
 * optional external folder whose files add entries, replace entries of the same release, or are
 * skipped. Some tests work on the process-wide shared library, the global layout list and the
 * selected family, which TearDown resets so no test sees another's state. The last tests cover the
 * firmware list format, the natural ordering of the catalogue and the choice of family from an
 * image.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <set>
#include <tuple>

#include "base/Errors.h"
#include "firmware/FirmwareFolders.h"
#include "firmware/FirmwareLibrary.h"
#include "firmware/HexLibBuilder.h"
#include "settings/EscLayoutList.h"
#include "settings/EscSettings.h"
#include "support/ScriptedMessages.h"

using namespace quorix;

namespace {

using fixtures::Release;
using fixtures::WriteRelease;
using E = EscModeKind;

// One line per entry: "revision layout description mode resource-or-file".
std::string Describe(const std::vector<FirmwareEntry>& entries) {
  // Joins the entries so a whole catalogue is compared in one expectation; external entries show
  // only their base file name because the full path lies under a temporary folder that differs per
  // run, while library entries show their resource number.
  QStringList lines;
  for (const FirmwareEntry& e : entries)
    lines << QStringLiteral("%1 %2 %3 %4 %5")
                 .arg(e.RevisionText, e.LayoutName, e.LayoutDescription, e.ModeName(),
                      e.IsExternal() ? QFileInfo(e.FileName).fileName() : QString::number(e.ResourceNumber));
  return lines.join(QLatin1Char('\n')).toStdString();
}

// Each test gets its own temporary directory with an empty lib folder that the fixture's library
// is pointed at before any Load.
class FirmwareLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library.SetLibraryFolder(Path(QStringLiteral("lib")));
    QDir().mkpath(Path(QStringLiteral("lib")));
  }
  // Unload and reset everything global a test may have touched: the shared library, the layout
  // list behind ESCLayouts() and the selected family. Without this, layouts loaded in one test
  // would still be counted by the next, e.g. the damaged-library test expects the layout count to
  // be zero.
  void TearDown() override {
    library.Unload();
    SharedFirmwareLibrary().Unload();
    SharedFirmwareLibrary().SetLibraryFolder({});
    ESCLayouts().Clear();
    SettingsServices::SetSelectedMcuFamily(McuFamilyKind::None);
  }

  // Every file a test writes lies below the temporary directory, so nothing leaks between tests or
  // runs.
  QString Path(const QString& name) const { return dir.filePath(name); }

  // A source folder of SiLabs releases: Alpha_12A ("ESC 2") in three revisions and two modes, Beta_30A
  // ("ESC 10") in two.
  QString SiLabsSource() {
    // Six releases across two layouts. The defaults of Release give layout revision 20 and startup
    // power 11 unless overridden, so the startup powers 7, 12 and 9 given here mark single entries
    // the tests later find by their defaults.
    const QString folder = Path(QStringLiteral("src-silabs"));
    fixtures::WriteFile(folder + QStringLiteral("/ESC.cfg"), fixtures::kLayouts);
    // Kept in a sub-folder; the built catalogue still lists it as entry 0, so the builder reads
    // nested folders.
    WriteRelease(folder, QStringLiteral("a/alpha_main_144"),
                 Release("Alpha_12A", fixtures::kF330, E::Main, 14, 4, 20, 7));
    WriteRelease(folder, QStringLiteral("alpha_main_140"),
                 Release("Alpha_12A", fixtures::kF330, E::Main, 14, 0));
    WriteRelease(folder, QStringLiteral("alpha_main_132"),
                 Release("Alpha_12A", fixtures::kF330, E::Main, 13, 2, 19));
    WriteRelease(folder, QStringLiteral("alpha_tail_144"),
                 Release("Alpha_12A", fixtures::kF330, E::Tail, 14, 4, 20, 12));
    WriteRelease(folder, QStringLiteral("beta_main_144"),
                 Release("Beta_30A", fixtures::kF330, E::Main, 14, 4));
    WriteRelease(folder, QStringLiteral("beta_multi_121"),
                 Release("Beta_30A", fixtures::kF330, E::Multi, 12, 1, 18, 9));
    return folder;
  }

  QString LibraryFile(McuFamilyKind family) const {
    // The file name depends on the family; for SiLabs the load error messages name it
    // QuorixSiLabsHex.rcc.
    return Path(QStringLiteral("lib/")) + HexLibraryFileName(family);
  }

  void BuildLibrary(const QString& folder, McuFamilyKind family) {
    BuildHexLibrary(folder, LibraryFile(family), family, QStringLiteral("test"));
  }

  // A library file holding exactly `items`.
  void WriteLibrary(McuFamilyKind family, const std::vector<ResourceItem>& items) const {
    // Bypasses the builder so a test can hand the loader a library with resources left out or
    // altered.
    fixtures::WriteFile(LibraryFile(family), ResourceContainerBytes(items));
  }

  // The resources of the SiLabs source folder with its firmware list replaced by `list`.
  std::vector<ResourceItem> WithList(const QByteArray& list) {
    // Reads the real resources of the source folder and swaps only the firmware list, so any fault
    // the load reports comes from the list and not from the images or the layouts. Each call
    // rewrites the source folder first.
    std::vector<ResourceItem> items =
        ReadHexLibraryFolder(SiLabsSource(), McuFamilyKind::SiLabs, {}).resources;
    for (ResourceItem& item : items)
      if (item.name == FirmwareListResourceName(McuFamilyKind::SiLabs)) item.data = list;
    return items;
  }

  // Declared first, so it is destroyed last, after the library and the message collector.
  QTemporaryDir dir;
  // Collects the texts of messages raised while it lives; tests expect zero when a load should
  // pass silently.
  ScriptedMessages messages;
  FirmwareLibrary library;
};

// Expected order: revision descending, then layout description in natural order ("ESC 2" before
// "ESC 10"), then mode. The builder numbers the resources in that same order, so the resource
// number equals the index.
TEST_F(FirmwareLibraryTest, TheLibraryGivesItsEntriesInCatalogueOrder) {
  BuildLibrary(SiLabsSource(), McuFamilyKind::SiLabs);
  ASSERT_TRUE(library.Load(McuFamilyKind::SiLabs));
  EXPECT_EQ(Describe(library.Entries()),
            "14.4 Alpha_12A ESC 2 Main 0\n"
            "14.4 Alpha_12A ESC 2 Tail 1\n"
            "14.4 Beta_30A ESC 10 Main 2\n"
            "14.0 Alpha_12A ESC 2 Main 3\n"
            "13.2 Alpha_12A ESC 2 Main 4\n"
            "12.1 Beta_30A ESC 10 Multi 5");
  const int alpha = ESCLayouts().FindLayout(QStringLiteral("Alpha_12A"));
  const int beta = ESCLayouts().FindLayout(QStringLiteral("Beta_30A"));
  // Layout index 0 is the list's placeholder, so a real layout is found at 1 or above.
  ASSERT_GT(alpha, 0);
  // Revisions are integers of main times ten plus sub (14.4 is 144). Mode 0 is Main, 1 Tail, 2
  // Multi, as the catalogue shows: {144, alpha, 1} is the Alpha tail at index 1, while Alpha has
  // no Multi release at all, so both mode-2 rows give -1.
  struct {
    int revision, layout, mode, found;
  } byRevision[] = {
      {144, alpha, 1, 1}, {144, beta, 0, 2}, {140, alpha, 0, 3}, {144, alpha, 2, -1}, {121, alpha, 2, -1}};
  for (const auto& c : byRevision)
    EXPECT_EQ(library.FindFirmware(c.revision, c.layout, c.mode), c.found) << c.revision << " " << c.mode;
  // Layout revision 20 is first met at 14.4; 19 only at 13.2.
  EXPECT_EQ(library.FindFirmwareByLayoutRevision(20, alpha, 0), 0);
  EXPECT_EQ(library.FindFirmwareByLayoutRevision(19, alpha, 0), 4);
  // Only Beta_30A's 12.1 carries layout revision 18, so for Alpha_12A nothing is found.
  EXPECT_EQ(library.FindFirmwareByLayoutRevision(18, alpha, 0), -1);

  // Defaults are addressed by catalogue index: entry 1 is the tail release built with startup
  // power 12, entry 0 the 14.4 main built with 7.
  const std::optional<FirmwareDefaultValues> tail = library.FirmwareDefaults(1);
  ASSERT_TRUE(tail.has_value());
  EXPECT_EQ(tail->StartupPower, 12);
  EXPECT_EQ(library.FirmwareDefaults(0)->StartupPower, 7);
  EXPECT_EQ(library.FirmwareDefaults(3)->SpoolupTime, 9);
  // Index 6 equals the count, one past the last entry, so there are no defaults.
  EXPECT_FALSE(library.FirmwareDefaults(6).has_value());
  EXPECT_EQ(messages.Count(), 0) << messages.Texts().join('|').toStdString();
}

TEST_F(FirmwareLibraryTest, ImagesComeBackFromTheLibrary) {
  BuildLibrary(SiLabsSource(), McuFamilyKind::SiLabs);
  ASSERT_TRUE(library.Load(McuFamilyKind::SiLabs));
  // The library hands back the generated flash image unchanged.
  EXPECT_TRUE(library.FirmwareImage(1, ImageKind::Firmware) ==
              DemoFlashImage(Release("Alpha_12A", fixtures::kF330, E::Tail, 14, 4, 20, 12)));
  // Decoding each image as a settings block checks that every index leads to its own release's
  // image, not just to some image.
  for (int i = 0; i < library.Count(); ++i) {
    QByteArray image = library.FirmwareImage(i, ImageKind::Firmware);
    EscSettings q;
    ASSERT_TRUE(q.DecodeBlock(image, false, false)) << i;
    EXPECT_EQ(q.FirmwareRevision(), library.Entries()[i].FirmwareRevision);
    EXPECT_EQ(static_cast<int>(q.EscMode), library.Entries()[i].EscMode);
    EXPECT_EQ(q.LayoutName, library.Entries()[i].LayoutName);
  }
  // SiLabs firmware has no EEPROM image; indexes outside the catalogue give nothing.
  EXPECT_TRUE(library.FirmwareImage(0, ImageKind::Eeprom).isEmpty());
  EXPECT_TRUE(library.FirmwareImage(-1, ImageKind::Firmware).isEmpty());
  EXPECT_TRUE(library.FirmwareImage(library.Count(), ImageKind::Firmware).isEmpty());
  // Unloading clears images and count, so indexes that were valid a moment ago give nothing.
  library.Unload();
  EXPECT_TRUE(library.FirmwareImage(0, ImageKind::Firmware).isEmpty());
  EXPECT_EQ(library.Count(), 0);
}

// Runs through the global functions, which use the shared library together with the selected
// family, so both must be set before LoadFirmwareLibrary.
TEST_F(FirmwareLibraryTest, TheDecoderTakesTheDefaultsOfItsRelease) {
  BuildLibrary(SiLabsSource(), McuFamilyKind::SiLabs);
  SharedFirmwareLibrary().SetLibraryFolder(Path(QStringLiteral("lib")));
  SettingsServices::SetSelectedMcuFamily(McuFamilyKind::SiLabs);
  ASSERT_TRUE(LoadFirmwareLibrary());

  // An erased startup power reads as the release's default when the catalogue is consulted.
  QByteArray tail = DemoSettingsBlock(Release("Alpha_12A", fixtures::kF330, E::Tail, 14, 4, 20, 12));
  tail[EepOffset(EepParam::Eep_Pgm_Startup_Pwr)] = static_cast<char>(0xFF);
  // Revision 14.3 is absent from the catalogue, so this block has no entry to take defaults from.
  QByteArray unknown = DemoSettingsBlock(Release("Alpha_12A", fixtures::kF330, E::Tail, 14, 3, 20, 12));
  unknown[EepOffset(EepParam::Eep_Pgm_Startup_Pwr)] = static_cast<char>(0xFF);
  struct {
    QByteArray block;
    bool lookup;
    int entry;
    int power;
  } cases[] = {{tail, true, 1, 12}, {tail, false, -1, 11}, {unknown, true, -1, 11}};
  for (auto& c : cases) {
    EscSettings q;
    ASSERT_TRUE(q.DecodeBlock(c.block, false, c.lookup));
    EXPECT_EQ(q.FirmwareEntryIndex, c.entry);
    EXPECT_EQ(q.DefaultStartupPower, c.power);
    EXPECT_EQ(q.Eep_Pgm_Startup_Pwr, c.power);
  }
  ASSERT_TRUE(FirmwareEntryAt(1).has_value());
  EXPECT_EQ(FirmwareEntryAt(1)->LayoutName, QStringLiteral("Alpha_12A"));
  EXPECT_FALSE(GetFirmwareImage(1, ImageKind::Firmware).isEmpty());
  // After unloading, the Alpha tail (layout 1, mode 1) that was entry 1 is no longer found.
  UnloadFirmwareLibrary();
  EXPECT_EQ(FindFirmware(144, 1, 1), -1);
}

// Each case first loads a good library, so a failed reload must also drop what was loaded before,
// layouts included.
TEST_F(FirmwareLibraryTest, AMissingOrDamagedLibraryLeavesNothingLoaded) {
  struct {
    const char* what;
    std::function<void()> prepare;
    QString message;
  } cases[] = {
      {"missing", [&] { QFile::remove(LibraryFile(McuFamilyKind::SiLabs)); },
       "Load Hex Library File Error: Unable to load \"QuorixSiLabsHex.rcc\".\n"
       "Please copy \"QuorixSiLabsHex.rcc\" into the application folder"},
      {"not a library",
       [&] { fixtures::WriteFile(LibraryFile(McuFamilyKind::SiLabs), "MZ\x90\x00 not a resource file"); },
       "Load Hex Library File Error: Unable to load \"QuorixSiLabsHex.rcc\"."},
      {"cut short",
       [&] {
         const QByteArray whole = fixtures::ReadFile(LibraryFile(McuFamilyKind::SiLabs));
         fixtures::WriteFile(LibraryFile(McuFamilyKind::SiLabs), whole.left(whole.size() / 2));
       },
       "Load Hex Library File Error: Unable to load \"QuorixSiLabsHex.rcc\"."},
  };
  const QString source = SiLabsSource();
  for (const auto& c : cases) {
    // Rebuilt every round because the previous case removed or damaged the file.
    BuildLibrary(source, McuFamilyKind::SiLabs);
    ASSERT_TRUE(library.Load(McuFamilyKind::SiLabs));
    c.prepare();
    // A fresh collector per case, so Texts() holds only this load's message; only the missing-file
    // message adds the copy hint.
    ScriptedMessages shown;
    EXPECT_FALSE(library.Load(McuFamilyKind::SiLabs)) << c.what;
    EXPECT_EQ(shown.Texts().join('|'), c.message) << c.what;
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.Count(), 0);
    EXPECT_EQ(ESCLayouts().Count(), 0) << c.what;
    // Layout 1, mode 0, revision 144 was entry 0 of the good library.
    EXPECT_EQ(library.FindFirmware(144, 1, 0), -1);
  }
}

// A library holding only its layout list loads without complaint; the catalogue then consists of
// external files alone.
TEST_F(FirmwareLibraryTest, ALibraryWithoutItsFirmwareListStillScansExternalFiles) {
  EscLayoutList layouts;
  layouts.ReadText(fixtures::kLayouts, QStringLiteral("test"));
  WriteLibrary(McuFamilyKind::SiLabs,
               {{LayoutResourceName(McuFamilyKind::SiLabs), LayoutResourceBytes(layouts.Entries())}});
  const QString external = Path(QStringLiteral("ext"));
  WriteRelease(external, QStringLiteral("beta"), Release("Beta_30A", fixtures::kF330, E::Multi, 13, 2, 19));
  library.SetExternalFolder(McuFamilyKind::SiLabs, external);
  ASSERT_TRUE(library.Load(McuFamilyKind::SiLabs));
  EXPECT_EQ(Describe(library.Entries()), "13.2 Beta_30A ESC 10 Multi beta.hex");
  // 13.2 becomes 132, the highest revision among the externally found entries.
  EXPECT_EQ(library.HighestExternalRevision(), 132);
  EXPECT_EQ(messages.Count(), 0);
}

// Each case alters the genuine list, or supplies raw bytes, and the load must throw this exact
// corruption error rather than return. Entries read before the fault stay in the library: a fault
// in the second entry keeps one, a fault in the first keeps none.
TEST_F(FirmwareLibraryTest, AFirmwareListThatDisagreesIsCorruption) {
  const std::vector<FirmwareEntry> good =
      ReadHexLibraryFolder(SiLabsSource(), McuFamilyKind::SiLabs, {}).entries;
  // A file that really exists, so the rejection concerns an external entry inside the library list
  // and not a missing file.
  const QString existing = Path(QStringLiteral("src-silabs/beta_main_144.hex"));
  const QByteArray whole = FirmwareListBytes(good);
  struct {
    const char* what;
    std::function<void(std::vector<FirmwareEntry>&)> change;
    QByteArray raw;  // used instead of the changed list when set
    int kept;        // entries read before the fault
  } cases[] = {
      {"layout index of the second entry", [](auto& l) { l[1].LayoutIndex += 1; }, {}, 1},
      {"layout not in the list",
       [](auto& l) {
         l[0].LayoutName = QStringLiteral("Gamma_40A");
         l[0].LayoutIndex = 0;
       },
       {},
       0},
      {"an external file inside the library",
       [&](auto& l) {
         // A negative resource number with a file name makes this entry look external; it must be
         // refused even though the file can be opened.
         l[2].ResourceNumber = -1;
         l[2].FileName = existing;
       },
       {},
       2},
      {"mode 3", [](auto& l) { l[0].EscMode = 3; }, {}, 0},
      {"cut inside the last entry", {}, whole.left(whole.size() - 3), 5},
      {"announces more entries than follow", {}, QByteArray("\xFF\xFF\xFF\x0F", 4) + whole.mid(4), 0},
      {"a text longer than the list",
       {},
       whole.left(4 + 20) + QByteArray("\xF0\xFF\xFF\x7F", 4) + whole.mid(28),
       0},
  };
  for (const auto& c : cases) {
    std::vector<FirmwareEntry> list = good;
    if (c.change) c.change(list);
    // Raw cases have no change function, so an empty raw field means the altered list is
    // serialized.
    WriteLibrary(McuFamilyKind::SiLabs, WithList(c.raw.isEmpty() ? FirmwareListBytes(list) : c.raw));
    try {
      library.Load(McuFamilyKind::SiLabs);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const OperationError& e) {
      EXPECT_EQ(e.Text(),
                QStringLiteral("Corruption in internal file structure occured: QuorixSiLabsHexResList"))
          << c.what;
    }
    EXPECT_EQ(library.Count(), c.kept) << c.what;
    // No external folder is set here, so any external entry would have to come from the list,
    // which the loader must refuse.
    for (const FirmwareEntry& e : library.Entries()) EXPECT_FALSE(e.IsExternal()) << c.what;
  }
}

// Counts per load: found are new releases, replaced are files that take over an existing entry,
// skipped are unusable files. Files of no interest are counted nowhere.
TEST_F(FirmwareLibraryTest, TheExternalScanAddsReplacesAndSkips) {
  BuildLibrary(SiLabsSource(), McuFamilyKind::SiLabs);
  const DemoRelease betaTail = Release("Beta_30A", fixtures::kF330, E::Tail, 13, 2, 19, 5);
  const DemoRelease betaTailLater = Release("Beta_30A", fixtures::kF330, E::Tail, 13, 2, 19, 6);
  const DemoRelease alphaMain = Release("Alpha_12A", fixtures::kF330, E::Main, 14, 4, 20, 3);
  struct {
    const char* what;
    std::function<void(const QString&)> fill;
    FirmwareLibrary::ScanCounts counts;
    int highest;
    std::string catalogue;
  } cases[] = {
      {"two files of the same release: the later one wins",
       [&](const QString& f) {
         WriteRelease(f, QStringLiteral("a/one"), betaTail);
         WriteRelease(f, QStringLiteral("b/two"), betaTailLater);
         WriteRelease(f, QStringLiteral("new"), Release("Alpha_12A", fixtures::kF330, E::Multi, 14, 2));
       },
       {2, 0, 1},
       142,
       "14.4 Alpha_12A ESC 2 Main 0\n14.4 Alpha_12A ESC 2 Tail 1\n14.4 Beta_30A ESC 10 Main 2\n"
       "14.2 Alpha_12A ESC 2 Multi new.hex\n14.0 Alpha_12A ESC 2 Main 3\n13.2 Alpha_12A ESC 2 Main 4\n"
       "13.2 Beta_30A ESC 10 Tail two.hex\n12.1 Beta_30A ESC 10 Multi 5"},
      {"a file of a release the library has replaces its entry",
       [&](const QString& f) { WriteRelease(f, QStringLiteral("override"), alphaMain); },
       {0, 0, 1},
       0,
       "14.4 Alpha_12A ESC 2 Main override.hex\n14.4 Alpha_12A ESC 2 Tail 1\n14.4 Beta_30A ESC 10 Main 2\n"
       "14.0 Alpha_12A ESC 2 Main 3\n13.2 Alpha_12A ESC 2 Main 4\n12.1 Beta_30A ESC 10 Multi 5"},
      {"files that cannot be used are skipped, empty ones passed over",
       [&](const QString& f) {
         // Skipped: a malformed hex file, a release of a layout the list lacks, and an Atmel image
         // met during a SiLabs scan. The file with only an end record and the text file count as
         // neither.
         fixtures::WriteFile(f + QStringLiteral("/broken.hex"), ":10000000zz\r\n");
         WriteRelease(f, QStringLiteral("unlisted"), Release("Gamma_40A", fixtures::kF330, E::Main, 14, 4));
         fixtures::WriteFile(
             f + QStringLiteral("/atmel.hex"),
             HexRecordsToText(ImageToHexRecords(
                 DemoEepromImage(Release("Alpha_12A", fixtures::kAm8, E::Main, 14, 4)), 0, true)));
         fixtures::WriteFile(f + QStringLiteral("/blank.hex"), ":00000001FF\r\n");
         fixtures::WriteFile(f + QStringLiteral("/notes.txt"), "not firmware");
       },
       {0, 3, 0},
       0,
       "14.4 Alpha_12A ESC 2 Main 0\n14.4 Alpha_12A ESC 2 Tail 1\n14.4 Beta_30A ESC 10 Main 2\n"
       "14.0 Alpha_12A ESC 2 Main 3\n13.2 Alpha_12A ESC 2 Main 4\n12.1 Beta_30A ESC 10 Multi 5"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A separate folder per case, so files from earlier cases do not join the scan.
    const QString external = Path(QStringLiteral("ext%1").arg(n++));
    QDir().mkpath(external);
    c.fill(external);
    library.SetExternalFolder(McuFamilyKind::SiLabs, external);
    ScriptedMessages shown;
    ASSERT_TRUE(library.Load(McuFamilyKind::SiLabs)) << c.what;
    EXPECT_EQ(Describe(library.Entries()), c.catalogue) << c.what;
    EXPECT_EQ(library.LastScan().found, c.counts.found) << c.what;
    EXPECT_EQ(library.LastScan().skipped, c.counts.skipped) << c.what;
    EXPECT_EQ(library.LastScan().replaced, c.counts.replaced) << c.what;
    EXPECT_EQ(library.HighestExternalRevision(), c.highest) << c.what;
    EXPECT_EQ(shown.Count(), 0) << c.what << ": " << shown.Texts().join('|').toStdString();
  }
  // The entry of the later file reads its own image.
  library.SetExternalFolder(McuFamilyKind::SiLabs, Path(QStringLiteral("ext0")));
  ASSERT_TRUE(library.Load(McuFamilyKind::SiLabs));
  EXPECT_TRUE(library.FirmwareImage(6, ImageKind::Firmware) == DemoFlashImage(betaTailLater));
  EXPECT_EQ(library.FirmwareDefaults(6)->StartupPower, 6);
}

// The Intel HEX text of `image`, its data records from the top down when `reversed` (the end record last),
// and, when `damaged` >= 0, the checksum of data record number `damaged` broken.
QByteArray HexTextOf(const QByteArray& image, bool reversed = false, int damaged = -1) {
  // ImageToHexRecords ends with the end record, which stays last when the data records are
  // reversed.
  IntelHex records = ImageToHexRecords(image, 0, true);
  // Flipping the lowest bit breaks the checksum of that data record only.
  if (damaged >= 0) records[static_cast<std::size_t>(damaged)].checksum ^= 0x01;
  if (reversed) std::reverse(records.begin(), records.end() - 1);
  return HexRecordsToText(records);
}

// The scan stops reading a file once the settings block is complete, so a damaged record behind
// the block goes unnoticed, while records in descending address order are read whole and any
// damage fails them.
TEST_F(FirmwareLibraryTest, TheScanReadsEachFileAsFarAsItsSettingsBlock) {
  BuildLibrary(SiLabsSource(), McuFamilyKind::SiLabs);
  const DemoRelease gamma = Release("Beta_30A", fixtures::kF330, E::Tail, 12, 8, 18, 5);
  const QByteArray flash = DemoFlashImage(gamma);
  // The generated flash image ends with the settings block, so appending bytes places code after
  // the block.
  ASSERT_EQ(flash.size(), kEepSiLabsImageMinSize);
  // Code behind the block, as a bootloader area would have it.
  const QByteArray longer = flash + QByteArray(0x100, '\x5A');
  // The last record is the end record, so size minus two is the last data record, lying behind the
  // block.
  const int lastRecord = static_cast<int>(ImageToHexRecords(longer, 0, true).size()) - 2;
  const std::string libraryEntries =
      "14.4 Alpha_12A ESC 2 Main 0\n14.4 Alpha_12A ESC 2 Tail 1\n14.4 Beta_30A ESC 10 Main 2\n"
      "14.0 Alpha_12A ESC 2 Main 3\n13.2 Alpha_12A ESC 2 Main 4\n";
  // A found 12.8 entry sorts between the 13.2 entries and 12.1, at index 5.
  const std::string withGamma =
      libraryEntries + "12.8 Beta_30A ESC 10 Tail gamma.hex\n12.1 Beta_30A ESC 10 Multi 5";
  const std::string withoutGamma = libraryEntries + "12.1 Beta_30A ESC 10 Multi 5";
  const struct {
    const char* what;
    QByteArray text;
    bool found;
  } cases[] = {
      {"records in address order", HexTextOf(flash), true},
      {"records from the top down are read whole", HexTextOf(flash, true), true},
      {"code behind the block", HexTextOf(longer), true},
      // Reading stops once the block is complete, so damage behind it is found only when the image is
      // fetched as a whole.
      {"damage behind the block", HexTextOf(longer, false, lastRecord), true},
      {"damage before the block", HexTextOf(flash, false, 3), false},
      {"damage anywhere in records that go back", HexTextOf(longer, true, lastRecord), false},
      {"an image that ends inside the block", HexTextOf(flash.left(kEepSiLabsAddress + 0x40)), false},
      {"a bare settings block", HexTextOf(DemoSettingsBlock(gamma)), true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString external = Path(QStringLiteral("head%1").arg(n++));
    fixtures::WriteFile(external + QStringLiteral("/gamma.hex"), c.text);
    library.SetExternalFolder(McuFamilyKind::SiLabs, external);
    ScriptedMessages shown;
    ASSERT_TRUE(library.Load(McuFamilyKind::SiLabs)) << c.what;
    EXPECT_EQ(Describe(library.Entries()), c.found ? withGamma : withoutGamma) << c.what;
    EXPECT_EQ(library.LastScan().found, c.found ? 1 : 0) << c.what;
    EXPECT_EQ(library.LastScan().skipped, c.found ? 0 : 1) << c.what;
    EXPECT_EQ(shown.Count(), 0) << c.what;
    if (c.found) {
      EXPECT_EQ(library.FirmwareDefaults(5)->StartupPower, 5) << c.what;
    }
  }
}

// Twelve releases, three copies each, in folders c0 to c2. Revisions 10.0 to 11.5 are new to the
// library. Copies 1 and 2 replace copy 0 (24 replacements), lib1 replaces library entry 1 and lib2
// replaces lib1 (two more), giving 26.
TEST_F(FirmwareLibraryTest, EachReleaseKeepsOneEntryHoweverManyFilesReplaceIt) {
  BuildLibrary(SiLabsSource(), McuFamilyKind::SiLabs);
  const QString external = Path(QStringLiteral("many"));
  // Files sort by path: for each release the last of its files gives the entry.
  const int releases = 12;
  for (int copy = 0; copy < 3; ++copy)
    for (int r = 0; r < releases; ++r)
      WriteRelease(external, QStringLiteral("c%1/r%2").arg(copy).arg(r, 2, 10, QLatin1Char('0')),
                   Release(r % 2 ? "Alpha_12A" : "Beta_30A", fixtures::kF330, r % 3 ? E::Main : E::Multi,
                           10 + r / 6, r % 6, 18, 20 + copy));
  // And one of the library's own releases, twice.
  WriteRelease(external, QStringLiteral("x/lib1"),
               Release("Alpha_12A", fixtures::kF330, E::Tail, 14, 4, 20, 40));
  WriteRelease(external, QStringLiteral("x/lib2"),
               Release("Alpha_12A", fixtures::kF330, E::Tail, 14, 4, 20, 41));
  library.SetExternalFolder(McuFamilyKind::SiLabs, external);
  ASSERT_TRUE(library.Load(McuFamilyKind::SiLabs));
  // Any second entry for the same revision, layout and mode fails the insert.
  std::set<std::tuple<int, int, int>> seen;
  int externalEntries = 0;
  for (const FirmwareEntry& e : library.Entries()) {
    EXPECT_TRUE(seen.insert({e.FirmwareRevision, e.LayoutIndex, e.EscMode}).second)
        << e.RevisionText.toStdString();
    if (!e.IsExternal()) continue;
    ++externalEntries;
    // The last copy of each release, the second file of the library's release.
    EXPECT_EQ(e.DefaultStartupPower, e.FileName.contains(QStringLiteral("/x/")) ? 41 : 22)
        << e.FileName.toStdString();
  }
  EXPECT_EQ(externalEntries, releases + 1);
  EXPECT_EQ(library.Count(), 6 + releases);
  EXPECT_EQ(library.LastScan().found, releases);
  EXPECT_EQ(library.LastScan().replaced, 2 * releases + 2);
}

// Atmel releases consist of a .hex and an .eep file. Entries name the EEPROM file but both images
// come back, and the upper-case pair PAIR.HEX and PAIR.EEP is matched as well.
TEST_F(FirmwareLibraryTest, AtmelEntriesComeFromTheEepromFileAndFetchTheHexFile) {
  const QString source = Path(QStringLiteral("src-atmel"));
  fixtures::WriteFile(source + QStringLiteral("/ESC.cfg"), fixtures::kLayouts);
  WriteRelease(source, QStringLiteral("alpha"), Release("Alpha_12A", fixtures::kAm8, E::Main, 14, 4));
  BuildLibrary(source, McuFamilyKind::Atmel);

  const QString external = Path(QStringLiteral("ext-atmel"));
  const DemoRelease upper = Release("Beta_30A", fixtures::kAm8, E::Tail, 13, 2, 19, 8);
  const DemoRelease lower = Release("Alpha_12A", fixtures::kAm8, E::Multi, 14, 0);
  WriteRelease(external, QStringLiteral("sub/lower"), lower);
  ASSERT_TRUE(WriteHexFile(DemoFlashImage(upper), 0, external + QStringLiteral("/PAIR.HEX"), true));
  ASSERT_TRUE(WriteHexFile(DemoEepromImage(upper), 0, external + QStringLiteral("/PAIR.EEP"), true));
  library.SetExternalFolder(McuFamilyKind::Atmel, external);
  ASSERT_TRUE(library.Load(McuFamilyKind::Atmel));
  EXPECT_EQ(Describe(library.Entries()),
            "14.4 Alpha_12A ESC 2 Main 0\n14.0 Alpha_12A ESC 2 Multi lower.eep\n13.2 Beta_30A ESC 10 Tail "
            "PAIR.EEP");

  struct {
    int index;
    DemoRelease release;
  } cases[] = {{0, Release("Alpha_12A", fixtures::kAm8, E::Main, 14, 4)}, {1, lower}, {2, upper}};
  for (const auto& c : cases) {
    EXPECT_TRUE(library.FirmwareImage(c.index, ImageKind::Firmware) == DemoFlashImage(c.release)) << c.index;
    EXPECT_TRUE(library.FirmwareImage(c.index, ImageKind::Eeprom) == DemoEepromImage(c.release)) << c.index;
  }
  EXPECT_EQ(library.FirmwareDefaults(2)->StartupPower, 8);
  EXPECT_EQ(messages.Count(), 0);
}

// An external list named ESC.cfg or BESC.cfg adds its layouts after the library's. Because both
// rounds find Gamma_40A at 3, each load rebuilds the list rather than appending to the previous
// one.
TEST_F(FirmwareLibraryTest, TheExternalLayoutListAddsToTheLibrarysList) {
  BuildLibrary(SiLabsSource(), McuFamilyKind::SiLabs);
  for (const char* listName : {"ESC.cfg", "BESC.cfg"}) {
    const QString external = Path(QStringLiteral("ext-") + QString::fromLatin1(listName));
    fixtures::WriteFile(external + QLatin1Char('/') + QString::fromLatin1(listName),
                        "Gamma_40A;0;14;0;ESC 3;0;no;;;00;00;00\r\n");
    WriteRelease(external, QStringLiteral("gamma"), Release("Gamma_40A", fixtures::kF330, E::Main, 14, 4));
    library.SetExternalFolder(McuFamilyKind::SiLabs, external);
    ASSERT_TRUE(library.Load(McuFamilyKind::SiLabs)) << listName;
    // After the library's placeholder and its two layouts.
    EXPECT_EQ(ESCLayouts().FindLayout(QStringLiteral("Gamma_40A")), 3) << listName;
    const int gamma = library.FindFirmware(144, 3, 0);
    ASSERT_GE(gamma, 0) << listName;
    EXPECT_EQ(library.Entries()[gamma].LayoutDescription, QStringLiteral("ESC 3"));
    // "ESC 3" sorts between "ESC 2" and "ESC 10".
    EXPECT_EQ(gamma, 2) << Describe(library.Entries());
  }
}

// ReadResourceText answers only from names inside the container: a real file bearing a resource's
// name, relative and absolute paths, a Qt resource path and the empty name all give empty text.
TEST_F(FirmwareLibraryTest, ResourceNamesNeverReachTheFileSystem) {
  BuildLibrary(SiLabsSource(), McuFamilyKind::SiLabs);
  const ResourceContainer module = ResourceContainer::FromFile(LibraryFile(McuFamilyKind::SiLabs));
  EXPECT_FALSE(ReadResourceText(module, QStringLiteral("QUORIX_F330_0")).isEmpty());
  // A file of the resource's name beside the library, and files reached by path.
  fixtures::WriteFile(Path(QStringLiteral("lib/QUORIX_F330_9")), ":00000001FF\r\n");
  for (const QString& name : {Path(QStringLiteral("lib/QUORIX_F330_9")), QStringLiteral("QUORIX_F330_9"),
                              QStringLiteral("../lib/QUORIX_F330_0"), QStringLiteral("./QUORIX_F330_0"),
                              QStringLiteral(":/QUORIX_F330_0"), QStringLiteral("/etc/hostname"), QString()})
    EXPECT_TRUE(ReadResourceText(module, name).isEmpty()) << name.toStdString();
}

// A round trip through the list format, including a non-ASCII file name and an entry left mostly
// at its defaults.
TEST(FirmwareListTest, ReadsWhatItWrites) {
  FirmwareEntry a;
  a.ResourceNumber = 7;
  a.LayoutIndex = 3;
  a.EscMode = 2;
  a.FirmwareRevision = 144;
  a.LayoutRevision = 20;
  a.DefaultStartupPower = 12;
  a.DefaultStartupMethod = 255;
  a.DefaultSpoolupTime = 9;
  a.RevisionText = QStringLiteral("14.4");
  a.LayoutName = QStringLiteral("Alpha_12A");
  a.FileName = QStringLiteral("sub/Größe.hex");
  FirmwareEntry b;
  b.ResourceNumber = 0;
  const QByteArray bytes = FirmwareListBytes({a, b});
  FirmwareListReader reader(bytes);
  ASSERT_EQ(reader.Count(), 2u);
  EXPECT_EQ(reader.Next(), a);
  EXPECT_EQ(reader.Next(), b);
  EXPECT_TRUE(reader.AtEnd());
  // Reading past the announced count throws rather than returning an empty entry.
  EXPECT_THROW(reader.Next(), OperationError);
  // The mode is the low byte of its field.
  QByteArray highMode = bytes;
  // A nonzero byte just past the low byte of the mode field leaves EscMode at 2.
  highMode[4 + 8 + 1] = 0x01;
  FirmwareListReader modeReader(highMode);
  EXPECT_EQ(modeReader.Next().EscMode, 2);
}

// Comparison ignores case and leading zeros and compares digit runs as numbers; the last pair
// exceeds 64-bit range, yet the 20-digit run still sorts before the 21-digit one.
TEST(CatalogueOrderTest, NaturalComparison) {
  struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"ESC 2", "ESC 10", -1},
      {"ESC 10", "ESC 2", 1},
      {"esc 2", "ESC 2", 0},
      {"ESC 02", "ESC 2", 0},
      {"a10b", "a9c", 1},
      {"", "a", -1},
      {"x1", "x", 1},
      {"ABC", "abd", -1},
      {"Mira 10", "Mira 2", 1},
      {"v1.10", "v1.9", 1},
      {"99999999999999999999", "100000000000000000000", -1},
  };
  for (const auto& c : cases) {
    const int result = CompareNatural(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
    // Only the sign of the result is specified, so it is reduced to -1, 0 or 1.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(CatalogueOrderTest, RevisionDescriptionModeThenFileName) {
  const auto entry = [](int revision, const char* description, int mode, const char* file) {
    FirmwareEntry e;
    e.FirmwareRevision = revision;
    e.LayoutDescription = QString::fromLatin1(description);
    e.EscMode = mode;
    e.FileName = QString::fromLatin1(file);
    return e;
  };
  std::vector<FirmwareEntry> entries = {entry(132, "ESC 2", 0, "a"), entry(144, "ESC 10", 0, "a"),
                                        entry(140, "ESC 2", 0, "a"), entry(144, "esc 2", 1, "a"),
                                        entry(144, "ESC 2", 1, "B"), entry(144, "ESC 2", 0, "a")};
  // The two mode-1 entries at 144 whose descriptions differ only in case tie on description, and
  // end up B before a, against their input order, so the file name decides between them and
  // stable_sort alone does not.
  std::stable_sort(entries.begin(), entries.end(), CatalogueLess);
  QStringList order;
  for (const FirmwareEntry& e : entries)
    order << QStringLiteral("%1 %2 %3 %4")
                 .arg(e.FirmwareRevision)
                 .arg(e.LayoutDescription)
                 .arg(e.EscMode)
                 .arg(e.FileName);
  EXPECT_EQ(order.join('|').toStdString(),
            "144 ESC 2 0 a|144 ESC 2 1 B|144 esc 2 1 a|144 ESC 10 0 a|140 ESC 2 0 a|132 ESC 2 0 a");
}

TEST(LibraryFamilyTest, TheMcuTagOfTheBlockChoosesTheFamily) {
  const QByteArray silabs = DemoSettingsBlock(Release("Alpha_12A", fixtures::kF330, E::Main, 14, 4));
  const QByteArray atmel = DemoSettingsBlock(Release("Alpha_12A", fixtures::kAm8, E::Main, 14, 4));
  QByteArray unknown = silabs;
  // Overwrites sixteen bytes with a tag of the same form as kF330 but an unknown chip code.
  unknown.replace(80, 16, QByteArray("#QUORIX#F999#   "));
  // An Atmel block padded with 0xFF bytes, as the EEPROM image case.
  QByteArray eeprom512 = atmel + QByteArray(400, static_cast<char>(0xFF));
  struct {
    const char* what;
    QByteArray image;
    McuFamilyKind family;
  } cases[] = {
      {"SiLabs block", silabs, McuFamilyKind::SiLabs},
      {"Atmel block", atmel, McuFamilyKind::Atmel},
      {"Atmel EEPROM", eeprom512, McuFamilyKind::Atmel},
      {"SiLabs flash image", DemoFlashImage(Release("Alpha_12A", fixtures::kF330, E::Tail, 14, 4)),
       McuFamilyKind::SiLabs},
      {"unknown tag", unknown, McuFamilyKind::None},
      {"too short", silabs.left(100), McuFamilyKind::None},
      {"between block and image", silabs + QByteArray(6600, '\0'), McuFamilyKind::None},
  };
  for (const auto& c : cases) EXPECT_EQ(LibraryFamilyOfImage(c.image), c.family) << c.what;
}

}  // namespace
