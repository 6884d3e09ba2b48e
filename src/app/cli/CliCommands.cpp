#include "app/cli/CliCommands.h"

#include "app/cli/CliSupport.h"
#include "logging/CliMessages.h"
#include "logging/amMisc.h"

namespace {

const std::vector<TCliCommand>& Commands() {
  static const std::vector<TCliCommand> commands = [] {
    std::vector<TCliCommand> all;
    for (auto group : {ImageCommands}) {
      std::vector<TCliCommand> more = group();
      all.insert(all.end(), more.begin(), more.end());
    }
    return all;
  }();
  return commands;
}

QString GeneralUsage() {
  QString text = QStringLiteral("Usage: quorix-cli COMMAND [ARGUMENTS] [OPTIONS]\n\nCommands:\n");
  for (const TCliCommand& c : Commands())
    text += QLatin1String("  ") + c.syntax.name.leftJustified(10) + QLatin1Char(' ') + c.syntax.summary + QLatin1Char('\n');
  text += QStringLiteral("\n'quorix-cli COMMAND --help' describes a command.\n");
  return text;
}

}  // namespace

int RunCli(const QStringList& args) {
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
                                    [&](const TCliCommand& c) { return c.syntax.name == name; });
  if (command == commands.end()) {
    Err(QStringLiteral("quorix-cli: unknown command: %1\n\n").arg(name) + GeneralUsage());
    return CliExit::Usage;
  }

  TCliArgs parsed;
  if (!parsed.Parse(command->syntax, args.mid(1))) {
    Err(QStringLiteral("quorix-cli %1: %2\n\n").arg(name, parsed.Error()) + UsageText(command->syntax));
    return CliExit::Usage;
  }
  if (parsed.HelpRequested()) {
    Out(UsageText(command->syntax));
    return CliExit::Ok;
  }

  TCliMessages messages;
  const TScopedMessages installed(messages);
  try {
    return command->run(parsed);
  } catch (const TUsageError& e) {
    Err(QStringLiteral("Error: %1\n").arg(e.text));
    return CliExit::Usage;
  } catch (const ESilentAbort&) {
    // The reason has been shown already; what could not be read or parsed is the input's fault.
    return CliExit::Usage;
  } catch (const EOperationError& e) {
    Err(QStringLiteral("Error: %1\n").arg(e.Text()));
    return CliExit::Failed;
  }
}
