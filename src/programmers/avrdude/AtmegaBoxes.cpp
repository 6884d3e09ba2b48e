/*
 * Holds the table of programming boxes and maps each box kind to its firmware prefix and the text
 * its bootloader identification must contain, both looked up in kKinds. BoxVariant pulls the
 * variant out of an identification text. BoxFirmwarePattern and BoxFirmwareFolder then say where
 * the matching hex files are found. ProductSearchUrl builds a web search for a box's product name.
 */
#include "programmers/avrdude/AtmegaBoxes.h"

#include "base/DataFolder.h"

namespace quorix {

namespace {

const AtmegaBox kBoxes[] = {
    {"RBBX Box", 1, "RBBX ESC programming box"},   {"TDLX Box", 2, "Turnigy Delux ESC programming box"},
    {"TAQX Box", 4, "TAQX ESC programming box"},   {"TTT Box", 5, "TTT ESC programming box"},
    {"T160A Box", 5, "T160A ESC programming box"}, {"ATMEGA8", 0, "ATmega8 development board"},
};

struct KindText {
  const char* prefix;
  const char* identification;
};

const KindText kKinds[] = {{"ATMEGA8", "ATMEGA8"}, {"RBBX", "RBBX"}, {"TDLX_LURD_", "TDLX"},
                           {"TDLX", "TDLX"},       {"TAQX", "TAQX"}, {"TDLX", "TDLX"}};

const KindText& Kind(int kind) {
  // Any kind out of range, negative ones included, falls back to entry 0, so lookups stay inside
  // the table.
  return kKinds[kind >= 0 && kind < int(std::size(kKinds)) ? kind : 0];
}

}  // namespace

std::span<const AtmegaBox> AtmegaBoxes() {
  return kBoxes;
}

QString BoxFirmwarePrefix(int kind) {
  return QLatin1String(Kind(kind).prefix);
}

QString BoxIdentification(int kind) {
  return QLatin1String(Kind(kind).identification);
}

QString BoxVariant(const QString& identification, int kind) {
  // The identification name is searched for ignoring letter case, and its first occurrence is
  // used.
  const int at = identification.indexOf(BoxIdentification(kind), 0, Qt::CaseInsensitive);
  if (at < 0) return {};
  const QString rest = identification.mid(at + BoxIdentification(kind).size()).trimmed();
  qsizetype start = rest.size();
  while (start > 0 && rest.at(start - 1).isLetterOrNumber() && rest.at(start - 1).unicode() < 128) --start;
  return rest.mid(start);
}

QString BoxFirmwarePattern(int kind, const QString& variant) {
  const QString prefix = BoxFirmwarePrefix(kind);
  if (variant.isEmpty()) return prefix + QStringLiteral("*.hex");
  // The variant follows the prefix at once: "TDLX_2*" does not take the other layout's "TDLX_LURD_2...".
  return prefix + (prefix.endsWith(QLatin1Char('_')) ? QString() : QStringLiteral("_")) + variant +
         QStringLiteral("*.hex");
}

QString BoxFirmwareFolder(int kind) {
  // Only kind 0 uses the Atmega4w-if folder; every other kind uses the boxes' folder.
  return DataFolder() + (kind == 0 ? QStringLiteral("Interfaces/Atmega4w-if/")
                                   : QStringLiteral("Interfaces/ModBoxes4w-if/"));
}

QUrl ProductSearchUrl(const QString& product) {
  QUrl url(QStringLiteral("https://www.google.com/search"));
  // Every character but the unreserved ones percent-encoded: the words cannot end the value or add a key.
  url.setQuery(QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(product)),
               QUrl::StrictMode);
  return url;
}

}  // namespace quorix
