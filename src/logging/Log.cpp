/*
 * Keeps the program's log as one process-wide LogState, created on first use, whose flags and
 * pointers into its LogTree all routines share. Writing routines build nodes at the current
 * indentation depth: LogWrite starts or extends the open line, LogEndLine closes it and remembers
 * it as the last line, and LogAppend and LogReplaceText later edit the open or last line or one of
 * its ancestors. Every writer returns at once while inactive. LogState listens to its tree so
 * clearing or replacing the tree drops the node pointers that would otherwise dangle.
 * OpenLogWindow must activate logging before LogClear, which writes the header only when active.
 */
#include "logging/Log.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QSysInfo>
#include <algorithm>
#include <vector>

#include "base/EventLoop.h"
#include "base/FileOutput.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "base/Messages.h"
#include "base/SystemInfo.h"

namespace quorix {

namespace {

// The listener base is private, so only the tree this state registers with can call the reset
// hooks.
struct LogState : private LogTreeListener {
  LogState() { tree.AddListener(this); }
  ~LogState() override { tree.RemoveListener(this); }

  LogView* window = nullptr;
  bool open = false;
  bool active = false;
  bool suspended = false;
  // 0 until the first Activate raises it to 1; SetLogLevel keeps it within 1..4.
  int level = 0;
  int depth = 0;
  bool lineStart = true;
  LogNode* current = nullptr;    // the line being written
  LogNode* last = nullptr;       // the last completed line
  // levels[d] is the latest node at depth d; after a line at depth d is started the vector holds d
  // + 1 entries.
  std::vector<LogNode*> levels;  // per depth, the most recent node of that depth
  LogTree tree;

