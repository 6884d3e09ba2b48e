#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include "logging/Log.h"
#include "support/CliRun.h"

using namespace quorix;

namespace {

// A TLG file of `count` nodes, each one the only child of the one before: depth, image -1, an empty caption,
// no segments (13 bytes a node).
QByteArray NestedTlg(int count) {
  QByteArray data(4 + 13 * qsizetype(count), '\0');
  char* p = data.data();
  qToLittleEndian<qint32>(count, p);
  p += 4;
  for (int depth = 0; depth < count; ++depth, p += 13) {
    qToLittleEndian<qint32>(depth, p);
    qToLittleEndian<qint32>(-1, p + 4);
  }
  return data;
}

// A tree of `count` nodes, each the only child of the one before, each with one segment "x".
void FillNested(LogTree& tree, int count) {
  LogNode* parent = nullptr;
  for (int i = 0; i < count; ++i)
    parent = tree.AddNode(parent, QStringLiteral("x"), -1, ColoredTextList{{0, QStringLiteral("x")}});
}

TEST(DeepLog, NodesDeeperThanALogHoldsAreRefusedAtLoad) {
  struct {
    int count;
    bool loads;
  } cases[] = {
      {1, true},
      {kMaxLogDepth + 1, true},  // the deepest node at kMaxLogDepth
      {kMaxLogDepth + 2, false},
      {1000, false},
      {200000, false},
  };
  for (const auto& c : cases) {
    LogTree tree;
    tree.AddNode(nullptr, QStringLiteral("kept"), -1, std::nullopt);
    QString error;
    EXPECT_EQ(tree.FromTlg(NestedTlg(c.count), &error), c.loads) << c.count << ": " << error.toStdString();
    if (c.loads) {
      EXPECT_EQ(tree.Count(), c.count);
      int deepest = 0;
      tree.ForEach([&deepest](const LogNode& node) { deepest = std::max(deepest, node.Level()); });
      EXPECT_EQ(deepest, c.count - 1);
      EXPECT_TRUE(tree.ToTlg() == NestedTlg(c.count)) << c.count;
    } else {
      EXPECT_TRUE(error.contains(QStringLiteral("node %1 has depth %2, deeper than the %3 levels a log holds")
                                     .arg(kMaxLogDepth + 2)
                                     .arg(kMaxLogDepth + 1)
                                     .arg(kMaxLogDepth)))
          << c.count << ": " << error.toStdString();
      EXPECT_EQ(tree.Count(), 1) << "a refused file leaves the tree as it was";
    }
  }
}

// A tree far deeper than any file may hold, made in memory: every walk and every form is a loop, and the text
// forms indent no deeper than kMaxLogDepth.
TEST(DeepLog, EveryFormOfAVeryDeepTreeIsWrittenWithBoundedIndent) {
  constexpr int kCount = 200000;
  LogTree tree;
  FillNested(tree, kCount);
  ASSERT_EQ(tree.Count(), kCount);

  int visited = 0;
  int lastLevel = -1;
  bool inOrder = true;
  tree.ForEach([&](const LogNode& node) {
    inOrder = inOrder && node.Level() == lastLevel + 1;
    lastLevel = node.Level();
    ++visited;
  });
  EXPECT_EQ(visited, kCount);
  EXPECT_TRUE(inOrder) << "pre-order: every node right after its parent";

  const auto lineOf = [](const QByteArray& data, int line) { return data.split('\n').value(line); };
  struct {
    LogFileFormat format;
    qsizetype maxBytesPerNode;  // the bound on the file's size
    int line;                   // a line of the deepest nodes
    QByteArray expected;
  } cases[] = {
      // Depth, image, caption "x", flag, one segment with colour and "x".
      {LogFileFormat::Tlg, 4 + 4 + 5 + 1 + 4 + 4 + 5, -1, {}},
      {LogFileFormat::Text, kMaxLogDepth + 2, kCount, QByteArray(kMaxLogDepth, '\t') + "x"},
      {LogFileFormat::Rtf, 4 * kMaxLogDepth + 12, kCount + 3,
       QByteArray("\\tab").repeated(kMaxLogDepth) + " \\cf1 x\\par"},
  };
  for (const auto& c : cases) {
    const QByteArray data = LogFileData(tree, c.format);
    EXPECT_LE(data.size(), 200 + c.maxBytesPerNode * kCount) << int(c.format);
    if (c.line >= 0) {
      EXPECT_EQ(lineOf(data, c.line).toStdString(), c.expected.toStdString()) << int(c.format);
    }
  }
  const QByteArray tlg = tree.ToTlg();
  EXPECT_EQ(tlg.size(), 4 + qsizetype(kCount) * 27);
  EXPECT_EQ(qFromLittleEndian<qint32>(tlg.constData() + tlg.size() - 27), kCount - 1)
      << "the last node's depth";

  tree.Clear();  // taken apart without recursion as well
  EXPECT_TRUE(tree.IsEmpty());
}

TEST(DeepLog, LoggingNestsNoDeeperThanALogHolds) {
  OpenLogWindow(false, true);
  ProgramLog().Clear();
  LogUnindent(LogDepth());
  LogIndent(kMaxLogDepth + 1000);
  LogBlackLn(QStringLiteral("deep"));
  LogBlackLn(QStringLiteral("deep too"));
  int deepest = 0;
  ProgramLog().ForEach([&deepest](const LogNode& node) { deepest = std::max(deepest, node.Level()); });
  EXPECT_EQ(deepest, kMaxLogDepth);
  EXPECT_EQ(ProgramLog().Count(), kMaxLogDepth + 2) << "the fillers, then both lines at the deepest level";
  // What logging writes can be read back.
  LogTree loaded;
  QString error;
  EXPECT_TRUE(loaded.FromTlg(ProgramLog().ToTlg(), &error)) << error.toStdString();
  LogUnindent(LogDepth());
  CloseLogWindow();
}

// quorix-cli log-convert on the nested files: refused with exit code 2 and the reason, or written with a
// bounded size, never a crash.
TEST(DeepLog, LogConvertRefusesNestingBeyondTheLimit) {
  QTemporaryDir dir;
  const auto write = [&dir](const QString& name, const QByteArray& data) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
  };
  write(QStringLiteral("deep.tlg"), NestedTlg(200000));
  write(QStringLiteral("fifty.tlg"), NestedTlg(50000));
  write(QStringLiteral("limit.tlg"), NestedTlg(kMaxLogDepth + 1));
  struct {
    const char* in;
    const char* out;
    int exitCode;
  } cases[] = {
      {"deep.tlg", "deep.txt", 2},    {"deep.tlg", "deep.rtf", 2},   {"deep.tlg", "deep2.tlg", 2},
      {"fifty.tlg", "fifty.txt", 2},  {"limit.tlg", "limit.txt", 0}, {"limit.tlg", "limit.rtf", 0},
      {"limit.tlg", "limit2.tlg", 0},
  };
  for (const auto& c : cases) {
    const QString out = dir.filePath(QString::fromLatin1(c.out));
    const CliRun run =
        RunQuorixCli({QStringLiteral("log-convert"), dir.filePath(QString::fromLatin1(c.in)), out});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.in << " -> " << c.out << ": " << run.err.toStdString();
    if (c.exitCode == 2) {
      EXPECT_TRUE(run.err.contains(QStringLiteral("is not a valid log file"))) << run.err.toStdString();
      EXPECT_TRUE(run.err.contains(QStringLiteral("deeper than the %1 levels").arg(kMaxLogDepth)))
          << run.err.toStdString();
      EXPECT_FALSE(QFile::exists(out)) << c.out;
    } else {
      EXPECT_GT(QFileInfo(out).size(), 0) << c.out;
      EXPECT_LE(QFileInfo(out).size(), 1000 + 40 * QFileInfo(dir.filePath(QString::fromLatin1(c.in))).size())
          << c.out;
    }
  }
}

}  // namespace
