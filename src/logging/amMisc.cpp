/*
 * Gathers the program's shared helpers: a printf-style formatter built from TryFormat, Convert and
 * Pad, message boxes and the abort path, a message pump, clock and busy cursor, a child-process
 * runner, system paths and version strings, hex and bit text helpers, and screenshot naming. The
 * pump and hourglass are static std::function slots read by ProcessMessages, WaitPumping and the
 * hourglass calls; they stay no-ops until SetMessagePump or SetHourglassHandler fills them.
 * RunHidden and WaitPumping call ProcessMessages inside their loops so windows keep responding.
 * AbortWithMessage pairs an error box with ESilentAbort so handlers need not report again.
 */
#include "logging/amMisc.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QSysInfo>
#include <QThread>
#include <QVector>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "QuorixVersion.h"

QString ConvertLineBreaks(const QString& text) {
  QString result = text;
  // Only the two literal characters backslash and n are replaced, not real newline characters;
  // "a\\nb" becomes "a", CR, LF, "b".
  result.replace(QLatin1String("\\n"), QLatin1String("\r\n"));
  return result;
}

namespace {

// One conversion of a printf format: %[flags][width][.precision]conv.
struct TConversion {
  bool leftAlign = false;
  bool plusSign = false;
  bool space = false;
  bool alternate = false;
  bool zeroPad = false;
  int width = 0;
  int precision = -1;
  QChar conv;
};

// Widens a converted value to the conversion's width. Left alignment pads with spaces after the
// value. Zero padding applies only to numeric conversions and goes after any sign and "0x" prefix.
// Otherwise spaces go in front, and a body already at least as wide is returned unchanged.
QString Pad(QString body, const TConversion& c, bool numeric) {
  if (body.size() >= c.width) return body;
  const int fill = c.width - body.size();
  if (c.leftAlign) return body + QString(fill, QLatin1Char(' '));
  if (c.zeroPad && numeric) {
    int signLen = (!body.isEmpty() && (body[0] == QLatin1Char('-') || body[0] == QLatin1Char('+') ||
                                        body[0] == QLatin1Char(' ')))
                      ? 1
                      : 0;
    // Example: "0x1f" at width 6 with zero padding keeps "0x" in front and gives "0x001f".
    if (body.mid(signLen, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0) signLen += 2;
    return body.left(signLen) + QString(fill, QLatin1Char('0')) + body.mid(signLen);
  }
  return QString(fill, QLatin1Char(' ')) + body;
}

// Returns nullopt when the argument's type does not suit the conversion letter or the letter is
// unknown, which makes FormatMessage fall back to the unformatted text.
std::optional<QString> Convert(const TConversion& c, const TMsgArg& arg) {
  const char conv = c.conv.toLatin1();
  switch (conv) {
    case 'd':
    case 'i':
    case 'u': {
      if (arg.Type() != TMsgArg::TType::Integer) return std::nullopt;
      const qint64 v = arg.Int();
      // The magnitude comes from unsigned negation so the smallest qint64 still has one, and the
      // sign is added separately; "%u" takes the same path, so a negative argument prints with a
      // minus.
      QString digits = QString::number(v < 0 ? -static_cast<quint64>(v) : static_cast<quint64>(v));
      // Precision is a minimum digit count: "%.3d" of 7 gives "007".
      if (c.precision >= 0 && digits.size() < c.precision)
        digits.prepend(QString(c.precision - digits.size(), QLatin1Char('0')));
      QString sign = v < 0 ? QStringLiteral("-") : c.plusSign ? QStringLiteral("+") : c.space ? QStringLiteral(" ") : QString();
      TConversion padding = c;
      // With a precision the 0 flag is dropped, so "%05.3d" of 7 gives "  007" with two spaces in
      // front.
      if (c.precision >= 0) padding.zeroPad = false;
      return Pad(sign + digits, padding, true);
    }
    case 'x':
    case 'X': {
      if (arg.Type() != TMsgArg::TType::Integer) return std::nullopt;
      // Negative values print as their 64-bit two's complement, so -1 gives sixteen "f" digits.
      QString digits = QString::number(static_cast<quint64>(arg.Int()), 16);
      if (conv == 'X') digits = digits.toUpper();
      if (c.precision >= 0 && digits.size() < c.precision)
        digits.prepend(QString(c.precision - digits.size(), QLatin1Char('0')));
      // The prefix goes in front of the precision zeros and is left off for zero.
      if (c.alternate && arg.Int() != 0) digits.prepend(conv == 'X' ? QStringLiteral("0X") : QStringLiteral("0x"));
      TConversion padding = c;
      if (c.precision >= 0) padding.zeroPad = false;
      return Pad(digits, padding, true);
    }
    case 'f':
    case 'e':
    case 'g': {
      if (arg.Type() == TMsgArg::TType::Text) return std::nullopt;
      // Integers are accepted here and converted to double; only text is refused.
      const double v = arg.Type() == TMsgArg::TType::Real ? arg.Real() : static_cast<double>(arg.Int());
      // The conversion letter is passed straight to QString::number as its format; without a
      // precision 6 digits are used, so "%.2f" of 3 gives "3.00".
      QString body = QString::number(v, conv, c.precision >= 0 ? c.precision : 6);
      if (v >= 0 && c.plusSign) body.prepend(QLatin1Char('+'));
      return Pad(body, c, true);
    }
    case 's': {
      QString body;
      // Only text suits %s; a number makes the whole format fall back.
      switch (arg.Type()) {
        case TMsgArg::TType::Text: body = arg.Text(); break;
        case TMsgArg::TType::Integer: return std::nullopt;
        case TMsgArg::TType::Real: return std::nullopt;
      }
      // Precision cuts the text: "%.3s" of "abcdef" gives "abc".
      if (c.precision >= 0) body.truncate(c.precision);
      return Pad(body, c, false);
    }
    case 'c': {
      if (arg.Type() != TMsgArg::TType::Integer) return std::nullopt;
      // The integer is taken as one UTF-16 code unit, so only its low 16 bits count.
      return Pad(QString(QChar(static_cast<char16_t>(arg.Int()))), c, false);
    }
    default: return std::nullopt;
  }
}

// Formats or gives up (nullopt) on a malformed format or arguments that do not match it.
std::optional<QString> TryFormat(const QString& format, std::initializer_list<TMsgArg> args) {
  // Walks the format once, copying plain characters and consuming one argument per conversion, in
  // order.
  QString out;
  auto next = args.begin();
  const int n = format.size();
  for (int i = 0; i < n; ++i) {
    const QChar ch = format[i];
    if (ch != QLatin1Char('%')) {
      out += ch;
      continue;
    }
    // A lone "%" at the end is malformed.
    if (++i >= n) return std::nullopt;
    // "%%" emits one percent sign and takes no argument.
    if (format[i] == QLatin1Char('%')) {
      out += QLatin1Char('%');
      continue;
    }
    TConversion c;
    // Flags may repeat and come in any order until the first character that is not a flag.
    for (; i < n; ++i) {
      const char f = format[i].toLatin1();
      if (f == '-') c.leftAlign = true;
      else if (f == '+') c.plusSign = true;
      else if (f == ' ') c.space = true;
      else if (f == '#') c.alternate = true;
      else if (f == '0') c.zeroPad = true;
      else break;
    }
    // Example: "%-8.3s" gives leftAlign, width 8 and precision 3.
    for (; i < n && format[i].isDigit(); ++i) c.width = c.width * 10 + format[i].digitValue();
    if (i < n && format[i] == QLatin1Char('.')) {
      // A dot without digits means precision 0, so "%.s" prints nothing for any text.
      c.precision = 0;
      for (++i; i < n && format[i].isDigit(); ++i) c.precision = c.precision * 10 + format[i].digitValue();
    }
    // Length modifiers carry no meaning here.
    while (i < n && (format[i] == QLatin1Char('l') || format[i] == QLatin1Char('h'))) ++i;
    // Running out of format after the flags, or out of arguments, abandons the whole format.
    if (i >= n || next == args.end()) return std::nullopt;
    c.conv = format[i];
    const auto converted = Convert(c, *next++);
    if (!converted) return std::nullopt;
    out += *converted;
  }
  // Leftover arguments count as a mismatch too.
  if (next != args.end()) return std::nullopt;
  return out;
}

}  // namespace

QString FormatMessage(const QString& format, std::initializer_list<TMsgArg> args) {
  const QString converted = ConvertLineBreaks(format);
  // Line breaks are converted before formatting, so the fallback is the converted text;
  // FormatMessage("%d items", {"x"}) returns "%d items" because text does not suit %d.
  return TryFormat(converted, args).value_or(converted);
}

int MessageBox(const QString& text, TMsgKind kind, int buttons) {
  // The result is whatever the installed messages implementation reports for the button pressed.
  return Messages().ShowMessage(text, kind, buttons);
}

int ErrorBox(const QString& text) { return MessageBox(text, TMsgKind::Error, MsgButtons::Cancel); }

int InfoBox(const QString& text) { return MessageBox(text, TMsgKind::Information, MsgButtons::OK); }

void AbortWithMessage(const QString& text) {
  // The box is shown before the throw, and ESilentAbort then tells handlers up the stack that the
  // user has already been told.
  ErrorBox(text + QLatin1String("\r\n\r\nOperation aborted"));
  throw ESilentAbort();
}

QString ProductName() { return QString::fromLatin1(QuorixVersion::kProductName); }

QString ProgramVersion() { return QString::fromLatin1(QuorixVersion::kFileVersion); }

// ---- Message pumping, clock, waits and the hourglass ----------------------------------------------------

namespace {
// Function-local statics are created on first use, so the slot exists before any call to it.
std::function<void()>& Pump() {
  static std::function<void()> pump;
  return pump;
}

std::function<void(bool)>& Hourglass() {
  static std::function<void(bool)> handler;
  return handler;
}
}  // namespace

void ProcessMessages() {
  // The empty check matters because calling an empty std::function throws std::bad_function_call.
  if (Pump()) Pump()();
}

void SetMessagePump(std::function<void()> pump) { Pump() = std::move(pump); }

qint64 MilliSeconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void WaitPumping(int ms) {
  // Example: WaitPumping(12) pumps and sleeps 5, pumps and sleeps 5, pumps and sleeps about 2,
  // then pumps once more and stops; even 0 or a negative value pumps once.
  const qint64 end = MilliSeconds() + ms;
  for (;;) {
    ProcessMessages();
    const qint64 left = end - MilliSeconds();
    if (left <= 0) break;
    // Sleep a little so that a wait without window messages does not spin.
    QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, 5)));
  }
}

