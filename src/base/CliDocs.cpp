/*
 * Builds the program-level texts from a CliProgramSyntax (the usage, the version line, a roff
 * manual page and bash and zsh completion scripts) and handles the options that print them before
 * any command runs. RunStandardOptions looks only at the words before "--" and checks version,
 * man, completion and then help, in that order. It prints one text and returns an exit code, or
 * nullopt when none applies so that the caller goes on. The builders share small helpers:
 * ValueKindOf classifies a value name, Roff and ZshText escape text for their outputs, and Joined
 * puts a command's options before the program's.
 */
#include "base/CliDocs.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstdio>

#include "base/DataFolder.h"

namespace quorix {

namespace {

const QString kHelp = QStringLiteral("--help");
const QString kVersion = QStringLiteral("--version");
const QString kMan = QStringLiteral("--man");
const QString kCompletion = QStringLiteral("--completion");

// The text is written in the local 8-bit encoding and flushed straight away.
void Print(FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  std::fflush(stream);
}

// What an option's value or a positional argument is, for completion.
enum class ValueKind { None, File, Directory, Choice, Free };

// The order of the tests matters. Any name with "|" is a choice, even "IN|OUT". "DIR" and "FOLDER"
// are folders. "FILE", names with a dot, and names starting with IN or OUT are files. Any other
// name, such as "N", is free text.
ValueKind ValueKindOf(const QString& valueName) {
  if (valueName.isEmpty()) return ValueKind::None;
  if (valueName.contains(QLatin1Char('|'))) return ValueKind::Choice;
  if (valueName == QLatin1String("DIR") || valueName == QLatin1String("FOLDER")) return ValueKind::Directory;
  if (valueName == QLatin1String("FILE") || valueName.contains(QLatin1Char('.')) ||
      valueName.startsWith(QLatin1String("IN")) || valueName.startsWith(QLatin1String("OUT")))
    return ValueKind::File;
  return ValueKind::Free;
}

// A non-empty completions list replaces the words split from the value name.
QStringList ChoicesOf(const CliOption& o) {
  return o.completions.isEmpty() ? o.valueName.split(QLatin1Char('|')) : o.completions;
}

// The name of a positional argument without its brackets and dots: "[ARGUMENT...]" is "ARGUMENT".
QString BareName(QString positional) {
  return positional.remove(QLatin1Char('[')).remove(QLatin1Char(']')).remove(QLatin1String("..."));
}

// A positional argument names a file unless it is a word of the command's own or a number.
bool NamesFile(const QString& positional) {
  static const QStringList others{QStringLiteral("COMMAND"), QStringLiteral("ARGUMENT"),
                                  QStringLiteral("ADDR"), QStringLiteral("LEN")};
  // Any other name counts as a file, so a positional name that is not a file gets file completion
  // unless it is added to this list.
  return !others.contains(BareName(positional));
}

// True when the command or any of its own commands has a file-naming argument. The zsh script then
// offers files for every remaining word.
bool TakesFiles(const CliCommandSyntax& command) {
  return std::any_of(command.positional.begin(), command.positional.end(), NamesFile) ||
         std::any_of(command.subcommands.begin(), command.subcommands.end(), [](const CliSubcommand& s) {
           return std::any_of(s.positional.begin(), s.positional.end(), NamesFile);
         });
}

QStringList CommandNames(const CliProgramSyntax& program) {
  QStringList names;
  for (const CliCommandSyntax& c : program.commands) names << c.name;
  return names;
}

// What "help" does, for the zsh completion's list of commands.
const QString kHelpSummary = QStringLiteral("describe a command");

// The separator goes between the two forms: ", " gives "-v, --verbose", and no short name gives
// "--verbose" alone.
QString OptionForms(const CliOption& o, const QString& separator) {
  return (o.shortName.isNull() ? QString() : QLatin1Char('-') + o.shortName + separator) +
         QLatin1String("--") + o.name;
}

QString OptionList(const std::vector<CliOption>& options) {
  QString text;
  for (const CliOption& o : options) {
    QString forms = OptionForms(o, QStringLiteral(", "));
    if (!o.valueName.isEmpty()) forms += QLatin1Char(' ') + o.valueName;
    // leftJustified pads to 24 but never cuts, so a longer form pushes its help text to the right.
    text += QLatin1String("  ") + forms.leftJustified(24) + QLatin1Char(' ') + o.help + QLatin1Char('\n');
  }
  return text;
}

// ---- roff -------------------------------------------------------------------------------------------------

// Text for a roff line: backslashes and hyphens escaped, a leading dot or quote kept from being a request.
QString Roff(const QString& text) {
  QString out = text;
  // Backslashes are escaped before hyphens, because the hyphen's escape adds a backslash that must
  // not become "\e" in turn.
  out.replace(QLatin1Char('\\'), QLatin1String("\\e"));
  out.replace(QLatin1Char('-'), QLatin1String("\\-"));
  if (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char('\'')))
    out.prepend(QLatin1String("\\&"));
  return out;
}

// Paragraphs: each line of `text` a roff line; empty lines start a new paragraph. Indented lines are a
// table as the help prints it: "  term   what it does" starts an entry (the term ends at two spaces), a
// line indented further goes on with the entry before it.
QString RoffText(const QString& text) {
  // The lazy term ends at the first run of two or more spaces. "  flash IMAGE   writes it" gives
  // the term "flash IMAGE" and the text "writes it"; a line with no such gap is a term alone.
  static const QRegularExpression entry(QStringLiteral("^  (\\S.*?)(?:  +(\\S.*))?$"));
  static const QRegularExpression more(QStringLiteral("^   +(\\S.*)$"));
  QString out;
  bool inTable = false;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (line.trimmed().isEmpty()) {
      out += QStringLiteral(".PP\n");
      inTable = false;
      continue;
    }
    // Only while a table is open is an indented line a continuation. Otherwise it falls through to
    // the plain-text branch below.
    if (const QRegularExpressionMatch m = more.match(line); inTable && m.hasMatch()) {
      out += Roff(m.captured(1)) + QLatin1Char('\n');
      continue;
    }
    if (const QRegularExpressionMatch m = entry.match(line); m.hasMatch()) {
      const QString term = m.captured(1);
      // Example: "flash IMAGE" gives bold "flash" and italic "IMAGE". A term without a space has
      // index -1, and left(-1) yields the whole term with no italic part.
      const qsizetype space = term.indexOf(QLatin1Char(' '));
      // The term's first word (a command) in bold, its arguments in italics.
      out += QStringLiteral(".TP\n\\fB") + Roff(term.left(space)) + QLatin1String("\\fR");
      if (space >= 0) out += QLatin1String(" \\fI") + Roff(term.mid(space + 1)) + QLatin1String("\\fR");
      out += QLatin1Char('\n');
      if (!m.captured(2).isEmpty()) out += Roff(m.captured(2)) + QLatin1Char('\n');
      inTable = true;
      continue;
    }
    // A line after a table starts a paragraph of its own, not indented as the table's entries.
    if (inTable) out += QStringLiteral(".PP\n");
    inTable = false;
    out += Roff(line) + QLatin1Char('\n');
  }
  return out;
}

