#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// The program's log routines. Every routine does nothing while logging is inactive, so callers never
// check first. (The log model behind them is not built yet: logging is never active.)

using TLogColor = std::uint32_t;  // 0x00BBGGRR

namespace LogColor {
inline constexpr TLogColor Black = 0x000000;
inline constexpr TLogColor Red = 0x0000FF;
inline constexpr TLogColor Green = 0x008000;
inline constexpr TLogColor Blue = 0xFF0000;
inline constexpr TLogColor Navy = 0x800000;
inline constexpr TLogColor Purple = 0x800080;
inline constexpr TLogColor Maroon = 0x000080;
inline constexpr TLogColor Fuchsia = 0xFF00FF;
}  // namespace LogColor

bool LogActive();
bool LogWindowOpen();
void SuspendLogging();
void ResumeLogging();

void LogWrite(const QString& text, TLogColor color);
void LogWriteLn(const QString& text, TLogColor color);
void LogEndLine();
void LogIndent(int n = 1);
void LogUnindent(int n = 1);
int LogDepth();
void LogAppend(int depth, const QString& text, TLogColor color);
void LogResult(bool ok);
void LogReplaceText(int depth, const QString& text);
void LogHexDump(const QByteArray& data, bool withCrc);
void LogWrittenVerified(const QByteArray& written, const QByteArray& verified, bool failed);

inline void LogBlack(const QString& t) { LogWrite(t, LogColor::Black); }
inline void LogBlackLn(const QString& t) { LogWriteLn(t, LogColor::Black); }
inline void LogRed(const QString& t) { LogWrite(t, LogColor::Red); }
inline void LogRedLn(const QString& t) { LogWriteLn(t, LogColor::Red); }
inline void LogGreen(const QString& t) { LogWrite(t, LogColor::Green); }
inline void LogGreenLn(const QString& t) { LogWriteLn(t, LogColor::Green); }
inline void LogBlue(const QString& t) { LogWrite(t, LogColor::Blue); }
inline void LogBlueLn(const QString& t) { LogWriteLn(t, LogColor::Blue); }
inline void LogNavy(const QString& t) { LogWrite(t, LogColor::Navy); }
inline void LogNavyLn(const QString& t) { LogWriteLn(t, LogColor::Navy); }
inline void LogPurple(const QString& t) { LogWrite(t, LogColor::Purple); }
inline void LogPurpleLn(const QString& t) { LogWriteLn(t, LogColor::Purple); }
inline void LogMaroon(const QString& t) { LogWrite(t, LogColor::Maroon); }
inline void LogMaroonLn(const QString& t) { LogWriteLn(t, LogColor::Maroon); }
inline void LogFuchsia(const QString& t) { LogWrite(t, LogColor::Fuchsia); }
inline void LogFuchsiaLn(const QString& t) { LogWriteLn(t, LogColor::Fuchsia); }

// Holds logging suspended for the life of a scope (resumes only what it suspended).
class TLogQuiet {
 public:
  TLogQuiet() : suspended_(LogActive()) {
    if (suspended_) SuspendLogging();
  }
  ~TLogQuiet() {
    if (suspended_) ResumeLogging();
  }
  TLogQuiet(const TLogQuiet&) = delete;
  TLogQuiet& operator=(const TLogQuiet&) = delete;

 private:
  bool suspended_;
};
