/*
 * Tests the ESC layout list and the device tables beside it. ParseLayoutLine turns one line of the
 * semicolon text format into an entry, and LoadLayoutTextFile merges text files into the
 * process-wide list from ESCLayouts(). The binary resource form is written by LayoutResourceBytes
 * and read by ParseLayoutResource and LoadLayoutResource. EscSettings::DecodeBlock resolves the
 * layout name of a settings block through that list, or through a list installed with
 * SettingsServices::SetLayouts. The fixture clears the shared list before and after each of its
 * tests and removes any installed list, so those tests never see each other's entries.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "base/Errors.h"
#include "base/Messages.h"
#include "logging/Log.h"
#include "settings/EscLayoutList.h"
#include "settings/EscSettings.h"
#include "settings/SiLabsDevices.h"
#include "support/ScriptedMessages.h"
#include "support/TempFolder.h"
#include "support/TestBlocks.h"

using namespace quorix;

namespace {

// Renders an entry as nine fields joined by '|', with OwnHardwareData as 1 or 0, then the three
// fuses as two lowercase hex digits each, joined by '/'. The two-string arg fills %8 and %9 with
// the bootloader pins, and the fuses go into a second string after the ninth placeholder.
std::string Describe(const EscLayout& e) {
  return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|")
             .arg(e.Name)
             .arg(e.Reserved)
             .arg(e.DampedMinRevision)
             .arg(e.BecSteps)
             .arg(e.Description)
             .arg(e.ClockMHz)
             .arg(e.OwnHardwareData)
             .arg(e.BootloaderPin1, e.BootloaderPin2)
             .toStdString() +
         QStringLiteral("%1/%2/%3")
             .arg(e.FuseLow, 2, 16, QLatin1Char('0'))
             .arg(e.FuseHigh, 2, 16, QLatin1Char('0'))
             .arg(e.FuseExtended, 2, 16, QLatin1Char('0'))
             .toStdString();
}

// Sets only the four given fields and leaves the rest at the EscLayout defaults. The casts to
// std::uint8_t wrap, so 256 would become 0.
EscLayout Layout(const QString& name, int dampedMin, int becSteps, const QString& description) {
  EscLayout e;
  e.Name = name;
  e.DampedMinRevision = static_cast<std::uint8_t>(dampedMin);
  e.BecSteps = static_cast<std::uint8_t>(becSteps);
  e.Description = description;
  return e;
}

// The list the tests load into the process-wide layout list: entry 0 is the placeholder.
std::vector<EscLayout> SampleList() {
  // The Atmel entry fills every field, so the round trips also cover clock, flag, pins and fuses.
  EscLayout atmel = Layout(QStringLiteral("Afro_12A"), 255, 0, QStringLiteral("Afro 12A (Atmel)"));
  atmel.Reserved = 7;
  atmel.ClockMHz = 16;
  atmel.OwnHardwareData = true;
  atmel.BootloaderPin1 = QStringLiteral("PD2");
  atmel.BootloaderPin2 = QStringLiteral("PB0");
  atmel.FuseLow = 0x3F;
  atmel.FuseHigh = 0xCA;
  atmel.FuseExtended = 0x01;
  // Later tests rely on these indices: 0 Dummy, 1 XP_7A, 2 Bec_18A, 3 Afro_12A.
  return {Layout(QStringLiteral("Dummy"), 0, 0, QStringLiteral("placeholder")),
          Layout(QStringLiteral("XP_7A"), 14, 0, QStringLiteral("XP 7A")),
          Layout(QStringLiteral("Bec_18A"), 255, 2, QStringLiteral("18A with switchable BEC")), atmel};
}

// TempFolder supplies the dir and WriteFile that the file tests use.
class LayoutListTest : public ::testing::Test, protected TempFolder {
 protected:
  void SetUp() override { ESCLayouts().Clear(); }
  void TearDown() override {
    ESCLayouts().Clear();
    // One test installs another list, and removing it here keeps it from reaching later tests even
    // when that test stops early.
    SettingsServices::SetLayouts(nullptr);
  }
};

// ---- the text format ----

TEST(LayoutTextLine, FieldRules) {
  struct {
    const char* line;
    const char* expected;  // Describe() of the entry, or "" when the line is not taken
  } cases[] = {
      // All twelve fields, then a comment.
      {"XYZ;0;14;2;My ESC;16;yes;PD2;PB0;3F;CA;00 // hardware of 2015",
       "XYZ|0|14|2|My ESC|16|1|PD2|PB0|3f/ca/00"},
      {"XYZ;0;14;2;My ESC;12;yes;PD2;PB0;3F;CA;00", ""},  // clock must be 0, 8 or 16
      {"XYZ;0;14;2;My ESC;8;no;PB2;;", "XYZ|0|14|2|My ESC|8|0|PB2||00/00/00"},
      // Only the first five fields: a SiLabs layout.
      {"XYZ;3;255;0;My ESC;", "XYZ|3|255|0|My ESC|0|0|||00/00/00"},
      {"XYZ;0;14;2;My ESC; // note", "XYZ|0|14|2|My ESC|0|0|||00/00/00"},
      // A field without its ';' is empty, and so is everything after it.
      {"XYZ;0;14;2;My ESC", ""},
      {"XYZ;0;14;2;My ESC // 16;yes;", ""},
      {"XYZ;0;14;;My ESC;", ""},
      {"XYZ;;14;2;My ESC;", ""},
      {";0;14;2;My ESC;", ""},
      {"", ""},
      {"// XYZ;0;14;2;My ESC;", ""},
      // Blanks around fields do not count.
      {" XYZ ; 1 ; 14 ; 2 ; My ESC ; 16 ; TRUE ; PD2 ; PB0 ;3F;CA;00",
       "XYZ|1|14|2|My ESC|16|1|PD2|PB0|3f/ca/00"},
      // BEC steps: a number, or a boolean word read as 0/1.
      {"XYZ;0;14;true;My ESC;", "XYZ|0|14|1|My ESC|0|0|||00/00/00"},
      {"XYZ;0;14;N;My ESC;", "XYZ|0|14|0|My ESC|0|0|||00/00/00"},
      {"XYZ;0;14;7;My ESC;", "XYZ|0|14|7|My ESC|0|0|||00/00/00"},
      {"XYZ;0;14;lots;My ESC;", "XYZ|0|14|0|My ESC|0|0|||00/00/00"},  // neither: no switchable BEC
      // The fuses are read only when the low fuse ends with ';', then by its width.
      {"XYZ;0;14;2;My ESC;16;1;PD2;PB0;3F", "XYZ|0|14|2|My ESC|16|1|PD2|PB0|00/00/00"},
      {"XYZ;0;14;2;My ESC;16;1;PD2;PB0;F;C;1", "XYZ|0|14|2|My ESC|16|1|PD2|PB0|0f/0c/01"},
      {"XYZ;0;14;2;My ESC;16;1;PD2;PB0;03F;0CA;001;", "XYZ|0|14|2|My ESC|16|1|PD2|PB0|3f/ca/01"},
      {"XYZ;0;14;2;My ESC;16;1;PD2;PB0;3f;ca;ff", "XYZ|0|14|2|My ESC|16|1|PD2|PB0|3f/ca/ff"},
  };
  // ParseLayoutLine returns no entry for a line it does not take, shown here as the empty text. It
  // throws for malformed numbers instead, which the next tests cover.
  for (const auto& c : cases) {
    const std::optional<EscLayout> entry = ParseLayoutLine(QString::fromLatin1(c.line));
    EXPECT_EQ(entry ? Describe(*entry) : std::string(), c.expected) << c.line;
  }
}

TEST(LayoutTextLine, LongTextsAreCutTo255Characters) {
  // The name has 300 characters and the description 400, with only the first five fields, and both
  // come back as exactly 255.
  const QString longName(300, QLatin1Char('N'));
  const std::optional<EscLayout> entry = ParseLayoutLine(longName + QStringLiteral(";0;14;0;") +
                                                         QString(400, QLatin1Char('D')) + QLatin1Char(';'));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Name, QString(255, QLatin1Char('N')));
  EXPECT_EQ(entry->Description, QString(255, QLatin1Char('D')));
}

TEST(LayoutTextLine, MalformedNumbersAreErrors) {
  struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"XYZ;x;14;2;My ESC;", "\"x\" is not a valid number for Reserved."},
      {"XYZ;0;1.5;2;My ESC;", "\"1.5\" is not a valid number for DampedMinRevision."},
      {"XYZ;0;256;2;My ESC;", "\"256\" is not a valid number for DampedMinRevision."},
      {"XYZ;0;-1;2;My ESC;", "\"-1\" is not a valid number for DampedMinRevision."},
      {"XYZ;0;14;2;My ESC;sixteen;", "\"sixteen\" is not a valid number for ClockMHz."},
      {"XYZ;0;14;2;My ESC;16;maybe;", "\"maybe\" is not a valid boolean value for OwnHardwareData."},
      {"XYZ;0;14;2;My ESC;16;1;PD2;PB0;3G;CA;00", "\"3G\" is not a valid hexadecimal byte for FuseLow."},
      // Taken by position, "3F; CA; 00" gives " C" for the high fuse: an error, not 0x0C.
      {"XYZ;0;14;2;My ESC;16;1;PD2;PB0;3F; CA; 00", "\" C\" is not a valid hexadecimal byte for FuseHigh."},
      {"XYZ;0;14;2;My ESC;16;1;PD2;PB0;3F;CA", "\"\" is not a valid hexadecimal byte for FuseExtended."},
      // A malformed number ends the reading even where the clock would drop the line.
      {"XYZ;0;14;2;My ESC;12;1;PD2;PB0;3F;CA;0x", "\"0x\" is not a valid hexadecimal byte for FuseExtended."},
  };
  // Each case must throw an OperationError whose text quotes the field as written, blanks
  // included, and names the field. The values 256 and -1 lie outside 0..255 and fail for
  // DampedMinRevision.
  for (const auto& c : cases) {
    try {
      // The result is dropped, so reaching ADD_FAILURE means nothing was thrown.
      ParseLayoutLine(QString::fromLatin1(c.line));
      ADD_FAILURE() << "no error for: " << c.line;
    } catch (const OperationError& e) {
      EXPECT_EQ(e.Text().toStdString(), c.message) << c.line;
    }
  }
}

TEST_F(LayoutListTest, TextFileAddsReplacesInPlaceAndStopsAtAMalformedNumber) {
  // The sample list is loaded first, so the file merges into four existing entries.
  ESCLayouts().ReadResource(LayoutResourceBytes(SampleList()), QStringLiteral("ESCLayoutsSil"));
  const QString file = WriteFile(QStringLiteral("ESC.cfg"),
                                 "// own layouts\r\n"
                                 "New_30A;0;16;3;New 30A;\r\n"
                                 "bec_18a;0;12;4;Replaced 18A;\r\n"
                                 "\r\n"
                                 "Broken;0;1x;0;Broken;\r\n"
                                 "After_Broken;0;16;0;Never read;\r\n");
  ScriptedMessages messages;
  // One malformed number makes the load report false, though the earlier lines stay in the list.
  EXPECT_FALSE(LoadLayoutTextFile(file));

  ASSERT_EQ(messages.Texts().size(), 1);
  EXPECT_EQ(messages.Texts()[0].toStdString(),
            QStringLiteral("Error in ESC layout list \"%1\", line 5:\n\"1x\" is not a valid number for "
                           "DampedMinRevision.\nThe rest of the file was not read.")
                .arg(file)
                .toStdString());
  EXPECT_EQ(messages.Shown()[0].kind, MsgKind::Error);

  // The lines before the malformed one are kept: the replaced entry keeps its index.
  EXPECT_EQ(ESCLayouts().Count(), 5);
  // "bec_18a" matched Bec_18A regardless of case and replaced it at index 2, while New_30A was
  // appended at 4, giving 4 + 1 = 5 entries.
  EXPECT_EQ(FindLayout(QStringLiteral("Bec_18A")), 2);
  EXPECT_EQ(LayoutEntry(2)->Description, QStringLiteral("Replaced 18A"));
  EXPECT_EQ(LayoutEntry(2)->BecSteps, 4);
  EXPECT_EQ(FindLayout(QStringLiteral("New_30A")), 4);
  // After_Broken follows the malformed line and is never read.
  EXPECT_EQ(FindLayout(QStringLiteral("After_Broken")), 0);
  EXPECT_EQ(FindLayout(QStringLiteral("Afro_12A")), 3);
}

TEST_F(LayoutListTest, TextIntoAnEmptyListCanBeFound) {
  // SetUp emptied the list, yet the entries come out at indices 1 and 2, and "first" finds "First"
  // regardless of case.
  const QString file =
      WriteFile(QStringLiteral("BESC.cfg"), "First;0;16;0;First ESC;\nSecond;0;16;0;Second ESC;\n");
  ScriptedMessages messages;
  EXPECT_TRUE(LoadLayoutTextFile(file));
  EXPECT_EQ(messages.Count(), 0);
  EXPECT_EQ(FindLayout(QStringLiteral("first")), 1);
  EXPECT_EQ(FindLayout(QStringLiteral("Second")), 2);
}

TEST_F(LayoutListTest, TextFilesOfAFolder) {
  ScriptedMessages messages;
  // A missing file returns false without any message.
  EXPECT_FALSE(LoadLayoutTextFile(dir.filePath(QStringLiteral("ESC.cfg"))));  // missing: no message
  EXPECT_EQ(messages.Count(), 0);

  // With neither file present the BESC.cfg path is returned, and ESC.cfg wins once it exists, even
  // beside BESC.cfg.
  EXPECT_EQ(ExternalLayoutFile(dir.path()), dir.filePath(QStringLiteral("BESC.cfg")));
  WriteFile(QStringLiteral("BESC.cfg"), "B;0;16;0;From BESC;\n");
  EXPECT_EQ(ExternalLayoutFile(dir.path()), dir.filePath(QStringLiteral("BESC.cfg")));
  WriteFile(QStringLiteral("ESC.cfg"), "E;0;16;0;From ESC;\n");
  EXPECT_EQ(ExternalLayoutFile(dir.path()), dir.filePath(QStringLiteral("ESC.cfg")));
}

// ---- the binary resource format ----

TEST(LayoutResource, BytesAreLaidOutAsTheHexLibraryHoldsThem) {
  // Short texts keep the expected bytes few enough to write out by hand.
  EscLayout e;
  e.Name = QStringLiteral("AB");
  e.Reserved = 1;
  e.DampedMinRevision = 2;
  e.BecSteps = 3;
  e.Description = QStringLiteral("C");
  e.ClockMHz = 16;
  e.OwnHardwareData = true;
  e.BootloaderPin1 = QStringLiteral("PD2");
  e.FuseLow = 0x3F;
  e.FuseHigh = 0xCA;
  e.FuseExtended = 0x05;
  // The count is a 32-bit little-endian number, then each text has a length byte before it.
  // Reserved, DampedMinRevision, BecSteps, the clock (0x10 = 16) and the flag are single bytes,
  // and an empty second pin is just its 0 length. Adjacent literals keep an escape such as "\x02"
  // from taking the following "AB" as more hex digits. The size is given because the data holds
  // zero bytes: 4 + 3 + 3 + 2 + 2 + 4 + 1 + 3 = 22.
  const QByteArray expected(
      "\x01\x00\x00\x00"
      "\x02"
      "AB"
      "\x01\x02\x03"
      "\x01"
      "C"
      "\x10\x01"
      "\x03"
      "PD2"
      "\x00"
      "\x3F\xCA\x05",
      22);
  // Comparing as hex makes a mismatch show readable bytes.
  EXPECT_EQ(LayoutResourceBytes({e}).toHex().toStdString(), expected.toHex().toStdString());
  // Reading the same bytes back must give the entry again, field by field.
  const std::vector<EscLayout> read = ParseLayoutResource(expected);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(Describe(read[0]), Describe(e));
}

TEST(LayoutResource, RoundTripOfABuiltList) {
  // The list gains one entry with every text at the 255 limit and one default entry whose texts
  // are all empty, the two ends of what a length byte holds.
  std::vector<EscLayout> list = SampleList();
  EscLayout longest = Layout(QString(255, QLatin1Char('n')), 0, 255, QString(255, QLatin1Char('d')));
  longest.BootloaderPin1 = QString(255, QLatin1Char('p'));
  longest.OwnHardwareData = false;
  longest.FuseExtended = 0xFF;
  list.push_back(longest);
  list.push_back(EscLayout{});  // every text empty
  const std::vector<EscLayout> read = ParseLayoutResource(LayoutResourceBytes(list));
  ASSERT_EQ(read.size(), list.size());
  for (std::size_t i = 0; i < list.size(); ++i)
    EXPECT_EQ(Describe(read[i]), Describe(list[i])) << "entry " << i;

  // Bytes after the last entry (resource padding) are no harm.
  EXPECT_EQ(ParseLayoutResource(LayoutResourceBytes(list) + QByteArray(3, '\0')).size(), list.size());
  // Texts too long for their length byte are cut.
  EXPECT_EQ(
      ParseLayoutResource(LayoutResourceBytes({Layout(QString(300, QLatin1Char('x')), 0, 0, {})}))[0].Name,
      QString(255, QLatin1Char('x')));
}

TEST(LayoutResource, EveryTruncationIsAClearError) {
  // Every prefix from 0 bytes up to one byte short of the whole must throw. ASSERT_TRUE stops the
  // loop at the first message of another kind.
  const QByteArray whole = LayoutResourceBytes(SampleList());
  for (qsizetype size = 0; size < whole.size(); ++size) {
    try {
      ParseLayoutResource(whole.left(size));
      ADD_FAILURE() << "no error for the first " << size << " bytes";
    } catch (const OperationError& e) {
      ASSERT_TRUE(e.Text().contains(QLatin1String("ends before")) ||
                  e.Text().contains(QLatin1String("announces")))
          << e.what();
    }
  }
}

TEST(LayoutResource, HostileCountsAndLengths) {
  struct {
    QByteArray data;
    const char* message;
  } cases[] = {
      {QByteArray("\xFF\xFF\xFF\xFF", 4), "it announces 4294967295 entries, but only 0 bytes follow"},
      {QByteArray("\x02\x00\x00\x00", 4) + QByteArray(23, '\0'),
       "it announces 2 entries, but only 23 bytes follow"},
      {QByteArray("\x01\x00\x00\x00\xC8", 5) + QByteArray(20, 'a'), "entry 0 ends before its name"},
      {QByteArray("\x01\x00\x00\x00\x00\x00\x00\x00\x09", 9) + QByteArray(8, 'a'),
       "entry 0 ends before its description"},
      {QByteArray("\x01\x00", 2), "the data ends before its entry count"},
  };
  // By the layout above, an entry with empty texts takes 12 bytes, so 23 bytes cannot hold 2
  // entries. A name length of 0xC8 = 200 meets only 20 bytes, a description length of 9 meets only
  // 8, and 2 bytes cannot hold the 4-byte count.
  for (const auto& c : cases) {
    try {
      ParseLayoutResource(c.data);
      ADD_FAILURE() << "no error for " << c.data.toHex().toStdString();
    } catch (const OperationError& e) {
      EXPECT_EQ(e.Text().toStdString(), c.message);
    }
  }
}

TEST_F(LayoutListTest, LoadingADamagedResourceLeavesAnEmptyListAndSaysSo) {
  // A full list is loaded first, so the test sees the damaged load empty it.
  ESCLayouts().ReadResource(LayoutResourceBytes(SampleList()), QStringLiteral("ESCLayoutsSil"));
  ScriptedMessages messages;
  // The data announces five entries with no bytes behind them.
  EXPECT_FALSE(LoadLayoutResource(QByteArray("\x05\x00\x00\x00", 4), QStringLiteral("ESCLayoutsAtm")));
  EXPECT_EQ(ESCLayouts().Count(), 0);
  ASSERT_EQ(messages.Count(), 1);
  EXPECT_EQ(
      messages.Texts()[0].toStdString(),
      "The ESC layout list \"ESCLayoutsAtm\" is damaged:\nit announces 5 entries, but only 0 bytes follow.");

  // A hex library without the resource: the list is cleared without a message.
  ESCLayouts().ReadResource(LayoutResourceBytes(SampleList()), QStringLiteral("ESCLayoutsSil"));
  // Empty data returns false and empties the list, and the message count stays at 1.
  EXPECT_FALSE(LoadLayoutResource({}, QStringLiteral("ESCLayoutsSil")));
  EXPECT_EQ(ESCLayouts().Count(), 0);
  EXPECT_EQ(messages.Count(), 1);

  // Valid data loads all four sample entries and returns true.
  EXPECT_TRUE(LoadLayoutResource(LayoutResourceBytes(SampleList()), QStringLiteral("ESCLayoutsSil")));
  EXPECT_EQ(ESCLayouts().Count(), 4);
}

TEST_F(LayoutListTest, LoadingIsLogged) {
  // The second line holds "x" where the clock goes, so reading stops there with only New_30A read.
  const QString file = WriteFile(QStringLiteral("ESC.cfg"), "New_30A;0;16;3;New 30A;\nBad;0;16;3;Bad;x;\n");
  struct {
    int level;
    bool entriesLogged;
  } cases[] = {{1, false}, {2, true}};
  // Level 1 logs only the summary lines, and level 2 also logs each entry as its name and
  // description.
  for (const auto& c : cases) {
    OpenLogWindow(false, true);
    SetLogLevel(c.level);
    {
      // The inner ScriptedMessages takes the bad file's error message and ends before the log is
      // read.
      ScriptedMessages messages;
      EXPECT_TRUE(LoadLayoutResource(LayoutResourceBytes(SampleList()), QStringLiteral("ESCLayoutsSil")));
      EXPECT_FALSE(LoadLayoutTextFile(file));
    }
    // The log is read before the window is closed, fresh for each level.
    const QString log = QString::fromUtf8(LogFileData(ProgramLog(), LogFileFormat::Text));
    CloseLogWindow();
    EXPECT_TRUE(log.contains(QStringLiteral("Loading ESC Layout list: ESCLayoutsSil OK")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Reading Info for: 4 ESC")));
    EXPECT_TRUE(log.contains(QStringLiteral("Loading ESC Layout list: %1 FAILED").arg(file)));
    EXPECT_TRUE(log.contains(QStringLiteral("Reading Info for: 1 ESC")));
    EXPECT_EQ(log.contains(QStringLiteral("XP_7A XP 7A")), c.entriesLogged) << "level " << c.level;
    EXPECT_EQ(log.contains(QStringLiteral("New_30A New 30A")), c.entriesLogged) << "level " << c.level;
  }
}

TEST(LayoutResource, NameFollowsTheMcuFamily) {
  EXPECT_EQ(LayoutResourceName(McuFamilyKind::SiLabs), QStringLiteral("ESCLayoutsSil"));
  EXPECT_EQ(LayoutResourceName(McuFamilyKind::Atmel), QStringLiteral("ESCLayoutsAtm"));
}

// ---- look-ups and the decoder ----

TEST_F(LayoutListTest, FindLayoutIgnoresCaseAndNeverFindsThePlaceholder) {
  ASSERT_TRUE(LoadLayoutResource(LayoutResourceBytes(SampleList()), QStringLiteral("ESCLayoutsSil")));
  struct {
    const char* name;
    int index;
  } cases[] = {{"XP_7A", 1}, {"xp_7a", 1}, {"BEC_18a", 2}, {"Afro_12A", 3},
               {"Dummy", 0}, {"XP_7", 0},  {"", 0}};
  // Matching ignores case and needs the whole name. "Dummy" gives 0 although it is entry 0, so 0
  // serves as "not found".
  for (const auto& c : cases) EXPECT_EQ(FindLayout(QString::fromLatin1(c.name)), c.index) << c.name;

  EXPECT_EQ(Describe(*LayoutEntry(3)), Describe(SampleList()[3]));
  // LayoutEntry gives null past the last index and below 0, and LayoutFacts gives nothing for the
  // placeholder.
  EXPECT_FALSE(LayoutEntry(4));
  EXPECT_FALSE(LayoutEntry(-1));
  EXPECT_FALSE(ESCLayouts().LayoutFacts(0));
}

// Builds a settings block naming the given layout, revision and mode, with the ESC name "Front",
// and applies WithOffsetValues to the finished block.
QByteArray SettingsBlock(const QByteArray& layout, int layoutRevision, EscModeKind mode) {
  BlockFields desc;
  desc.layout = layout;
  desc.layoutRevision = layoutRevision;
  desc.mode = mode;
  desc.name = "Front";
  return WithOffsetValues(MakeBlock(desc));
}

TEST_F(LayoutListTest, DecoderUsesTheLoadedList) {
  ASSERT_TRUE(LoadLayoutResource(LayoutResourceBytes(SampleList()), QStringLiteral("ESCLayoutsSil")));
  struct {
    QByteArray layout;
    int revision;
    int index;
    const char* name;
    const char* description;
    bool damped;
    int becSteps;
    int becByte;  // offset 32 is read only for layouts with a switchable BEC
  } cases[] = {
      {"xp_7a", 14, 1, "XP_7A", "XP 7A", true, 0, 0},
      {"XP_7A", 13, 1, "XP_7A", "XP 7A", false, 0, 0},
      {"Bec_18A", 20, 2, "Bec_18A", "18A with switchable BEC", false, 2, 32},
  };
  // In these cases DampedCapable holds exactly when the revision reaches the entry's
  // DampedMinRevision. XP_7A needs 14, so revision 14 is capable and 13 is not, while Bec_18A's
  // 255 leaves revision 20 not capable. BecSteps comes from the entry.
  for (const auto& c : cases) {
    QByteArray block = SettingsBlock(c.layout, c.revision, EscModeKind::Tail);
    EscSettings q;
    // The block's layout name is looked up regardless of case, so "xp_7a" decodes as XP_7A.
    ASSERT_TRUE(q.DecodeBlock(block, false, false)) << c.layout.constData();
    EXPECT_EQ(q.LayoutIndex, c.index);
    EXPECT_EQ(q.LayoutName, QString::fromLatin1(c.name));
    EXPECT_EQ(q.LayoutDescription, QString::fromLatin1(c.description));
    EXPECT_EQ(q.DampedCapable, c.damped) << c.layout.constData() << " rev " << c.revision;
    EXPECT_EQ(q.BecSteps, c.becSteps);
    EXPECT_EQ(q.Eep_Pgm_BEC_Voltage_High, c.becByte);
  }

  ScriptedMessages messages;
  QByteArray unlisted = SettingsBlock("Dummy", 20, EscModeKind::Main);
  EscSettings q;
  // Dummy sits at index 0 of the loaded list, which lookups never match, so the decode fails. With
  // the second argument true, the failure is reported as a message.
  EXPECT_FALSE(q.DecodeBlock(unlisted, true, false));
  EXPECT_EQ(messages.Texts(), QStringList{QStringLiteral("ESC not in list: Dummy")});
  EXPECT_EQ(q.LayoutIndex, 0);

  // An installed lookup takes the list's place until it is removed again.
  EscLayoutList other;
  // This local list holds only Dummy, and while it is installed the decoder resolves the name
  // through it instead of through ESCLayouts().
  other.AddOrReplace(Layout(QStringLiteral("Dummy"), 0, 0, QStringLiteral("other list")));
  SettingsServices::SetLayouts(&other);
  EXPECT_TRUE(q.DecodeBlock(unlisted, false, false));
  EXPECT_EQ(q.LayoutDescription, QStringLiteral("other list"));
  SettingsServices::SetLayouts(nullptr);
  // Once the local list is removed, decoding falls back to the loaded list and fails again.
  EXPECT_FALSE(q.DecodeBlock(unlisted, false, false));
}

// ---- MCU identification ----

TEST(SiLabsDevices, TableRows) {
  struct {
    int family;
    int derivative;
    const char* name;
    int flash;
    int top;
    int lock;
  } cases[] = {
      {0x0A, 0x61, "C8051F331", 8192, 7679, 7679},
      {0x0A, 0x99, "C8051F33x", 8192, 7679, 7679},  // an unlisted derivative takes the family's row
      {0x0A, 0x2E, "C8051F334", 2048, 2047, 2047},
      {0x08, 0x39, "C8051F317", 16384, 0, 15871},
      {0x08, 0x7C, "C8051F315", 8192, 8191, 8191},
      {0x08, 0x00, "C8051F31x", 16384, 15871, 15871},
      {0x2B, 0xD3, "C8051F393", 16384, 16383, 16383},
      {0x2B, 0xD5, "C8051F395", 8192, 0, 8191},
      {0x2B, 0xD9, "C8051F399", 4096, 4095, 4095},
      {0x2B, 0x10, "C8051F39x", 16384, 16383, 16383},
      {0x30, 0x03, "EFM8BB10F8G_SOIC16", 8192, 8192, 0},
      {0x30, 0x08, "EFM8BB10F2G_QFN20", 2048, 2048, 0},
      {0x30, 0xD4, "C8051F854-GU/IU", 4096, 4095, 4095},
      {0x30, 0xE5, "C8051F865-GS/IS", 2048, 2047, 2047},
      {0x30, 0xF0, "C8051F850-GM/IM", 8192, 8191, 8191},
      {0x30, 0x04, "C8051F8xx", 8192, 8191, 8191},
      {0x32, 0x01, "EFM8BB22F16G_QFN28", 16384, 16384, 0},
      {0x32, 0x03, "EFM8BB21F16G_QFN20", 16384, 16384, 0},
  };
  // The page size is 512 in every listed row. The name comes from the family id together with the
  // derivative id, and the row keeps the ids asked for, even an unlisted derivative such as 0x99.
  for (const auto& c : cases) {
    const SiLabsDevice info = SiLabsDeviceInfo(c.family, c.derivative);
    EXPECT_EQ(info.Name.toStdString(), c.name);
    EXPECT_EQ(info.FamilyId, c.family) << c.name;
    EXPECT_EQ(info.DerivativeId, c.derivative) << c.name;
    EXPECT_EQ(info.PageSize, 512) << c.name;
    EXPECT_EQ(info.FlashSize, c.flash) << c.name;
    EXPECT_EQ(info.TopAddress, c.top) << c.name;
    EXPECT_EQ(info.LockByteAddress, c.lock) << c.name;
  }

  // Families without rows, 0x1E included, give the UNKNOWN row, whose numeric fields the test
  // expects to add up to 0.
  for (int family : {0x00, 0x05, 0x31, 0x1E}) {
    const SiLabsDevice unknown = SiLabsDeviceInfo(family, 0x60);
    EXPECT_EQ(unknown.Name, QStringLiteral("UNKNOWN"));
    EXPECT_EQ(unknown.FamilyId + unknown.DerivativeId + unknown.PageSize + unknown.FlashSize +
                  unknown.TopAddress + unknown.LockByteAddress,
              0);
  }
}

TEST(SiLabsDevices, EveryTableNameGivesItsOwnIds) {
  const char* names[] = {
      "C8051F316",           "C8051F317",          "C8051F310",          "C8051F311",
      "C8051F312",           "C8051F313",          "C8051F314",          "C8051F315",
      "C8051F332",           "C8051F333",          "C8051F334",          "C8051F335",
      "C8051F330",           "C8051F331",          "C8051F390",          "C8051F391",
      "C8051F392",           "C8051F393",          "C8051F394",          "C8051F395",
      "C8051F396",           "C8051F397",          "C8051F398",          "C8051F399",
      "EFM8BB10F8G_QSOP24",  "EFM8BB10F8G_QFN20",  "EFM8BB10F8G_SOIC16", "EFM8BB10F4G_QFN20",
      "EFM8BB10F2G_QFN20",   "C8051F850-GU/IU",    "C8051F851-GU/IU",    "C8051F852-GU/IU",
      "C8051F853-GU/IU",     "C8051F854-GU/IU",    "C8051F855-GU/IU",    "C8051F860-GS/IS",
      "C8051F861-GS/IS",     "C8051F862-GS/IS",    "C8051F863-GS/IS",    "C8051F864-GS/IS",
      "C8051F865-GS/IS",     "C8051F850-GM/IM",    "C8051F851-GM/IM",    "C8051F852-GM/IM",
      "C8051F853-GM/IM",     "C8051F854-GM/IM",    "C8051F855-GM/IM",    "EFM8BB22F16G_QFN28",
      "EFM8BB21F16G_QSOP24", "EFM8BB21F16G_QFN20",
  };
  for (const char* name : names) {
    const QString n = QString::fromLatin1(name);
    // Going from name to ids and back must give the same name, so no two names in the list share a
    // pair of ids.
    EXPECT_EQ(SiLabsDeviceInfo(SiLabsFamilyId(n), SiLabsDerivativeId(n)).Name, n) << name;
  }
}

TEST(SiLabsDevices, IdsOfOtherNames) {
  struct {
    const char* name;
    int family;
    int derivative;
  } cases[] = {
      {"c8051f330", 0x0A, 0x60},
      {"C8051F850-IU", 0x30, 0xD0},
      {"C8051F853-GM", 0x30, 0xF3},
      {"C8051F855 IM", 0x30, 0xF5},
      {"C8051F850", 0x30, 0x00},
      {"C8051F370", 0x2B, 0x00},
      {"C8051F31x", 0x08, 0x00},
      {"EFM8BB10F8G-QFN20", 0x30, 0x00},
      {"EFM8BB21F16G_QFN28", 0x32, 0x01},
      {"ATmega8", 0x00, 0x00},
      {"", 0x00, 0x00},
  };
  // Matching ignores case, and a shortened package such as "-IU", "-GM" or " IM" still finds its
  // derivative. A name in a known family but in no row gets derivative 0, such as "C8051F850"
  // without a package or "EFM8BB10F8G-QFN20" with '-' for '_'. Names outside the SiLabs families
  // give 0 for both ids.
  for (const auto& c : cases) {
    EXPECT_EQ(SiLabsFamilyId(QString::fromLatin1(c.name)), c.family) << c.name;
    EXPECT_EQ(SiLabsDerivativeId(QString::fromLatin1(c.name)), c.derivative) << c.name;
  }
}

TEST(McuNames, FamiliesAndAtmelSignatures) {
  struct {
    int id;
    const char* name;
  } cases[] = {
      {0x08, "C8051F31x"},
      {0x0A, "C8051F33x"},
      {0x2B, "C8051F39x/37x"},
      {0x30, "C8051F85x/86x or EFM8BB10Fx"},
      {0x32, "EFM8BB21Fx"},
      {0x05, "Unknown Device"},
      {0x00, "Unknown Device"},
      {0x1E9307, "ATmega8/ATmega8A"},
      {0x1E9406, "ATmega168"},
      {0x1E940B, "ATmega168P/ATmega168PA"},
      {0x1E920A, "ATmega48P/ATmega48PA"},  // the table lists ATmega48P twice
      {0x1E9584, "AT90PWM324/ATmega32M1"},
      {0x1E9999, "Unknown Device"},
      {0x1E8FFF, "Unknown Device"},
  };
  // McuName takes either a SiLabs family id or a 24-bit Atmel signature. Rows sharing a signature
  // are joined with '/', and ids without a row give "Unknown Device".
  for (const auto& c : cases) EXPECT_EQ(McuName(c.id).toStdString(), c.name) << std::hex << c.id;
}

TEST(SimonKLayouts, TableInOrder) {
  QStringList names;
  // The names are gathered in table order, which the indices below depend on.
  for (const SimonKLayout& l : SimonKLayouts()) names << QString::fromLatin1(l.Name);
  EXPECT_EQ(
      names.join(QLatin1Char(' ')).toStdString(),
      "na afro afro_hv afro_nfet afro2 arctictiger birdie70a bs bs_nfet bs40a diy0 dlu40a dlux dys_nfet "
      "hk200a "
      "hm135a kda maytech30a maytech40a maytech60a mkblctrl1 rb50a rb70a rct50a tbs tbs_hv tgy tgy6a tp "
      "tp_8khz tp_i2c tp_nfet tp70a");

  struct {
    const char* name;
    int index;
    const char* pin;
    int low, high, ext;
  } cases[] = {
      {"na", 0, "", 0x3F, 0xCA, 0x00},         {"bs", 7, "PD2", 0x2E, 0xCF, 0x00},
      {"DLU40A", 11, "PD2", 0x9F, 0xCA, 0x00}, {"dlux", 12, "PD2", 0xAE, 0xCA, 0x00},
      {"rct50a", 23, "PD2", 0xBF, 0xCA, 0x00}, {"tbs_hv", 25, "PB0", 0x3F, 0xCA, 0x00},
  };
  for (const auto& c : cases) {
    // The lookup ignores case, so "DLU40A" finds row 11.
    const int index = FindSimonKLayout(QString::fromLatin1(c.name));
    ASSERT_EQ(index, c.index) << c.name;
    // The ASSERT above has already made the index non-negative before it is cast for indexing.
    const SimonKLayout& l = SimonKLayouts()[static_cast<std::size_t>(index)];
    EXPECT_STREQ(l.Pin, c.pin);
    EXPECT_EQ(l.FuseLow, c.low) << c.name;
    EXPECT_EQ(l.FuseHigh, c.high) << c.name;
    EXPECT_EQ(l.FuseExtended, c.ext) << c.name;
  }
  // A missing name gives -1 here, where FindLayout gives 0.
  EXPECT_EQ(FindSimonKLayout(QStringLiteral("blheli")), -1);
  // Descriptions are kept as written, including the leading blank of entry 23.
  EXPECT_STREQ(
      SimonKLayouts()[9].Description,
      "For HK Blue Series 40A (not F-40A) * the same as \"bs\" but with flipped AnFET and CnFET pins.");
  EXPECT_STREQ(SimonKLayouts()[23].Description, " RCTimer 50A with all FETs on PORTD");
}

}  // namespace