// One .TP entry per option: the forms in bold, the value name in italics, " ..." when the option
// repeats, then its help as the indented paragraph.
QString RoffOption(const CliOption& o) {
  QString head =
      o.shortName.isNull() ? QString() : QLatin1String("\\fB\\-") + o.shortName + QLatin1String("\\fR, ");
  head += QLatin1String("\\fB\\-\\-") + Roff(o.name) + QLatin1String("\\fR");
  if (!o.valueName.isEmpty()) head += QLatin1String(" \\fI") + Roff(o.valueName) + QLatin1String("\\fR");
  if (o.repeatable) head += QLatin1String(" ...");
  return QStringLiteral(".TP\n") + head + QLatin1Char('\n') + Roff(o.help) + QLatin1Char('\n');
}

// A command's synopsis: its name, its argument names, then a fixed "[OPTIONS]".
QString CommandLine(const CliCommandSyntax& c) {
  QString line = c.name;
  for (const QString& p : c.positional) line += QLatin1Char(' ') + p;
  return line + QLatin1String(" [OPTIONS]");
}

// ---- completion -------------------------------------------------------------------------------------------

QString ShellName(const QString& program) {
  // Example: "quorix-cli" gives "_quorix_cli", the script's function name; "_files" is appended
  // for the file helper.
  QString name = program;
  name.replace(QLatin1Char('-'), QLatin1Char('_'));
  return QLatin1Char('_') + name;
}