void SetHourglassHandler(std::function<void(bool)> handler) { Hourglass() = std::move(handler); }

void BeginHourglass() {
  // The pump runs right after the handler, giving the GUI a chance to show the cursor change
  // before the caller's work begins.
  if (Hourglass()) Hourglass()(true);
  ProcessMessages();
}

void EndHourglass() {
  if (Hourglass()) Hourglass()(false);
  ProcessMessages();
}

// ---- Child processes ------------------------------------------------------------------------------------

bool RunHidden(const QString& program, const QStringList& arguments, int& exitCode, QString& output,
               const bool* cancel, const std::function<void(const QString&)>& onOutput) {
  // The outputs are reset before starting, so a failed start leaves exit code -1 and empty output.
  exitCode = -1;
  output.clear();
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  // -1 waits for the start result without a timeout.
  if (!process.waitForStarted(-1)) return false;
  // Closing the child's input means a child that reads input gets end of file instead of waiting.
  process.closeWriteChannel();

  // The child writes in the system's encoding; a character may be split between two reads.
  QStringDecoder decoder(QStringDecoder::System);
  // Drains all available bytes in reads of up to 5000. The decoder holds back a split multibyte
  // character for the next read, so a piece can decode to nothing and is then skipped.
  const auto take = [&] {
    while (process.bytesAvailable() > 0) {
      const QString piece = decoder.decode(process.read(5000));
      if (piece.isEmpty()) continue;
      output += piece;
      if (onOutput) onOutput(piece);
      ProcessMessages();
    }
  };
  // A null cancel pointer means the run cannot be cancelled.
  const auto cancelled = [cancel] { return cancel && *cancel; };

  bool finished = false;
  while (!finished && !cancelled()) {
    // Waiting in 250 ms slices lets output and the cancel flag be checked between waits; the state
    // check avoids waiting on a process that has already ended.
    finished = process.state() == QProcess::NotRunning || process.waitForFinished(250);
    take();
    ProcessMessages();
  }
  // On cancel the child is killed and waited for, and its remaining output is drained before the
  // note is appended, so the note comes last.
  if (!finished) {
    process.kill();
    process.waitForFinished(-1);
    take();
    const QString text = QStringLiteral("\r\n\r\nCanceled by user.");
    output += text;
    if (onOutput) onOutput(text);
    exitCode = 2;
    return true;
  }
  // A crash reports -1 instead of an exit code.
  exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return true;
}

