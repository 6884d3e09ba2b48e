#pragma once

#include <QChar>
#include <QMap>
#include <QString>
#include <QStringList>
#include <vector>

namespace quorix {

// The command line of a program and of each of its commands: positional arguments and --options, and the
// usage text, manual page and shell completion made from them (CliDocs).
struct CliOption {
  QString name;       // without the leading "--"
  QString valueName;  // empty for a switch; "a|b" lists the values taken, FILE or DIR name a path
  QString help;
  bool repeatable = false;
  // Up to this many values follow the option (each one that does not start with "--"), as in
  // "--silabs FAMILY DERIVATIVE"; Values() lists them.
  int maxValues = 1;
  QChar shortName = QChar();  // the one-letter form ("-v"), none when null
  // The values shell completion offers when they are not the words of valueName ("1".."8" and "all" for
  // "N|all").
  QStringList completions = {};
};

// A command's own command ("esc flash IMAGE"): its name and the names of its arguments, as a command's.
struct CliSubcommand {
  QString name;
  QStringList positional;
};

struct CliCommandSyntax {
  QString name;
  // Names, as shown in the usage line. A name in brackets is optional ("[OUT]"), and a last one that ends
  // in "...]" takes any number of further arguments ("[ARGUMENT...]").
  QStringList positional;
  std::vector<CliOption> options;
  QString summary;
  QString details;  // more lines of help, may be empty
  // When not empty, the first positional argument names one of these and the rest are its arguments.
  std::vector<CliSubcommand> subcommands = {};
};

// A whole program: its commands (none for a program that only takes options) and the options every
// command takes.
struct CliProgramSyntax {
  QString name;  // "quorix-cli"
  QString version;
  QString summary;      // one line: what the program is
  QString description;  // paragraphs, lines joined by '\n'
  std::vector<CliCommandSyntax> commands;
  // A program without commands: the arguments after its options, as the usage line shows them
  // ("[FILE...]"); empty for none.
  QString arguments;
  std::vector<CliOption> options;
  QString exitStatus;   // what the exit codes mean, one a line: the code, a space and the meaning
  QString files;        // the files and folders it uses, one a line: the path, a tab and what it is
  QStringList seeAlso;  // other programs' names
};

// The options every program takes (handled before any command): -h/--help, -V/--version, --man and
// --completion SHELL.
const std::vector<CliOption>& StandardOptions();
// -v/--verbose and -q/--quiet, for the programs that print progress and notes.
const std::vector<CliOption>& VerbosityOptions();

class CliArgs {
 public:
  // Parses `args` (without program and command name). False with Error() set on an unknown option, a
  // missing value, or the wrong number of positional arguments. "--help" and "-h" are always accepted;
  // "-" alone is a positional argument (standard input or output), as is all that follows "--".
  bool Parse(const CliCommandSyntax& syntax, const QStringList& args);

  bool HelpRequested() const { return help_; }
  const QString& Error() const { return error_; }
  const QStringList& Positional() const { return positional_; }
  bool IsSet(const QString& option) const { return values_.contains(option); }
  QString Value(const QString& option) const { return values_.value(option).value(0); }
  QStringList Values(const QString& option) const { return values_.value(option); }
  // How often the option was given (a repeatable switch such as -v counts each time).
  int Count(const QString& option) const { return static_cast<int>(values_.value(option).size()); }
  // -v given minus -q given.
  int Verbosity() const;

 private:
  bool TakeOption(const CliOption& option, const QString& shown, const QStringList& args, int& i,
                  const QString* inlineValue);

  bool help_ = false;
  QString error_;
  QStringList positional_;
  QMap<QString, QStringList> values_;
};

// The usage text of one command of `program`.
QString UsageText(const CliCommandSyntax& syntax, const QString& program = QStringLiteral("quorix-cli"));

}  // namespace quorix
