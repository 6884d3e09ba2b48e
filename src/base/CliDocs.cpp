#include "base/CliDocs.h"

#include <algorithm>
#include <cstdio>

#include "base/DataFolder.h"

namespace quorix {

namespace {

const QString kHelp = QStringLiteral("--help");
const QString kVersion = QStringLiteral("--version");
const QString kMan = QStringLiteral("--man");
const QString kCompletion = QStringLiteral("--completion");

void Print(FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  std::fflush(stream);
}

// What an option's value or a positional argument is, for completion.
enum class ValueKind { None, File, Directory, Choice, Free };

ValueKind ValueKindOf(const QString& valueName) {
  if (valueName.isEmpty()) return ValueKind::None;
  if (valueName.contains(QLatin1Char('|'))) return ValueKind::Choice;
  if (valueName == QLatin1String("DIR") || valueName == QLatin1String("FOLDER")) return ValueKind::Directory;
  if (valueName == QLatin1String("FILE") || valueName.contains(QLatin1Char('.')) ||
      valueName.startsWith(QLatin1String("IN")) || valueName.startsWith(QLatin1String("OUT")))
    return ValueKind::File;
  return ValueKind::Free;
}

QStringList ChoicesOf(const CliOption& o) {
  return o.valueName.split(QLatin1Char('|'));
}

// A positional argument names a file unless it is a word of the command's own ("COMMAND", "ARGUMENT").
bool TakesFiles(const CliCommandSyntax& command) {
  return std::any_of(command.positional.begin(), command.positional.end(), [](QString p) {
    p.remove(QLatin1Char('[')).remove(QLatin1Char(']')).remove(QLatin1String("..."));
    return p != QLatin1String("COMMAND") && p != QLatin1String("ARGUMENT");
  });
}

QString OptionForms(const CliOption& o, const QString& separator) {
  return (o.shortName.isNull() ? QString() : QLatin1Char('-') + o.shortName + separator) +
         QLatin1String("--") + o.name;
}

QString OptionList(const std::vector<CliOption>& options) {
  QString text;
  for (const CliOption& o : options) {
    QString forms = OptionForms(o, QStringLiteral(", "));
    if (!o.valueName.isEmpty()) forms += QLatin1Char(' ') + o.valueName;
    text += QLatin1String("  ") + forms.leftJustified(24) + QLatin1Char(' ') + o.help + QLatin1Char('\n');
  }
  return text;
}

// ---- roff -------------------------------------------------------------------------------------------------

// Text for a roff line: backslashes and hyphens escaped, a leading dot or quote kept from being a request.
QString Roff(const QString& text) {
  QString out = text;
  out.replace(QLatin1Char('\\'), QLatin1String("\\e"));
  out.replace(QLatin1Char('-'), QLatin1String("\\-"));
  if (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char('\'')))
    out.prepend(QLatin1String("\\&"));
  return out;
}

// Paragraphs: each line of `text` a roff line; empty lines start a new paragraph.
QString RoffText(const QString& text) {
  QString out;
  for (const QString& line : text.split(QLatin1Char('\n')))
    out += line.trimmed().isEmpty() ? QStringLiteral(".PP\n") : Roff(line) + QLatin1Char('\n');
  return out;
}

QString RoffOption(const CliOption& o) {
  QString head =
      o.shortName.isNull() ? QString() : QLatin1String("\\fB\\-") + o.shortName + QLatin1String("\\fR, ");
  head += QLatin1String("\\fB\\-\\-") + Roff(o.name) + QLatin1String("\\fR");
  if (!o.valueName.isEmpty()) head += QLatin1String(" \\fI") + Roff(o.valueName) + QLatin1String("\\fR");
  if (o.repeatable) head += QLatin1String(" ...");
  return QStringLiteral(".TP\n") + head + QLatin1Char('\n') + Roff(o.help) + QLatin1Char('\n');
}

QString CommandLine(const CliCommandSyntax& c) {
  QString line = c.name;
  for (const QString& p : c.positional) line += QLatin1Char(' ') + p;
  return line + QLatin1String(" [OPTIONS]");
}

// ---- completion -------------------------------------------------------------------------------------------

QString ShellName(const QString& program) {
  QString name = program;
  name.replace(QLatin1Char('-'), QLatin1Char('_'));
  return QLatin1Char('_') + name;
}

QStringList OptionWords(const std::vector<CliOption>& options) {
  QStringList words;
  for (const CliOption& o : options) {
    words << QLatin1String("--") + o.name;
    if (!o.shortName.isNull()) words << QLatin1Char('-') + o.shortName;
  }
  return words;
}

// The "case $prev" branches that complete the values of `options`.
QString BashValueCases(const std::vector<CliOption>& options, const QString& indent) {
  QStringList files, dirs, free;
  QString choices;
  for (const CliOption& o : options) {
    const QString word = QLatin1String("--") + o.name;
    switch (ValueKindOf(o.valueName)) {
      case ValueKind::File:
        files << word;
        break;
      case ValueKind::Directory:
        dirs << word;
        break;
      case ValueKind::Free:
        free << word;
        break;
      case ValueKind::Choice:
        choices += indent + QStringLiteral("  %1) COMPREPLY=($(compgen -W \"%2\" -- \"$cur\")); return ;;\n")
                                .arg(word, ChoicesOf(o).join(QLatin1Char(' ')));
        break;
      case ValueKind::None:
        break;
    }
  }
  QString text = indent + QStringLiteral("case $prev in\n") + choices;
  if (!files.isEmpty())
    text += indent + QStringLiteral("  %1) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n")
                         .arg(files.join(QLatin1Char('|')));
  if (!dirs.isEmpty())
    text += indent + QStringLiteral("  %1) COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n")
                         .arg(dirs.join(QLatin1Char('|')));
  if (!free.isEmpty()) text += indent + QStringLiteral("  %1) return ;;\n").arg(free.join(QLatin1Char('|')));
  return text + indent + QStringLiteral("esac\n");
}

// Text inside a zsh single-quoted _arguments option description or _describe item.
QString ZshText(QString text) {
  text.replace(QLatin1Char('\''), QLatin1String("'\\''"));
  text.replace(QLatin1Char('['), QLatin1String("\\["));
  text.replace(QLatin1Char(']'), QLatin1String("\\]"));
  text.replace(QLatin1Char(':'), QLatin1String("\\:"));
  return text;
}

QString ZshOptionSpecs(const std::vector<CliOption>& options, const QString& indent) {
  QString text;
  for (const CliOption& o : options) {
    QString action;
    switch (ValueKindOf(o.valueName)) {
      case ValueKind::File:
        action = QStringLiteral("_files");
        break;
      case ValueKind::Directory:
        action = QStringLiteral("_files -/");
        break;
      case ValueKind::Choice:
        action = QLatin1Char('(') + ChoicesOf(o).join(QLatin1Char(' ')) + QLatin1Char(')');
        break;
      case ValueKind::Free:
        action = QStringLiteral(" ");
        break;
      case ValueKind::None:
        break;
    }
    const QString value = o.valueName.isEmpty()
                              ? QString()
                              : QLatin1Char(':') + ZshText(o.valueName) + QLatin1Char(':') + action;
    const QString help = QLatin1Char('[') + ZshText(o.help) + QLatin1Char(']');
    const QString repeat = o.repeatable ? QStringLiteral("*") : QString();
    if (o.shortName.isNull())
      text += indent + QLatin1Char('\'') + repeat + QLatin1String("--") + o.name + help + value +
              QLatin1String("' \\\n");
    else
      text += indent + repeat + QStringLiteral("{-%1,--%2}'").arg(o.shortName).arg(o.name) + help + value +
              QLatin1String("' \\\n");
  }
  return text;
}

std::vector<CliOption> Joined(std::vector<CliOption> a, const std::vector<CliOption>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

QString DataFolderFilesText() {
  return QStringLiteral(
             "$XDG_DATA_HOME/QuorixSuite/\tThe data folder (default ~/.local/share/QuorixSuite/): the "
             "firmware "
             "files (Quorix_HexFiles), the interface files and the logs. --data-dir DIR puts all data and "
             "settings "
             "below DIR instead.\n"
             "$XDG_CONFIG_HOME/QuorixSuite/\tThe settings folder (default ~/.config/QuorixSuite/), among "
             "them "
             "ExtraPorts.cfg, the serial ports added to the port lists.\n"
             "%1\tWhen this file lies in the program's folder, the data and settings are kept below that "
             "folder "
             "(portable use).\n"
             "PREFIX/share/quorixsuite/\tThe files that ship with the programs (the hex libraries "
             "QuorixSiLabsHex.rcc and QuorixAtmelHex.rcc), for programs installed in PREFIX/bin; a file "
             "beside the program is taken first.\n")
      .arg(QLatin1String(kPortableMarkerFile));
}

QString ProgramUsage(const CliProgramSyntax& program) {
  if (program.commands.empty())
    return QStringLiteral("Usage: %1 [OPTIONS]\n\n%2\n\nOptions:\n").arg(program.name, program.summary) +
           OptionList(program.options);
  QString text = QStringLiteral("Usage: %1 COMMAND [ARGUMENTS] [OPTIONS]\n\nCommands:\n").arg(program.name);
  qsizetype width = 10;
  for (const CliCommandSyntax& c : program.commands) width = std::max(width, c.name.size());
  for (const CliCommandSyntax& c : program.commands)
    text +=
        QLatin1String("  ") + c.name.leftJustified(width) + QLatin1Char(' ') + c.summary + QLatin1Char('\n');
  text += QStringLiteral("\nOptions of every command:\n") + OptionList(program.options);
  text += QStringLiteral("\n'%1 COMMAND --help' describes a command.\n").arg(program.name);
  return text;
}

QString VersionText(const CliProgramSyntax& program) {
  return program.name + QLatin1Char(' ') + program.version + QLatin1Char('\n');
}

QString ManPage(const CliProgramSyntax& program) {
  QString text =
      QStringLiteral(".TH \"%1\" 1 \"\" \"%2\" \"User Commands\"\n")
          .arg(Roff(program.name.toUpper()), Roff(program.name + QLatin1Char(' ') + program.version));
  text += QStringLiteral(".SH NAME\n") + Roff(program.name) + QLatin1String(" \\- ") + Roff(program.summary) +
          QLatin1Char('\n');
  text += QStringLiteral(".SH SYNOPSIS\n");
  if (program.commands.empty()) {
    text += QStringLiteral(".B %1\n[\\fIOPTIONS\\fR]\n").arg(Roff(program.name));
  } else {
    for (const CliCommandSyntax& c : program.commands)
      text += QStringLiteral(".B %1\n%2\n.br\n").arg(Roff(program.name), Roff(CommandLine(c)));
  }
  text += QStringLiteral(".SH DESCRIPTION\n") +
          RoffText(program.description.isEmpty() ? program.summary : program.description);
  text += QStringLiteral(".SH OPTIONS\n");
  if (!program.commands.empty()) text += QStringLiteral("Every command takes these options.\n");
  for (const CliOption& o : program.options) text += RoffOption(o);
  if (!program.commands.empty()) {
    text += QStringLiteral(".SH COMMANDS\n");
    for (const CliCommandSyntax& c : program.commands) {
      text += QStringLiteral(".SS \"%1\"\n").arg(Roff(CommandLine(c)));
      text += RoffText(c.summary);
      if (!c.details.isEmpty()) text += QStringLiteral(".PP\n") + RoffText(c.details);
      for (const CliOption& o : c.options) text += RoffOption(o);
    }
  }
  if (!program.exitStatus.isEmpty()) {
    text += QStringLiteral(".SH \"EXIT STATUS\"\n");
    for (const QString& line : program.exitStatus.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      const qsizetype space = line.indexOf(QLatin1Char(' '));
      text += QStringLiteral(".TP\n.B %1\n%2\n").arg(Roff(line.left(space)), Roff(line.mid(space + 1)));
    }
  }
  if (!program.files.isEmpty()) {
    text += QStringLiteral(".SH FILES\n");
    for (const QString& line : program.files.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      const qsizetype tab = line.indexOf(QLatin1Char('\t'));
      text += QStringLiteral(".TP\n.I %1\n%2\n").arg(Roff(line.left(tab)), Roff(line.mid(tab + 1)));
    }
  }
  if (!program.seeAlso.isEmpty()) {
    QStringList refs;
    for (const QString& name : program.seeAlso) refs << QStringLiteral(".BR %1 (1)").arg(Roff(name));
    text += QStringLiteral(".SH \"SEE ALSO\"\n") + refs.join(QLatin1String(",\n")) + QLatin1Char('\n');
  }
  return text;
}

QString BashCompletion(const CliProgramSyntax& program) {
  const QString function = ShellName(program.name);
  QStringList globalWithValue;
  for (const CliOption& o : program.options)
    if (!o.valueName.isEmpty()) globalWithValue << QLatin1String("--") + o.name;
  QString text = QStringLiteral("# bash completion for %1\n%2() {\n").arg(program.name, function);
  text += QStringLiteral("  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n");
  text += QStringLiteral("  local command= i opts files=0\n");
  if (!program.commands.empty()) {
    text += QStringLiteral("  for ((i = 1; i < COMP_CWORD; i++)); do\n    case ${COMP_WORDS[i]} in\n");
    if (!globalWithValue.isEmpty())
      text += QStringLiteral("      %1) ((i++)) ;;\n").arg(globalWithValue.join(QLatin1Char('|')));
    text += QStringLiteral("      -*) ;;\n      *) command=${COMP_WORDS[i]}; break ;;\n    esac\n  done\n");
  }
  text += QStringLiteral("  case $command in\n    '')\n");
  text += BashValueCases(program.options, QStringLiteral("      "));
  QStringList words = OptionWords(program.options);
  if (!program.commands.empty()) {
    QStringList names{QStringLiteral("help")};
    for (const CliCommandSyntax& c : program.commands) names << c.name;
    words = names + words;
  }
  text += QStringLiteral("      opts=\"%1\" ;;\n").arg(words.join(QLatin1Char(' ')));
  for (const CliCommandSyntax& c : program.commands) {
    const std::vector<CliOption> options = Joined(c.options, program.options);
    text += QStringLiteral("    %1)\n").arg(c.name);
    text += BashValueCases(options, QStringLiteral("      "));
    text += QStringLiteral("      opts=\"%1\"; files=%2 ;;\n")
                .arg(OptionWords(options).join(QLatin1Char(' ')))
                .arg(TakesFiles(c) ? 1 : 0);
  }
  text += QStringLiteral("  esac\n");
  text += QStringLiteral(
      "  if [[ $cur == -* || $files == 0 ]]; then\n"
      "    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
      "  else\n"
      "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "  fi\n"
      "}\n");
  text += QStringLiteral("complete -o filenames -F %1 %2\n").arg(function, program.name);
  return text;
}

QString ZshCompletion(const CliProgramSyntax& program) {
  const QString function = ShellName(program.name);
  QString text = QStringLiteral("#compdef %1\n\n%2() {\n").arg(program.name, function);
  if (program.commands.empty()) {
    text += QStringLiteral("  _arguments \\\n") + ZshOptionSpecs(program.options, QStringLiteral("    ")) +
            QStringLiteral("    '*:file:_files'\n}\n\n%1 \"$@\"\n").arg(function);
    return text;
  }
  text += QStringLiteral("  local curcontext=$curcontext state line\n  typeset -A opt_args\n");
  text += QStringLiteral("  _arguments -C \\\n") + ZshOptionSpecs(program.options, QStringLiteral("    ")) +
          QStringLiteral("    '1:command:->command' \\\n    '*::argument:->argument'\n");
  text += QStringLiteral("  case $state in\n    command)\n      local -a commands\n      commands=(\n");
  text += QStringLiteral("        'help:describe a command'\n");
  for (const CliCommandSyntax& c : program.commands)
    text += QStringLiteral("        '%1:%2'\n").arg(c.name, ZshText(c.summary));
  text += QStringLiteral(
      "      )\n      _describe -t commands command commands ;;\n    argument)\n      case $words[1] in\n");
  for (const CliCommandSyntax& c : program.commands) {
    text += QStringLiteral("        %1)\n          _arguments \\\n").arg(c.name);
    text += ZshOptionSpecs(Joined(c.options, program.options), QStringLiteral("            "));
    text += TakesFiles(c) ? QStringLiteral("            '*:file:_files' ;;\n")
                          : QStringLiteral("            '*: :' ;;\n");
  }
  text += QStringLiteral("      esac ;;\n  esac\n}\n\n%1 \"$@\"\n").arg(function);
  return text;
}

std::optional<int> RunStandardOptions(const CliProgramSyntax& program, const QStringList& args) {
  const qsizetype end = args.indexOf(QStringLiteral("--"));
  const QStringList options = end < 0 ? args : args.mid(0, end);
  if (options.contains(kVersion) || options.contains(QStringLiteral("-V"))) {
    Print(stdout, VersionText(program));
    return 0;
  }
  if (options.contains(kMan)) {
    Print(stdout, ManPage(program));
    return 0;
  }
  for (qsizetype i = 0; i < options.size(); ++i) {
    if (options[i] != kCompletion && !options[i].startsWith(kCompletion + QLatin1Char('='))) continue;
    const QString shell = options[i].contains(QLatin1Char('=')) ? options[i].section(QLatin1Char('='), 1)
                                                                : options.value(i + 1);
    const QString script = shell == QLatin1String("bash")  ? BashCompletion(program)
                           : shell == QLatin1String("zsh") ? ZshCompletion(program)
                                                           : QString();
    if (script.isEmpty()) {
      Print(stderr, QStringLiteral("%1: --completion takes bash or zsh\n").arg(program.name));
      return 2;
    }
    Print(stdout, script);
    return 0;
  }
  const auto isHelp = [](const QString& arg) { return arg == kHelp || arg == QLatin1String("-h"); };
  if (program.commands.empty()) {
    if (!std::any_of(options.begin(), options.end(), isHelp)) return std::nullopt;
    Print(stdout, ProgramUsage(program));
    return 0;
  }
  if (options.isEmpty() || (!isHelp(options.first()) && options.first() != QLatin1String("help")))
    return std::nullopt;
  const QString topic = options.value(1);
  for (const CliCommandSyntax& c : program.commands) {
    if (c.name != topic) continue;
    CliCommandSyntax syntax = c;
    for (const CliOption& o : program.options)
      if (std::none_of(StandardOptions().begin(), StandardOptions().end(),
                       [&o](const CliOption& s) { return s.name == o.name; }))
        syntax.options.push_back(o);
    Print(stdout, UsageText(syntax, program.name));
    return 0;
  }
  if (!topic.isEmpty() && options.first() == QLatin1String("help")) {
    Print(stderr,
          QStringLiteral("%1: unknown command: %2\n\n").arg(program.name, topic) + ProgramUsage(program));
    return 2;
  }
  Print(stdout, ProgramUsage(program));
  return 0;
}

}  // namespace quorix
