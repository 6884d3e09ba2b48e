#pragma once

#include <QString>
#include <concepts>
#include <cstdint>

namespace quorix {

// A hexadecimal number with or without a leading "$"; -1 (or `def`) when the text is not one. At most
// 8 digits.
qint64 HexToInt(const QString& text);
qint64 HexToIntDef(const QString& text, qint64 def);
// `value` as upper-case hexadecimal digits, at least `digits` of them (zeros in front); no prefix.
QString HexDigits(qint64 value, int digits = 0);

// Bits lastBit down to firstBit of `value` as "1" and "0" characters, the highest bit first.
QString BitsToText(quint32 value, int firstBit, int lastBit);

// Bit fields of bytes and integers; bit numbers out of range leave the value unchanged (TestBit: false).
template <std::unsigned_integral T>
constexpr bool TestBit(T value, int bit) {
  return bit >= 0 && bit < int(sizeof(T) * 8) && ((value >> bit) & 1u) != 0;
}
template <std::unsigned_integral T>
constexpr T SetBit(T value, int bit) {
  return bit >= 0 && bit < int(sizeof(T) * 8) ? T(value | (T(1) << bit)) : value;
}
template <std::unsigned_integral T>
constexpr T ClearBit(T value, int bit) {
  return bit >= 0 && bit < int(sizeof(T) * 8) ? T(value & ~(T(1) << bit)) : value;
}
// `dest` with its bits firstBit..lastBit replaced by those of `source`.
template <std::unsigned_integral T>
constexpr T CopyBits(T source, T dest, int firstBit, int lastBit) {
  for (int bit = firstBit; bit <= lastBit; ++bit)
    dest = TestBit(source, bit) ? SetBit(dest, bit) : ClearBit(dest, bit);
  return dest;
}

}  // namespace quorix
