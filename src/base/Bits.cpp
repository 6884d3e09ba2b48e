/*
 * Converts between integers and hexadecimal or binary text, using the bit helpers declared with
 * it.
 */
#include "base/Bits.h"

#include <algorithm>

namespace quorix {

qint64 HexToIntDef(const QString& text, qint64 def) {
  QString digits = text.trimmed();
  if (digits.startsWith(QLatin1Char('$'))) digits.remove(0, 1);
  // The 8-digit limit is checked before parsing, so the result never exceeds 0xFFFFFFFF and always
  // fits qint64 as a positive number.
  if (digits.isEmpty() || digits.size() > 8) return def;
  // Digits only: toLongLong alone would also take a sign or "0x".
  const auto isHexDigit = [](QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
  };
  if (!std::all_of(digits.begin(), digits.end(), isHexDigit)) return def;
  return digits.toLongLong(nullptr, 16);
}

qint64 HexToInt(const QString& text) {
  return HexToIntDef(text, -1);
}

QString HexDigits(qint64 value, int digits) {
  // rightJustified pads but never truncates, so a wider value keeps all its digits:
  // HexDigits(0x1A3, 2) is "1A3".
  return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

QString BitsToText(quint32 value, int firstBit, int lastBit) {
  // Reversed bounds are swapped, so (v, 7, 0) and (v, 0, 7) give the same 8 characters. Bits
  // outside 0..31 print as 0 through TestBit.
  if (firstBit > lastBit) std::swap(firstBit, lastBit);
  QString text;
  for (int bit = lastBit; bit >= firstBit; --bit)
    text += TestBit(value, bit) ? QLatin1Char('1') : QLatin1Char('0');
  return text;
}

}  // namespace quorix
