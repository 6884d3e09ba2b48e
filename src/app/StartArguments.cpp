/*
 * Parses the command line into a data folder, an optional demo family, files to open and the first
 * error found. A single loop walks the arguments, and some options consume the next argument as
 * their value. Words and lone dashes become files only once the window system has taken its own
 * options.
 */
#include "app/StartArguments.h"

namespace quorix {

StartArguments StartArguments::Parse(const QStringList& args, bool qtOptionsLeft) {
  StartArguments parsed;
  // Keeps only the first error, so later arguments cannot overwrite the reason shown.
  const auto fail = [&parsed](const QString& text) {
    if (parsed.error.isEmpty()) parsed.error = text;
  };
  bool optionsEnded = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    // A lone "-" counts as a word, not an option, as does anything after "--".
    if (optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
      // Before the window system has taken its options, a word may be the value of one of them.
      if (!qtOptionsLeft) parsed.files << arg;
      continue;
    }
    if (arg == QLatin1String("--")) {
      optionsEnded = true;
    } else if (arg == QLatin1String("--data-dir")) {
      // Takes the next argument as the value, unless it is missing or empty.
      if (i + 1 >= args.size() || args[i + 1].isEmpty())
        fail(QStringLiteral("--data-dir needs a value (DIR)"));
      else
        parsed.dataDir = args[++i];
    } else if (arg.startsWith(QLatin1String("--data-dir="))) {
      // 11 is the length of "--data-dir=".
      parsed.dataDir = arg.mid(11);
      if (parsed.dataDir.isEmpty()) fail(QStringLiteral("--data-dir needs a value (DIR)"));
    } else if (arg == QLatin1String("--demo") || arg.startsWith(QLatin1String("--demo="))) {
      // --demo takes "atmel", "fc", "simonk", "c2", "avr" or "isp" as its value when it follows.
      const auto named = [](const QString& text, const char* name) {
        return text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
      };
      const auto known = [&](const QString& v) {
        return named(v, "atmel") || named(v, "fc") || named(v, "simonk") || named(v, "c2") ||
               named(v, "avr") || named(v, "isp");
      };
      // For "--demo=fc" this gives "fc". Both "--demo" and "--demo=" give an empty value, which
      // means SiLabs.
      QString family = arg.section(QLatin1Char('='), 1);
      // A bare --demo takes the next argument only when it is a known family. So "--demo x.hex"
      // leaves x.hex to be opened as a file.
      if (!arg.contains(QLatin1Char('=')) && i + 1 < args.size() && known(args[i + 1])) family = args[++i];
      if (!family.isEmpty() && !known(family))
        fail(QStringLiteral("--demo takes atmel, fc, simonk, c2, avr, isp or no value, not \"%1\"")
                 .arg(family));
      parsed.demo = family.isEmpty()          ? DemoBench::Family::SiLabs
                    : named(family, "fc")     ? DemoBench::Family::FlightController
                    : named(family, "simonk") ? DemoBench::Family::SimonK
                    : named(family, "c2")     ? DemoBench::Family::C2
                    : named(family, "avr")    ? DemoBench::Family::Avr
                    : named(family, "isp")    ? DemoBench::Family::Isp
                                              : DemoBench::Family::Atmel;
    } else if (!arg.startsWith(QLatin1String("--")) && qtOptionsLeft) {
      // The window system's own (-platform NAME, -style NAME, ...).
    } else {
      fail(QStringLiteral("unknown option: %1").arg(arg));
    }
  }
  return parsed;
}

}  // namespace quorix
