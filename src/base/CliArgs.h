#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <vector>

namespace quorix {

// The command line of one quorix-cli command: its positional arguments and --options, and its usage text.
struct CliOption {
  QString name;       // without the leading "--"
  QString valueName;  // empty for a switch
  QString help;
  bool repeatable = false;
  // Up to this many values follow the option (each one that does not start with "--"), as in
  // "--silabs FAMILY DERIVATIVE"; Values() lists them.
  int maxValues = 1;
};

struct CliCommandSyntax {
  QString name;
  // Names, as shown in the usage line. A name in brackets is optional ("[OUT]"), and a last one that ends
  // in "...]" takes any number of further arguments ("[ARGUMENT...]").
  QStringList positional;
  std::vector<CliOption> options;
  QString summary;
  QString details;  // more lines of help, may be empty
};

class CliArgs {
 public:
  // Parses `args` (without program and command name). False with Error() set on an unknown option, a
  // missing value, or the wrong number of positional arguments. "--help" is always accepted.
  bool Parse(const CliCommandSyntax& syntax, const QStringList& args);

  bool HelpRequested() const { return help_; }
  const QString& Error() const { return error_; }
  const QStringList& Positional() const { return positional_; }
  bool IsSet(const QString& option) const { return values_.contains(option); }
  QString Value(const QString& option) const { return values_.value(option).value(0); }
  QStringList Values(const QString& option) const { return values_.value(option); }

 private:
  bool help_ = false;
  QString error_;
  QStringList positional_;
  QMap<QString, QStringList> values_;
};

QString UsageText(const CliCommandSyntax& syntax);

}  // namespace quorix
