/*
 * Tests for the three kinds of stored state: the ConfigStore key file, the serial port settings
 * kept per interface kind, and the saved folders kept per MCU family. The fixture points the data
 * folder at a fresh temporary folder before each test and clears it afterwards, so the defaults
 * built from DataFolder() and the files written through Path() stay inside that folder.
 * ConfigStore writes its file at once unless a Batch is open, and two stores on one file merge
 * their values when they save. SerialPortSettings and SavedFolders both read and write their own
 * .cfg files.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "base/DataFolder.h"
#include "settings/ConfigStore.h"
#include "support/TempFolder.h"
#include "workflow/SavedFolders.h"
#include "workflow/SerialPortSettings.h"

using namespace quorix;

namespace {

class StoredStateTest : public ::testing::Test, protected TempFolder {
 protected:
  // Set before every test, so the DataFolder() used to build the expected default folders is the
  // temporary folder.
  void SetUp() override { SetDataFolder(dir.path()); }
  // Clearing the folder keeps one test's temporary path from leaking into the next test.
  void TearDown() override { SetDataFolder({}); }
};

// ---- The configuration store --------------------------------------------------------------------------

TEST_F(StoredStateTest, TheStoreIsTheProgramsFileInTheSettingsFolder) {
  // Default-constructed SerialPortSettings and SavedFolders must pick these same fixed names below
  // SettingsFolder().
  EXPECT_EQ(ConfigStore::ProgramFileName(), SettingsFolder() + QStringLiteral("QuorixSuite.cfg"));
  EXPECT_EQ(SerialPortSettings().FileName(), SettingsFolder() + QStringLiteral("SerialPortSettings.cfg"));
  EXPECT_EQ(SavedFolders().FileName(), SettingsFolder() + QStringLiteral("SavedDirs.cfg"));
}

// Keys given without a section land in [Diverse]. That section follows the first section after a
// blank line, and every line ends in CRLF.
TEST_F(StoredStateTest, EveryWriteGoesToTheFileAtOnceWithCrLfAndTheDefaultSection) {
  const QString file = Path(QStringLiteral("QuorixSuite.cfg"));
  ConfigStore store(file);
  // Even without a batch, this single write must already have produced the whole file.
  EXPECT_TRUE(store.WriteInteger(QStringLiteral("frmQuorixSuiteMain"), QStringLiteral("Interface"), 3));
  EXPECT_EQ(ReadFile(file), QByteArray("[frmQuorixSuiteMain]\r\nInterface=3\r\n"));
  EXPECT_TRUE(store.WriteBool(QStringLiteral("Flag"), true));
  // A bool is stored as TRUE/FALSE and joins the section that already exists rather than opening a
  // second [frmQuorixSuiteMain].
  EXPECT_TRUE(store.WriteBool(QStringLiteral("frmQuorixSuiteMain"), QStringLiteral("actExpertMode"), false));
  EXPECT_EQ(ReadFile(file).toStdString(),
            std::string("[frmQuorixSuiteMain]\r\nInterface=3\r\nactExpertMode=FALSE\r\n"
                        "\r\n[Diverse]\r\nFlag=TRUE\r\n"));
  // The lower-case "interface" still finds "Interface", so key lookup here does not depend on
  // case.
  EXPECT_EQ(
      ConfigStore(file).ReadInteger(QStringLiteral("frmQuorixSuiteMain"), QStringLiteral("interface"), 0), 3);
}

TEST_F(StoredStateTest, ABatchWritesTheFileOnceWhenItsOutermostScopeEnds) {
  const QString file = Path(QStringLiteral("QuorixSuite.cfg"));
  ConfigStore store(file);
  {
    // Writes made while a batch is open stay in memory until the outermost batch is destroyed.
    const ConfigStore::Batch batch(store);
    EXPECT_TRUE(store.WriteInteger(QStringLiteral("frmQuorixSuiteMain"), QStringLiteral("Left"), 10));
    {
      // Nesting is counted: the end of this inner batch must not flush the file.
      const ConfigStore::Batch inner(store);
      EXPECT_TRUE(store.WriteBool(QStringLiteral("frmQuorixSuiteMain"), QStringLiteral("Maximized"), true));
    }
    EXPECT_FALSE(QFile::exists(file)) << "written before the outermost batch ended";
    // Reads inside a batch already see the unsaved value.
    EXPECT_EQ(store.ReadInteger(QStringLiteral("frmQuorixSuiteMain"), QStringLiteral("Left"), 0), 10);
  }
  EXPECT_EQ(ReadFile(file), QByteArray("[frmQuorixSuiteMain]\r\nLeft=10\r\nMaximized=TRUE\r\n"));
  // A batch without writes leaves the file alone, and writes after it go to the file at once again.
  QFile::remove(file);
  { const ConfigStore::Batch idle(store); }
  // An idle batch has nothing to flush, so the file removed above must stay absent.
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_TRUE(store.WriteInteger(QStringLiteral("Top"), 4));
  // After every batch has ended, a plain write goes to the file at once again.
  EXPECT_TRUE(QFile::exists(file));
}

// The flash assistant stores its place in the window's file through a store of its own, while the
// window's store holds what it read at start-up.
TEST_F(StoredStateTest, TwoStoresOnOneFileKeepEachOthersValues) {
  const QString file = Path(QStringLiteral("QuorixSuite.cfg"));
  ConfigStore window(file);
  ConfigStore dialog(file);
  EXPECT_TRUE(dialog.WriteInteger(QStringLiteral("frmFlashAssistant"), QStringLiteral("Width"), 640));
  {
    // The window saves through its batch between the dialog's two writes. Each save must merge
    // with what is on disk rather than overwrite it with the window's start-up view.
    const ConfigStore::Batch batch(window);
    EXPECT_TRUE(window.WriteInteger(QStringLiteral("frmQuorixSuiteMain"), QStringLiteral("Width"), 1000));
  }
  // Saving again after the window's save must keep the window's Width=1000, which this dialog
  // never read.
  EXPECT_TRUE(
      dialog.WriteBool(QStringLiteral("frmFlashAssistant"), QStringLiteral("actShowFavoritesOnly"), true));
  const ConfigStore after(file);
  EXPECT_EQ(after.ReadInteger(QStringLiteral("frmFlashAssistant"), QStringLiteral("Width"), 0), 640);
  EXPECT_TRUE(
      after.ReadBool(QStringLiteral("frmFlashAssistant"), QStringLiteral("actShowFavoritesOnly"), false));
  // Both stores' keys survive in one file, read back by a third store.
  EXPECT_EQ(after.ReadInteger(QStringLiteral("frmQuorixSuiteMain"), QStringLiteral("Width"), 0), 1000);
  // A store sees what another saved once it has saved itself.
  EXPECT_EQ(window.ReadInteger(QStringLiteral("frmFlashAssistant"), QStringLiteral("Width"), 0), 640);
}

TEST_F(StoredStateTest, TheTrueAndFalseWordsAreRead) {
  struct Case {
    const char* text;
    bool defaultValue;
    bool expected;
  };
  // The accepted true words are TRUE, yes, Y and 1, and the false words are FALSE, no, n and 0.
  // Anything else, such as "maybe", returns the given default; both defaults are checked to prove
  // this.
  const Case cases[] = {{"TRUE", false, true},  {"yes", false, true},   {"Y", false, true},
                        {"1", false, true},     {"FALSE", true, false}, {"no", true, false},
                        {"n", true, false},     {"0", true, false},     {"maybe", true, true},
                        {"maybe", false, false}};
  for (const Case& c : cases) {
    // The value line has no trailing CRLF, and the one-key ReadBool looks in [Diverse].
    const QString file = WriteFile(QStringLiteral("words.cfg"), QByteArray("[Diverse]\r\nValue=") + c.text);
    EXPECT_EQ(ConfigStore(file).ReadBool(QStringLiteral("Value"), c.defaultValue), c.expected) << c.text;
  }
}

TEST_F(StoredStateTest, AMissingFileOrKeyGivesTheDefaults) {
  // A store on a file that does not exist reads defaults only.
  const ConfigStore store(Path(QStringLiteral("none.cfg")));
  EXPECT_EQ(store.ReadInteger(QStringLiteral("frmQuorixSuiteMain"), QStringLiteral("Interface"), 0), 0);
  EXPECT_EQ(store.ReadInteger(QStringLiteral("AutoCheckForUpdates"), 24), 24);
  EXPECT_EQ(store.ReadString(QStringLiteral("AVRDudeProgrammer")), QString());
  // Reading must never create the file.
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("none.cfg"))));
}

TEST_F(StoredStateTest, AFileThatCannotBeWrittenKeepsTheValueInMemory) {
  // The folders in this path do not exist, so saving fails.
  ConfigStore store(Path(QStringLiteral("missing/folder/QuorixSuite.cfg")));
  // The failed save is reported as false, yet the value is kept in memory for later reads.
  EXPECT_FALSE(store.WriteInteger(QStringLiteral("Interface"), 5));
  EXPECT_EQ(store.ReadInteger(QStringLiteral("Interface"), 0), 5);
}

// ---- Serial port settings ------------------------------------------------------------------------------

TEST_F(StoredStateTest, EachInterfaceKindHasItsSectionAndBaudRate) {
  struct Case {
    int index;
    const char* section;
    int baud;  // read when nothing is stored
  };
  // The index is the stored interface number, mapped through InterfaceFromStored. Kinds sharing a
  // section also share the default baud. Indices 0, 11 and 12 have no section and read baud 0.
  const Case cases[] = {{0, "", 0},
                        {1, "AtmSil_4wif", 38400},
                        {2, "AtmelSiLabs_QXB", 0},
                        {3, "AtmSil_4wif", 38400},
                        {4, "Cleanflight", 115200},
                        {5, "AtmelSiLabs_QXB", 0},
                        {6, "AtmSil_4wif", 38400},
                        {7, "AtmSil_4wif", 38400},
                        {8, "AtmelArduinoUSBLinker", 19200},
                        {9, "AtmelAfroUSBLinker", 9600},
                        {10, "Cleanflight", 115200},
                        {11, "", 0},
                        {12, "", 0}};
  const SerialPortSettings settings(Path(QStringLiteral("SerialPortSettings.cfg")));
  for (const Case& c : cases) {
    const InterfaceId id = InterfaceFromStored(c.index);
    EXPECT_EQ(QLatin1String(InterfaceOf(id).port.name), QLatin1String(c.section)) << c.index;
    const SerialPortSettings::Stored stored = settings.Read(id);
    EXPECT_EQ(stored.baud, c.baud) << c.index;
    // The file was never written, so no port is stored for any kind.
    EXPECT_TRUE(stored.port.isEmpty()) << c.index;
  }
}

TEST_F(StoredStateTest, APortIsWrittenPerInterfaceKindWithTheBaudRateWhereTheKindKeepsIt) {
  struct Case {
    int index;
    bool fvt;
    QByteArray file;
  };
  // Each case writes port /dev/ttyUSB1 at 57600 baud. Only the Cleanflight and Arduino linker
  // sections keep Baudrate; the others store just ComPort. Index 5 with fvt true and index 11,
  // which has no section, must produce no file at all.
  const Case cases[] = {
      {7, false, "[AtmSil_4wif]\r\nComPort=/dev/ttyUSB1\r\n"},
      {4, false, "[Cleanflight]\r\nComPort=/dev/ttyUSB1\r\nBaudrate=57600\r\n"},
      {8, false, "[AtmelArduinoUSBLinker]\r\nComPort=/dev/ttyUSB1\r\nBaudrate=57600\r\n"},
      {9, false, "[AtmelAfroUSBLinker]\r\nComPort=/dev/ttyUSB1\r\n"},
      {2, false, "[AtmelSiLabs_QXB]\r\nComPort=/dev/ttyUSB1\r\n"},
      {5, true, ""},
      {11, false, ""},
  };
  for (const Case& c : cases) {
    const QString file = Path(QStringLiteral("ports%1.cfg").arg(c.index));
    SerialPortSettings(file).Write(InterfaceFromStored(c.index), QStringLiteral("/dev/ttyUSB1"), 57600,
                                   c.fvt);
    // A file that was never created is compared as an empty byte array.
    EXPECT_EQ(QFile::exists(file) ? ReadFile(file) : QByteArray(), c.file) << c.index;
    // Cases that wrote nothing have no port to read back.
    if (c.file.isEmpty()) continue;
    const SerialPortSettings::Stored stored = SerialPortSettings(file).Read(InterfaceFromStored(c.index));
    EXPECT_EQ(stored.port, QStringLiteral("/dev/ttyUSB1")) << c.index;
  }
  // Another kind keeps its own port.
  const QString file = Path(QStringLiteral("ports7.cfg"));
  // The file holds only [AtmSil_4wif]. E finds no port there, while D reads the port written for
  // index 7, so D's section is that one.
  EXPECT_TRUE(SerialPortSettings(file).Read(InterfaceId::E).port.isEmpty());
  EXPECT_EQ(SerialPortSettings(file).Read(InterfaceId::D).port, QStringLiteral("/dev/ttyUSB1"));
}

// ---- Saved folders -------------------------------------------------------------------------------------

TEST_F(StoredStateTest, EmptyFoldersTakeTheirDefaultsBelowTheDataFolder) {
  struct Case {
    McuFamilyKind family;
    SavedFolder folder;
    const char* key;
    const char* below;
  };
  // Quorix folders default to the family's own subfolder, and the Other folders differ by family.
  // Screenshots and logs default to the data folder itself.
  const Case cases[] = {
      {McuFamilyKind::SiLabs, SavedFolder::FlashQuorix, "DirFlashQuorix", "Quorix_HexFiles/SiLabs/"},
      {McuFamilyKind::SiLabs, SavedFolder::FlashOther, "DirFlashOther", "Quorix_HexFiles/"},
      {McuFamilyKind::SiLabs, SavedFolder::IdentifyQuorixEsc, "DirIdentifyQuorixESC",
       "Quorix_HexFiles/SiLabs/"},
      {McuFamilyKind::SiLabs, SavedFolder::IdentifyOtherEsc, "DirIdentifyOtherESC",
       "Quorix_HexFiles/SiLabs/"},
      {McuFamilyKind::SiLabs, SavedFolder::SaveScreenShot, "DirSaveSreenShot", ""},
      {McuFamilyKind::SiLabs, SavedFolder::SaveLog, "DirSaveLog", ""},
      {McuFamilyKind::Atmel, SavedFolder::FlashQuorix, "DirFlashQuorix", "Quorix_HexFiles/Atmel/"},
      {McuFamilyKind::Atmel, SavedFolder::FlashOther, "DirFlashOther", "SimonK_HexFiles/"},
      {McuFamilyKind::Atmel, SavedFolder::IdentifyQuorixEsc, "DirIdentifyQuorixESC",
       "Quorix_HexFiles/Atmel/"},
      {McuFamilyKind::Atmel, SavedFolder::IdentifyOtherEsc, "DirIdentifyOtherESC", "SimonK_HexFiles/"},
      {McuFamilyKind::Atmel, SavedFolder::SaveScreenShot, "DirSaveSreenShot", ""},
      {McuFamilyKind::Atmel, SavedFolder::SaveLog, "DirSaveLog", ""},
  };
  // One value stored, the rest empty.
  const QString file = WriteFile(QStringLiteral("SavedDirs.cfg"),
                                 "[SILABS]\r\nDirFlashQuorix=\r\nDirSaveLog=/home/u/logs/\r\n[ATMEL]\r\n");
  for (const Case& c : cases) {
    EXPECT_EQ(SavedFolders::Key(c.folder), QLatin1String(c.key));
    // A fresh SavedFolders for each case keeps an earlier Read from carrying values over.
    SavedFolders folders(file);
    folders.Read(c.family);
    // Only SiLabs DirSaveLog holds text. The empty DirFlashQuorix= still takes its default, as
    // does the empty [ATMEL] section.
    const bool stored = c.family == McuFamilyKind::SiLabs && c.folder == SavedFolder::SaveLog;
    EXPECT_EQ(folders.Folder(c.folder),
              stored ? QStringLiteral("/home/u/logs/") : DataFolder() + QLatin1String(c.below))
        << c.key;
  }
}

TEST_F(StoredStateTest, FoldersAreWrittenOnlyWhenTheSettingsFolderExists) {
  // The Settings subfolder does not exist yet.
  SavedFolders folders(Path(QStringLiteral("Settings/SavedDirs.cfg")));
  folders.Read(McuFamilyKind::Atmel);
  folders.SetFolder(SavedFolder::FlashOther, QStringLiteral("/home/u/simonk/"));
  // Write fails rather than creating the missing folder, and leaves no file behind.
  EXPECT_FALSE(folders.Write());
  EXPECT_FALSE(QFile::exists(folders.FileName()));
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Settings")));
  EXPECT_TRUE(folders.Write());
  SavedFolders again(folders.FileName());
  again.Read(McuFamilyKind::Atmel);
  EXPECT_EQ(again.Folder(SavedFolder::FlashOther), QStringLiteral("/home/u/simonk/"));
  // Only Atmel values were written, so SiLabs still gets its default.
  again.Read(McuFamilyKind::SiLabs);
  EXPECT_EQ(again.Folder(SavedFolder::FlashOther), DataFolder() + QStringLiteral("Quorix_HexFiles/"));
  const QByteArray text = ReadFile(folders.FileName());
  // Only the family last read is written, so the file starts with [ATMEL] and has no [SILABS]
  // section.
  EXPECT_TRUE(text.startsWith("[ATMEL]\r\nDirFlashQuorix=")) << text.toStdString();
  EXPECT_FALSE(text.contains("[SILABS]"));
}

}  // namespace
