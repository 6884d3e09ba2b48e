#pragma once

#include <QString>
#include <initializer_list>

namespace quorix {

// One argument of FormatMessage: a whole number, a real number or a text.
class MsgArg {
 public:
  enum class ArgType { Integer, Real, Text };

  MsgArg(int v) : type_(ArgType::Integer), int_(v) {}
  MsgArg(unsigned v) : type_(ArgType::Integer), int_(v) {}
  MsgArg(long v) : type_(ArgType::Integer), int_(v) {}
  MsgArg(unsigned long v) : type_(ArgType::Integer), int_(static_cast<qint64>(v)) {}
  MsgArg(long long v) : type_(ArgType::Integer), int_(v) {}
  MsgArg(unsigned long long v) : type_(ArgType::Integer), int_(static_cast<qint64>(v)) {}
  MsgArg(double v) : type_(ArgType::Real), real_(v) {}
  MsgArg(const QString& v) : type_(ArgType::Text), text_(v) {}
  MsgArg(const char* v) : type_(ArgType::Text), text_(QString::fromUtf8(v)) {}

  ArgType Type() const { return type_; }
  qint64 Int() const { return int_; }
  double Real() const { return real_; }
  const QString& Text() const { return text_; }

 private:
  ArgType type_;
  qint64 int_ = 0;
  double real_ = 0;
  QString text_;
};

// Every "\n" (the two characters backslash and n) becomes CR LF.
QString ConvertLineBreaks(const QString& text);

// ConvertLineBreaks, then printf-style formatting (%s %d %u %x %X %c %f %%, with flags, width and
// precision). When the arguments do not fit the format, the converted format is returned unformatted.
QString FormatMessage(const QString& format, std::initializer_list<MsgArg> args = {});

}  // namespace quorix
