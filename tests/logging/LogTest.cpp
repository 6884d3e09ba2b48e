/*
 * Tests the logging module. Log* routines feed a global program log tree, LogIndent and
 * LogUnindent set the depth of new lines, and opening, suspending and closing decide whether
 * anything is recorded. Describe renders nodes as "depth|caption|segments", so whole trees can be
 * compared as strings. The fixture reopens logging and clears the log before each test. Later
 * tests write the tree as TLG, text and RTF, read TLG back and refuse damaged TLG files.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "base/Messages.h"
#include "base/SystemInfo.h"
#include "logging/Log.h"
#include "support/ScriptedMessages.h"

using namespace quorix;

namespace {

// A node as "depth|caption|colour:text,colour:text" (colours in hex, no segments: "-").
std::string Describe(const LogNode& node) {
  // The level is the node's depth in the tree, 0 for top-level lines.
  QString text = QStringLiteral("%1|%2|").arg(node.Level()).arg(node.Text());
  if (!node.HasSegments()) return (text + QLatin1Char('-')).toStdString();
  QStringList segments;
  for (const ColoredText& s : node.Segments())
    segments << QStringLiteral("%1:%2").arg(s.color, 0, 16).arg(s.text);
  return (text + segments.join(QLatin1Char(','))).toStdString();
}

std::string Describe(const LogTree& tree) {
  std::string all;
  // ForEach visits nodes in pre-order, so lines appear in the order they would be read from top to
  // bottom.
  tree.ForEach([&all](const LogNode& node) { all += Describe(node) + "\n"; });
  return all;
}

// Logging active with an empty log at depth 0 and level 1.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Opening writes header lines into the log, so the log is cleared afterwards, and the depth
    // goes back to 0 whatever an earlier test left.
    OpenLogWindow(false, true);
    ProgramLog().Clear();
    LogUnindent(LogDepth());
    SetLogLevel(1);
  }
  void TearDown() override { CloseLogWindow(); }
};

TEST_F(LogTest, LinesNestByDepthWithFillersForSkippedDepths) {
  LogNavyLn(QStringLiteral("Step"));
  // The depth jumps from 0 to 2, so a filler node is made at depth 1 to hold the depth-2 line.
  LogIndent(2);
  LogBlue(QStringLiteral("Detail "));
  LogGreenLn(QStringLiteral("42"));
  // Without a count, LogUnindent goes back one level, so Sub lands at depth 1 and Next at 0.
  LogUnindent();
  LogBlackLn(QStringLiteral("Sub"));
  LogUnindent();
  LogBlackLn(QStringLiteral("Next"));
  EXPECT_EQ(Describe(ProgramLog()),
            "0|Step|800000:Step\n"
            "1|Detail |ff0000:\n"  // the filler for depth 1: the caption of the line, one empty segment
            "2|Detail 42|ff0000:Detail ,8000:42\n"
            "1|Sub|0:Sub\n"
            "0|Next|0:Next\n");
}

TEST_F(LogTest, ResultsAndAppendsGoToTheAnnouncingLine) {
  LogNavyLn(QStringLiteral("Reading"));
  LogIndent();
  LogBlackLn(QStringLiteral("block 1"));
  LogBlackLn(QStringLiteral("block 2"));
  LogUnindent();
  // The result goes to the last line written at depth 0, Reading, not to the block lines below it,
  // and is appended in red as " FAILED".
  LogResult(false);
  LogNavy(QStringLiteral("Writing"));  // a line still open
  // Writing is still open, so " OK" is added to that same line in green.
  LogResult(true);
  LogEndLine();
  // Appending to depth 0 after the line has ended still reaches Writing, with a space added before
  // the text.
  LogAppend(0, QStringLiteral("(twice)"), LogColor::Purple);
  EXPECT_EQ(Describe(ProgramLog()),
            "0|Reading FAILED|800000:Reading,ff: FAILED\n"
            "1|block 1|0:block 1\n"
            "1|block 2|0:block 2\n"
            "0|Writing OK (twice)|800000:Writing,8000: OK,800080: (twice)\n");
}

TEST_F(LogTest, ReplaceTextSetsTheLineOfThatDepth) {
  LogFuchsiaLn(QStringLiteral("placeholder"));
  LogIndent();
  LogBlackLn(QStringLiteral("child"));
  LogUnindent();
  // Only the caption text is replaced; the line keeps its fuchsia colour and its child stays in
  // place.
  LogReplaceText(0, QStringLiteral("Name"));
  LogAppend(0, QStringLiteral("1.0"), LogColor::Blue);
  EXPECT_EQ(Describe(*ProgramLog().TopLevel()[0]), "0|Name 1.0|ff00ff:Name,ff0000: 1.0");
}

TEST_F(LogTest, NothingIsLoggedWhileInactive) {
  // Calls every logging routine once, including LogIndent, so any change to the log or to the
  // depth would show.
  const auto everyRoutine = [] {
    LogWrite(QStringLiteral("a"), LogColor::Red);
    LogBlueLn(QStringLiteral("b"));
    LogIndent();
    LogResult(true);
    LogAppend(0, QStringLiteral("c"), LogColor::Black);
    LogReplaceText(0, QStringLiteral("d"));
    LogHexDump(QByteArray("\x01\x02\x03", 3), true);
    LogHexDump({}, false);
    LogWrittenVerified(QByteArray("\x01", 1), QByteArray("\x02", 1), true);
    LogFileVersionInfo(ProgramFileName());
    LogEndLine();
  };
  SuspendLogging();
  EXPECT_FALSE(LogActive());
  everyRoutine();
  EXPECT_TRUE(ProgramLog().IsEmpty());
  // LogIndent was ignored while logging was suspended, so the depth is still 0.
  EXPECT_EQ(LogDepth(), 0);
  ResumeLogging();
  EXPECT_TRUE(LogActive());

  // Closing stops logging independently of suspension; the same calls must still change nothing.
  CloseLogWindow();
  everyRoutine();
  EXPECT_TRUE(ProgramLog().IsEmpty());
  // Resuming does not reopen a closed log.
  SuspendLogging();
  ResumeLogging();
  EXPECT_FALSE(LogActive());
}

TEST_F(LogTest, ResumingEndsAHalfWrittenLine) {
  LogBlack(QStringLiteral("keep-alive "));
  SuspendLogging();
  EXPECT_TRUE(LogSuspended());
  // This line is written while logging is suspended, so it is lost.
  LogBlackLn(QStringLiteral("lost"));
  // Resuming ends the open keep-alive line, so the next text starts a new node instead of joining
  // it.
  ResumeLogging();
  EXPECT_FALSE(LogSuspended());
  LogBlackLn(QStringLiteral("new line"));
  EXPECT_EQ(Describe(ProgramLog()), "0|keep-alive |0:keep-alive \n0|new line|0:new line\n");

  // Suspending twice: one resume is enough, and the suspend scope resumes only what it suspended.
  SuspendLogging();
  SuspendLogging();
  // Suspensions are not counted: one resume after two suspends makes logging active again.
  ResumeLogging();
  EXPECT_TRUE(LogActive());
  {
    // LogQuiet suspends logging for its scope; on leaving, it resumes only what it suspended,
    // which here is active logging.
    const LogQuiet quiet;
    EXPECT_FALSE(LogActive());
  }
  EXPECT_TRUE(LogActive());
}

TEST_F(LogTest, HexDumps) {
  struct {
    int level;
    QByteArray data;
    bool withCrc;
    std::string expected;
  } cases[] = {
      {1, {}, false, "0|[]|800000:[]\n"},
      {1, QByteArray::fromHex("0a1b2c"), false, "0|$[0A 1B 2C]|800000:$[,ff0000:0A 1B 2C,800000:]\n"},
      {1, QByteArray::fromHex("0102aabb"), true,
       "0|$[01 02][AA BB]|800000:$[,ff0000:01 02,800000:],800000:[AA BB]\n"},
      // Only the CRC: an empty data line.
      {1, QByteArray::fromHex("aabb"), true, "0|$[][AA BB]|800000:$[,ff0000:,800000:],800000:[AA BB]\n"},
      {1, QByteArray::fromHex("000102030405060708090a0b0c0d0e0f10"), false,
       "0|$[00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F]|800000:$[,ff0000:00 01 02 03 04 05 06 07 08 09 "
       "0A "
       "0B 0C 0D 0E 0F,800000:]\n"
       "0|$[10]|800000:$[,ff0000:10,800000:]\n"},
      // From level 3 on: the characters below every line; blanks and control bytes as hex.
      {3, QByteArray("A \x01z", 4) + QByteArray::fromHex("1234"), true,
       "0|$[41 20 01 7A][12 34]|800000:$[,ff0000:41 20 01 7A,800000:],800000:[12 34]\n"
       "0| [A  20 01 z ]|0: [A  20 01 z ]\n"},
  };
  // Each case starts from an empty log at its own level. With CRC the last two bytes go in a
  // second bracket, and 17 bytes split into a line of 16 and a line of 1. At level 3 a character
  // line follows: printable characters are padded to two columns, and blanks and control bytes
  // show as hex, so 'A', ' ', 0x01, 'z' give "A  20 01 z ".
  for (const auto& c : cases) {
    ProgramLog().Clear();
    SetLogLevel(c.level);
    LogHexDump(c.data, c.withCrc);
    EXPECT_EQ(Describe(ProgramLog()), c.expected) << c.data.toHex().toStdString();
  }
}

TEST_F(LogTest, WrittenAndVerifiedBytes) {
  const QByteArray written = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f1011");
  QByteArray verified = written;
  // Bytes 1 and 2 differ, so only these appear in red in the verified dump.
  verified[1] = 0x7F;
  verified[2] = 0x7E;

  // At level 1, with the last argument false, nothing is logged.
  LogWrittenVerified(written, written, false);
  EXPECT_TRUE(ProgramLog().IsEmpty()) << "level 1 logs only failures";

  // Each list is split into lines of 16 bytes, each byte followed by a space, under a green
  // Written heading and a red Verified heading.
  LogWrittenVerified(written, verified, true);
  EXPECT_EQ(
      Describe(ProgramLog()),
      "0|Written (hex):|8000:Written (hex):\n"
      "1|01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 |0:01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 "
      "\n"
      "1|11 |0:11 \n"
      "0|Verified (hex):|ff:Verified (hex):\n"
      "1|01 7F 7E 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 |0:01 ,ff:7F 7E ,0:04 05 06 07 08 09 0A 0B 0C 0D 0E "
      "0F 10 \n"
      "1|11 |0:11 \n");

  ProgramLog().Clear();
  // At level 2 a matching write is logged as well, without a Verified part.
  SetLogLevel(2);
  LogWrittenVerified(QByteArray::fromHex("aa"), QByteArray::fromHex("aa"), false);
  EXPECT_EQ(Describe(ProgramLog()), "0|Written (hex):|8000:Written (hex):\n1|AA |0:AA \n");
}

TEST_F(LogTest, FileVersionInfo) {
  // A missing file is reported in red with its path in green; the program's own file gives its
  // product name and version, with child lines of version fields.
  LogFileVersionInfo(QStringLiteral("/nonexistent/tool"));
  LogFileVersionInfo(ProgramFileName());
  const auto& top = ProgramLog().TopLevel();
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(Describe(*top[0]),
            "0|No FileVersionInfo found for /nonexistent/tool|ff:No FileVersionInfo found "
            "for ,8000:/nonexistent/tool");
  EXPECT_EQ(top[1]->Text(), ProductName() + QLatin1Char(' ') + ProgramVersion());
  ASSERT_EQ(top[1]->Segments().size(), 2);
  EXPECT_EQ(top[1]->Segments()[0].color, LogColor::Fuchsia);
  EXPECT_EQ(top[1]->Segments()[1].color, LogColor::Blue);
  QStringList keys;
  // The first word of each child caption is the field name.
  for (const auto& child : top[1]->Children()) keys << child->Text().section(QLatin1Char(' '), 0, 0);
  EXPECT_EQ(keys.join(QLatin1Char(',')).toStdString(),
            "File:,FileVersionInfoSize,FileDescription,FileVersion,InternalName,OriginalFilename,ProductName,"
            "ProductVersion");
}

TEST_F(LogTest, OpeningWritesTheHeaderAndSetsTheFirstLevel) {
  LogNavyLn(QStringLiteral("old"));
  // Opening again while the log is open replaces it with a fresh header, so the earlier line is
  // gone. Three header lines remain: one with the date's two-digit year, one of system details
  // whose middle segment gives 64 or 32 bits, and the product with its version.
  OpenLogWindow(false, true);
  EXPECT_TRUE(LogActive());
  EXPECT_TRUE(LogWindowOpen());
  const auto& top = ProgramLog().TopLevel();
  ASSERT_EQ(top.size(), 3u);
  EXPECT_TRUE(top[0]->Text().contains(QString::number(QDate::currentDate().year() % 100)))
      << top[0]->Text().toStdString();
  const ColoredTextList system = top[1]->Segments();
  ASSERT_EQ(system.size(), 3);
  EXPECT_EQ(system[1].text, Is64BitWindows() ? QStringLiteral(" 64") : QStringLiteral(" 32"));
  EXPECT_EQ(top[2]->Text(), ProductName() + QLatin1Char(' ') + ProgramVersion());
  EXPECT_GE(LogLevel(), 1);
}

// ---- The tree's files ---------------------------------------------------------------------------

void FillSample() {
  // The sample holds braces, a backslash and an accented letter for escaping, a literal
  // backslash-n, and a depth jump from 1 to 3 that needs a filler node.
  LogNavyLn(QStringLiteral("Connect"));
  LogIndent();
  LogBlue(QStringLiteral("Port: "));
  LogFuchsiaLn(QStringLiteral("ttyUSB0 {x} \\ é"));
  LogIndent(2);
  LogHexDump(QByteArray::fromHex("2f00aa"), false);
  LogUnindent(2);
  LogBlackLn(QStringLiteral("two\\nlines"));
  LogUnindent();
  LogResult(true);
  LogMaroonLn(QStringLiteral("Done"));
}

TEST_F(LogTest, TlgFilesHoldTheTreeExactly) {
  FillSample();
  const std::string before = Describe(ProgramLog());
  const QByteArray file = ProgramLog().ToTlg();

  LogTree loaded;
  QString error;
  ASSERT_TRUE(loaded.FromTlg(file, &error)) << error.toStdString();
  EXPECT_EQ(Describe(loaded), before);
  EXPECT_EQ(loaded.Count(), ProgramLog().Count());
  // Loading must keep every field, so writing the loaded tree again gives the same bytes.
  EXPECT_TRUE(loaded.ToTlg() == file) << "written again, the file must be the same";

  // Node and segment fields as stored: count, then depth, image index, caption, flag, segments.
  LogTree one;
  // Integers are little-endian 32-bit, so red (0xFF) is stored as ff000000; a caption is its
  // length followed by its bytes.
  one.AddNode(nullptr, QStringLiteral("AB"), -1, ColoredTextList{{LogColor::Red, QStringLiteral("AB")}});
  one.AddNode(one.TopLevel()[0].get(), QStringLiteral("c"), 7, std::nullopt);
  EXPECT_EQ(one.ToTlg().toHex().toStdString(),
            "02000000"  // two nodes
            "00000000"
            "ffffffff"
            "02000000"
            "4142"
            "01"  // depth 0, image -1, "AB", segments
            "01000000"
            "ff000000"
            "02000000"
            "4142"  // one segment: red "AB"
            "01000000"
            "07000000"
            "01000000"
            "63"
            "00");  // depth 1, image 7, "c", none
}

TEST_F(LogTest, LoadingAFileReplacesTheLog) {
  FillSample();
  const std::string saved = Describe(ProgramLog());
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("Log.tlg"));
  QString error;
  ASSERT_TRUE(SaveLogFile(file, &error)) << error.toStdString();
  ProgramLog().Clear();
  LogBlackLn(QStringLiteral("other"));
  // Loading replaces the "other" line and resets the depth.
  ASSERT_TRUE(LoadLogFile(file, &error)) << error.toStdString();
  EXPECT_EQ(Describe(ProgramLog()), saved);
  // Logging goes on below the loaded lines, at the top level.
  LogBlackLn(QStringLiteral("after"));
  EXPECT_EQ(Describe(*ProgramLog().TopLevel().back()), "0|after|0:after");

  // A failed load names the file in its error text.
  EXPECT_FALSE(LoadLogFile(dir.filePath(QStringLiteral("missing.tlg")), &error));
  EXPECT_TRUE(error.contains(QStringLiteral("missing.tlg"))) << error.toStdString();
}

TEST(LogTree, CorruptTlgFilesAreRefused) {
  LogTree sample;
  LogNode* top =
      sample.AddNode(nullptr, QStringLiteral("top"), -1, ColoredTextList{{0, QStringLiteral("top")}});
  sample.AddNode(top, QStringLiteral("child"), -1, ColoredTextList{{0xFF, QStringLiteral("child")}});
  const QByteArray good = sample.ToTlg();

  LogTree tree;
  tree.AddNode(nullptr, QStringLiteral("kept"), -1, std::nullopt);
  QString error;
  // Cut short anywhere.
  for (int size = 0; size < good.size(); ++size) {
    // Each cut, including an empty file, must fail and leave an error text.
    ASSERT_FALSE(tree.FromTlg(good.left(size), &error)) << "cut at " << size;
    ASSERT_FALSE(error.isEmpty());
  }
  // In the good file the node count lies at 0, and the first node's fields at 4 (depth), 8
  // (image), 12 (caption length) and 16 to 18 ("top"). Then come 19 (segment flag), 20 (segment
  // count), 24 (colour), 28 (text length) and 32 to 34 (text), so the child's depth starts at 35.
  const auto withInt = [&good](int offset, qint32 value) {
    QByteArray bad = good;
    qToLittleEndian(value, bad.data() + offset);
    return bad;
  };
  struct {
    const char* what;
    QByteArray data;
    const char* error;
  } cases[] = {
      {"a node count beyond the file", withInt(0, 0x7FFFFFFF), "node count"},
      {"a negative node count", withInt(0, -1), "node count"},
      {"a caption longer than the file", withInt(12, 0x7FFFFFF0), "more than the rest of the file"},
      {"a negative caption length", withInt(12, -5), "length"},
      {"a segment count beyond the file", withInt(20, 1 << 30), "segment count"},
      {"a first node below the top", withInt(4, 1), "first node"},
      {"a node two levels deeper", withInt(35, 2), "depth"},
      {"bytes after the last node", good + QByteArray(1, '\0'), "follow the last node"},
      {"a bad segment flag",
       [&] {
         QByteArray bad = good;
         bad[19] = 2;
         return bad;
       }(),
       "segment flag"},
  };
  // The tree is reused across cases, and each refused load must leave it untouched.
  for (const auto& c : cases) {
    EXPECT_FALSE(tree.FromTlg(c.data, &error)) << c.what;
    EXPECT_TRUE(error.contains(QLatin1String(c.error))) << c.what << ": " << error.toStdString();
  }
  EXPECT_EQ(Describe(tree), "0|kept|-\n") << "a refused file leaves the tree as it was";
  // The same tree accepts the good file, so the refusals above came from the damage.
  ASSERT_TRUE(tree.FromTlg(good, &error));
  EXPECT_EQ(Describe(tree), Describe(sample));
}

TEST_F(LogTest, TextAndRichText) {
  LogNavyLn(QStringLiteral("Top"));
  LogIndent();
  LogBlue(QStringLiteral("a{b}\\"));
  LogRedLn(QStringLiteral(" ü"));
  LogUnindent();
  LogBlackLn(QStringLiteral("Second\\nline"));
  // Each top-level line is preceded by an empty line and each depth adds one tab; backslash-n in
  // log text is kept as it is.
  EXPECT_EQ(ProgramLog().ToText().toStdString(), "\nTop\n\ta{b}\\ ü\n\nSecond\\nline\n");

  const QByteArray rtf = ProgramLog().ToRtf();
  EXPECT_TRUE(rtf.startsWith("{\\rtf1")) << rtf.toStdString();
  // The colour table gives each colour as red, green and blue parts, so navy 0x800000 becomes
  // \blue128; the \cf indexes count from 1 in table order.
  EXPECT_TRUE(
      rtf.contains("{\\colortbl ;\\red0\\green0\\blue0;\\red0\\green0\\blue128;\\red0\\green0\\blue255;"
                   "\\red255\\green0\\blue0;}"))
      << rtf.toStdString();
  EXPECT_TRUE(rtf.contains("\\par\n\\cf2 Top\\par\n\\tab \\cf3 a\\{b\\}\\\\\\cf4  \\u252?\\par\n"))
      << rtf.toStdString();
  EXPECT_TRUE(rtf.endsWith("}\n"));
}

TEST_F(LogTest, SaveAndLoadAskForTheFile) {
  QTemporaryDir dir;
  ScriptedMessages messages;
  FillSample();
  const std::string saved = Describe(ProgramLog());
  const QString file = dir.filePath(QStringLiteral("run.tlg"));
  // The answers are used in order: the save dialog, a cancelled load, a load of the saved file,
  // and a load of a file that does not exist.
  messages.AnswerFiles({file, QString(), file, dir.filePath(QStringLiteral("nofile.tlg"))});
  ASSERT_TRUE(AskSaveLogFile());
  ASSERT_EQ(messages.FileQuestions().size(), 1);
  const FileQuestion& question = messages.FileQuestions()[0];
  EXPECT_EQ(question.title, QStringLiteral("Save %1 Log file").arg(ProductName()));
  EXPECT_EQ(question.filter,
            QStringLiteral("Rich Text Format (*.rtf)|*.rtf|Text File (*.txt)|*.txt|Log File (*.tlg)|*.tlg"));
  // Filter index 3 preselects the TLG entry, the third of the filter pairs.
  EXPECT_EQ(question.filterIndex, 3);
  EXPECT_EQ(question.fileName, QStringLiteral("Log"));
  EXPECT_EQ(question.folder, ProgramFolder());

  EXPECT_FALSE(AskLoadLogFile()) << "cancelled";
  ProgramLog().Clear();
  ASSERT_TRUE(AskLoadLogFile());
  EXPECT_EQ(Describe(ProgramLog()), saved);
  // Questions 0 to 2 are the save, the cancelled load and this load; the load dialog offers TLG
  // files only.
  EXPECT_EQ(messages.FileQuestions()[2].filter, QStringLiteral("Log File (*.tlg)|*.tlg"));
  EXPECT_EQ(messages.FileQuestions()[2].fileName, QStringLiteral("Log.tlg"));

  EXPECT_FALSE(AskLoadLogFile());
  ASSERT_EQ(messages.Count(), 1);
  EXPECT_EQ(messages.Shown()[0].kind, MsgKind::Error);
  EXPECT_TRUE(messages.Texts()[0].contains(QStringLiteral("nofile.tlg")));
  EXPECT_EQ(Describe(ProgramLog()), saved) << "a failed load keeps the log";
}

TEST(LogFileFormat, ByExtension) {
  // Only the extension counts, in any case; a name that is just "tlg" has no extension and is not
  // recognised.
  EXPECT_EQ(LogFileFormatOf(QStringLiteral("a/Log.TLG")), LogFileFormat::Tlg);
  EXPECT_EQ(LogFileFormatOf(QStringLiteral("x.txt")), LogFileFormat::Text);
  EXPECT_EQ(LogFileFormatOf(QStringLiteral("x.Rtf")), LogFileFormat::Rtf);
  EXPECT_FALSE(LogFileFormatOf(QStringLiteral("x.log")).has_value());
  EXPECT_FALSE(LogFileFormatOf(QStringLiteral("tlg")).has_value());
}

}  // namespace