// ---- The system -------------------------------------------------------------------------------------------

bool IsRunningUnderWine() { return false; }

// Decides from the architecture string Qt reports; "x86_64" and "arm64" both contain "64".
bool Is64BitWindows() { return QSysInfo::currentCpuArchitecture().contains(QLatin1String("64")); }

QString SystemErrorText(int code) {
  // Zero reads errno at call time, the last C library error.
  if (code == 0) code = errno;
  return QString::fromLocal8Bit(std::strerror(code)).trimmed().left(256);
}

namespace {
// Adds a trailing slash only when one is missing.
QString WithSeparator(QString folder) {
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}
}  // namespace

QString ProgramFolder() { return WithSeparator(QCoreApplication::applicationDirPath()); }

QString ProgramFileName(bool withExtension) {
  const QString path = QCoreApplication::applicationFilePath();
  if (withExtension) return path;
  const QFileInfo info(path);
  // Rebuilds the path from the folder and completeBaseName, so only the last extension goes:
  // "/a/tool.exe" gives "/a/tool".
  return info.suffix().isEmpty() ? path : info.path() + QLatin1Char('/') + info.completeBaseName();
}

QString WindowsFolder() { return WithSeparator(QDir::rootPath()); }

QString SystemFolder() { return WithSeparator(QLibraryInfo::path(QLibraryInfo::LibrariesPath)); }

