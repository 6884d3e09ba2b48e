/*
 * Parses a command's argument list against its CliCommandSyntax into positional arguments, option
 * values and a help flag, and formats the command's usage text. Parse walks the list once and
 * hands each option to TakeOption, which may advance the shared index to consume values. The
 * number of positional arguments is checked only after the walk, and not at all when help was
 * asked for. Values are kept per long name, with one entry for each time a switch appears, so
 * Count and Verbosity read how often it was given.
 */
#include "base/CliArgs.h"

#include <algorithm>

namespace quorix {

namespace {
const CliOption* FindOption(const CliCommandSyntax& syntax, const QString& name) {
  for (const CliOption& o : syntax.options)
    if (o.name == name) return &o;
  return nullptr;
}

const CliOption* FindShortOption(const CliCommandSyntax& syntax, QChar letter) {
  for (const CliOption& o : syntax.options)
    if (!o.shortName.isNull() && o.shortName == letter) return &o;
  return nullptr;
}

// "-x" or "-xyz": one-letter options; "-" alone and negative numbers are arguments.
bool IsShortOptionGroup(const QString& arg) {
  // Examples: "-v" and "-vq" are groups, while "-", "--x" and "-5" are not.
  return arg.size() >= 2 && arg[0] == QLatin1Char('-') && arg[1] != QLatin1Char('-') && !arg[1].isDigit();
}

// "--name VALUE", after "-x, " in the option list.
QString OptionSyntax(const CliOption& o, bool withShortName) {
  // With withShortName the text starts "-v, --verbose", without it just "--verbose". A value name
  // follows after a space.
  QString text = !withShortName || o.shortName.isNull()
                     ? QString()
                     : QLatin1Char('-') + o.shortName + QLatin1String(", ");
  return text + QLatin1String("--") + o.name +
         (o.valueName.isEmpty() ? QString() : QLatin1Char(' ') + o.valueName);
}
}  // namespace

// Built once, on the first call. The value name "bash|zsh" makes --completion a choice when
// completion scripts are generated.
const std::vector<CliOption>& StandardOptions() {
  static const std::vector<CliOption> options{
      {QStringLiteral("help"), {}, QStringLiteral("show the help and exit"), false, 1, QLatin1Char('h')},
      {QStringLiteral("version"),
       {},
       QStringLiteral("show the program's name and version and exit"),
       false,
       1,
       QLatin1Char('V')},
      {QStringLiteral("man"), {}, QStringLiteral("print the manual page (roff) and exit")},
      {QStringLiteral("completion"), QStringLiteral("bash|zsh"),
       QStringLiteral("print the shell completion script and exit")},
  };
  return options;
}

const std::vector<CliOption>& VerbosityOptions() {
  static const std::vector<CliOption> options{
      {QStringLiteral("verbose"),
       {},
       QStringLiteral("more output: a more detailed log (repeat for more)"),
       true,
       1,
       QLatin1Char('v')},
      {QStringLiteral("quiet"),
       {},
       QStringLiteral("less output: no notes or progress on stderr (errors stay)"),
       true,
       1,
       QLatin1Char('q')},
  };
  return options;
}

int CliArgs::Verbosity() const {
  // Example: -v -v -q gives 2 - 1 = 1, and neither option gives 0.
  return Count(QStringLiteral("verbose")) - Count(QStringLiteral("quiet"));
}

bool CliArgs::TakeOption(const CliOption& option, const QString& shown, const QStringList& args, int& i,
                         const QString* inlineValue) {
  if (option.valueName.isEmpty()) {
    // A switch written as "--name=value" is refused.
    if (inlineValue) {
      error_ = QStringLiteral("%1 takes no value").arg(shown);
      return false;
    }
    // A switch records an empty string each time it appears, and these entries are what Count
    // tallies.
    values_[option.name] << QString();
    return true;
  }
  QString value;
  if (inlineValue) {
    value = *inlineValue;
  } else {
    if (i + 1 >= args.size()) {
      error_ = QStringLiteral("%1 needs a value (%2)").arg(shown, option.valueName);
      return false;
    }
    value = args[++i];
  }
  // Only an option that takes a value can reach this check, since switches returned above. So a
  // repeated switch is always accepted, and a repeated valued option only when it is repeatable.
  if (values_.contains(option.name) && !option.repeatable) {
    error_ = QStringLiteral("%1 given more than once").arg(shown);
    return false;
  }
  values_[option.name] << value;
  // Further values are taken up to maxValues and stop at the first word starting with "--". For
  // example, maxValues 2 with "--silabs A B C" takes A and B and leaves C as a positional
  // argument.
  for (int more = 1;
       more < option.maxValues && i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--")); ++more)
    values_[option.name] << args[++i];
  return true;
}

bool CliArgs::Parse(const CliCommandSyntax& syntax, const QStringList& args) {
  bool optionsEnded = false;
  for (int i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    // Once optionsEnded is set, this test comes first, so a second "--" is kept as a positional
    // argument.
    if (optionsEnded || (!arg.startsWith(QLatin1String("--")) && !IsShortOptionGroup(arg))) {
      positional_ << arg;
      continue;
    }
    if (arg == QLatin1String("--")) {
      optionsEnded = true;
      continue;
    }
    // Help is recorded and the walk goes on, so a later unknown option still fails, but missing
    // positional arguments no longer do.
    if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
      help_ = true;
      continue;
    }
    if (!arg.startsWith(QLatin1String("--"))) {
      // A group of one-letter options; only the last may take a value.
      for (qsizetype k = 1; k < arg.size(); ++k) {
        const QString shown = QLatin1Char('-') + arg[k];
        if (arg[k] == QLatin1Char('h')) {
          help_ = true;
          continue;
        }
        const CliOption* option = FindShortOption(syntax, arg[k]);
        if (!option) {
          error_ = QStringLiteral("unknown option: %1").arg(shown);
          return false;
        }
        // A letter that takes a value must end its group. "-pX" is refused, while "-vp X" takes X
        // from the next word.
        if (!option->valueName.isEmpty() && k + 1 < arg.size()) {
          error_ = QStringLiteral("%1 needs a value (%2)").arg(shown, option->valueName);
          return false;
        }
        // i is shared with the outer loop, so a value taken here is not read again as an argument.
        if (!TakeOption(*option, shown, args, i, nullptr)) return false;
      }
      continue;
    }
    QString name = arg.mid(2);
    QString inlineValue;
    bool hasInline = false;
    // Only the first "=" splits, so "--out=a=b" gives the name "out" and the value "a=b".
    if (const qsizetype eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
      inlineValue = name.mid(eq + 1);
      name.truncate(eq);
      hasInline = true;
    }
    const CliOption* option = FindOption(syntax, name);
    if (!option) {
      error_ = QStringLiteral("unknown option: --%1").arg(name);
      return false;
    }
    if (!TakeOption(*option, QLatin1String("--") + name, args, i, hasInline ? &inlineValue : nullptr))
      return false;
  }
  if (help_) return true;
  // Names not in brackets are required. If two are required and one is given, the error names the
  // syntax's second name.
  const auto required = std::count_if(syntax.positional.begin(), syntax.positional.end(),
                                      [](const QString& p) { return !p.startsWith(QLatin1Char('[')); });
  const bool unlimited =
      !syntax.positional.isEmpty() && syntax.positional.last().endsWith(QLatin1String("...]"));
  if (positional_.size() < required) {
    error_ = QStringLiteral("missing argument: %1").arg(syntax.positional[positional_.size()]);
    return false;
  }
  // A last name ending in "...]" removes the upper limit. Otherwise each argument past the
  // syntax's count fails, and the error names the first extra one.
  if (!unlimited && positional_.size() > syntax.positional.size()) {
    error_ = QStringLiteral("unexpected argument: %1").arg(positional_[syntax.positional.size()]);
    return false;
  }
  return true;
}

QString UsageText(const CliCommandSyntax& syntax, const QString& program) {
  QString line = QLatin1String("Usage: ") + program + QLatin1Char(' ') + syntax.name;
  for (const QString& p : syntax.positional) line += QLatin1Char(' ') + p;
  // The help option is left out of the usage line and of the option list, because a fixed "-h,
  // --help" line always ends the list.
  for (const CliOption& o : syntax.options)
    if (o.name != QLatin1String("help"))
      line += QLatin1String(" [") + OptionSyntax(o, false) + QLatin1Char(']') +
              (o.repeatable ? QLatin1String("...") : QString());
  QString text = line + QLatin1String("\n\n") + syntax.summary + QLatin1Char('\n');
  if (!syntax.details.isEmpty()) text += QLatin1Char('\n') + syntax.details + QLatin1Char('\n');
  text += QLatin1String("\nOptions:\n");
  for (const CliOption& o : syntax.options)
    if (o.name != QLatin1String("help"))
      text += QLatin1String("  ") + OptionSyntax(o, true).leftJustified(24) + QLatin1Char(' ') + o.help +
              QLatin1Char('\n');
  text += QLatin1String("  -h, --help               show this help\n");
  return text;
}

}  // namespace quorix
