/*
 * Runs quorix-cli through RunQuorixCli, and once directly through QProcess, to check three things:
 * that --log saves a log in the form its file extension names (.tlg, .txt or .rtf), that bad
 * options and failed commands behave as expected, and that log-convert turns a .tlg into each
 * form. The fixture owns a temporary folder. Path places files in it, Read and Write move whole
 * files, and LoggedRun produces a log by running hex2bin on a small HEX file it writes first. The
 * log-convert tests start by making run.tlg with LoggedRun, so they depend on that hex2bin run
 * succeeding.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include "support/CliRun.h"

using namespace quorix;

namespace {

class CliLogTest : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir.filePath(name); }
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and only
  // work in functions returning void. If the open fails, the test goes on with an empty array.
  QByteArray Read(const QString& path) const {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
  }
  // This returns void, so ASSERT can stop the test when the file cannot be opened for writing.
  void Write(const QString& path, const QByteArray& data) const {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
  }
  // A run of hex2bin on a small HEX file, logged to `log`.
  CliRun LoggedRun(const QString& log, const QStringList& more = {}) {
    // The input is written again on every call, so each LoggedRun starts from the same file
    // whatever earlier runs in the test did.
    Write(Path(QStringLiteral("in.hex")), ":0300000001020AF0\n:00000001FF\n");
    return RunQuorixCli(QStringList{QStringLiteral("hex2bin"), Path(QStringLiteral("in.hex")),
                                    Path(QStringLiteral("out.bin")), QStringLiteral("--log"), log} +
                        more);
  }
  QTemporaryDir dir;
};

// Level 2 is passed explicitly here. The text log must carry the product header and the command
// line that was run.
TEST_F(CliLogTest, EveryCommandSavesItsLogInTheFormOfTheFileName) {
  const CliRun run =
      LoggedRun(Path(QStringLiteral("run.txt")), {QStringLiteral("--log-level"), QStringLiteral("2")});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  const QString text = QString::fromUtf8(Read(Path(QStringLiteral("run.txt"))));
  EXPECT_TRUE(text.contains(QStringLiteral("\nQuorixSuite "))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("\tProductName = QuorixSuite\n"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("\nquorix-cli hex2bin "))) << text.toStdString();

  // The same run with an .rtf name must produce a file that begins with the RTF header instead of
  // plain text.
  ASSERT_EQ(LoggedRun(Path(QStringLiteral("run.rtf"))).exitCode, 0);
  EXPECT_TRUE(Read(Path(QStringLiteral("run.rtf"))).startsWith("{\\rtf1"));

  // The options may also come before the command.
  ASSERT_EQ(
      RunQuorixCli({QStringLiteral("--log"), Path(QStringLiteral("first.tlg")), QStringLiteral("hex2bin"),
                    Path(QStringLiteral("in.hex")), Path(QStringLiteral("out2.bin"))})
          .exitCode,
      0);
  const QByteArray tlg = Read(Path(QStringLiteral("first.tlg")));
  ASSERT_GE(tlg.size(), 4);
  // The .tlg form is binary: its first four bytes, read as a little-endian qint32, must exceed 5.
  EXPECT_GT(qFromLittleEndian<qint32>(tlg.constData()), 5);
}

// hex2bin fails on the missing input with exit code 2, yet the log is still written and holds an
// Error line naming the file.
TEST_F(CliLogTest, AFailedCommandStillSavesItsLog) {
  const CliRun run = RunQuorixCli({QStringLiteral("hex2bin"), Path(QStringLiteral("missing.hex")),
                                   Path(QStringLiteral("out.bin")), QStringLiteral("--log"),
                                   Path(QStringLiteral("failed.txt"))});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(run.err.contains(QStringLiteral("missing.hex"))) << run.err.toStdString();
  const QString text = QString::fromUtf8(Read(Path(QStringLiteral("failed.txt"))));
  EXPECT_TRUE(text.contains(QStringLiteral("\nError: ")) && text.contains(QStringLiteral("missing.hex")))
      << text.toStdString();
}

// a.hex does not exist either, so exit code 2 alone could come from the missing file; the error
// text shows which option was rejected. The cases are an unknown extension, a level of 5, a level
// that is not a number, and --log as the last argument with no value.
TEST_F(CliLogTest, BadLogOptionsAreUsageErrors) {
  struct {
    QStringList more;
    const char* error;
  } cases[] = {
      {{QStringLiteral("--log"), QStringLiteral("run.log")}, ".tlg, .txt or .rtf"},
      {{QStringLiteral("--log"), QStringLiteral("run.tlg"), QStringLiteral("--log-level"),
        QStringLiteral("5")},
       "--log-level"},
      {{QStringLiteral("--log-level"), QStringLiteral("x")}, "--log-level"},
      {{QStringLiteral("--log")}, "--log needs a value"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunQuorixCli(
        QStringList{QStringLiteral("hex2bin"), QStringLiteral("a.hex"), QStringLiteral("b.bin")} + c.more);
    EXPECT_EQ(run.exitCode, 2) << c.error;
    EXPECT_TRUE(run.err.contains(QLatin1String(c.error))) << run.err.toStdString();
  }
}

// The top-level help and the help of two commands must each list both options.
TEST_F(CliLogTest, HelpNamesTheLogOptions) {
  for (const QStringList& args : {QStringList{QStringLiteral("--help")},
                                  QStringList{QStringLiteral("decode"), QStringLiteral("--help")},
                                  QStringList{QStringLiteral("log-convert"), QStringLiteral("--help")}}) {
    const CliRun run = RunQuorixCli(args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.contains(QStringLiteral("--log FILE")) &&
                run.out.contains(QStringLiteral("--log-level N")))
        << run.out.toStdString();
  }
}

TEST_F(CliLogTest, LogConvertWritesEveryFormAndTlgUnchanged) {
  ASSERT_EQ(LoggedRun(Path(QStringLiteral("run.tlg"))).exitCode, 0);
  const QByteArray tlg = Read(Path(QStringLiteral("run.tlg")));
  struct {
    const char* out;
  } cases[] = {{"copy.tlg"}, {"copy.txt"}, {"copy.rtf"}};
  for (const auto& c : cases) {
    const CliRun run = RunQuorixCli(
        {QStringLiteral("log-convert"), Path(QStringLiteral("run.tlg")), Path(QString::fromLatin1(c.out))});
    EXPECT_EQ(run.exitCode, 0) << c.out << run.err.toStdString();
  }
  // The .tlg copy must match the source byte for byte; the text and RTF copies are checked only by
  // their content markers.
  EXPECT_TRUE(Read(Path(QStringLiteral("copy.tlg"))) == tlg) << "a log file written again is the same file";
  EXPECT_TRUE(QString::fromUtf8(Read(Path(QStringLiteral("copy.txt"))))
                  .contains(QStringLiteral("\nquorix-cli hex2bin ")));
  EXPECT_TRUE(Read(Path(QStringLiteral("copy.rtf"))).startsWith("{\\rtf1"));

  // An unknown output extension is refused with exit code 2 and the list of accepted forms.
  const CliRun wrongKind = RunQuorixCli(
      {QStringLiteral("log-convert"), Path(QStringLiteral("run.tlg")), Path(QStringLiteral("x.doc"))});
  EXPECT_EQ(wrongKind.exitCode, 2);
  EXPECT_TRUE(wrongKind.err.contains(QStringLiteral(".tlg, .txt or .rtf"))) << wrongKind.err.toStdString();
}

// "-" reads the log from standard input and writes it to standard output, as text unless --format says.
TEST_F(CliLogTest, LogConvertReadsAndWritesStandardStreams) {
  ASSERT_EQ(LoggedRun(Path(QStringLiteral("run.tlg"))).exitCode, 0);
  ASSERT_EQ(RunQuorixCli({QStringLiteral("log-convert"), Path(QStringLiteral("run.tlg")),
                          Path(QStringLiteral("file.txt"))})
                .exitCode,
            0);
  // The expected outputs come from files made earlier. "-" to "-" must equal the file.txt
  // conversion, and --format tlg must reproduce run.tlg exactly.
  struct {
    QStringList args;
    QByteArray expected;  // empty: an error (exit code 2)
  } cases[] = {
      {{QStringLiteral("-"), QStringLiteral("-")}, Read(Path(QStringLiteral("file.txt")))},
      {{QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("--format"), QStringLiteral("tlg")},
       Read(Path(QStringLiteral("run.tlg")))},
      {{QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("--format"), QStringLiteral("doc")}, {}},
  };
  for (const auto& c : cases) {
    QProcess process;
    // run.tlg becomes the standard input of a process started directly on the QUORIX_CLI binary.
    process.setStandardInputFile(Path(QStringLiteral("run.tlg")));
    process.start(QStringLiteral(QUORIX_CLI), QStringList{QStringLiteral("log-convert")} + c.args);
    // Waits at most 30 s, so a hang fails the test instead of blocking it.
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString what = c.args.join(QLatin1Char(' '));
    // An empty expected value marks the case that must fail, because doc is not a form --format
    // takes.
    if (c.expected.isEmpty()) {
      EXPECT_EQ(process.exitCode(), 2) << what.toStdString();
    } else {
      EXPECT_EQ(process.exitCode(), 0) << what.toStdString() << process.readAllStandardError().toStdString();
      EXPECT_TRUE(process.readAllStandardOutput() == c.expected) << what.toStdString();
    }
  }
}

// The damaged inputs are built from a good run.tlg: half of it, the same file with a length field
// set far past its end, and an empty file.
TEST_F(CliLogTest, LogConvertRefusesDamagedFiles) {
  ASSERT_EQ(LoggedRun(Path(QStringLiteral("run.tlg"))).exitCode, 0);
  const QByteArray tlg = Read(Path(QStringLiteral("run.tlg")));
  QByteArray hugeCaption = tlg;
  qToLittleEndian<qint32>(0x7FFFFFFF, hugeCaption.data() + 12);  // the first caption's length
  struct {
    const char* what;
    QByteArray data;
    const char* error;
  } cases[] = {
      {"cut short", tlg.left(tlg.size() / 2), "not a valid log file"},
      {"a length beyond the file", hugeCaption, "more than the rest of the file"},
      {"empty", QByteArray(), "not a valid log file"},
  };
  for (const auto& c : cases) {
    Write(Path(QStringLiteral("bad.tlg")), c.data);
    const CliRun run = RunQuorixCli(
        {QStringLiteral("log-convert"), Path(QStringLiteral("bad.tlg")), Path(QStringLiteral("bad.txt"))});
    EXPECT_EQ(run.exitCode, 2) << c.what;
    EXPECT_TRUE(run.err.contains(QLatin1String(c.error))) << c.what << ": " << run.err.toStdString();
    // A refused input must not leave a partial output file behind.
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("bad.txt")))) << c.what;
  }
  // A nonexistent input also gives exit code 2, and the error names it.
  const CliRun missing = RunQuorixCli(
      {QStringLiteral("log-convert"), Path(QStringLiteral("none.tlg")), Path(QStringLiteral("x.txt"))});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_TRUE(missing.err.contains(QStringLiteral("none.tlg"))) << missing.err.toStdString();
}

}  // namespace