QString TFileVersionInfo::Value(const QString& key) const {
  // Linear search: the first matching key wins, and an unknown key gives an empty text.
  for (const auto& [k, v] : strings)
    if (k == key) return v;
  return {};
}

std::optional<TFileVersionInfo> FileVersionInfo(const QString& path) {
  const QFileInfo file(path);
  const QFileInfo own(QCoreApplication::applicationFilePath());
  // Only the running program's own file gets an answer, compared by canonical path so that links
  // and relative paths still match; an empty, missing or other path gives nullopt.
  if (path.isEmpty() || !file.exists() || file.canonicalFilePath() != own.canonicalFilePath())
    return std::nullopt;
  TFileVersionInfo info;
  info.strings = {
      {QStringLiteral("FileDescription"), QStringLiteral("Configures and flashes Quorix ESCs")},
      {QStringLiteral("FileVersion"), ProgramVersion()},
      {QStringLiteral("InternalName"), own.completeBaseName()},
      {QStringLiteral("OriginalFilename"), own.fileName()},
      {QStringLiteral("ProductName"), ProductName()},
      {QStringLiteral("ProductVersion"), ProgramVersion()},
  };
  // The block as stored: every key and value as UTF-16 with a terminating zero.
  for (const auto& [key, value] : info.strings) info.size += 2 * (key.size() + 1 + value.size() + 1);
  // Size example: the key "FileVersion" (11 characters) with the value "1.2" (3) adds 2 * (12 + 4)
  // = 32 bytes.
  return info;
}

// ---- Text and numbers ---------------------------------------------------------------------------

qint64 HexToIntDef(const QString& text, qint64 def) {
  QString digits = text.trimmed();
  if (digits.startsWith(QLatin1Char('$'))) digits.remove(0, 1);
  // Allowing at most 8 digits keeps the value within 32 unsigned bits, so the result is not
  // negative; "$FFFFFFFF" gives 4294967295.
  if (digits.isEmpty() || digits.size() > 8) return def;
  // Digits only: toLongLong alone would also take a sign or "0x".
  const auto isHexDigit = [](QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
  };
  // Text such as "-1" or "0x10" fails this check and gives `def`.
  if (!std::all_of(digits.begin(), digits.end(), isHexDigit)) return def;
  return digits.toLongLong(nullptr, 16);
}

qint64 HexToInt(const QString& text) { return HexToIntDef(text, -1); }

QString BitsToText(quint32 value, int firstBit, int lastBit) {
  // The swap makes the bit order irrelevant, and bits outside 0..31 print "0" because TestBit is
  // false for them. Example: value 5 with bits 0 to 3 gives "0101".
  if (firstBit > lastBit) std::swap(firstBit, lastBit);
  QString text;
  for (int bit = lastBit; bit >= firstBit; --bit)
    text += TestBit(value, bit) ? QLatin1Char('1') : QLatin1Char('0');
  return text;
}

