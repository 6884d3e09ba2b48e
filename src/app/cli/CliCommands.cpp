/*
 * Runs quorix-cli by gathering every command group into one table, building the program's syntax
 * from it for help and usage, and dispatching the named command. RunCli moves the options every
 * command takes from before the command name to behind it, answers the standard options, then
 * looks the command up. It parses the command's own options merged with the global ones and checks
 * --log and --log-level. It then installs the command messages and progress display and calls
 * RunCommand, which turns thrown errors into exit codes; with --log a RunLog is open for the run
 * and saved however the command ends.
 */
#include "app/cli/CliCommands.h"

#include <algorithm>

#include "app/cli/CliSupport.h"
#include "base/CliDocs.h"
#include "base/CliMessages.h"
#include "base/Errors.h"
#include "base/Messages.h"
#include "base/ScopeGuard.h"
#include "base/SystemInfo.h"
#include "logging/Log.h"

namespace quorix {

// The command on saved logs: log-convert.
std::vector<CliCommand> LogCommands();
// The settings saved before writes to an ESC: backups.
std::vector<CliCommand> BackupCommands();
// The ArduinoUSBLinker's settings: linker.
std::vector<CliCommand> LinkerCommands();
// The fuses of an ATmega through avrdude: fuses.
std::vector<CliCommand> FuseCommands();
// Arduino boards made into interfaces: make-interface.
std::vector<CliCommand> MakeInterfaceCommands();

namespace {

// -v, -q, --log and --log-level: every command takes them.
const std::vector<CliOption>& GlobalOptions() {
  // Built once, on first call; in the program's help these follow the standard options in this
  // order.
  static const std::vector<CliOption> options{
      VerbosityOptions()[0],
      VerbosityOptions()[1],
      {QStringLiteral("log"), QStringLiteral("FILE"),
       QStringLiteral("save the run's log to FILE (.tlg, .txt or .rtf), also when the command fails")},
      {QStringLiteral("log-level"), QStringLiteral("N"),
       QStringLiteral("the log's detail level: 1 (default) to 4, the most detailed")},
  };
  return options;
}

const std::vector<CliCommand>& Commands() {
  // Built once by joining the groups in the order listed; that order is the order of commands in
  // the program's syntax, and RunCli takes the first command whose name matches.
  static const std::vector<CliCommand> commands = [] {
    std::vector<CliCommand> all;
    for (auto group : {ImageCommands, SettingsCommands, DeviceCommands, LogCommands, CatalogueCommands,
                       PortCommands, EscCommands, BackupCommands, LinkerCommands, FcCommands, MotorCommands,
                       FuseCommands, MakeInterfaceCommands}) {
      std::vector<CliCommand> more = group();
      all.insert(all.end(), more.begin(), more.end());
    }
    return all;
  }();
  return commands;
}

const CliProgramSyntax& Program() {
  static const CliProgramSyntax program = [] {
    CliProgramSyntax p;
    p.name = QStringLiteral("quorix-cli");
    p.version = ProgramVersion();
    p.summary = QStringLiteral("reads, converts and writes the settings and firmware of Quorix ESCs");
    p.description = QStringLiteral(
        "quorix-cli works on the settings blocks and firmware images of brushless-motor speed controllers\n"
        "(ESCs) that run the Quorix firmware: it decodes and converts image files, carries settings between\n"
        "them and setup files, lists the firmware catalogue and talks to ESCs through a 4-way interface.\n"
        "\n"
        "Where a command reads or writes an image, setup or log file, - stands for standard input or\n"
        "output. What standard input holds is told from its content unless --format says: Intel HEX\n"
        "starts with ':', a setup file (where one is taken) with '[' or ';', anything else is raw binary.\n"
        "Standard output is of --format's kind, else of the input file's. save-ini's OUT.ini cannot be\n"
        "standard output: it keeps the file's other entries.\n"
        "\n"
        "A question (a flash's findings, a translation between firmware revisions) is asked on the\n"
        "terminal and waits for the answer; without a terminal it is answered No unless --yes is given.");
    for (const CliCommand& c : Commands()) p.commands.push_back(c.syntax);
    p.options = StandardOptions();
    p.options.insert(p.options.end(), GlobalOptions().begin(), GlobalOptions().end());
    p.exitStatus = QStringLiteral(
        "0 done\n"
        "1 the operation ran and failed (e.g. a block that does not decode); the reason is on stderr\n"
        "2 bad command line, or an input that cannot be read or parsed\n");
    p.files = DataFolderFilesText();
    p.seeAlso = QStringList{QStringLiteral("QuorixSuite"), QStringLiteral("quorix-hexlib"),
                            QStringLiteral("quorix-sim")};
    return p;
  }();
  return program;
}

// Matches "--NAME", "--NAME=VALUE" or, when the option has a short name, exactly "-X". For log,
// "--log" and "--log=run.txt" match, but "--log-level" does not, since it is neither equal nor
// followed by '='.
bool IsGlobalOption(const QString& arg, const CliOption& o) {
  return arg == QLatin1String("--") + o.name ||
         arg.startsWith(QLatin1String("--") + o.name + QLatin1Char('=')) ||
         (!o.shortName.isNull() && arg == QLatin1Char('-') + o.shortName);
}

// Moves the options of every command that come before the command's name behind it.
QStringList CommandFirst(const QStringList& args) {
  // Leading arguments are collected while each is a global option, and an option whose value is a
  // separate argument takes the next one with it. For ["-v", "--log", "run.txt", "decode",
  // "a.hex"] the loop stops at i = 3 and gives ["decode", "a.hex", "-v", "--log", "run.txt"].
  QStringList leading;
  int i = 0;
  for (; i < args.size(); ++i) {
    const QString& arg = args[i];
    const auto global = std::find_if(GlobalOptions().begin(), GlobalOptions().end(),
                                     [&](const CliOption& o) { return IsGlobalOption(arg, o); });
    if (global == GlobalOptions().end()) break;
    leading << arg;
    // A value-taking option at the very end has nothing to take; the loop then runs out and the
    // list comes back unchanged.
    if (!global->valueName.isEmpty() && !arg.contains(QLatin1Char('=')) && i + 1 < args.size())
      leading << args[++i];
  }
  // Empty or all-global arguments come back as they are, so their first element is not a command
  // name.
  if (i >= args.size()) return args;
  return QStringList{args[i]} + args.mid(i + 1) + leading;
}

// The log of one run: open while the command runs, saved when it ends however it ends.
class RunLog {
 public:
  // The level is set before the first line is written, and that line carries the arguments as
  // RunCli received them, before CommandFirst reordered them.
  RunLog(const QString& fileName, int level, const QStringList& args) : fileName_(fileName) {
    OpenLogWindow(false, true);
    SetLogLevel(level);
    LogNavyLn(QStringLiteral("quorix-cli ") + args.join(QLatin1Char(' ')));
  }
  // Runs after the last Save in RunCli, because the guard that saves on a throw is declared after
  // the RunLog and is destroyed first.
  ~RunLog() { CloseLogWindow(); }
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Saves the log; false (with the reason on stderr) when it cannot.
  bool Save() const {
    QString error;
    if (SaveLogFile(fileName_, &error)) return true;
    Err(QStringLiteral("Error: the log was not saved: %1\n").arg(error));
    return false;
  }