// Both forms of each option are offered as completion words, switches included.
QStringList OptionWords(const std::vector<CliOption>& options) {
  QStringList words;
  for (const CliOption& o : options) {
    words << QLatin1String("--") + o.name;
    if (!o.shortName.isNull()) words << QLatin1Char('-') + o.shortName;
  }
  return words;
}

// The "case $prev" branches that complete the values of `options`; `files` is the script's function that
// completes file names.
QString BashValueCases(const std::vector<CliOption>& options, const QString& files, const QString& indent) {
  // Options are grouped by value kind so that each kind gets one case branch. Files and folders go
  // through the file helper with -f or -d. Free values return with nothing offered. Each choice
  // gets a branch of its own. Switches get no branch.
  QStringList fileWords, dirs, free;
  QString choices;
  for (const CliOption& o : options) {
    const QString word = QLatin1String("--") + o.name;
    switch (ValueKindOf(o.valueName)) {
      case ValueKind::File:
        fileWords << word;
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
  if (!fileWords.isEmpty())
    text += indent +
            QStringLiteral("  %1) %2 -f \"$cur\"; return ;;\n").arg(fileWords.join(QLatin1Char('|')), files);
  if (!dirs.isEmpty())
    text +=
        indent + QStringLiteral("  %1) %2 -d \"$cur\"; return ;;\n").arg(dirs.join(QLatin1Char('|')), files);
  if (!free.isEmpty()) text += indent + QStringLiteral("  %1) return ;;\n").arg(free.join(QLatin1Char('|')));
  return text + indent + QStringLiteral("esac\n");
}

// The options that take values, as the completion script skips them: " --port:1 --silabs:2 ".
QString BashValuedOptions(const std::vector<CliOption>& options) {
  // The spaces around each entry let the script find " --name:" as a whole word. The number is how
  // many words follow the option, for example " --silabs:2 " for maxValues 2.
  QString text = QStringLiteral(" ");
  for (const CliOption& o : options) {
    if (o.valueName.isEmpty()) continue;
    text += QStringLiteral("--%1:%2 ").arg(o.name).arg(o.maxValues);
    if (!o.shortName.isNull()) text += QStringLiteral("-%1:%2 ").arg(o.shortName).arg(o.maxValues);
  }
  return text;
}

// What each positional argument is, one character each: f a file, - anything else; a last argument that
// repeats adds a +.
QString BashArgumentKinds(const QStringList& positional) {
  QString kinds;
  // Example: {"IN", "[OUT]"} gives "ff", and {"COMMAND", "[ARGUMENT...]"} gives "--+".
  for (const QString& p : positional) kinds += NamesFile(p) ? QLatin1Char('f') : QLatin1Char('-');
  if (!positional.isEmpty() && positional.last().endsWith(QLatin1String("...]"))) kinds += QLatin1Char('+');
  return kinds;
}

// Text inside a zsh single-quoted _arguments option description or _describe item.
QString ZshText(QString text) {
  // A quote is closed, escaped and reopened. Brackets and colons get backslashes because
  // _arguments reads them as the bounds of the description and as field separators.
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
        // A single space as the action asks for the value but offers no completion for it.
        action = QStringLiteral(" ");
        break;
      case ValueKind::None:
        break;
    }
    // Switches get no value part. Others get ":NAME:action", with the value name as the message.
    const QString value = o.valueName.isEmpty()
                              ? QString()
                              : QLatin1Char(':') + ZshText(o.valueName) + QLatin1Char(':') + action;
    const QString help = QLatin1Char('[') + ZshText(o.help) + QLatin1Char(']');
    const QString repeat = o.repeatable ? QStringLiteral("*") : QString();
    // With a short name, the brace form makes zsh accept both "-v" and "--verbose". The repeat
    // star goes in front of the brace so that either form may be repeated.
    if (o.shortName.isNull())
      text += indent + QLatin1Char('\'') + repeat + QLatin1String("--") + o.name + help + value +
              QLatin1String("' \\\n");
    else
      text += indent + repeat + QStringLiteral("{-%1,--%2}'").arg(o.shortName).arg(o.name) + help + value +
              QLatin1String("' \\\n");
  }
  return text;
}