 private:
  // Whoever clears or replaces the tree: the node pointers above are gone with it.
  void LogAboutToReset() override {
    current = nullptr;
    last = nullptr;
    levels.clear();
    lineStart = true;
  }
  void LogNodeAboutToBeAdded(const LogNode*, int) override {}
  void LogNodeAdded(const LogNode*) override {}
  void LogNodeChanged(const LogNode*) override {}
  void LogReset() override {}
};

LogState& State() {
  static LogState state;
  return state;
}

void Activate(LogState& s) {
  s.active = true;
  if (s.level == 0) s.level = 1;
}

// The node LogAppend and LogReplaceText work on: the open line or else the last one, walked up to `depth`.
LogNode* NodeAtDepth(const LogState& s, int depth) {
  // Example: the last line is at level 3 and depth is 1; the walk returns its level-1 ancestor. A
  // depth deeper than the node's level returns the node itself.
  LogNode* node = s.current ? s.current : s.last;
  while (node && node->Level() > depth) node = node->Parent();
  return node;
}

// Two upper-case hex digits, zero-padded: 10 gives "0A".
QString Hex2(quint8 b) {
  return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

void SetLogWindow(LogView* window) {
  State().window = window;
}

void LogWindowClosed() {
  LogState& s = State();
  s.active = false;
  s.open = false;
}

bool LogActive() {
  return State().active;
}

bool LogWindowOpen() {
  return State().open;
}

void OpenLogWindow(bool showMenu, bool userCanClose) {
  LogState& s = State();
  if (s.window) s.window->ShowLogWindow(showMenu, userCanClose);
  s.open = true;
  s.suspended = false;
  // Activation comes before LogClear, which returns before writing the header while inactive.
  Activate(s);
  ProcessMessages();
  LogClear();
}

void CloseLogWindow() {
  LogState& s = State();
  s.active = false;
  s.open = false;
  // The tree is kept, so a later save still finds what was logged.
  if (s.window) s.window->DestroyLogWindow();
  ProcessMessages();
}

void SuspendLogging() {
  LogState& s = State();
  // Only an active, not yet suspended log is suspended, so a second call cannot mark a log that
  // was never running.
  if (!s.active || s.suspended) return;
  s.active = false;
  s.suspended = true;
}

void ResumeLogging() {
  LogState& s = State();
  if (!s.suspended) return;
  // Activate first so the LogEndLine below takes effect; a log closed meanwhile stays inactive.
  if (s.open) Activate(s);
  if (!s.lineStart) LogEndLine();
  s.suspended = false;
}

bool LogSuspended() {
  return State().suspended;
}

int LogLevel() {
  return State().level;
}

void SetLogLevel(int level) {
  // Example: 7 becomes 4 and 0 becomes 1.
  State().level = std::clamp(level, 1, 4);
}

void LogWrite(const QString& text, LogColorValue color) {
  LogState& s = State();
  if (!s.active) return;
  // While a line is open, more text becomes another coloured segment of the same node.
  if (!s.lineStart && s.current) {
    s.tree.AppendSegment(s.current, {color, text});
    return;
  }
  LogNode* parent = nullptr;
  // Indented past the deepest level a log holds, lines stay at that level.
  const int depth = std::min(s.depth, kMaxLogDepth);
  if (depth == 0) {
    s.levels.clear();
  } else {
    // Filler nodes stand in for depths that were skipped.
    while (static_cast<int>(s.levels.size()) < depth) {
      LogNode* above = s.levels.empty() ? nullptr : s.levels.back();
      s.levels.push_back(s.tree.AddNode(above, text, -1, ColoredTextList{{color, QString()}}));
    }
    parent = s.levels[depth - 1];
    // Drops deeper nodes of an earlier branch so the next line at a deeper depth does not attach
    // to them.
    s.levels.resize(depth);
  }
  s.current = s.tree.AddNode(parent, text, -1, ColoredTextList{{color, text}});
  s.levels.push_back(s.current);
  s.lineStart = false;
}

void LogWriteLn(const QString& text, LogColorValue color) {
  // Each completed line lets pending events run so a shown window keeps up.
  if (!State().active) return;
  LogWrite(text, color);
  LogEndLine();
  ProcessMessages();
}

void LogEndLine() {
  LogState& s = State();
  if (!s.active) return;
  // last survives the end of the line so LogAppend and LogResult can still add to it.
  if (s.current) s.last = s.current;
  s.current = nullptr;
  s.lineStart = true;
}

void LogIndent(int n) {
  LogState& s = State();
  if (s.active) s.depth += n;
}

void LogUnindent(int n) {
  LogState& s = State();
  if (s.active) s.depth = std::max(0, s.depth - n);
}

int LogDepth() {
  return State().depth;
}

void LogAppend(int depth, const QString& text, LogColorValue color) {
  LogState& s = State();
  if (!s.active) return;
  if (LogNode* node = NodeAtDepth(s, depth)) s.tree.AppendSegment(node, {color, QLatin1Char(' ') + text});
}

void LogResult(bool ok) {
  if (!State().active) return;
  if (ok)
    LogAppend(LogDepth(), QString::fromLatin1(kLogResultOK), LogColor::Green);
  else
    LogAppend(LogDepth(), QString::fromLatin1(kLogResultFailed), LogColor::Red);
}

void LogReplaceText(int depth, const QString& text) {
  LogState& s = State();
  if (!s.active) return;
  if (LogNode* node = NodeAtDepth(s, depth)) s.tree.ReplaceText(node, text);
}

void LogHexDump(const QByteArray& data, bool withCrc) {
  LogState& s = State();
  if (!s.active) return;
  if (data.isEmpty()) {
    LogNavyLn(QStringLiteral("[]"));
    return;
  }
  // With CRC the last two bytes are split off. Example: 2 bytes give dataSize 0 and the one line
  // "$[][AB CD]".
  const int dataSize = withCrc ? std::max<int>(0, data.size() - 2) : data.size();
  const QByteArray crc = withCrc ? data.mid(dataSize) : QByteArray();
  // The second test runs the loop once when only CRC bytes exist. Example: 40 bytes give lines
  // starting at 0, 16 and 32, the last holding 8 bytes.
  for (int start = 0; start < dataSize || (start == 0 && dataSize == 0); start += 16) {
    const QByteArray line = data.mid(start, std::min(16, dataSize - start));
    QStringList bytes;
    for (const char b : line) bytes << Hex2(static_cast<quint8>(b));
    LogNavy(QStringLiteral("$["));
    LogBlue(bytes.join(QLatin1Char(' ')));
    LogNavy(QStringLiteral("]"));
    // The CRC follows only the last line.
    if (start + 16 >= dataSize && withCrc) {
      QStringList crcBytes;
      for (const char b : crc) crcBytes << Hex2(static_cast<quint8>(b));
      LogNavy(QLatin1Char('[') + crcBytes.join(QLatin1Char(' ')) + QLatin1Char(']'));
    }
    LogEndLine();
    if (s.level >= 3 && !line.isEmpty()) {
      QString chars;
      for (const char c : line) {
        const auto b = static_cast<quint8>(c);
        // Each byte takes three characters, matching the "XX " of the hex line above it: control
        // and space bytes and 0xA0 as hex plus a space, others as the character plus two spaces.
        chars +=
            b <= 0x20 || b == 0xA0 ? Hex2(b) + QLatin1Char(' ') : QString(QChar(b)) + QLatin1String("  ");
      }
      chars.chop(1);
      LogBlackLn(QStringLiteral(" [") + chars + QLatin1Char(']'));
    }
  }
  ProcessMessages();
}

void LogWrittenVerified(const QByteArray& written, const QByteArray& verified, bool failed) {
  LogState& s = State();
  // Nothing is shown below level 2 unless the check failed.
  if (!s.active || !(failed || s.level >= 2)) return;
  LogGreenLn(QStringLiteral("Written (hex):"));
  LogIndent();
  for (int start = 0; start < written.size(); start += 16) {
    QString line;
    for (const char b : written.mid(start, 16)) line += Hex2(static_cast<quint8>(b)) + QLatin1Char(' ');
    LogBlackLn(line);
  }
  LogUnindent();
  if (!failed) return;
  LogRedLn(QStringLiteral("Verified (hex):"));
  LogIndent();
  for (int start = 0; start < verified.size(); start += 16) {
    // Runs of bytes of one colour make one segment.
    QString run;
    bool runDiffers = false;
    const int end = std::min<int>(start + 16, verified.size());
    for (int i = start; i < end; ++i) {
      // Bytes read back past the end of written count as differing.
      const bool differs = i >= written.size() || written[i] != verified[i];
      // The colour changed: the run so far is flushed as one segment. Example: two equal bytes
      // then a differing one give a black "AA BB " and a red "CC ".
      if (!run.isEmpty() && differs != runDiffers) {
        LogWrite(run, runDiffers ? LogColor::Red : LogColor::Black);
        run.clear();
      }
      runDiffers = differs;
      run += Hex2(static_cast<quint8>(verified[i])) + QLatin1Char(' ');
    }
    // The last run closes the line.
    LogWriteLn(run, runDiffers ? LogColor::Red : LogColor::Black);
  }
  LogUnindent();
}

void LogFileVersionInfo(const QString& path) {
  if (!State().active) return;
  const std::optional<FileVersion> info = FileVersionInfo(path);
  if (!info) {
    LogRed(QStringLiteral("No FileVersionInfo found for "));
    LogGreenLn(path);
    return;
  }
  // Ends any half-written line so the heading starts its own.
  LogEndLine();
  LogFuchsiaLn(QStringLiteral("FileVersionInfo"));
  // The heading's depth is taken before indenting; LogReplaceText and LogAppend below walk up from
  // the last detail line to this depth and so change the heading line to the product name followed
  // by the file version.
  const int depth = LogDepth();
  LogIndent();
  LogBlack(QStringLiteral("File: "));
  LogGreenLn(path);
  LogBlack(QStringLiteral("FileVersionInfoSize = "));
  LogGreenLn(QString::number(info->size));
  // The keys are printed in this fixed order; a key the file lacks prints nothing.
  for (const char* key :
       {"CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright", "LegalTradeMarks",
        "OriginalFilename", "ProductName", "ProductVersion", "Comments"}) {
    for (const auto& [k, value] : info->strings) {
      if (k != QLatin1String(key)) continue;
      LogBlack(k + QLatin1String(" = "));
      LogGreenLn(value);
    }
  }
  LogUnindent();
  LogReplaceText(depth, info->Value(QStringLiteral("ProductName")));
  LogAppend(depth, info->Value(QStringLiteral("FileVersion")), LogColor::Blue);
}

void LogClear() {
  LogState& s = State();
  // The tree is cleared even while inactive; the reset hook then drops the node pointers.
  s.tree.Clear();
  if (!s.active) return;
  // The header starts at the top level whatever depth the writers are at.
  const int depth = s.depth;
  s.depth = 0;
  const QDateTime now = QDateTime::currentDateTime();
  const QLocale locale = QLocale::system();
  LogBlackLn(locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
             locale.toString(now.time(), QLocale::LongFormat));
  LogBlue(QSysInfo::prettyProductName());
  // A 64-bit system is marked in fuchsia, any other in green.
  if (Is64BitWindows())
    LogFuchsia(QStringLiteral(" 64"));
  else
    LogGreen(QStringLiteral(" 32"));
  LogBlueLn(QLatin1Char(' ') + QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion());
  LogFileVersionInfo(ProgramFileName(true));
  s.depth = depth;
}

LogTree& ProgramLog() {
  return State().tree;
}

bool SaveLogFile(const QString& fileName, QString* error) {
  // An unknown extension saves the .tlg form.
  const QByteArray data = LogFileData(State().tree, LogFileFormatOf(fileName).value_or(LogFileFormat::Tlg));
  QString reason;
  if (TryWriteWholeFile(fileName, data, &reason)) return true;
  if (error) *error = FileErrorText("write", fileName, reason);
  return false;
}

bool LoadLogFile(const QString& fileName, QString* error) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString());
    return false;
  }
  // The file is parsed into a separate tree so a failure leaves the log untouched; Assign then
  // replaces it, which resets the state's node pointers through the listener.
  LogTree loaded;
  QString why;
  if (!loaded.FromTlg(file.readAll(), &why)) {
    if (error) *error = QStringLiteral("%1 is not a valid log file: %2").arg(fileName, why);
    return false;
  }
  State().tree.Assign(std::move(loaded));
  return true;
}

