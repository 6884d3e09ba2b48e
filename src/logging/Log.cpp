#include "logging/Log.h"

// Logging is never active until the log model exists; the routines keep their names and contracts so
// that every caller is already written against them.

bool LogActive() { return false; }
bool LogWindowOpen() { return false; }
void SuspendLogging() {}
void ResumeLogging() {}
void LogWrite(const QString&, TLogColor) {}
void LogWriteLn(const QString&, TLogColor) {}
void LogEndLine() {}
void LogIndent(int) {}
void LogUnindent(int) {}
int LogDepth() { return 0; }
void LogAppend(int, const QString&, TLogColor) {}
void LogResult(bool) {}
void LogReplaceText(int, const QString&) {}
void LogHexDump(const QByteArray&, bool) {}
void LogWrittenVerified(const QByteArray&, const QByteArray&, bool) {}