// a is taken by value, so the command's list is copied and extended, with its own options first.
std::vector<CliOption> Joined(std::vector<CliOption> a, const std::vector<CliOption>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

QString DataFolderFilesText() {
  // %1 becomes the portable marker file's name. Each line is a path, a tab and a text, which is
  // how ManPage's FILES section splits it.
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
  // A program without commands lists only its options. Its arguments text, when set, follows
  // "[OPTIONS]" in the usage line.
  if (program.commands.empty())
    return QStringLiteral("Usage: %1 [OPTIONS]%2\n\n%3\n\nOptions:\n")
               .arg(program.name,
                    program.arguments.isEmpty() ? QString() : QLatin1Char(' ') + program.arguments,
                    program.summary) +
           OptionList(program.options);
  QString text = QStringLiteral("Usage: %1 COMMAND [ARGUMENTS] [OPTIONS]\n\nCommands:\n").arg(program.name);
  // The command column is as wide as the longest name, and at least 10, so the added "help" line
  // lines up with the rest.
  qsizetype width = 10;
  for (const CliCommandSyntax& c : program.commands) width = std::max(width, c.name.size());
  for (const CliCommandSyntax& c : program.commands)
    text +=
        QLatin1String("  ") + c.name.leftJustified(width) + QLatin1Char(' ') + c.summary + QLatin1Char('\n');
  text += QLatin1String("  ") + QStringLiteral("help").leftJustified(width) + QLatin1Char(' ') +
          QStringLiteral("Describes a command: %1 help COMMAND, as %1 COMMAND --help.\n").arg(program.name);
  text += QStringLiteral("\nOptions of every command:\n") + OptionList(program.options);
  text += QStringLiteral("\n'%1 COMMAND --help' describes a command.\n").arg(program.name);
  return text;
}

QString VersionText(const CliProgramSyntax& program) {
  return program.name + QLatin1Char(' ') + program.version + QLatin1Char('\n');
}

QString ManPage(const CliProgramSyntax& program) {
  // The .TH fields are title, section 1, an empty date, the source (name and version) and the
  // manual's name.
  QString text =
      QStringLiteral(".TH \"%1\" 1 \"\" \"%2\" \"User Commands\"\n")
          .arg(Roff(program.name.toUpper()), Roff(program.name + QLatin1Char(' ') + program.version));
  text += QStringLiteral(".SH NAME\n") + Roff(program.name) + QLatin1String(" \\- ") + Roff(program.summary) +
          QLatin1Char('\n');
  text += QStringLiteral(".SH SYNOPSIS\n");
  if (program.commands.empty()) {
    text += QStringLiteral(".B %1\n[\\fIOPTIONS\\fR]%2\n")
                .arg(Roff(program.name),
                     program.arguments.isEmpty() ? QString() : QLatin1Char(' ') + Roff(program.arguments));
  } else {
    for (const CliCommandSyntax& c : program.commands)
      text += QStringLiteral(".B %1\n%2\n.br\n").arg(Roff(program.name), Roff(CommandLine(c)));
  }
  // Without a description, the one-line summary stands in for it.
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
    // help is not one of program.commands, so its section is written here by hand.
    text += QStringLiteral(".SS \"help [COMMAND]\"\n") +
            RoffText(QStringLiteral("Without COMMAND: lists the commands, as --help does. With COMMAND: "
                                    "describes it, as COMMAND --help does."));
  }
  if (!program.exitStatus.isEmpty()) {
    text += QStringLiteral(".SH \"EXIT STATUS\"\n");
    for (const QString& line : program.exitStatus.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      // Each line is split at its first space, so "2 usage error" gives the tag "2" and the text
      // "usage error".
      const qsizetype space = line.indexOf(QLatin1Char(' '));
      text += QStringLiteral(".TP\n.B %1\n%2\n").arg(Roff(line.left(space)), Roff(line.mid(space + 1)));
    }
  }
  if (!program.files.isEmpty()) {
    text += QStringLiteral(".SH FILES\n");
    for (const QString& line : program.files.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      const qsizetype tab = line.indexOf(QLatin1Char('\t'));
      // The path is split from its text at the first tab and shown in italics.
      text += QStringLiteral(".TP\n.I %1\n%2\n").arg(Roff(line.left(tab)), Roff(line.mid(tab + 1)));
    }
  }
  if (!program.seeAlso.isEmpty()) {
    QStringList refs;
    // Each reference is written as ".BR name (1)", and the references are joined by commas, one
    // per line.
    for (const QString& name : program.seeAlso) refs << QStringLiteral(".BR %1 (1)").arg(Roff(name));
    text += QStringLiteral(".SH \"SEE ALSO\"\n") + refs.join(QLatin1String(",\n")) + QLatin1Char('\n');
  }
  return text;
}

