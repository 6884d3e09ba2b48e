/*
 * Provides printf-style message formatting over typed MsgArg values. FormatMessage first turns
 * literal "\n" pairs into CR LF, then TryFormat walks the format and parses each % conversion into
 * a Conversion. Convert renders the matching argument, and Pad applies width and zero fill. Any
 * mismatch makes TryFormat give nullopt: a bad conversion, a wrong argument type, too few or too
 * many arguments, or a trailing %. FormatMessage then shows the converted format unformatted
 * rather than failing.
 */
#include "base/MessageFormat.h"

#include <QVector>
#include <algorithm>
#include <optional>

namespace quorix {

QString ConvertLineBreaks(const QString& text) {
  QString result = text;
  // Only the two-character sequence backslash n is replaced; a real line feed in the text is left
  // alone.
  result.replace(QLatin1String("\\n"), QLatin1String("\r\n"));
  return result;
}

namespace {

// One conversion of a printf format: %[flags][width][.precision]conv.
struct Conversion {
  bool leftAlign = false;
  bool plusSign = false;
  bool space = false;
  bool alternate = false;
  bool zeroPad = false;
  int width = 0;
  int precision = -1;
  QChar conv;
};

// Pads to the width on the right when left-aligned; otherwise zeros go after any sign or 0x prefix
// for numbers, and spaces go on the left. A body already as wide as the width comes back
// unchanged.
QString Pad(QString body, const Conversion& c, bool numeric) {
  if (body.size() >= c.width) return body;
  const int fill = c.width - body.size();
  if (c.leftAlign) return body + QString(fill, QLatin1Char(' '));
  if (c.zeroPad && numeric) {
    int signLen = (!body.isEmpty() && (body[0] == QLatin1Char('-') || body[0] == QLatin1Char('+') ||
                                       body[0] == QLatin1Char(' ')))
                      ? 1
                      : 0;
    // A hex prefix also stays in front of the zeros. For example, "%#08x" with 255 gives body
    // "0xff" and signLen 2, so the result is "0x0000ff".
    if (body.mid(signLen, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0) signLen += 2;
    // For example, "%05d" with -42 gives body "-42", fill 2 and signLen 1, so the result is
    // "-0042".
    return body.left(signLen) + QString(fill, QLatin1Char('0')) + body.mid(signLen);
  }
  return QString(fill, QLatin1Char(' ')) + body;
}

// Returns nullopt for an unknown conversion letter or an argument type the letter cannot take.
// Integers are accepted for %f, %e and %g, but numbers are refused for %s.
std::optional<QString> Convert(const Conversion& c, const MsgArg& arg) {
  const char conv = c.conv.toLatin1();
  switch (conv) {
    case 'd':
    case 'i':
    case 'u': {
      if (arg.Type() != MsgArg::ArgType::Integer) return std::nullopt;
      const qint64 v = arg.Int();
      // The magnitude is taken in unsigned arithmetic so that the most negative qint64 works. For
      // -5, the cast gives 2^64-5, and negating that yields 5.
      QString digits = QString::number(v < 0 ? -static_cast<quint64>(v) : static_cast<quint64>(v));
      if (c.precision >= 0 && digits.size() < c.precision)
        digits.prepend(QString(c.precision - digits.size(), QLatin1Char('0')));
      QString sign = v < 0        ? QStringLiteral("-")
                     : c.plusSign ? QStringLiteral("+")
                     : c.space    ? QStringLiteral(" ")
                                  : QString();
      Conversion padding = c;
      // As with printf, an explicit precision turns off the 0 flag: "%05.3d" with 7 gives "  007",
      // not "00007".
      if (c.precision >= 0) padding.zeroPad = false;
      return Pad(sign + digits, padding, true);
    }
    case 'x':
    case 'X': {
      if (arg.Type() != MsgArg::ArgType::Integer) return std::nullopt;
      QString digits = QString::number(static_cast<quint64>(arg.Int()), 16);
      if (conv == 'X') digits = digits.toUpper();
      if (c.precision >= 0 && digits.size() < c.precision)
        digits.prepend(QString(c.precision - digits.size(), QLatin1Char('0')));
      // The 0x prefix is added only for a nonzero value and after the precision zeros, so "%#.4x"
      // with 10 gives "0x000a".
      if (c.alternate && arg.Int() != 0)
        digits.prepend(conv == 'X' ? QStringLiteral("0X") : QStringLiteral("0x"));
      Conversion padding = c;
      if (c.precision >= 0) padding.zeroPad = false;
      return Pad(digits, padding, true);
    }
    case 'f':
    case 'e':
    case 'g': {
      if (arg.Type() == MsgArg::ArgType::Text) return std::nullopt;
      const double v = arg.Type() == MsgArg::ArgType::Real ? arg.Real() : static_cast<double>(arg.Int());
      // Without a precision, six digits are used, as printf does. QString::number takes the
      // conversion letter as its format.
      QString body = QString::number(v, conv, c.precision >= 0 ? c.precision : 6);
      if (v >= 0 && c.plusSign) body.prepend(QLatin1Char('+'));
      return Pad(body, c, true);
    }
    case 's': {
      QString body;
      switch (arg.Type()) {
        case MsgArg::ArgType::Text:
          body = arg.Text();
          break;
        case MsgArg::ArgType::Integer:
          return std::nullopt;
        case MsgArg::ArgType::Real:
          return std::nullopt;
      }
      // The precision is a maximum length for text: "%.3s" with "abcdef" gives "abc".
      if (c.precision >= 0) body.truncate(c.precision);
      return Pad(body, c, false);
    }
    case 'c': {
      if (arg.Type() != MsgArg::ArgType::Integer) return std::nullopt;
      // The integer becomes one UTF-16 code unit; values above 0xFFFF are cut to their low 16 bits
      // by the cast.
      return Pad(QString(QChar(static_cast<char16_t>(arg.Int()))), c, false);
    }
    default:
      return std::nullopt;
  }
}

// Formats or gives up (nullopt) on a malformed format or arguments that do not match it.
std::optional<QString> TryFormat(const QString& format, std::initializer_list<MsgArg> args) {
  QString out;
  // Arguments are consumed in order, one per conversion; %% consumes none.
  auto next = args.begin();
  const int n = format.size();
  for (int i = 0; i < n; ++i) {
    const QChar ch = format[i];
    if (ch != QLatin1Char('%')) {
      out += ch;
      continue;
    }
    // A % at the very end of the format makes the whole format malformed.
    if (++i >= n) return std::nullopt;
    if (format[i] == QLatin1Char('%')) {
      out += QLatin1Char('%');
      continue;
    }
    Conversion c;
    for (; i < n; ++i) {
      const char f = format[i].toLatin1();
      if (f == '-')
        c.leftAlign = true;
      else if (f == '+')
        c.plusSign = true;
      else if (f == ' ')
        c.space = true;
      else if (f == '#')
        c.alternate = true;
      else if (f == '0')
        c.zeroPad = true;
      else
        break;
    }
    // The width is read as decimal digits after the flags. There is no '*' form, so a width never
    // comes from an argument.
    for (; i < n && format[i].isDigit(); ++i) c.width = c.width * 10 + format[i].digitValue();
    if (i < n && format[i] == QLatin1Char('.')) {
      c.precision = 0;
      for (++i; i < n && format[i].isDigit(); ++i) c.precision = c.precision * 10 + format[i].digitValue();
    }
    // Length modifiers carry no meaning here.
    while (i < n && (format[i] == QLatin1Char('l') || format[i] == QLatin1Char('h'))) ++i;
    // The conversion letter is required, and so is an argument left to feed it.
    if (i >= n || next == args.end()) return std::nullopt;
    c.conv = format[i];
    const auto converted = Convert(c, *next++);
    if (!converted) return std::nullopt;
    out += *converted;
  }
  // Unused arguments also count as a mismatch, so the caller sees the raw format.
  if (next != args.end()) return std::nullopt;
  return out;
}

}  // namespace

QString FormatMessage(const QString& format, std::initializer_list<MsgArg> args) {
  const QString converted = ConvertLineBreaks(format);
  // On any mismatch the line-break-converted format is shown as it stands, so a bad message still
  // reaches the user.
  return TryFormat(converted, args).value_or(converted);
}

}  // namespace quorix