 private:
  QString fileName_;
};

// Runs the command and turns what it throws into its exit code and message.
int RunCommand(const CliCommand& command, const CliArgs& parsed) {
  // Writes the message to stderr as given and to the log as one red line, with each CR LF turned
  // into a space.
  const auto fail = [](const QString& text, int code) {
    Err(QStringLiteral("Error: %1\n").arg(text));
    LogRedLn(QStringLiteral("Error: ") + QString(text).replace(QLatin1String("\r\n"), QLatin1String(" ")));
    return code;
  };
  try {
    return command.run(parsed);
  } catch (const UsageError& e) {
    return fail(e.text, CliExit::Usage);
  } catch (const InputError& e) {
    return fail(QString(e.Text()).replace(QLatin1String("\r\n"), QLatin1String("\n")), CliExit::Usage);
  } catch (const SilentAbort&) {
    // The reason has been shown already; what could not be read or parsed is the input's fault.
    return CliExit::Usage;
  } catch (const OperationError& e) {
    return fail(e.Text(), CliExit::Failed);
  }
}

}  // namespace

// Any --log counts, wherever it stands. After CommandFirst the command comes first, so ["-v",
// "hex2bin", "a.hex", "a.bin"] gives false and ["--log=run.txt", "hex2bin"] gives true; with only
// global options the first element is an option and the answer is true.
bool NeedsApplication(const QStringList& args) {
  // The head of a saved log names the program file, which the application knows.
  const bool log = std::any_of(args.begin(), args.end(), [](const QString& arg) {
    return arg == QLatin1String("--log") || arg.startsWith(QLatin1String("--log="));
  });
  const QStringList command = CommandFirst(args);
  return log || command.isEmpty() ||
         (command.first() != QLatin1String("hex2bin") && command.first() != QLatin1String("bin2hex"));
}

int RunCli(const QStringList& commandLine) {
  const QStringList args = CommandFirst(commandLine);
  if (args.isEmpty()) {
    Err(ProgramUsage(Program()));
    return CliExit::Usage;
  }
  // Standard options are answered before any lookup; a value here is the exit code to return.
  if (const std::optional<int> answered = RunStandardOptions(Program(), args)) return *answered;
  const QString& name = args.first();
  const auto& commands = Commands();
  const auto command = std::find_if(commands.begin(), commands.end(),
                                    [&](const CliCommand& c) { return c.syntax.name == name; });
  if (command == commands.end()) {
    Err(QStringLiteral("quorix-cli: unknown command: %1\n\n").arg(name) + ProgramUsage(Program()));
    return CliExit::Usage;
  }

  // The command's own options and those of every command.
  CliCommandSyntax syntax = command->syntax;
  // A copy, so the global options are added for this parse only and not to the shared table.
  syntax.options.insert(syntax.options.end(), GlobalOptions().begin(), GlobalOptions().end());
  CliArgs parsed;
  // The arguments after the name include the global options CommandFirst moved to the end.
  if (!parsed.Parse(syntax, args.mid(1))) {
    Err(QStringLiteral("quorix-cli %1: %2\n\n").arg(name, parsed.Error()) + UsageText(syntax));
    return CliExit::Usage;
  }
  if (parsed.HelpRequested()) {
    try {
      // Out throws OperationError when standard output cannot be written, and that becomes the
      // Failed exit.
      Out(UsageText(syntax));
    } catch (const OperationError& e) {
      Err(QStringLiteral("Error: %1\n").arg(e.Text()));
      return CliExit::Failed;
    }
    return CliExit::Ok;
  }
  const QString logFile = parsed.Value(QStringLiteral("log"));
  int logLevel = 1;
  if (parsed.IsSet(QStringLiteral("log")) && !LogFileFormatOf(logFile)) {
    Err(QStringLiteral("quorix-cli %1: --log %2: the log file must end in .tlg, .txt or .rtf\n")
            .arg(name, logFile));
    return CliExit::Usage;
  }
  if (parsed.IsSet(QStringLiteral("log-level"))) {
    // ParseNumber also takes hexadecimal, so "0x3" passes as 3, while "5" or "abc" fail below.
    const std::optional<qint64> level = ParseNumber(parsed.Value(QStringLiteral("log-level")));
    if (!level || *level < 1 || *level > 4) {
      Err(QStringLiteral("quorix-cli %1: --log-level must be 1, 2, 3 or 4\n").arg(name));
      return CliExit::Usage;
    }
    logLevel = static_cast<int>(*level);
  }
  // -v raises the level, -q lowers it and keeps notes and progress off stderr.
  logLevel = std::clamp(logLevel + parsed.Verbosity(), 1, 4);

  CliMessages& messages = CommandMessages();
  messages.SetQuiet(parsed.Verbosity() < 0);
  // Because the global options are already merged into syntax, only a command's own --yes can be
  // found; without one the messages get an empty string.
  const bool takesYes = std::any_of(syntax.options.begin(), syntax.options.end(),
                                    [](const CliOption& o) { return o.name == QLatin1String("yes"); });
  messages.SetYesOption(takesYes ? QStringLiteral("--yes") : QString());
  // Declared before the RunLog, so both stay installed until after the log window is closed.
  const ScopedMessages installedMessages(messages);
  const ScopedProgressDisplay installedProgress(messages);
  if (!parsed.IsSet(QStringLiteral("log"))) return RunCommand(*command, parsed);

  const RunLog log(logFile, logLevel, commandLine);
  // Saved however the command ends; an exception still leaves through here.
  ScopeGuard saveWhenThrown([&log] { log.Save(); });
  const int exitCode = RunCommand(*command, parsed);
  // Dismissed so that on the normal path the log is saved exactly once, by the next line.
  saveWhenThrown.Dismiss();
  // A log that cannot be saved turns success into Failed but keeps a failed command's own code, so
  // exit 2 stays 2.
  if (!log.Save() && exitCode == CliExit::Ok) return CliExit::Failed;
  return exitCode;
}

}  // namespace quorix