QString BashCompletion(const CliProgramSyntax& program) {
  const QString function = ShellName(program.name);
  const QString files = function + QStringLiteral("_files");
  const bool withCommands = !program.commands.empty();
  QString text = QStringLiteral("# bash completion for %1\n").arg(program.name);
  // The names that start with the word typed: its quote and backslashes are not part of the name, and a
  // name with spaces stays one word.
  text += QStringLiteral(
              "%1() {\n"
              "  local word=$2 IFS=$'\\n'\n"
              "  word=${word#[\\\"\\']}\n"
              "  word=${word//\\\\/}\n"
              "  COMPREPLY=($(compgen $1 -- \"$word\"))\n"
              "}\n")
              .arg(files);
  text += QStringLiteral("%1() {\n").arg(function);
  text += QStringLiteral("  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n");
  text += QStringLiteral(
      "  local command= start=0 i word count ended=0 n=0 sub= opts= valued= kinds= subs= subkinds= kind=\n");
  // The generated loop skips one word after each global option that takes a value, whatever its
  // maxValues. It skips any other word starting with "-", and the first remaining word is the
  // command.
  if (withCommands) {
    // The command: the first word that is no option of every command nor the value of one.
    text += QStringLiteral("  for ((i = 1; i < COMP_CWORD; i++)); do\n    case ${COMP_WORDS[i]} in\n");
    QStringList globalWithValue;
    for (const CliOption& o : program.options)
      if (!o.valueName.isEmpty()) globalWithValue << QLatin1String("--") + o.name;
    if (!globalWithValue.isEmpty())
      text += QStringLiteral("      %1) ((i++)) ;;\n").arg(globalWithValue.join(QLatin1Char('|')));
    text += QStringLiteral(
        "      -*) ;;\n      *) command=${COMP_WORDS[i]}; start=$i; break ;;\n    esac\n  done\n");
  }
  // The empty-command branch completes the global options' values and offers help, the command
  // names and the options. For a program without commands, the kinds "f+" make every argument a
  // file.
  text += QStringLiteral("  case $command in\n    '')\n");
  text += BashValueCases(program.options, files, QStringLiteral("      "));
  QStringList words = OptionWords(program.options);
  if (withCommands) words = QStringList{QStringLiteral("help")} + CommandNames(program) + words;
  text += QStringLiteral("      opts=\"%1\"; valued=\"%2\"; kinds=%3 ;;\n")
              .arg(words.join(QLatin1Char(' ')), BashValuedOptions(program.options),
                   withCommands ? QStringLiteral("''") : QStringLiteral("f+"));
  // After "help", subs holds the command names, so the next word completes to a command.
  if (withCommands)
    text +=
        QStringLiteral("    help)\n      subs=\"%1\" ;;\n").arg(CommandNames(program).join(QLatin1Char(' ')));
  for (const CliCommandSyntax& c : program.commands) {
    // Each command's branch completes its own options and the global ones, with its arguments'
    // kinds.
    const std::vector<CliOption> options = Joined(c.options, program.options);
    text += QStringLiteral("    %1)\n").arg(c.name);
    text += BashValueCases(options, files, QStringLiteral("      "));
    text += QStringLiteral("      opts=\"%1\"; valued=\"%2\"; kinds=\"%3\"")
                .arg(OptionWords(options).join(QLatin1Char(' ')), BashValuedOptions(options),
                     BashArgumentKinds(c.positional));
    if (!c.subcommands.empty()) {
      QStringList names, kinds;
      for (const CliSubcommand& sc : c.subcommands) {
        names << sc.name;
        kinds << sc.name + QLatin1Char(':') + BashArgumentKinds(sc.positional);
      }
      // subkinds is padded with spaces like valued, so the script can cut out the kinds after "
      // NAME:" for the subcommand given.
      text += QStringLiteral("\n      subs=\"%1\"; subkinds=\" %2 \"")
                  .arg(names.join(QLatin1Char(' ')), kinds.join(QLatin1Char(' ')));
    }
    text += QStringLiteral(" ;;\n");
  }
  text += QStringLiteral("  esac\n");
  // With commands, options are offered for a word starting with "-" and also while no command has
  // been typed yet. After that, the script counts the arguments before the cursor, skipping
  // options and as many following words as valued lists. The letter of kinds at that count chooses
  // files or options. Past the end, a trailing + reuses the letter before it, so "ff+" with 5
  // arguments typed still offers files.
  if (withCommands)
    text += QStringLiteral(
        "  if [[ -z $command || $cur == -* ]]; then\n"
        "    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
        "    return\n"
        "  fi\n");
  else
    text += QStringLiteral(
        "  if [[ $cur == -* ]]; then\n"
        "    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
        "    return\n"
        "  fi\n");
  // The arguments before the word: options and their values are skipped (all is an argument after "--").
  text += QStringLiteral(
              "  for ((i = start + 1; i < COMP_CWORD; i++)); do\n"
              "    word=${COMP_WORDS[i]}\n"
              "    if ((!ended)) && [[ $word == -?* ]]; then\n"
              "      [[ $word == -- ]] && ended=1\n"
              "      count=${valued#*\" $word:\"}\n"
              "      [[ $count != \"$valued\" ]] && ((i += ${count%% *}))\n"
              "      continue\n"
              "    fi\n"
              "    ((n == 0)) && sub=$word\n"
              "    ((n++))\n"
              "  done\n"
              // A command of its own commands: their names first, then the arguments of the one given.
              "  if [[ -n $subs ]]; then\n"
              "    if ((n == 0)); then\n"
              "      COMPREPLY=($(compgen -W \"$subs\" -- \"$cur\"))\n"
              "      return\n"
              "    fi\n"
              "    kinds=${subkinds#*\" $sub:\"}\n"
              "    [[ $kinds == \"$subkinds\" ]] && kinds=\n"
              "    kinds=${kinds%% *}\n"
              "    ((n--))\n"
              "  fi\n"
              "  kind=${kinds:n:1}\n"
              "  [[ ( -z $kind || $kind == + ) && $kinds == *+ ]] && kind=${kinds: -2:1}\n"
              "  if [[ $kind == f ]]; then\n"
              "    %1 -f \"$cur\"\n"
              "  else\n"
              "    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
              "  fi\n"
              "}\n")
              .arg(files);
  // -o filenames has bash treat the results as file names when it quotes them and marks folders.
  text += QStringLiteral("complete -o filenames -F %1 %2\n").arg(function, program.name);
  return text;
}

