#include "app/cli/CliCommands.h"

#include <algorithm>

#include "app/cli/CliSupport.h"
#include "base/CliMessages.h"
#include "base/Errors.h"
#include "base/Messages.h"
#include "base/ScopeGuard.h"
#include "base/SystemInfo.h"
#include "logging/Log.h"

namespace quorix {

// The command on saved logs: log-convert.
std::vector<CliCommand> LogCommands();

namespace {

// --log and --log-level: every command takes them.
const std::vector<CliOption>& GlobalOptions() {
  static const std::vector<CliOption> options{
      {QStringLiteral("log"), QStringLiteral("FILE"),
       QStringLiteral("save the run's log to FILE (.tlg, .txt or .rtf), also when the command fails")},
      {QStringLiteral("log-level"), QStringLiteral("N"),
       QStringLiteral("the log's detail level: 1 (default) to 4, the most detailed")},
  };
  return options;
}

const std::vector<CliCommand>& Commands() {
  static const std::vector<CliCommand> commands = [] {
    std::vector<CliCommand> all;
    for (auto group : {ImageCommands, SettingsCommands, DeviceCommands, LogCommands, CatalogueCommands,
                       PortCommands, EscCommands}) {
      std::vector<CliCommand> more = group();
      all.insert(all.end(), more.begin(), more.end());
    }
    return all;
  }();
  return commands;
}

QString GeneralUsage() {
  QString text = QStringLiteral("Usage: quorix-cli COMMAND [ARGUMENTS] [OPTIONS]\n\nCommands:\n");
  qsizetype width = 10;
  for (const CliCommand& c : Commands()) width = std::max(width, c.syntax.name.size());
  for (const CliCommand& c : Commands())
    text += QLatin1String("  ") + c.syntax.name.leftJustified(width) + QLatin1Char(' ') + c.syntax.summary +
            QLatin1Char('\n');
  text += QStringLiteral("\nOptions of every command:\n");
  for (const CliOption& o : GlobalOptions())
    text += QLatin1String("  --") + (o.name + QLatin1Char(' ') + o.valueName).leftJustified(22) +
            QLatin1Char(' ') + o.help + QLatin1Char('\n');
  text += QStringLiteral("\n'quorix-cli COMMAND --help' describes a command.\n");
  return text;
}

// Moves the options of every command that come before the command's name behind it.
QStringList CommandFirst(const QStringList& args) {
  QStringList leading;
  int i = 0;
  for (; i < args.size(); ++i) {
    const QString& arg = args[i];
    const auto global = std::find_if(GlobalOptions().begin(), GlobalOptions().end(), [&](const CliOption& o) {
      return arg == QLatin1String("--") + o.name ||
             arg.startsWith(QLatin1String("--") + o.name + QLatin1Char('='));
    });
    if (global == GlobalOptions().end()) break;
    leading << arg;
    if (!arg.contains(QLatin1Char('=')) && i + 1 < args.size()) leading << args[++i];
  }
  if (i >= args.size()) return args;
  return QStringList{args[i]} + args.mid(i + 1) + leading;
}

// The log of one run: open while the command runs, saved when it ends however it ends.
class RunLog {
 public:
  RunLog(const QString& fileName, int level, const QStringList& args) : fileName_(fileName) {
    OpenLogWindow(false, true);
    SetLogLevel(level);
    LogNavyLn(QStringLiteral("quorix-cli ") + args.join(QLatin1Char(' ')));
  }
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

int RunCli(const QStringList& commandLine) {
  const QStringList args = CommandFirst(commandLine);
  if (args.isEmpty()) {
    Err(GeneralUsage());
    return CliExit::Usage;
  }
  const QString& name = args.first();
  if (name == QLatin1String("--help") || name == QLatin1String("help")) {
    Out(GeneralUsage());
    return CliExit::Ok;
  }
  if (name == QLatin1String("--version")) {
    Out(ProductName() + QLatin1Char(' ') + ProgramVersion() + QLatin1Char('\n'));
    return CliExit::Ok;
  }
  const auto& commands = Commands();
  const auto command = std::find_if(commands.begin(), commands.end(),
                                    [&](const CliCommand& c) { return c.syntax.name == name; });
  if (command == commands.end()) {
    Err(QStringLiteral("quorix-cli: unknown command: %1\n\n").arg(name) + GeneralUsage());
    return CliExit::Usage;
  }

  // The command's own options and those of every command.
  CliCommandSyntax syntax = command->syntax;
  syntax.options.insert(syntax.options.end(), GlobalOptions().begin(), GlobalOptions().end());
  CliArgs parsed;
  if (!parsed.Parse(syntax, args.mid(1))) {
    Err(QStringLiteral("quorix-cli %1: %2\n\n").arg(name, parsed.Error()) + UsageText(syntax));
    return CliExit::Usage;
  }
  if (parsed.HelpRequested()) {
    Out(UsageText(syntax));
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
    const std::optional<qint64> level = ParseNumber(parsed.Value(QStringLiteral("log-level")));
    if (!level || *level < 1 || *level > 4) {
      Err(QStringLiteral("quorix-cli %1: --log-level must be 1, 2, 3 or 4\n").arg(name));
      return CliExit::Usage;
    }
    logLevel = static_cast<int>(*level);
  }

  CliMessages& messages = CommandMessages();
  const ScopedMessages installedMessages(messages);
  const ScopedProgressDisplay installedProgress(messages);
  if (!parsed.IsSet(QStringLiteral("log"))) return RunCommand(*command, parsed);

  const RunLog log(logFile, logLevel, commandLine);
  // Saved however the command ends; an exception still leaves through here.
  ScopeGuard saveWhenThrown([&log] { log.Save(); });
  const int exitCode = RunCommand(*command, parsed);
  saveWhenThrown.Dismiss();
  if (!log.Save() && exitCode == CliExit::Ok) return CliExit::Failed;
  return exitCode;
}

}  // namespace quorix
