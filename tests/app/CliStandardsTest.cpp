// The conventions every program's command line keeps: help, version, verbosity, "-" for standard input and
// output, listings with a header or as JSON, and the manual page and completion made from the command table.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include "base/IntelHex.h"
#include "base/SystemInfo.h"
#include "settings/EscSettings.h"
#include "support/CliRun.h"
#include "support/TempFolder.h"
#include "support/TestBlocks.h"
#include "workflow/ImageFile.h"

using namespace quorix;

namespace {

// The programs built beside quorix-cli.
QString Program(const QString& name) {
  // QUORIX_CLI is the path of the built quorix-cli. The other programs are looked up in its
  // folder, and quorix-sim in the sibling sim folder.
  const QDir src = QFileInfo(QStringLiteral(QUORIX_CLI)).dir();
  return name == QLatin1String("quorix-sim") ? src.filePath(QStringLiteral("../sim/quorix-sim"))
                                             : src.filePath(name);
}

CliRun RunProgram(const QString& program, const QStringList& args, const QByteArray& input = {}) {
  QProcess process;
  process.start(program, args);
  EXPECT_TRUE(process.waitForStarted()) << program.toStdString();
  // The input is written and the write channel then closed. A program reading "-" sees end of
  // input instead of waiting until the timeout.
  process.write(input);
  process.closeWriteChannel();
  // Waits up to 120 s. If the wait fails, whatever output was collected so far is still returned
  // for the checks.
  EXPECT_TRUE(process.waitForFinished(120000)) << args.join(' ').toStdString();
  // Both streams are read only after the process finishes, and decoded as UTF-8 text.
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
}

CliRun Cli(const QStringList& args, const QByteArray& input = {}) {
  return RunProgram(QStringLiteral(QUORIX_CLI), args, input);
}

QByteArray SettingsBlock() {
  // MakeBlock with no overrides, passed through WithOffsetValues. It serves as the binary settings
  // block for most tests here.
  return WithOffsetValues(MakeBlock({}));
}

// TempFolder supplies dir, Path, WriteFile and ReadFile on a folder of its own.
class CliStandardsTest : public ::testing::Test, protected TempFolder {};

TEST_F(CliStandardsTest, HelpAndVersionForEveryProgram) {
  // The version must appear verbatim after the program name and a space, followed by a newline.
  const QString version = ProgramVersion();
  // A -h or --version placed after a command and its arguments still wins. An unknown help topic
  // or option must end with exit code 2.
  const struct {
    QString program;
    QStringList args;
    int exitCode;
    QString outStarts;
  } cases[] = {
      {"quorix-cli", {"-h"}, 0, "Usage: quorix-cli COMMAND"},
      {"quorix-cli", {"-v", "--help"}, 0, "Usage: quorix-cli COMMAND"},
      {"quorix-cli", {"help"}, 0, "Usage: quorix-cli COMMAND"},
      {"quorix-cli", {"decode", "-h"}, 0, "Usage: quorix-cli decode FILE"},
      {"quorix-cli", {"show", "x.hex", "--no-header", "-h"}, 0, "Usage: quorix-cli show IMAGE"},
      {"quorix-cli", {"help", "hex2bin"}, 0, "Usage: quorix-cli hex2bin IN OUT"},
      {"quorix-cli", {"-V"}, 0, "quorix-cli " + version + "\n"},
      {"quorix-cli", {"decode", "x.hex", "--version"}, 0, "quorix-cli " + version + "\n"},
      {"quorix-cli", {"help", "nothing"}, 2, ""},
      {"quorix-cli", {"decode", "x.hex", "-x"}, 2, ""},
      {"quorix-hexlib", {"-h"}, 0, "Usage: quorix-hexlib COMMAND"},
      {"quorix-hexlib", {"build", "-h"}, 0, "Usage: quorix-hexlib build FOLDER OUT.rcc"},
      {"quorix-hexlib", {"-V"}, 0, "quorix-hexlib " + version + "\n"},
      {"quorix-sim", {"--help"}, 0, "Usage: quorix-sim COMMAND"},
      {"quorix-sim", {"4way", "-h"}, 0, "Usage: quorix-sim 4way"},
      {"quorix-sim", {"--version"}, 0, "quorix-sim " + version + "\n"},
      {"QuorixSuite", {"--help"}, 0, "Usage: QuorixSuite [OPTIONS]"},
      {"QuorixSuite", {"-platform", "offscreen", "-V"}, 0, "QuorixSuite " + version + "\n"},
  };
  for (const auto& c : cases) {
    // Exit-0 cases are checked by the start of standard output. Failures must print nothing there
    // and something on standard error.
    const CliRun run = RunProgram(Program(c.program), c.args);
    const std::string what = (c.program + ' ' + c.args.join(' ')).toStdString();
    EXPECT_EQ(run.exitCode, c.exitCode) << what << "\n" << run.err.toStdString();
    if (c.exitCode == 0) {
      EXPECT_TRUE(run.out.startsWith(c.outStarts)) << what << "\n" << run.out.toStdString();
    } else {
      EXPECT_TRUE(run.out.isEmpty()) << what;
      EXPECT_FALSE(run.err.isEmpty()) << what;
    }
  }
}

TEST_F(CliStandardsTest, QuietLeavesOutNotesButNotErrors) {
  const QString eep = Path(QStringLiteral("in.eep"));
  ASSERT_TRUE(WriteHexFile(SettingsBlock(), 0, eep, true));
  // The overlong name makes convert print a note on standard error while still succeeding.
  const QStringList convert{"convert",          eep, Path("out.eep"), "--name", "A name that is far too long",
                            "--accept-unlisted"};
  const CliRun loud = Cli(convert);
  EXPECT_EQ(loud.exitCode, 0) << loud.err.toStdString();
  EXPECT_TRUE(loud.err.contains("Note: the name is cut")) << loud.err.toStdString();
  // -q given at the end of the line silences the note, leaving standard error empty.
  const CliRun quiet = Cli(convert + QStringList{"-q"});
  EXPECT_EQ(quiet.exitCode, 0) << quiet.err.toStdString();
  EXPECT_TRUE(quiet.err.isEmpty()) << quiet.err.toStdString();
  // -q given first does not hide an error: the missing file still prints "Error: " with exit code
  // 2.
  const CliRun failed = Cli({"-q", "decode", Path("missing.hex")});
  EXPECT_EQ(failed.exitCode, 2);
  EXPECT_TRUE(failed.err.contains("Error: ")) << failed.err.toStdString();
}

TEST_F(CliStandardsTest, VerboseRaisesTheLogLevel) {
  const QString eep = Path(QStringLiteral("in.eep"));
  ASSERT_TRUE(WriteHexFile(SettingsBlock(), 0, eep, true));
  // The same log as --log-level 3, for the same run.
  QStringList logs;
  // Three runs: -v -v, --log-level 3, and no option. Each writes to run0.txt, run1.txt or
  // run2.txt, numbered by the size of logs before the run.
  for (const QStringList& level : {QStringList{"-v", "-v"}, QStringList{"--log-level", "3"}, QStringList{}}) {
    const QString log = Path(QStringLiteral("run%1.txt").arg(logs.size()));
    const CliRun run = Cli(QStringList{"decode", eep, "--accept-unlisted", "--log", log} + level);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    QString text = QString::fromUtf8(ReadFile(log));
    // Drops every line holding "quorix-cli " or an hh:mm:ss time. Version banners and timestamps
    // therefore cannot make two equal runs differ.
    text.remove(QRegularExpression(QStringLiteral("[^\\n]*(quorix-cli |\\d\\d:\\d\\d:\\d\\d)[^\\n]*\\n")));
    logs << text;
  }
  // Two -v give the same log as level 3, and the default level gives a different one.
  EXPECT_EQ(logs[0], logs[1]);
  EXPECT_NE(logs[0], logs[2]);
}

TEST_F(CliStandardsTest, DashReadsStandardInputAndWritesStandardOutput) {
  QByteArray data(300, char(0xFF));
  // 300 bytes of 0xFF whose first four bytes are 01 02 03 04.
  data.replace(0, 4, "\x01\x02\x03\x04");
  // The expected text comes from the same library functions, so the CLI is compared with the
  // library rather than with a hand-written file.
  const QByteArray hex = HexRecordsToText(ImageToHexRecords(data, 0, false));

  // Binary on standard input, HEX text on standard output.
  const CliRun toHex = Cli({"bin2hex", "-", "-"}, data);
  EXPECT_EQ(toHex.exitCode, 0) << toHex.err.toStdString();
  EXPECT_EQ(toHex.out.toLatin1(), hex);
  const CliRun toBin = Cli({"hex2bin", "-", Path("out.bin")}, hex);
  EXPECT_EQ(toBin.exitCode, 0) << toBin.err.toStdString();
  EXPECT_EQ(ReadFile(Path("out.bin")), data);

  const QByteArray blockHex = HexRecordsToText(ImageToHexRecords(SettingsBlock(), 0, true));
  const QString eep = WriteFile(QStringLiteral("block.eep"), blockHex);
  const CliRun fromFile = Cli({"decode", eep, "--accept-unlisted"});
  ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err.toStdString();
  // --format hex names the kind of standard input explicitly.
  const CliRun fromStdin = Cli({"decode", "-", "--format", "hex", "--accept-unlisted"}, blockHex);
  EXPECT_EQ(fromStdin.exitCode, 0) << fromStdin.err.toStdString();
  EXPECT_EQ(fromStdin.out, fromFile.out);
  // convert takes the kind of - from the other file and writes IN's image with the block replaced, as to
  // a .hex file.
  ASSERT_EQ(Cli({"convert", eep, Path("converted.hex"), "--accept-unlisted"}).exitCode, 0);
  const CliRun converted = Cli({"convert", eep, "-", "--accept-unlisted"});
  EXPECT_EQ(converted.exitCode, 0) << converted.err.toStdString();
  EXPECT_EQ(converted.out.toLatin1(), ReadFile(Path("converted.hex")));
  // Standard input's kind comes from its content, not from OUT's name: HEX text is read as HEX.
  const CliRun convertedIn = Cli({"convert", "-", Path("in.bin"), "--accept-unlisted"}, blockHex);
  EXPECT_EQ(convertedIn.exitCode, 0) << convertedIn.err.toStdString();
  EXPECT_EQ(Cli({"decode", Path("in.bin"), "--accept-unlisted"}).out, fromFile.out);
  const CliRun fromContent = Cli({"decode", "-", "--accept-unlisted"}, blockHex);
  EXPECT_EQ(fromContent.out, fromFile.out) << fromContent.err.toStdString();
  // A binary block on standard input is recognised without --format and decodes like the HEX file.
  const CliRun binaryIn = Cli({"decode", "-", "--accept-unlisted"}, SettingsBlock());
  EXPECT_EQ(binaryIn.out, fromFile.out) << binaryIn.err.toStdString();
  // --format still says: HEX text taken as binary holds no settings block.
  EXPECT_EQ(Cli({"decode", "-", "--accept-unlisted", "--format", "bin"}, blockHex).exitCode, 1);
  // A setup file from standard input, as the documentation says; out to standard output with --format.
  ASSERT_EQ(Cli({"catalogue", "--extract", "0", Path("flash.hex")}).exitCode, 0);
  ASSERT_EQ(Cli({"save-ini", Path("flash.hex"), Path("setup.ini")}).exitCode, 0);
  ASSERT_EQ(Cli({"convert", Path("flash.hex"), Path("flash.eep"), "--name", "Other"}).exitCode, 0);
  const QByteArray setup = ReadFile(Path("setup.ini"));
  const CliRun loaded = Cli({"load-ini", "-", Path("loaded.eep")}, setup);
  EXPECT_EQ(loaded.exitCode, 0) << loaded.err.toStdString();
  EXPECT_EQ(Cli({"decode", Path("loaded.eep")}).out, Cli({"decode", Path("flash.hex")}).out);
  // A raw QProcess is used because this output is binary. CliRun holds stdout as text decoded from
  // UTF-8, which would alter bytes that are not valid UTF-8.
  QProcess loadedOut;
  loadedOut.start(QStringLiteral(QUORIX_CLI), {"load-ini", "-", "-", "--format", "bin"});
  ASSERT_TRUE(loadedOut.waitForStarted());
  loadedOut.write(setup);
  loadedOut.closeWriteChannel();
  ASSERT_TRUE(loadedOut.waitForFinished());
  EXPECT_EQ(loadedOut.exitCode(), 0) << loadedOut.readAllStandardError().toStdString();
  // The binary output must be the first kEepBlockSize bytes of the image read from loaded.eep.
  EXPECT_EQ(loadedOut.readAllStandardOutput(), ReadImageFile(Path("loaded.eep")).left(kEepBlockSize));
  const CliRun applied =
      Cli({"apply", "-", Path("flash.eep"), Path("applied.eep"), "--yes", "--rename"}, setup);
  EXPECT_EQ(applied.exitCode, 0) << applied.err.toStdString();
  EXPECT_EQ(Cli({"decode", Path("applied.eep")}).out, Cli({"decode", Path("flash.hex")}).out);
  // An image of the catalogue to standard output, of --format's kind.
  const CliRun extracted = Cli({"catalogue", "--extract", "0", "-", "--format", "hex"});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.err.toStdString();
  EXPECT_TRUE(extracted.out.startsWith(QLatin1Char(':'))) << extracted.out.left(80).toStdString();
  // Without --format, standard output has no kind, and the run is turned down with exit code 2.
  const CliRun binOut = Cli({"load-ini", "-", "-"});
  EXPECT_EQ(binOut.exitCode, 2);

  const struct {
    QStringList args;
    QString errContains;
  } refused[] = {
      {{"catalogue", "--extract", "0", "-"}, "give --format hex or bin"},
      {{"convert", "-", "-", "--accept-unlisted"}, "IN and OUT are both -"},
      {{"decode", "-", "--format", "elf"}, "--format must be hex or bin"},
      {{"hex2bin", dir.path() + "/sub.hex", "-"}, "not a regular file"},
      {{"apply", "-", "-", "-", "--format", "hex"}, "only one of SOURCE and DEST"},
      {{"catalogue", "--family", "atmel", "--extract", "0", "-", "--eep", "-", "--format", "hex"},
       "cannot both be standard output"},
  };
  // sub.hex is made a folder, so hex2bin meets a path that is not a regular file.
  QDir(dir.path()).mkdir(QStringLiteral("sub.hex"));
  for (const auto& c : refused) {
    // Each case is fed blockHex, so a refusal comes from the arguments and not from empty input.
    const CliRun run = Cli(c.args, blockHex);
    EXPECT_EQ(run.exitCode, 2) << c.args.join(' ').toStdString();
    EXPECT_TRUE(run.err.contains(c.errContains)) << c.args.join(' ').toStdString() << "\n"
                                                 << run.err.toStdString();
  }
  // More than an image file can be is refused, not read to the end.
  const CliRun huge = Cli({"bin2hex", "-", Path("huge.hex")}, QByteArray(17 * 1024 * 1024, '\0'));
  EXPECT_EQ(huge.exitCode, 2);
  EXPECT_TRUE(huge.err.contains("too large")) << huge.err.toStdString();
}

TEST_F(CliStandardsTest, ListingsHaveAHeaderOrJson) {
  const QString eep = Path(QStringLiteral("in.eep"));
  ASSERT_TRUE(WriteHexFile(SettingsBlock(), 0, eep, true));
  const struct {
    QStringList args;
    QString header;
    QString separator;
  } cases[] = {
      {{"decode", eep, "--accept-unlisted"}, "key: value", ": "},
      {{"show", eep, "--accept-unlisted"}, "identifier\tcaption\tvalue\ttext", "\t"},
      {{"show", eep, "--accept-unlisted", "--hints"}, "identifier\tcaption\tvalue\ttext\thint", "\t"},
      {{"catalogue"}, "index\trevision\tlayout_revision\tlayout\tdescription\tmode\tmcu\tsource", "\t"},
      {{"catalogue", "--family", "atmel"},
       "index\trevision\tlayout_revision\tlayout\tdescription\tmode\tmcu\tsource",
       "\t"},
  };
  for (const auto& c : cases) {
    const std::string what = c.args.join(' ').toStdString();
    const CliRun plain = Cli(c.args);
    ASSERT_EQ(plain.exitCode, 0) << what << plain.err.toStdString();
    // SkipEmptyParts drops the empty piece after the final newline.
    QStringList lines = plain.out.split('\n', Qt::SkipEmptyParts);
    // At least the header and one row.
    ASSERT_GT(lines.size(), 1) << what;
    EXPECT_EQ(lines.takeFirst(), c.header) << what;
    const CliRun bare = Cli(c.args + QStringList{"--no-header"});
    // --no-header must print exactly the rows, in the same order.
    EXPECT_EQ(bare.out.split('\n', Qt::SkipEmptyParts), lines) << what;

    const CliRun json = Cli(c.args + QStringList{"--json"});
    ASSERT_EQ(json.exitCode, 0) << what;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << what << json.out.toStdString();
    const QJsonArray rows = document.array();
    // One JSON object per printed row.
    ASSERT_EQ(rows.size(), lines.size()) << what;
    // The header split at the separator gives the JSON keys. For decode, "key: value" split at ":
    // " gives key and value.
    const QStringList columns = c.header.split(c.separator);
    for (qsizetype i = 0; i < rows.size(); ++i) {
      const QStringList fields = lines[i].split(c.separator);
      // The first columns hold no separator; the text columns of show are one line, as JSON keeps them.
      EXPECT_EQ(rows[i].toObject().value(columns[0]).toString(), fields[0]) << what;
      EXPECT_EQ(rows[i].toObject().keys().size(), columns.size()) << what;
    }
  }
}

TEST_F(CliStandardsTest, PortsHaveAHeaderOrJson) {
  QDir(dir.path()).mkpath(QStringLiteral("Settings"));
  // An extra port listed in Settings/ExtraPorts.cfg under the data directory must be shown, marked
  // "*NA".
  WriteFile(QStringLiteral("Settings/ExtraPorts.cfg"), "/dev/quorix-none\n");
  const QStringList ports{"ports", "--data-dir", dir.path()};
  QStringList lines = Cli(ports).out.split('\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.takeFirst(), QStringLiteral("PORT     DESCRIPTION"));
  EXPECT_TRUE(lines.contains(QStringLiteral("/dev/quorix-none  *NA"))) << lines.join('\n').toStdString();
  EXPECT_EQ(Cli(ports + QStringList{"--no-header"}).out.split('\n', Qt::SkipEmptyParts), lines);
  // The JSON has one object per row. The last object is the extra port: its "port" is the path and
  // its "shown" the printed line.
  const QJsonArray rows = QJsonDocument::fromJson(Cli(ports + QStringList{"--json"}).out.toUtf8()).array();
  ASSERT_EQ(rows.size(), lines.size());
  EXPECT_EQ(rows.last().toObject().value("port").toString(), QStringLiteral("/dev/quorix-none"));
  EXPECT_EQ(rows.last().toObject().value("shown").toString(), lines.last());
}

TEST_F(CliStandardsTest, LayoutListRoundTripsThroughItsText) {
  // Every field set, fuses in lower case, spaces around fields: the list prints its own normal form.
  const QString cfg = WriteFile(QStringLiteral("mine.cfg"),
                                " Mine_30A ; 1;14; 3; Mine 30A with BEC ;16;yes;PD2;PB4;3f;ca;fd // own one\n"
                                "QX_6A;0;13;1;Replaced 6A;0;0;;;00;00;00\n");
  // Each family reads the same cfg. Expected normal form: fields trimmed, "yes" as 1, fuses in
  // upper case, the trailing // text gone.
  for (const QString family : {"silabs", "atmel"}) {
    const CliRun first = Cli({"layouts", "--family", family, "--layouts", cfg});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.startsWith("// ESC layout list: ")) << first.out.toStdString();
    EXPECT_TRUE(first.out.contains("\nMine_30A;1;14;3;Mine 30A with BEC;16;1;PD2;PB4;3F;CA;FD\n"))
        << first.out.toStdString();
    EXPECT_TRUE(first.out.contains("\nQX_6A;0;13;1;Replaced 6A;0;0;;;00;00;00\n")) << first.out.toStdString();
    // Feeding the output back in must reproduce it unchanged, so the printed form is a fixed
    // point.
    const QString again = WriteFile(QStringLiteral("again.cfg"), first.out.toUtf8());
    const CliRun second = Cli({"layouts", "--family", family, "--layouts", again});
    EXPECT_EQ(second.out, first.out);
    // An ESC.cfg written from the list leaves it as it is.
    const CliRun plain = Cli({"layouts", "--family", family});
    QDir(dir.path()).mkpath(family);
    WriteFile(family + QStringLiteral("/ESC.cfg"), plain.out.toUtf8());
    EXPECT_EQ(Cli({"layouts", "--family", family, "--hex-dir", Path(family)}).out, plain.out);
  }
}

// The shell completion, run in bash as the shell runs it: commands, esc's own commands, the files of file
// arguments (names with spaces kept whole), the values of options.
TEST_F(CliStandardsTest, BashCompletesCommandsFilesAndValues) {
  // The completion script is taken from the program itself, then sourced into bash for each case.
  const CliRun script = Cli({"--completion", "bash"});
  ASSERT_EQ(script.exitCode, 0);
  // Files in the folder completion runs in. The name with a space checks that it is offered as one
  // word.
  WriteFile(QStringLiteral("my setup.ini"), "[x]\n");
  WriteFile(QStringLiteral("fw.hex"), ":00000001FF\n");
  const struct {
    QStringList words;  // the command line; the last word is completed
    QStringList offered;
    QStringList notOffered;
  } cases[] = {
      {{"quorix-cli", "he"}, {"help"}, {}},
      {{"quorix-cli", "help", "de"}, {"decode", "device"}, {}},
      {{"quorix-cli", "esc", ""},
       {"info", "read-settings", "write-settings", "flash", "erase-all"},
       {"fw.hex"}},
      {{"quorix-cli", "esc", "--port", "/dev/x", "write-"}, {"write-settings", "write-flash"}, {}},
      {{"quorix-cli", "esc", "write-settings", "my"}, {"my setup.ini"}, {}},
      {{"quorix-cli", "esc", "write-settings", "my\\ s"}, {"my setup.ini"}, {}},
      {{"quorix-cli", "esc", "write-settings", "'my s"}, {"my setup.ini"}, {}},
      {{"quorix-cli", "esc", "--interface", "D", "flash", ""}, {"fw.hex", "my setup.ini"}, {"info"}},
      {{"quorix-cli", "esc", "read-flash", "0", ""}, {}, {"fw.hex"}},
      {{"quorix-cli", "esc", "read-flash", "0", "16", "f"}, {"fw.hex"}, {}},
      {{"quorix-cli", "esc", "--esc", ""}, {"1", "2", "8", "all"}, {"N"}},
      {{"quorix-cli", "--log", "run.txt", "decode", "f"}, {"fw.hex"}, {}},
      {{"quorix-cli", "convert", "fw.hex", "--set", ""}, {}, {"fw.hex"}},
      {{"quorix-cli", "convert", "--format", ""}, {"hex", "bin"}, {}},
  };
  for (const auto& c : cases) {
    QString words;
    // Each word is single-quoted, with ' turned into '\'' so bash sees it exactly. The word 'my s
    // becomes ''\''my s'.
    for (const QString& w : c.words) words += QLatin1String(" '") + QString(w).replace("'", "'\\''") + "'";
    // The probe changes into the temporary folder, so file completion lists its files. It loads
    // the script and sets COMP_WORDS, with COMP_CWORD as the last word's index. It then calls
    // _quorix_cli and prints each COMPREPLY entry on its own line.
    const QString probe = QStringLiteral("cd '") + dir.path() + QStringLiteral("'\n") + script.out +
                          QStringLiteral("COMP_WORDS=(") + words + QStringLiteral("); COMP_CWORD=") +
                          QString::number(c.words.size() - 1) +
                          QStringLiteral("; _quorix_cli\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n");
    // bash reads the probe from standard input, as a script.
    const CliRun run = RunProgram(QStringLiteral("bash"), {}, probe.toUtf8());
    const std::string what = c.words.join(' ').toStdString();
    EXPECT_EQ(run.exitCode, 0) << what << run.err.toStdString();
    // Expected words must all be offered and unwanted ones absent; other offers are allowed.
    const QStringList offered = run.out.split('\n', Qt::SkipEmptyParts);
    for (const QString& w : c.offered)
      EXPECT_TRUE(offered.contains(w)) << what << ": " << run.out.toStdString();
    for (const QString& w : c.notOffered)
      EXPECT_FALSE(offered.contains(w)) << what << ": " << run.out.toStdString();
  }
}

// The help lists "help" among the commands, and the manual page sets the help's tables as tables.
TEST_F(CliStandardsTest, HelpListsHelpAndTheManualPageKeepsTheTables) {
  const CliRun help = Cli({"-h"});
  // The command list must contain a line for help, and the text must name help COMMAND.
  EXPECT_TRUE(help.out.contains(QStringLiteral("\n  help ")) && help.out.contains("help COMMAND"))
      << help.out.toStdString();
  const CliRun man = Cli({"--man"});
  ASSERT_EQ(man.exitCode, 0);
  // The esc commands each an entry: name in bold, arguments in italics, the text beside them.
  EXPECT_TRUE(man.out.contains(".TP\n\\fBread\\-flash\\fR \\fIADDR LEN OUT\\fR\nflash bytes to OUT"))
      << man.out.toStdString();
  EXPECT_TRUE(man.out.contains(".TP\n\\fBinfo\\fR\nthe board")) << man.out.toStdString();
  // -ww enables all warnings, so standard error must stay empty. -rLL=100n sets a line width that
  // keeps each entry's text beside its name.
  const CliRun rendered =
      RunProgram(QStringLiteral("groff"), {"-man", "-Tutf8", "-ww", "-rLL=100n"}, man.out.toUtf8());
  // Skipped only when groff failed and printed nothing, that is when it cannot run here.
  if (rendered.exitCode != 0 && rendered.out.isEmpty()) GTEST_SKIP() << "groff cannot be run";
  EXPECT_TRUE(rendered.err.isEmpty()) << rendered.err.toStdString();
  // Rendered without the escapes of bold and italics: each esc command starts a line, its text beside it.
  QString text = rendered.out;
  // Removes ANSI colour sequences and overstrike pairs: a character followed by a backspace.
  text.remove(QRegularExpression(QStringLiteral("\x1b\\[[0-9;]*m|.\\x08")));
  // groff may set "-" as U+2212 or U+2010. Both are mapped back so command names such as
  // read-settings match.
  text.replace(QChar(0x2212), QLatin1Char('-')).replace(QChar(0x2010), QLatin1Char('-'));
  for (const char* line : {"       info", "       read-settings [--out F]", "       flash IMAGE.hex"})
    EXPECT_TRUE(text.contains(QStringLiteral("\n") + QLatin1String(line))) << line << "\n"
                                                                           << text.toStdString();
}

// The options the help of every command names, from the program's own help.
QMap<QString, QStringList> CommandOptions() {
  QMap<QString, QStringList> commands;
  const QString general = Cli({"--help"}).out;
  // The text after "Commands:" up to the first blank line. The first word of each line is a
  // command name.
  const QString list =
      general.section(QStringLiteral("Commands:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
  for (const QString& line : list.split('\n', Qt::SkipEmptyParts)) {
    const QString name = line.trimmed().section(' ', 0, 0);
    QStringList options;
    // Long option names from help lines that start with two spaces, optionally after a short "-x,
    // ". A line "  -o, --out" yields "out".
    const QRegularExpression option(QStringLiteral("\\n  (?:-\\w, )?--([a-z-]+)"));
    for (auto it = option.globalMatch(Cli({name, "--help"}).out); it.hasNext();)
      options << it.next().captured(1);
    commands.insert(name, options);
  }
  return commands;
}

TEST_F(CliStandardsTest, ManPageAndCompletionCoverTheCommandTable) {
  const QMap<QString, QStringList> commands = CommandOptions();
  // At least ten commands, so a parse that found nothing, or too few, fails here.
  ASSERT_GE(commands.size(), 10);
  ASSERT_TRUE(commands.contains("layouts"));
  const CliRun man = Cli({"--man"});
  ASSERT_EQ(man.exitCode, 0);
  // The page escapes hyphens as \-. Undoing that lets "--option" and command names be found as
  // plain text.
  const QString page = QString(man.out).replace(QLatin1String("\\-"), QLatin1String("-"));
  const CliRun bash = Cli({"--completion", "bash"});
  const CliRun zsh = Cli({"--completion", "zsh"});
  for (auto it = commands.begin(); it != commands.end(); ++it) {
    // Each command needs a .SS heading in the page, a case branch in the bash script and an entry
    // in the zsh script.
    EXPECT_TRUE(page.contains(QStringLiteral(".SS \"%1 ").arg(it.key()))) << it.key().toStdString();
    EXPECT_TRUE(bash.out.contains(QStringLiteral("\n    %1)\n").arg(it.key()))) << it.key().toStdString();
    EXPECT_TRUE(zsh.out.contains(QStringLiteral("'%1:").arg(it.key()))) << it.key().toStdString();
    // The command's section names each of its options.
    const QString section =
        page.section(QStringLiteral(".SS \"%1 ").arg(it.key()), 1).section(QStringLiteral(".SS "), 0, 0);
    const QString bashBranch = bash.out.section(QStringLiteral("\n    %1)\n").arg(it.key()), 1)
                                   .section(QStringLiteral(";;\n    "), 0, 0);
    for (const QString& option : it.value()) {
      // An option may be described in the command's section, or in the page before .SH COMMANDS
      // among the general options.
      EXPECT_TRUE(section.contains("--" + option) ||
                  page.section(".SH COMMANDS", 0, 0).contains("--" + option))
          << it.key().toStdString() << " --" << option.toStdString();
      EXPECT_TRUE(bash.out.contains("--" + option)) << option.toStdString();
    }
    (void)bashBranch;
  }
  // The sections every manual page here must have.
  for (const char* section : {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH COMMANDS",
                              ".SH \"EXIT STATUS\"", ".SH FILES", ".SH \"SEE ALSO\""})
    EXPECT_TRUE(man.out.contains(QLatin1String(section))) << section;
  // bash -n checks the script's syntax without running any of it.
  const CliRun syntax = RunProgram(QStringLiteral("bash"), {"-n"}, bash.out.toUtf8());
  EXPECT_EQ(syntax.exitCode, 0) << syntax.err.toStdString();
  for (const QString program : {"quorix-hexlib", "quorix-sim", "QuorixSuite"}) {
    const CliRun other = RunProgram(Program(program), {"--man"});
    EXPECT_EQ(other.exitCode, 0) << program.toStdString();
    // The page must start with .TH, the program's name in upper case and section 1. For quorix-sim
    // that is .TH "QUORIX-SIM" 1.
    EXPECT_TRUE(QString(other.out).replace("\\-", "-").startsWith(".TH \"" + program.toUpper() + "\" 1"))
        << other.out.toStdString();
  }
}

}  // namespace