QString ZshCompletion(const CliProgramSyntax& program) {
  const QString function = ShellName(program.name);
  // The #compdef line makes zsh's completion system use this function for the program's name.
  QString text = QStringLiteral("#compdef %1\n\n%2() {\n").arg(program.name, function);
  if (program.commands.empty()) {
    text += QStringLiteral("  _arguments \\\n") + ZshOptionSpecs(program.options, QStringLiteral("    ")) +
            QStringLiteral("    '*:file:_files'\n}\n\n%1 \"$@\"\n").arg(function);
    return text;
  }
  text += QStringLiteral("  local curcontext=$curcontext state line\n  typeset -A opt_args\n");
  // -C with the ->command and ->argument states sends the first word to the command list. The
  // "*::" spec narrows the words, so $words[1] is the command in the case below.
  text += QStringLiteral("  _arguments -C \\\n") + ZshOptionSpecs(program.options, QStringLiteral("    ")) +
          QStringLiteral("    '1:command:->command' \\\n    '*::argument:->argument'\n");
  text += QStringLiteral("  case $state in\n    command)\n      local -a commands\n      commands=(\n");
  text += QStringLiteral("        'help:describe a command'\n");
  for (const CliCommandSyntax& c : program.commands)
    text += QStringLiteral("        '%1:%2'\n").arg(c.name, ZshText(c.summary));
  text += QStringLiteral(
      "      )\n      _describe -t commands command commands ;;\n    argument)\n      case $words[1] in\n");
  text += QStringLiteral("        help)\n          _arguments '1:command:(%1)' ;;\n")
              .arg(CommandNames(program).join(QLatin1Char(' ')));
  for (const CliCommandSyntax& c : program.commands) {
    text += QStringLiteral("        %1)\n          _arguments \\\n").arg(c.name);
    text += ZshOptionSpecs(Joined(c.options, program.options), QStringLiteral("            "));
    if (!c.subcommands.empty()) {
      QStringList names;
      for (const CliSubcommand& sc : c.subcommands) names << sc.name;
      text += QStringLiteral("            '1:command:(%1)' \\\n").arg(names.join(QLatin1Char(' ')));
    }
    // One file-naming argument makes every remaining word complete as a file; otherwise nothing is
    // offered.
    text += TakesFiles(c) ? QStringLiteral("            '*:file:_files' ;;\n")
                          : QStringLiteral("            '*: :' ;;\n");
  }
  text += QStringLiteral("      esac ;;\n  esac\n}\n\n%1 \"$@\"\n").arg(function);
  return text;
}

