/*
 * Cleans and converts text for file names, dialogs and display. Character removal goes through
 * RemoveChars with ASCII lists. EscapeControlChars and UnescapeControlChars share EscapedCharAt as
 * the single rule for what counts as an escape, which keeps the round trip exact. FillText builds
 * fixed-length byte fields.
 */
#include "base/TextTools.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace quorix {

namespace {
QString RemoveChars(QString text, QLatin1StringView chars) {
  text.removeIf(
      [chars](QChar c) { return c.unicode() < 0x80 && chars.contains(QLatin1Char(char(c.unicode()))); });
  return text;
}
}  // namespace

QString RemoveFileNameChars(const QString& text) {
  QString name = RemoveChars(text, QLatin1StringView("\"*/:<>?\\|"));
  name.removeIf(IsControlChar);
  return name;
}

QString RemoveDialogTextChars(const QString& text, bool alsoDots) {
  const QString removed = RemoveChars(text, QLatin1StringView("\n\r\"()*+,/:;<=>?[]\\^|"));
  return alsoDots ? RemoveChars(removed, QLatin1StringView(".")) : removed;
}

bool IsControlChar(QChar c) {
  const char16_t u = c.unicode();
  return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

QString TrimText(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin].unicode() <= ' ') ++begin;
  while (end > begin && text[end - 1].unicode() <= ' ') --end;
  return text.mid(begin, end - begin);
}

namespace {
// What EscapeControlChars writes as an escape.
bool IsEscapedChar(QChar c) {
  return IsControlChar(c) || c.unicode() == 0xA0;
}

// The character an escape at `at` stands for (a control character or a backslash), or none.
std::optional<QChar> EscapedCharAt(const QString& text, qsizetype at) {
  // An escape needs four characters, backslash, x and two digits, so at + 3 must lie inside the
  // text.
  if (at + 3 >= text.size() || text[at] != QLatin1Char('\\') || text[at + 1] != QLatin1Char('x'))
    return std::nullopt;
  bool ok = false;
  const QStringView digits = QStringView(text).mid(at + 2, 2);
  // The digits are checked explicitly, so only two hex digits make an escape.
  const bool hex = std::all_of(digits.begin(), digits.end(), [](QChar d) { return isxdigit(d.toLatin1()); });
  const uint value = hex ? digits.toUInt(&ok, 16) : 0;
  if (!ok) return std::nullopt;
  const QChar c{static_cast<char16_t>(value)};
  // Only the escapes EscapeControlChars itself writes are decoded. For example, "\x41" is not one
  // of them and stays literal.
  if (!IsEscapedChar(c) && c != QLatin1Char('\\')) return std::nullopt;
  return c;
}
}  // namespace

QString EscapeControlChars(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // A backslash that would start a decodable escape is itself escaped. For example, the literal
    // text \x1b becomes \x5cx1b, and unescaping turns \x5c back into a backslash and copies "x1b"
    // unchanged.
    if (IsEscapedChar(c) || (c == QLatin1Char('\\') && EscapedCharAt(text, i)))
      out += QStringLiteral("\\x%1").arg(uint(c.unicode()), 2, 16, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}

QString UnescapeControlChars(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (const std::optional<QChar> c = EscapedCharAt(text, i)) {
      out += *c;
      // Together with the loop's ++i, this skips all four characters of the escape.
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

QByteArray FillText(const QByteArray& text, int length, char fill) {
  if (length <= 0) return {};
  QByteArray result(length, fill);
  // For example, FillText("AB", 4) gives "AB" followed by two 0xFF bytes, and FillText("ABCDEF",
  // 4) gives "ABCD"; a length of zero or less gives an empty array.
  result.replace(0, std::min<int>(text.size(), length), text.left(length));
  return result;
}

}  // namespace quorix
