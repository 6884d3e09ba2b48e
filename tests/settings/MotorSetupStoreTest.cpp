/*
 * Checks MotorSetupStore, which saves gear setups in MotorGovSetup.txt as one section per setup
 * name with six integer keys, and links ESC names to setup names in ESCMotorSetup.cfg, both inside
 * the folder it is given. The tests read the store's files back with IniFile or prepare them with
 * WriteFile. Storing a name that cannot be a section returns false and leaves the file unchanged.
 * Missing files read as empty.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "settings/IniFile.h"
#include "settings/MotorSetupStore.h"
#include "support/TempFolder.h"

using namespace quorix;

namespace {

using GearSetup = ParameterCatalogue::MotorGearSetup;

class MotorSetupStoreTest : public ::testing::Test, protected TempFolder {
 protected:
  // The folder path ends with a separator, so the store's file names can be joined to it directly.
  MotorSetupStore store{dir.path() + QDir::separator()};
};

// Compares all six fields, since the struct is tested here without an equality operator.
bool Same(const GearSetup& a, const GearSetup& b) {
  return a.LipoCells == b.LipoCells && a.KV == b.KV && a.Poles == b.Poles && a.PinionTeeth == b.PinionTeeth &&
         a.MainGearTeeth == b.MainGearTeeth && a.KVCompensation == b.KVCompensation;
}

TEST_F(MotorSetupStoreTest, SetupsAreStoredUnderTheirNamesWithTheSixKeys) {
  const GearSetup trex{6, 1220, 8, 12, 112, 85};
  ASSERT_TRUE(store.StoreSetup(QStringLiteral("T-Rex 600"), trex));
  ASSERT_TRUE(store.StoreSetup(QStringLiteral("Goblin"), {12, 560, 10, 13, 150, 81}));
  // Setup names are listed in the order they were first stored.
  EXPECT_EQ(store.SetupNames(), (QStringList{"T-Rex 600", "Goblin"}));
  const IniFile file(Path(QStringLiteral("MotorGovSetup.txt")));
  // Poles is stored under the key "Pole" and PinionTeeth under "Teeth".
  EXPECT_EQ(file.Keys(QStringLiteral("T-Rex 600")),
            (QStringList{"LipoCells", "KV", "Pole", "Teeth", "MainGearTeeth", "KVCompensation"}));
  EXPECT_EQ(file.ReadInteger(QStringLiteral("T-Rex 600"), QStringLiteral("KV"), 0), 1220);

  GearSetup loaded;
  // Lookup ignores case, and an unknown name returns false.
  ASSERT_TRUE(store.LoadSetup(QStringLiteral("t-rex 600"), loaded));
  EXPECT_TRUE(Same(loaded, trex));
  EXPECT_FALSE(store.LoadSetup(QStringLiteral("Logo"), loaded));
}

// Only KV and Pole are in the file, so those two fields change and the other four keep the values
// passed in.
TEST_F(MotorSetupStoreTest, KeysTheFileLacksKeepTheInputs) {
  WriteFile(QStringLiteral("MotorGovSetup.txt"), "[Old]\r\nKV=3000\r\nPole=6\r\n");
  GearSetup setup{3, 3500, 10, 13, 150, 81};
  ASSERT_TRUE(store.LoadSetup(QStringLiteral("Old"), setup));
  EXPECT_TRUE(Same(setup, GearSetup{3, 3000, 6, 13, 150, 81}));
}

// The ESC name is trimmed and looked up first. An empty name falls back to the list text, then to
// the "unknown" section. A section lacking the MotorSetup key gives "UNKNOWN", and a name with no
// section gives back the name itself.
TEST_F(MotorSetupStoreTest, TheSetupOfAnEscName) {
  WriteFile(QStringLiteral("ESCMotorSetup.cfg"),
            "[Heli]\r\nMotorSetup=T-Rex 600\r\n[Bare]\r\n[unknown]\r\nMotorSetup=Spare\r\n");
  const struct {
    const char* escName;
    const char* listText;
    const char* expected;
  } cases[] = {
      {"Heli", "Goblin", "T-Rex 600"},  // the section's key
      {" Heli ", "", "T-Rex 600"},      // the trimmed name
      {"Bare", "Goblin", "UNKNOWN"},    // a section without the key
      {"New", "Goblin", "New"},         // no section: the name itself
      {"", "Goblin", "Goblin"},         // no name: the list's text
      {"", "", "Spare"},                // neither: "unknown"
  };
  for (const auto& c : cases)
    EXPECT_EQ(store.SetupNameForEsc(QLatin1String(c.escName), QLatin1String(c.listText)),
              QLatin1String(c.expected))
        << c.escName << "/" << c.listText;
}

TEST_F(MotorSetupStoreTest, TheSetupOfAnEscIsRememberedUnderItsName) {
  // The ESC name is trimmed before use, and an empty name is stored under the section "UNKNOWN".
  ASSERT_TRUE(store.StoreSetupForEsc(QStringLiteral(" Heli "), QStringLiteral("T-Rex 600")));
  ASSERT_TRUE(store.StoreSetupForEsc(QString(), QStringLiteral("Goblin")));
  const IniFile file(Path(QStringLiteral("ESCMotorSetup.cfg")));
  EXPECT_EQ(file.ReadString(QStringLiteral("Heli"), QStringLiteral("MotorSetup"), {}),
            QStringLiteral("T-Rex 600"));
  EXPECT_EQ(file.ReadString(QStringLiteral("UNKNOWN"), QStringLiteral("MotorSetup"), {}),
            QStringLiteral("Goblin"));
  EXPECT_EQ(store.SetupNameForEsc(QStringLiteral("Heli"), {}), QStringLiteral("T-Rex 600"));
}

// Invalid section names make StoreSetup and StoreSetupForEsc return false instead of letting
// IniFile's exception escape, and the setups file keeps its exact bytes.
TEST_F(MotorSetupStoreTest, ANameThatCannotBeASectionIsRefusedAndTheFileKept) {
  ASSERT_TRUE(store.StoreSetup(QStringLiteral("Goblin"), {12, 560, 10, 13, 150, 81}));
  const QByteArray before = ReadFile(store.SetupsFileName());
  for (const char* name : {"", "Heli]1", "two\nlines"})
    EXPECT_FALSE(store.StoreSetup(QLatin1String(name), {3, 3500, 10, 13, 150, 81})) << name;
  EXPECT_FALSE(store.StoreSetupForEsc(QStringLiteral("Front]"), QStringLiteral("Goblin")));
  EXPECT_EQ(ReadFile(store.SetupsFileName()), before);
}

// With neither file present there are no setups, loading fails, and an ESC name maps to itself.
TEST_F(MotorSetupStoreTest, MissingFilesAreEmpty) {
  EXPECT_TRUE(store.SetupNames().isEmpty());
  GearSetup setup;
  EXPECT_FALSE(store.LoadSetup(QStringLiteral("Any"), setup));
  EXPECT_EQ(store.SetupNameForEsc(QStringLiteral("Heli"), {}), QStringLiteral("Heli"));
}

}  // namespace