std::optional<int> RunStandardOptions(const CliProgramSyntax& program, const QStringList& args) {
  // Words after "--" are never read as these options, so "-- --help" passes through to the caller.
  const qsizetype end = args.indexOf(QStringLiteral("--"));
  const QStringList options = end < 0 ? args : args.mid(0, end);
  // The order of the checks sets precedence: --version wins over --man, which wins over
  // --completion and then help, wherever each stands before "--".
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
    // Both "--completion=zsh" and "--completion zsh" are accepted. A missing next word reads as
    // empty through value() and ends with exit 2 as an unknown shell.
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
    // A program without commands shows its usage when help appears anywhere among the options.
    if (!std::any_of(options.begin(), options.end(), isHelp)) return std::nullopt;
    Print(stdout, ProgramUsage(program));
    return 0;
  }
  // With commands, help counts only as the first word ("-h", "--help" or "help"). "flash --help"
  // returns nullopt, and the command's own parsing handles it.
  if (options.isEmpty() || (!isHelp(options.first()) && options.first() != QLatin1String("help")))
    return std::nullopt;
  const QString topic = options.value(1);
  // "help help" and "help --help" print the program's usage.
  if (topic == QLatin1String("help") || isHelp(topic)) {
    Print(stdout, ProgramUsage(program));
    return 0;
  }
  for (const CliCommandSyntax& c : program.commands) {
    if (c.name != topic) continue;
    // The command's usage gets every program option that is not a standard one appended, since
    // every command takes them.
    CliCommandSyntax syntax = c;
    for (const CliOption& o : program.options)
      if (std::none_of(StandardOptions().begin(), StandardOptions().end(),
                       [&o](const CliOption& s) { return s.name == o.name; }))
        syntax.options.push_back(o);
    Print(stdout, UsageText(syntax, program.name));
    return 0;
  }
  // Only the help word followed by an unknown topic is an error. "--help foo" or a bare "help"
  // falls through to the program's usage with exit 0.
  if (!topic.isEmpty() && options.first() == QLatin1String("help")) {
    Print(stderr,
          QStringLiteral("%1: unknown command: %2\n\n").arg(program.name, topic) + ProgramUsage(program));
    return 2;
  }
  Print(stdout, ProgramUsage(program));
  return 0;
}

}  // namespace quorix
