#pragma once

#include <QString>
#include <exception>
#include <initializer_list>
#include <stdexcept>

#include "logging/Messages.h"

// Ends the current operation without a further message: the user has been told already (or chose to
// cancel). Every action handler and CLI command catches it.
class ESilentAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// An operation failed; the text says why and is meant for the user.
class EOperationError : public std::runtime_error {
 public:
  explicit EOperationError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
  const QString& Text() const { return text_; }

 private:
  QString text_;
};

// One argument of FormatMessage: a whole number, a real number or a text.
class TMsgArg {
 public:
  enum class TType { Integer, Real, Text };

  TMsgArg(int v) : type_(TType::Integer), int_(v) {}
  TMsgArg(unsigned v) : type_(TType::Integer), int_(v) {}
  TMsgArg(long v) : type_(TType::Integer), int_(v) {}
  TMsgArg(unsigned long v) : type_(TType::Integer), int_(static_cast<qint64>(v)) {}
  TMsgArg(long long v) : type_(TType::Integer), int_(v) {}
  TMsgArg(unsigned long long v) : type_(TType::Integer), int_(static_cast<qint64>(v)) {}
  TMsgArg(double v) : type_(TType::Real), real_(v) {}
  TMsgArg(const QString& v) : type_(TType::Text), text_(v) {}
  TMsgArg(const char* v) : type_(TType::Text), text_(QString::fromUtf8(v)) {}

  TType Type() const { return type_; }
  qint64 Int() const { return int_; }
  double Real() const { return real_; }
  const QString& Text() const { return text_; }

 private:
  TType type_;
  qint64 int_ = 0;
  double real_ = 0;
  QString text_;
};

// Every "\n" (the two characters backslash and n) becomes CR LF.
QString ConvertLineBreaks(const QString& text);

// ConvertLineBreaks, then printf-style formatting (%s %d %u %x %X %c %f %%, with flags, width and
// precision). When the arguments do not fit the format, the converted format is returned unformatted.
QString FormatMessage(const QString& format, std::initializer_list<TMsgArg> args = {});

// Shows a box through the installed messages implementation; returns a MsgResult.
int MessageBox(const QString& text, TMsgKind kind, int buttons);
int ErrorBox(const QString& text);
int InfoBox(const QString& text);

// Shows text, a blank line and "Operation aborted" in an error box, then throws ESilentAbort.
[[noreturn]] void AbortWithMessage(const QString& text);

// The product name and version compiled into the program.
QString ProductName();
QString ProgramVersion();
