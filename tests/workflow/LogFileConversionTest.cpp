/*
 * Tests ConvertLogFile, which turns a saved .tlg log into the kind of file that the output name's
 * extension asks for. A two-line log tree, with the second node a child of the first, is saved as
 * .tlg in a temporary folder. Converting it to .txt must keep both texts, to .tlg must give the
 * same bytes, and to .rtf must give RTF. An unknown output extension, unreadable input and
 * cut-short input each raise an InputError with a known text and leave no output file.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "base/Errors.h"
#include "logging/LogTree.h"
#include "support/TempFolder.h"
#include "workflow/LogFileConversion.h"

using namespace quorix;

namespace {

class LogFileConversionTest : public ::testing::Test, protected TempFolder {
 protected:
  // A saved log of two lines, the second below the first.
  QString SavedLog() const {
    LogTree tree;
    // A null parent makes this a top-level node, and the next node is added below it.
    LogNode* top = tree.AddNode(nullptr, QStringLiteral("Connecting"), 0, std::nullopt);
    tree.AddNode(top, QStringLiteral("ESC 1 found"), 0, std::nullopt);
    return WriteFile(QStringLiteral("run.tlg"), LogFileData(tree, LogFileFormat::Tlg));
  }
};

TEST_F(LogFileConversionTest, WritesTheKindTheNameSays) {
  const QString tlg = SavedLog();
  ConvertLogFile(tlg, Path(QStringLiteral("run.txt")));
  const QString text = QString::fromUtf8(ReadFile(Path(QStringLiteral("run.txt"))));
  EXPECT_TRUE(text.contains(QStringLiteral("Connecting"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("ESC 1 found"))) << text.toStdString();
  ConvertLogFile(tlg, Path(QStringLiteral("again.tlg")));
  // A .tlg to .tlg conversion reproduces the saved file byte for byte.
  EXPECT_EQ(ReadFile(Path(QStringLiteral("again.tlg"))), ReadFile(tlg));
  ConvertLogFile(tlg, Path(QStringLiteral("run.rtf")));
  EXPECT_TRUE(ReadFile(Path(QStringLiteral("run.rtf"))).startsWith("{\\rtf"));
}

TEST_F(LogFileConversionTest, BadInputIsAnInputError) {
  const QString tlg = SavedLog();
  const QByteArray saved = ReadFile(tlg);
  struct {
    QString in;
    QString out;
    const char* textContains;
  } cases[] = {
      {tlg, Path(QStringLiteral("out.log")), "unknown log file type (use .tlg, .txt or .rtf)"},
      {Path(QStringLiteral("missing.tlg")), Path(QStringLiteral("out.txt")), "Cannot read"},
      {WriteFile(QStringLiteral("cut.tlg"), saved.left(saved.size() - 3)), Path(QStringLiteral("out.txt")),
       "is not a valid log file"},
  };
  for (const auto& c : cases) {
    try {
      ConvertLogFile(c.in, c.out);
      ADD_FAILURE() << c.in.toStdString() << " was converted";
    } catch (const InputError& e) {
      EXPECT_TRUE(e.Text().contains(QString::fromLatin1(c.textContains))) << e.Text().toStdString();
    }
    // Checked for every case, whether or not it threw: a failed conversion must leave no output
    // file behind.
    EXPECT_FALSE(QFile::exists(c.out)) << c.out.toStdString();
  }
}

}  // namespace