bool AskSaveLogFile() {
  FileQuestion question;
  question.title = FormatMessage(QStringLiteral("Save %s Log file"), {ProductName()});
  question.folder = ProgramFolder();
  question.fileName = QStringLiteral("Log");
  question.filter =
      QStringLiteral("Rich Text Format (*.rtf)|*.rtf|Text File (*.txt)|*.txt|Log File (*.tlg)|*.tlg");
  question.filterIndex = 3;
  question.defaultExtension = QStringLiteral("tlg");
  question.overwritePrompt = true;
  const QString fileName = Messages().AskSaveFileName(question);
  // An empty name means the question was cancelled.
  if (fileName.isEmpty()) return false;
  QString error;
  if (SaveLogFile(fileName, &error)) return true;
  ErrorBox(error);
  return false;
}

bool AskLoadLogFile() {
  FileQuestion question;
  question.title = QStringLiteral("Load Log file");
  question.folder = ProgramFolder();
  question.fileName = QStringLiteral("Log.tlg");
  question.filter = QStringLiteral("Log File (*.tlg)|*.tlg");
  question.defaultExtension = QStringLiteral("tlg");
  question.overwritePrompt = false;
  const QString fileName = Messages().AskOpenFileName(question);
  // An empty name means the question was cancelled.
  if (fileName.isEmpty()) return false;
  QString error;
  if (LoadLogFile(fileName, &error)) return true;
  ErrorBox(error);
  return false;
}

}  // namespace quorix
