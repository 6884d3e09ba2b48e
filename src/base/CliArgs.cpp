#include "base/CliArgs.h"

#include <algorithm>

namespace quorix {

namespace {
const CliOption* FindOption(const CliCommandSyntax& syntax, const QString& name) {
  for (const CliOption& o : syntax.options)
    if (o.name == name) return &o;
  return nullptr;
}

QString OptionSyntax(const CliOption& o) {
  return QLatin1String("--") + o.name + (o.valueName.isEmpty() ? QString() : QLatin1Char(' ') + o.valueName);
}
}  // namespace

bool CliArgs::Parse(const CliCommandSyntax& syntax, const QStringList& args) {
  bool optionsEnded = false;
  for (int i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (optionsEnded || !arg.startsWith(QLatin1String("--")) ) {
      positional_ << arg;
      continue;
    }
    if (arg == QLatin1String("--")) {
      optionsEnded = true;
      continue;
    }
    if (arg == QLatin1String("--help")) {
      help_ = true;
      continue;
    }
    QString name = arg.mid(2);
    QString inlineValue;
    bool hasInline = false;
    if (const int eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
      inlineValue = name.mid(eq + 1);
      name.truncate(eq);
      hasInline = true;
    }
    const CliOption* option = FindOption(syntax, name);
    if (!option) {
      error_ = QStringLiteral("unknown option: --%1").arg(name);
      return false;
    }
    if (option->valueName.isEmpty()) {
      if (hasInline) {
        error_ = QStringLiteral("--%1 takes no value").arg(name);
        return false;
      }
      values_[name];
      continue;
    }
    QString value = inlineValue;
    if (!hasInline) {
      if (i + 1 >= args.size()) {
        error_ = QStringLiteral("--%1 needs a value (%2)").arg(name, option->valueName);
        return false;
      }
      value = args[++i];
    }
    if (values_.contains(name) && !option->repeatable) {
      error_ = QStringLiteral("--%1 given more than once").arg(name);
      return false;
    }
    values_[name] << value;
    for (int more = 1; more < option->maxValues && i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--"));
         ++more)
      values_[name] << args[++i];
  }
  if (help_) return true;
  const auto required = std::count_if(syntax.positional.begin(), syntax.positional.end(),
                                      [](const QString& p) { return !p.startsWith(QLatin1Char('[')); });
  const bool unlimited = !syntax.positional.isEmpty() && syntax.positional.last().endsWith(QLatin1String("...]"));
  if (positional_.size() < required) {
    error_ = QStringLiteral("missing argument: %1").arg(syntax.positional[positional_.size()]);
    return false;
  }
  if (!unlimited && positional_.size() > syntax.positional.size()) {
    error_ = QStringLiteral("unexpected argument: %1").arg(positional_[syntax.positional.size()]);
    return false;
  }
  return true;
}

QString UsageText(const CliCommandSyntax& syntax) {
  QString line = QLatin1String("Usage: quorix-cli ") + syntax.name;
  for (const QString& p : syntax.positional) line += QLatin1Char(' ') + p;
  for (const CliOption& o : syntax.options)
    line += QLatin1String(" [") + OptionSyntax(o) + QLatin1Char(']') + (o.repeatable ? QLatin1String("...") : QString());
  QString text = line + QLatin1String("\n\n") + syntax.summary + QLatin1Char('\n');
  if (!syntax.details.isEmpty()) text += QLatin1Char('\n') + syntax.details + QLatin1Char('\n');
  if (!syntax.options.empty()) {
    text += QLatin1String("\nOptions:\n");
    for (const CliOption& o : syntax.options)
      text += QLatin1String("  ") + OptionSyntax(o).leftJustified(24) + QLatin1Char(' ') + o.help + QLatin1Char('\n');
  }
  text += QLatin1String("  --help                   show this help\n");
  return text;
}

}  // namespace quorix
