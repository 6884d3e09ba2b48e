/*
 * Checks that IniFile reads sections and keys without regard to case, accepts any line-end style
 * and two text encodings, parses integers and booleans with defaults, and writes back with CRLF
 * line ends while keeping comments, order and existing spelling. Each test builds files through
 * the TempFolder helpers (WriteFile, Path, ReadFile, dir) and inspects the result through
 * IniFile's read methods or its Text(). Edits stay in memory until UpdateFile(), which writes the
 * whole file and throws OperationError when it cannot.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>

#include "base/Errors.h"
#include "settings/IniFile.h"
#include "support/TempFolder.h"

using namespace quorix;

namespace {

class IniFileTest : public ::testing::Test, protected TempFolder {
 protected:
};

TEST_F(IniFileTest, ReadsSectionsAndKeysWhateverTheirCase) {
  // The trailing space after the first value and the blank line between sections must not reach
  // the parsed values.
  const QString path = WriteFile("a.ini",
                                 "; settings\r\n"
                                 "[Hardware]\r\n"
                                 "Eep_ESC_Layout = XP_7A \r\n"
                                 "Eep_Layout_Revision=20\r\n"
                                 "\r\n"
                                 "[Setup]\r\n"
                                 "Eep_Pgm_Beep_Strength=80\r\n"
                                 "Empty=\r\n");
  const IniFile ini(path);
  EXPECT_EQ(ini.Sections().join(',').toStdString(), "Hardware,Setup");
  EXPECT_EQ(ini.Keys("hardware").join(',').toStdString(), "Eep_ESC_Layout,Eep_Layout_Revision");
  // An empty QString means the key exists with no text, as for "Empty=", while std::nullopt means
  // the key is absent, so ValueExists must follow has_value().
  struct {
    const char* section;
    const char* key;
    std::optional<QString> value;
  } cases[] = {
      {"Hardware", "Eep_ESC_Layout", QStringLiteral("XP_7A")},
      {"HARDWARE", "eep_esc_layout", QStringLiteral("XP_7A")},
      {"setup", "EEP_PGM_BEEP_STRENGTH", QStringLiteral("80")},
      {"Setup", "Empty", QString()},
      {"Setup", "Eep_ESC_Layout", std::nullopt},
      {"Nowhere", "Eep_ESC_Layout", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini.Value(c.section, c.key), c.value) << c.section << "/" << c.key;
    EXPECT_EQ(ini.ValueExists(c.section, c.key), c.value.has_value()) << c.section << "/" << c.key;
  }
  EXPECT_EQ(ini.ReadString("Setup", "Missing", "fallback"), QStringLiteral("fallback"));
  EXPECT_TRUE(ini.SectionExists("SETUP"));
  EXPECT_FALSE(ini.SectionExists("Name"));
}

// The second and third texts have no terminator after the last line, so the final key must still
// be read.
TEST_F(IniFileTest, ReadsEveryKindOfLineEnd) {
  for (const QByteArray& text :
       {QByteArray("[S]\nA=1\nB=2\n"), QByteArray("[S]\rA=1\rB=2"), QByteArray("[S]\r\nA=1\r\nB=2")}) {
    const IniFile ini(WriteFile("ends.ini", text));
    EXPECT_EQ(ini.ReadInteger("S", "A", 0), 1);
    EXPECT_EQ(ini.ReadInteger("S", "B", 0), 2);
  }
}

// The same name, stored in two encodings, must come back as the same QString.
TEST_F(IniFileTest, ReadsUtf8AndOlderSingleByteText) {
  const IniFile utf8(WriteFile("u.ini",
                               "\xEF\xBB\xBF[Name]\r\nName=K\xC3\xA4"
                               "fer\r\n"));
  EXPECT_EQ(utf8.ReadString("Name", "Name", {}), QStringLiteral(u"K\u00e4fer"));
  const IniFile latin1(WriteFile("l.ini",
                                 "[Name]\r\nName=K\xE4"
                                 "fer\r\n"));
  EXPECT_EQ(latin1.ReadString("Name", "Name", {}), QStringLiteral(u"K\u00e4fer"));
}

// Text that is not a whole number, or that does not fit in an int, yields the default. For example
// "0x1F" and "$10" read as hex give 31 and 16, while "12abc" and "99999999999" give -5.
TEST_F(IniFileTest, Integers) {
  struct {
    const char* text;  // nullptr: the key is missing
    int expected;
  } cases[] = {
      {"12", 12},  {" 7 ", 7}, {"-1", -1},    {"0x1F", 31},        {"0X1f", 31},  {"$10", 16},
      {"abc", -5}, {"", -5},   {"12abc", -5}, {"99999999999", -5}, {nullptr, -5},
  };
  for (const auto& c : cases) {
    // The path is never created, so each case starts from an empty file held only in memory.
    IniFile ini(Path("none.ini"));
    if (c.text) ini.WriteString("S", "K", QString::fromLatin1(c.text));
    EXPECT_EQ(ini.ReadInteger("S", "K", -5), c.expected) << (c.text ? c.text : "(missing)");
  }
}

// Any nonzero number counts as true, so "2" gives true. Words match in any case, and a lone "y" or
// "N" counts like "Yes" or "no". Unrecognised or empty text gives the default, as both "maybe"
// rows show.
TEST_F(IniFileTest, BooleansTakeNumbersAndWords) {
  struct {
    const char* text;  // nullptr: the key is missing
    bool defaultValue;
    bool expected;
  } cases[] = {
      {"1", false, true},    {"0", true, false},    {"2", false, true},      {"TRUE", false, true},
      {"true", false, true}, {"Yes", false, true},  {"y", false, true},      {"FALSE", true, false},
      {"no", true, false},   {"N", true, false},    {"maybe", true, true},   {"maybe", false, false},
      {"", true, true},      {nullptr, true, true}, {nullptr, false, false},
  };
  for (const auto& c : cases) {
    IniFile ini(Path("none.ini"));
    if (c.text) ini.WriteString("S", "K", QString::fromLatin1(c.text));
    EXPECT_EQ(ini.ReadBool("S", "K", c.defaultValue), c.expected) << (c.text ? c.text : "(missing)");
  }
  IniFile ini(Path("none.ini"));
  // By default a bool is written as a digit; BoolStyle::Words writes an upper-case word instead.
  ini.WriteBool("S", "Digit", true);
  ini.WriteBool("S", "Word", false, IniFile::BoolStyle::Words);
  EXPECT_EQ(ini.ReadString("S", "Digit", {}), QStringLiteral("1"));
  EXPECT_EQ(ini.ReadString("S", "Word", {}), QStringLiteral("FALSE"));
}

// On update a changed key keeps its spelling and line, and spaces around '=' are dropped. A new
// key goes after the section's last key but before its trailing comment, and a new section goes at
// the end. Line ends become CRLF, and each section is preceded by exactly one blank line, so the
// two blank lines collapse.
TEST_F(IniFileTest, OverwritesKeyByKeyAndKeepsEverythingElseInOrder) {
  const QString path = WriteFile("keep.ini",
                                 "; written by hand\n"
                                 "[Mine]\n"
                                 "Colour=blue\n"
                                 "[setup]\n"
                                 "; the beeper\n"
                                 "eep_pgm_beep_strength = 80\n"
                                 "Old=1\n"
                                 "; end of setup\n"
                                 "\n"
                                 "\n"
                                 "[Hardware]\n"
                                 "Eep_ESC_Layout=XP_7A\n");
  IniFile ini(path);
  ini.WriteInteger("Setup", "Eep_Pgm_Beep_Strength", 120);
  ini.WriteInteger("Setup", "Eep_Pgm_Beacon_Delay", 4);
  ini.WriteString("DateTime", "Created", "2024-05-06 07:08:09");
  ini.WriteString("Hardware", "Eep_ESC_Layout", "Bec_18A");
  ini.UpdateFile();

  const QByteArray expected =
      "; written by hand\r\n"
      "\r\n"
      "[Mine]\r\n"
      "Colour=blue\r\n"
      "\r\n"
      "[setup]\r\n"
      "; the beeper\r\n"
      "eep_pgm_beep_strength=120\r\n"
      "Old=1\r\n"
      "Eep_Pgm_Beacon_Delay=4\r\n"
      "; end of setup\r\n"
      "\r\n"
      "[Hardware]\r\n"
      "Eep_ESC_Layout=Bec_18A\r\n"
      "\r\n"
      "[DateTime]\r\n"
      "Created=2024-05-06 07:08:09\r\n";
  EXPECT_EQ(ReadFile(path).toStdString(), expected.toStdString());

  // What was written reads back the same and is written again unchanged.
  IniFile again(path);
  // Reading the written file and rendering it again gives identical bytes, so repeated loads and
  // saves do not drift.
  EXPECT_EQ(again.Text().toStdString(), expected.toStdString());
}

// "hardware" matches the existing "Hardware" section, so its key joins that section, which keeps
// the spelling of its first write.
TEST_F(IniFileTest, NewFileGetsSectionsInTheOrderWritten) {
  IniFile ini(Path("new.ini"));
  EXPECT_TRUE(ini.Sections().isEmpty());
  ini.WriteString("DateTime", "Created", "now");
  ini.WriteString("Name", "Name", "Front");
  ini.WriteInteger("Hardware", "Eep_Layout_Revision", 20);
  ini.WriteInteger("hardware", "Eep_FW_Main_Revision", 14);
  ini.UpdateFile();
  EXPECT_EQ(
      ReadFile(Path("new.ini")).toStdString(),
      "[DateTime]\r\nCreated=now\r\n\r\n[Name]\r\nName=Front\r\n\r\n[Hardware]\r\nEep_Layout_Revision=20\r\n"
      "Eep_FW_Main_Revision=14\r\n");
}

// The later "[s]" merges into "[S]" under the first spelling, and for a key written twice the
// earlier value wins.
TEST_F(IniFileTest, DuplicateSectionsAreReadAsOne) {
  const IniFile ini(WriteFile("dup.ini", "[S]\nA=1\n[T]\nC=3\n[s]\nB=2\nA=9\n"));
  EXPECT_EQ(ini.Sections().join(',').toStdString(), "S,T");
  EXPECT_EQ(ini.ReadInteger("S", "A", 0), 1) << "the first entry of a key counts";
  EXPECT_EQ(ini.ReadInteger("S", "B", 0), 2);
}

// Both deletes match names in any case, and names that are not present are ignored without error.
TEST_F(IniFileTest, EraseSectionAndDeleteKey) {
  IniFile ini(WriteFile("erase.ini", "[A]\nx=1\ny=2\n[B]\nz=3\n"));
  ini.DeleteKey("a", "X");
  ini.EraseSection("b");
  ini.DeleteKey("Nowhere", "x");
  ini.EraseSection("Nowhere");
  EXPECT_FALSE(ini.ValueExists("A", "x"));
  EXPECT_FALSE(ini.SectionExists("B"));
  EXPECT_EQ(ini.Text().toStdString(), "[A]\r\ny=2\r\n");
}

// Each line break in a value, including a CR LF pair, becomes one space, so the stored file stays
// one line per key.
TEST_F(IniFileTest, ValuesStayOnOneLineAndBadNamesAreRefused) {
  IniFile ini(Path("v.ini"));
  ini.WriteString("Name", "Name", "two\r\nlines\nand\rmore");
  EXPECT_EQ(ini.ReadString("Name", "Name", {}), QStringLiteral("two lines and more"));
  EXPECT_EQ(ini.Text().toStdString(), "[Name]\r\nName=two lines and more\r\n");

  struct {
    const char* section;
    const char* key;
  } bad[] = {{"S", ""},   {"S", "a=b"}, {"S", "a\nb"}, {"S", " a"},
             {"S", "[a"}, {"", "k"},    {"a]b", "k"},  {"a\rb", "k"}};
  for (const auto& c : bad)
    EXPECT_THROW(ini.WriteString(c.section, c.key, "v"), std::invalid_argument) << c.section << "/" << c.key;
}

// Neither a missing folder nor a file used as a folder can hold the target, so UpdateFile must
// throw and leave the existing file untouched.
TEST_F(IniFileTest, AFileThatCannotBeWrittenIsAnErrorAndTheOldFileStays) {
  const QString existing = WriteFile("old.ini", "[S]\r\nA=1\r\n");
  // A folder that does not exist, and a "folder" that is a file.
  for (const QString& path : {Path("no/such/folder/x.ini"), existing + "/x.ini"}) {
    IniFile ini(path);
    ini.WriteInteger("S", "A", 2);
    EXPECT_THROW(ini.UpdateFile(), OperationError) << path.toStdString();
  }
  EXPECT_EQ(ReadFile(existing).toStdString(), "[S]\r\nA=1\r\n");
  // A file replaced as a whole: after a good write, no temporary file is left beside it.
  IniFile ini(existing);
  ini.WriteInteger("S", "A", 2);
  ini.UpdateFile();
  EXPECT_EQ(ReadFile(existing).toStdString(), "[S]\r\nA=2\r\n");
  // Only old.ini remains in the folder, so the write leaves no other file behind.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).join(',').toStdString(), "old.ini");
}

TEST_F(IniFileTest, AFileThatCannotBeReadIsAnError) {
  // A directory named like an ini file makes the constructor throw instead of yielding an empty
  // file.
  QDir(dir.path()).mkdir("folder.ini");
  EXPECT_THROW(IniFile ini(Path("folder.ini")), OperationError);
}

}  // namespace
