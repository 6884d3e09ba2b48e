/*
 * Checks the command-line layer: CliArgs::Parse against one sample command syntax, UsageText, the
 * man page and bash and zsh completion scripts generated for a sample program, and
 * RunStandardOptions, which answers the standard options before any command runs. Generated
 * documents are also fed to groff and bash when those can be started, so the real tools check the
 * escaping and syntax.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "base/CliArgs.h"
#include "base/CliDocs.h"

using namespace quorix;

namespace {

// A "copy" command with one required and one optional positional argument. --set carries the true
// flag, and it is the option the test reads back as a list and that the usage marks with "...".
// --force takes no value and has the short form -f. The last two entries are the verbosity
// options, which the cases exercise as -v and -q.
CliCommandSyntax Syntax() {
  return {QStringLiteral("copy"),
          {QStringLiteral("IN"), QStringLiteral("[OUT]")},
          {{QStringLiteral("format"), QStringLiteral("hex|bin"), QStringLiteral("kind")},
           {QStringLiteral("set"), QStringLiteral("X=Y"), QStringLiteral("change"), true},
           {QStringLiteral("force"), {}, QStringLiteral("overwrite"), false, 1, QLatin1Char('f')},
           VerbosityOptions()[0],
           VerbosityOptions()[1]},
          QStringLiteral("Copies."),
          {}};
}

TEST(CliArgsTest, ParsesShortOptionsDashAndHelp) {
  // Short options can be bundled and repeated. Each -v adds one and each -q takes one away, so
  // "-vq in -q -q" ends at 1 - 1 - 1 - 1 = -2. A help request succeeds even without IN, and "--"
  // turns every later word into an argument.
  const struct {
    QStringList args;
    bool ok;
    QStringList positional;
    bool help;
    int verbosity;
    QString error;
  } cases[] = {
      {{"-", "out"}, true, {"-", "out"}, false, 0, {}},
      {{"in", "-v"}, true, {"in"}, false, 1, {}},
      {{"-vv", "in", "-v"}, true, {"in"}, false, 3, {}},
      {{"-vq", "in", "-q", "-q"}, true, {"in"}, false, -2, {}},
      {{"in", "-h"}, true, {"in"}, true, 0, {}},
      {{"-h"}, true, {}, true, 0, {}},  // help needs no arguments
      {{"-fvh"}, true, {}, true, 1, {}},
      {{"--", "-v", "-h"}, true, {"-v", "-h"}, false, 0, {}},
      {{"-5", "x"}, true, {"-5", "x"}, false, 0, {}},  // a negative number is an argument
      {{"in", "-x"}, false, {}, false, 0, "unknown option: -x"},
      {{"in", "-vx"}, false, {}, false, 0, "unknown option: -x"},
      {{"in", "--format"}, false, {}, false, 0, "--format needs a value (hex|bin)"},
      {{"in", "--force=1"}, false, {}, false, 0, "--force takes no value"},
      {{"in", "--format", "hex", "--format=bin"}, false, {}, false, 0, "--format given more than once"},
      {{}, false, {}, false, 0, "missing argument: IN"},
      {{"a", "b", "c"}, false, {}, false, 0, "unexpected argument: c"},
  };
  // Error is compared on success too, where it must be empty. The other fields are checked only
  // after a successful parse, because the failing cases give them no expected value.
  for (const auto& c : cases) {
    CliArgs args;
    const std::string what = c.args.join(' ').toStdString();
    EXPECT_EQ(args.Parse(Syntax(), c.args), c.ok) << what << ": " << args.Error().toStdString();
    EXPECT_EQ(args.Error(), c.error) << what;
    if (!c.ok) continue;
    EXPECT_EQ(args.Positional(), c.positional) << what;
    EXPECT_EQ(args.HelpRequested(), c.help) << what;
    EXPECT_EQ(args.Verbosity(), c.verbosity) << what;
  }
  // A repeatable option keeps every value in order, from both the "--set X" and "--set=X" forms,
  // while -f is recorded under its long name.
  CliArgs args;
  ASSERT_TRUE(args.Parse(Syntax(), {"in", "--set", "a=1", "-f", "--set=b=2"}));
  EXPECT_EQ(args.Values("set"), QStringList({"a=1", "b=2"}));
  EXPECT_TRUE(args.IsSet("force"));
}

TEST(CliArgsTest, UsageShowsShortForms) {
  // The synopsis lists positionals first, then each option with its value placeholder, and marks
  // the repeatable one with "...". Options that have a short form are listed as "-f, --force".
  const QString usage = UsageText(Syntax(), QStringLiteral("tool"));
  EXPECT_TRUE(usage.startsWith("Usage: tool copy IN [OUT] [--format hex|bin] [--set X=Y]... [--force]"))
      << usage.toStdString();
  EXPECT_TRUE(usage.contains("\n  -f, --force ")) << usage.toStdString();
  EXPECT_TRUE(usage.contains("\n  -v, --verbose ")) << usage.toStdString();
  EXPECT_TRUE(usage.contains("\n  -h, --help ")) << usage.toStdString();
}

// A program whose texts hold characters that roff and zsh treat specially: a dash in the name and
// summary, a description line that starts with a dot and holds a backslash, and a command summary
// with a colon, brackets and single quotes.
CliProgramSyntax Program() {
  CliProgramSyntax p;
  p.name = QStringLiteral("tool-x");
  p.version = QStringLiteral("1.2.3");
  p.summary = QStringLiteral("does things - well");
  p.description = QStringLiteral(".starts with a dot\n\nand a back\\slash");
  p.commands = {Syntax(), {QStringLiteral("list"), {}, {}, QStringLiteral("Lists: [all] 'of' them."), {}}};
  p.options = StandardOptions();
  p.exitStatus = QStringLiteral("0 fine\n2 bad\n");
  p.files = DataFolderFilesText();
  p.seeAlso = {QStringLiteral("other")};
  return p;
}

// Runs `program` with `input` on standard input; its exit code and output.
std::pair<int, QString> RunWithInput(const QString& program, const QStringList& args, const QString& input) {
  QProcess process;
  process.start(program, args);
  // -1 marks a program that could not be started, which lets callers skip the test instead of
  // failing it.
  if (!process.waitForStarted()) return {-1, {}};
  process.write(input.toUtf8());
  // Closing standard input gives the program its end of input; without it, a program reading
  // standard input would wait until the timeout.
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished());
  return {process.exitCode(),
          QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

TEST(CliDocsTest, ManPageEscapesRoffAndHasEverySection) {
  const QString man = ManPage(Program());
  for (const char* section : {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH OPTIONS", ".SH COMMANDS",
                              ".SH \"EXIT STATUS\"", ".SH FILES", ".SH \"SEE ALSO\""})
    EXPECT_TRUE(man.contains(QLatin1String(section))) << section;
  // Dashes become \-, a line starting with a dot gets \& in front so it is not read as a request,
  // and a backslash becomes \e.
  EXPECT_TRUE(man.contains("tool\\-x \\- does things \\- well")) << man.toStdString();
  EXPECT_TRUE(man.contains("\n\\&.starts with a dot\n")) << man.toStdString();
  EXPECT_TRUE(man.contains("back\\eslash")) << man.toStdString();
  EXPECT_TRUE(man.contains("\\fB\\-f\\fR, \\fB\\-\\-force\\fR")) << man.toStdString();
  EXPECT_TRUE(man.contains(".BR other (1)")) << man.toStdString();
  // -z discards the formatted output and -ww turns on every warning, so any text groff prints is a
  // complaint about the page.
  const auto [code, out] = RunWithInput(QStringLiteral("groff"), {"-man", "-Tutf8", "-ww", "-z"}, man);
  if (code == -1) GTEST_SKIP() << "groff is not installed";
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(out.isEmpty()) << out.toStdString();
}

TEST(CliDocsTest, CompletionScriptsAreValidAndListEveryCommand) {
  const QString bash = BashCompletion(Program());
  for (const char* word : {"copy", "list", "--format", "--set", "--force", "-f", "--verbose", "--man"})
    EXPECT_TRUE(bash.contains(QLatin1String(word))) << word;
  // An option whose placeholder lists alternatives (hex|bin) gets those words as its compgen list.
  EXPECT_TRUE(bash.contains("--format) COMPREPLY=($(compgen -W \"hex bin\"")) << bash.toStdString();
  // The completion function is named after the program with its dash turned into an underscore.
  EXPECT_TRUE(bash.contains("complete -o filenames -F _tool_x tool-x"));
  // bash -n only checks syntax and runs nothing.
  const auto [code, out] = RunWithInput(QStringLiteral("bash"), {"-n"}, bash);
  EXPECT_EQ(code, 0) << out.toStdString() << bash.toStdString();
  // Completing after "tool-x copy --format " offers the formats, after "tool-x " the commands.
  const QString probe =
      bash + QStringLiteral(
                 "COMP_WORDS=(tool-x copy --format ''); COMP_CWORD=3; _tool_x; echo \"${COMPREPLY[*]}\"\n"
                 "COMP_WORDS=(tool-x l); COMP_CWORD=1; _tool_x; echo \"${COMPREPLY[*]}\"\n");
  // The probe sets COMP_WORDS and COMP_CWORD the way bash does during completion, calls the
  // function and prints COMPREPLY. The prefix "l" matches only "list".
  const auto [probeCode, probeOut] = RunWithInput(QStringLiteral("bash"), {}, probe);
  EXPECT_EQ(probeCode, 0);
  EXPECT_EQ(probeOut, QStringLiteral("hex bin\nlist\n"));

  const QString zsh = ZshCompletion(Program());
  EXPECT_TRUE(zsh.startsWith("#compdef tool-x\n"));
  EXPECT_TRUE(zsh.contains("'copy:Copies.'")) << zsh.toStdString();
  // Inside a single-quoted zsh spec, the colon and brackets are escaped with a backslash, and a
  // single quote is written as '\'' (close the quote, an escaped quote, reopen).
  EXPECT_TRUE(zsh.contains("'list:Lists\\: \\[all\\] '\\''of'\\'' them.'")) << zsh.toStdString();
  EXPECT_TRUE(zsh.contains("'--format[kind]:hex|bin:(hex bin)'")) << zsh.toStdString();
}

TEST(CliDocsTest, StandardOptionsAnswerBeforeAnyCommand) {
  // A value means the standard option was answered and is the exit code, with 2 for an unknown
  // shell or command; nullopt leaves the arguments to the command. -V is answered even after a
  // command but not after "--", and "copy -h" is left to the command.
  const struct {
    QStringList args;
    std::optional<int> code;
  } cases[] = {
      {{"copy", "in", "-V"}, 0},
      {{"--man"}, 0},
      {{"--completion", "zsh"}, 0},
      {{"--completion=bash"}, 0},
      {{"--completion", "fish"}, 2},
      {{"-h"}, 0},
      {{"help", "copy"}, 0},
      {{"help", "nothing"}, 2},
      {{"copy", "-h"}, std::nullopt},
      {{"copy", "in"}, std::nullopt},
      {{"copy", "--", "-V"}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RunStandardOptions(Program(), c.args), c.code) << c.args.join(' ').toStdString();
}

}  // namespace
