#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "logging/LogTree.h"

namespace quorix {

// The program's log: one process-wide tree of coloured lines (LogTree.h) and the routines that write into
// it. Every writing routine returns at once while logging is inactive, so callers never check first.
//
// Logging is active while the log is open and not suspended. The log opens with OpenLogWindow: with a log
// window when one is installed (SetLogWindow, the GUI), without one otherwise (the command line's --log).

namespace LogColor {
inline constexpr LogColorValue Black = 0x000000;
inline constexpr LogColorValue Red = 0x0000FF;
inline constexpr LogColorValue Green = 0x008000;
inline constexpr LogColorValue Blue = 0xFF0000;
inline constexpr LogColorValue Navy = 0x800000;
inline constexpr LogColorValue Purple = 0x800080;
inline constexpr LogColorValue Maroon = 0x000080;
inline constexpr LogColorValue Fuchsia = 0xFF00FF;
}  // namespace LogColor

// The result words appended by LogResult.
inline constexpr const char* kLogResultOK = "OK";
inline constexpr const char* kLogResultFailed = "FAILED";

// The window that shows the log, as the log routines see it (the GUI installs one).
class LogView {
 public:
  virtual ~LogView() = default;
  // Creates the window when needed and shows it, with or without its menu; when the user may not close
  // it, closing it minimises it instead.
  virtual void ShowLogWindow(bool showMenu, bool userCanClose) = 0;
  // Closes and frees the window.
  virtual void DestroyLogWindow() = 0;
};
// Installs the window (not owned); nullptr: the log has no window.
void SetLogWindow(LogView* window);
// The window tells that the user closed it: logging ends.
void LogWindowClosed();

bool LogActive();
// True while the log is open (with or without a window).
bool LogWindowOpen();
// Opens the log (and its window when one is installed), activates logging, processes pending messages,
// clears the log and writes the header.
void OpenLogWindow(bool showMenu, bool userCanClose);
// Deactivates logging and closes the log and its window. The tree keeps what was logged.
void CloseLogWindow();
// When active and not suspended: deactivate and mark suspended.
void SuspendLogging();
// When suspended: active again (when the log is open), a half-written line ended, the mark cleared.
void ResumeLogging();
bool LogSuspended();
// The detail level 1..4 (0 before logging was first activated).
int LogLevel();
void SetLogLevel(int level);

void LogWrite(const QString& text, LogColorValue color);
void LogWriteLn(const QString& text, LogColorValue color);
void LogEndLine();
void LogIndent(int n = 1);
void LogUnindent(int n = 1);
int LogDepth();
// Appends " " + text to the line being written (or else the last line) after going up to its ancestor at
// `depth`.
void LogAppend(int depth, const QString& text, LogColorValue color);
// " OK" in green or " FAILED" in red appended at the current depth.
void LogResult(bool ok);
// Sets the text of the line at `depth` (found as in LogAppend).
void LogReplaceText(int depth, const QString& text);
// Lines of 16 bytes "$[01 02 ...]"; with CRC the last two bytes follow the last line as "[hi lo]"; from
// level 3 on every line is followed by its characters.
void LogHexDump(const QByteArray& data, bool withCrc);
// From level 2 on, or when failed: the written bytes, and when failed the bytes read back with the
// differing ones in red.
void LogWrittenVerified(const QByteArray& written, const QByteArray& verified, bool failed);
// The version strings of a file (the program's own file carries them).
void LogFileVersionInfo(const QString& path);
// Clears the log and writes the header (date and time, system, the program's version).
void LogClear();

// The tree logged into (views read it and listen to it).
LogTree& ProgramLog();
// Saves the log in the form its file name's extension gives (.tlg, .txt, .rtf; another extension .tlg);
// false with `error` set when the file cannot be written.
bool SaveLogFile(const QString& fileName, QString* error = nullptr);
// Replaces the log with a .tlg file; false with `error` set (and the log unchanged) when the file cannot be
// read or is not a valid log file.
bool LoadLogFile(const QString& fileName, QString* error = nullptr);
// "Save To File" and "Load from File": ask for the file through the installed messages, then save or load;
// failures are shown in an error box. False when cancelled or failed.
bool AskSaveLogFile();
bool AskLoadLogFile();

inline void LogBlack(const QString& t) {
  LogWrite(t, LogColor::Black);
}
inline void LogBlackLn(const QString& t) {
  LogWriteLn(t, LogColor::Black);
}
inline void LogRed(const QString& t) {
  LogWrite(t, LogColor::Red);
}
inline void LogRedLn(const QString& t) {
  LogWriteLn(t, LogColor::Red);
}
inline void LogGreen(const QString& t) {
  LogWrite(t, LogColor::Green);
}
inline void LogGreenLn(const QString& t) {
  LogWriteLn(t, LogColor::Green);
}
inline void LogBlue(const QString& t) {
  LogWrite(t, LogColor::Blue);
}
inline void LogBlueLn(const QString& t) {
  LogWriteLn(t, LogColor::Blue);
}
inline void LogNavy(const QString& t) {
  LogWrite(t, LogColor::Navy);
}
inline void LogNavyLn(const QString& t) {
  LogWriteLn(t, LogColor::Navy);
}
inline void LogPurple(const QString& t) {
  LogWrite(t, LogColor::Purple);
}
inline void LogPurpleLn(const QString& t) {
  LogWriteLn(t, LogColor::Purple);
}
inline void LogMaroon(const QString& t) {
  LogWrite(t, LogColor::Maroon);
}
inline void LogMaroonLn(const QString& t) {
  LogWriteLn(t, LogColor::Maroon);
}
inline void LogFuchsia(const QString& t) {
  LogWrite(t, LogColor::Fuchsia);
}
inline void LogFuchsiaLn(const QString& t) {
  LogWriteLn(t, LogColor::Fuchsia);
}

// Holds logging suspended for the life of a scope (resumes only what it suspended).
class LogQuiet {
 public:
  LogQuiet() : suspended_(LogActive()) {
    if (suspended_) SuspendLogging();
  }
  ~LogQuiet() {
    if (suspended_) ResumeLogging();
  }
  LogQuiet(const LogQuiet&) = delete;
  LogQuiet& operator=(const LogQuiet&) = delete;

 private:
  bool suspended_;
};

}  // namespace quorix