namespace {
QString RemoveChars(QString text, QLatin1StringView chars) {
  // Only ASCII characters are compared against the list; all others are kept.
  text.removeIf(
      [chars](QChar c) { return c.unicode() < 0x80 && chars.contains(QLatin1Char(char(c.unicode()))); });
  return text;
}
}  // namespace

QString RemoveFileNameChars(const QString& text) {
  return RemoveChars(text, QLatin1StringView("\"*/:<>?\\|"));
}

QString RemoveDialogTextChars(const QString& text, bool alsoDots) {
  const QString removed = RemoveChars(text, QLatin1StringView("\n\r\"()*+,/:;<=>?[]\\^|"));
  // Dots are removed in a second pass, and only when asked.
  return alsoDots ? RemoveChars(removed, QLatin1StringView(".")) : removed;
}

QByteArray FillText(const QByteArray& text, int length, char fill) {
  // A zero or negative length gives an empty array.
  if (length <= 0) return {};
  QByteArray result(length, fill);
  // Example: FillText("ab", 4, 'x') gives "abxx", and FillText("abcdef", 4) gives "abcd".
  result.replace(0, std::min<int>(text.size(), length), text.left(length));
  return result;
}

// ---- Screenshots --------------------------------------------------------------------------------

namespace {
QString& LastFolder() {
  static QString folder;
  return folder;
}
}  // namespace

QString LastScreenshotFolder() { return LastFolder(); }

void SetLastScreenshotFolder(const QString& folder) { LastFolder() = folder; }

TFileQuestion ScreenshotQuestion(const QString& name, bool withText, const QDate& today) {
  const QFileInfo proposed(name);
  // A bare name has the path ".", so only a name with a slash may replace the remembered folder.
  const QString nameFolder = name.contains(QLatin1Char('/')) ? proposed.path() : QString();
  const QString folder = !nameFolder.isEmpty() ? nameFolder : LastScreenshotFolder();
  const QString extension =
      proposed.suffix().isEmpty() ? QStringLiteral(".png") : QLatin1Char('.') + proposed.suffix();
  const QString stem = proposed.completeBaseName() + QLatin1Char('_') +
                       QStringLiteral("%1%2%3")
                           .arg(today.year() - 2000, 2, 10, QLatin1Char('0'))
                           .arg(today.month(), 2, 10, QLatin1Char('0'))
                           .arg(today.day(), 2, 10, QLatin1Char('0')) +
                       QLatin1Char('_');
  // An empty folder is checked against the current directory, while question.folder stays empty.
  const QDir dir(folder.isEmpty() ? QDir::currentPath() : folder);
  // The search stops at 9 without testing it, so 9 is proposed even when that file exists;
  // overwritePrompt asks before replacing it.
  int n = 1;
  while (n < 9 && dir.exists(stem + QString::number(n) + extension)) ++n;

  TFileQuestion question;
  question.title = withText ? QStringLiteral("Save screenshot and dialog text to file...")
                            : QStringLiteral("Save screenshot to file...");
  question.folder = folder;
  question.fileName = stem + QString::number(n) + extension;
  question.filter = QStringLiteral("Portable Network Graphic (*.png)|*.png");
  question.defaultExtension = QStringLiteral("png");
  question.overwritePrompt = true;
  return question;
}

QString ScreenshotNameFromText(const QString& text) {
  // Example: "Error: file not found." gives "Errorfilenotfound" once the colon, the dot and the
  // spaces are removed.
  QString name = RemoveDialogTextChars(text, true);
  name.remove(QLatin1Char(' '));
  name.remove(QLatin1Char('-'));
  return name.left(30);
}

QString ScreenshotTextFileName(const QString& pictureFile) {
  const QFileInfo info(pictureFile);
  // Only the last extension is replaced: "a.b.png" gives "a.b.txt", and "shot" gives "shot.txt".
  const QString base =
      info.suffix().isEmpty() ? pictureFile : pictureFile.left(pictureFile.size() - info.suffix().size() - 1);
  return base + QStringLiteral(".txt");
}

// "a.png" (5 characters) passes; ".png" (4) does not.
bool ScreenshotNameUsable(const QString& fileName) { return fileName.size() > 4; }
