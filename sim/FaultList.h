#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace quorix::sim {

// One fault an emulator injects on request: its name and the count it sets ("drop" sets dropReply).
template <typename Faults>
struct FaultKind {
  const char* name;
  int Faults::*field;
};

// Parses "name:N" items separated by commas (N from 1) into the emulator's faults. Nullopt with `error`
// set ("unknown fault ... (expected a:N, b:N or c:N, N from 1)") for anything else.
template <typename Faults, std::size_t Count>
std::optional<Faults> ParseFaultList(const QString& text, const FaultKind<Faults> (&kinds)[Count],
                                     QString* error) {
  Faults faults;
  for (const QString& item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QStringList parts = item.trimmed().split(QLatin1Char(':'));
    bool ok = parts.size() == 2;
    const int n = ok ? parts[1].toInt(&ok) : 0;
    bool known = false;
    for (const FaultKind<Faults>& kind : kinds) {
      if (ok && n > 0 && parts[0].toLower() == QLatin1String(kind.name)) {
        faults.*kind.field = n;
        known = true;
      }
    }
    if (!known) {
      if (error) {
        QStringList names;
        for (const FaultKind<Faults>& kind : kinds)
          names << QString::fromLatin1(kind.name) + QStringLiteral(":N");
        *error =
            QStringLiteral("unknown fault \"%1\" (expected %2 or %3, N from 1)")
                .arg(item.trimmed(), names.mid(0, names.size() - 1).join(QStringLiteral(", ")), names.last());
      }
      return std::nullopt;
    }
  }
  return faults;
}

}  // namespace quorix::sim
