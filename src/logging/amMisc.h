#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <utility>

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

// ---- Message pumping, clock, waits and the hourglass ----------------------------------------------------
// Core code keeps the windows alive through these; the GUI installs its handlers, the CLI leaves them empty.

// Processes pending window messages (a no-op until the GUI installs its pump).
void ProcessMessages();
// Installs the pump; an empty function makes ProcessMessages a no-op.
void SetMessagePump(std::function<void()> pump);
// The millisecond clock (monotonic).
qint64 MilliSeconds();
// Waits `ms` milliseconds while processing messages.
void WaitPumping(int ms);
// Shows the busy cursor (on) or restores the previous one (off); a no-op until the GUI installs it.
void SetHourglassHandler(std::function<void(bool on)> handler);
// Busy cursor on / back to the previous cursor; both process messages.
void BeginHourglass();
void EndHourglass();

// ---- Child processes ------------------------------------------------------------------------------------

// Runs `program` with `arguments` (no shell) with its output and error output merged and read as they come:
// every piece goes to `output` (emptied first) and, when given, to `onOutput`; messages are processed in
// between. While it runs, a `*cancel` that becomes true ends the child: the exit code is then 2 and the
// output ends with a blank line and "Canceled by user.". Returns false when the program could not be started.
bool RunHidden(const QString& program, const QStringList& arguments, int& exitCode, QString& output,
               const bool* cancel = nullptr, const std::function<void(const QString&)>& onOutput = {});

// ---- The system -------------------------------------------------------------------------------------------

// Wine is a Windows layer: this program never runs under it.
bool IsRunningUnderWine();
// True on a 64-bit operating system (the name is kept from the program's Windows days).
bool Is64BitWindows();
// The system's text for an error number (0: the last error), trimmed, at most 256 characters.
QString SystemErrorText(int code = 0);
// The program's folder, with a trailing separator.
QString ProgramFolder();
// The program's path; without the extension when `withExtension` is false.
QString ProgramFileName(bool withExtension = true);
// The operating system's root folder and its folder of system libraries, with trailing separators.
QString WindowsFolder();
QString SystemFolder();

// The version strings of a file (the keys CompanyName, FileDescription, FileVersion, InternalName,
// LegalCopyright, LegalTradeMarks, OriginalFilename, ProductName, ProductVersion, Comments: those present,
// in that order). Only the program's own file carries them: it answers with the compiled-in data.
struct TFileVersionInfo {
  QList<std::pair<QString, QString>> strings;
  int size = 0;  // size of the version block in bytes
  QString Value(const QString& key) const;
};
std::optional<TFileVersionInfo> FileVersionInfo(const QString& path);

// ---- Text and numbers ---------------------------------------------------------------------------

// A hexadecimal number with or without a leading "$"; -1 (or `def`) when the text is not one. At most
// 8 digits.
qint64 HexToInt(const QString& text);
qint64 HexToIntDef(const QString& text, qint64 def);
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

// Removes the characters a file name cannot hold: " * / : < > ? \ |
QString RemoveFileNameChars(const QString& text);
// Removes line feed, carriage return and " ( ) * + , / : ; < = > ? [ ] \ ^ | and, with `alsoDots`, ".".
QString RemoveDialogTextChars(const QString& text, bool alsoDots);
// `length` bytes of `fill` with `text` copied in front (cut to `length`).
QByteArray FillText(const QByteArray& text, int length, char fill = char(0xFF));

// ---- Screenshots (the widget side is in logging/ui/amMiscUi.h) ----------------------------------

// The folder the last screenshot went to (empty at first).
QString LastScreenshotFolder();
void SetLastScreenshotFolder(const QString& folder);
// The save question for a screenshot proposed as `name` (folder and extension optional): start folder
// from the name or else the last screenshot folder, extension from the name or else ".png", and the
// name + "_" + YYMMDD + "_" + n with the first n from 1 to 9 whose file does not exist (9 when all do).
TFileQuestion ScreenshotQuestion(const QString& name, bool withText,
                                 const QDate& today = QDate::currentDate());
// The screenshot name a message box proposes for its text: no dialog characters, dots, spaces or "-",
// at most 30 characters.
QString ScreenshotNameFromText(const QString& text);
// Where the text of a screenshot goes: the picture's file with the extension ".txt".
QString ScreenshotTextFileName(const QString& pictureFile);
// Whether a chosen picture file name is long enough to be saved (more than 4 characters).
bool ScreenshotNameUsable(const QString& fileName);
