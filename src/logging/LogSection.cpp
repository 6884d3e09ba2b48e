/*
 * Writes the heading and indents, saving the depth first; Close or the destructor unindents back
 * to that depth, and Append writes to the heading line at that depth.
 */
#include "logging/LogSection.h"

namespace quorix {

LogSection::LogSection(const QString& heading, LogColorValue color)
    : logging_(LogActive()), depth_(LogDepth()) {
  if (!logging_) return;
  LogWriteLn(heading, color);
  LogIndent();
}

LogSection::~LogSection() {
  if (!closed_) Unindent();
}

bool LogSection::Logging() const {
  return logging_ && LogActive();
}

void LogSection::Unindent() const {
  // Loops until the log is no deeper than the heading, so levels that nested code left open are
  // closed as well.
  if (!Logging()) return;
  while (LogDepth() > depth_) LogUnindent();
}

void LogSection::Close(bool ok) {
  if (closed_) return;
  closed_ = true;
  Unindent();
  Append(QString::fromLatin1(ok ? kLogResultOK : kLogResultFailed), ok ? LogColor::Green : LogColor::Red);
}

void LogSection::Append(const QString& text, LogColorValue color) const {
  if (Logging()) LogAppend(depth_, text, color);
}

}  // namespace quorix
