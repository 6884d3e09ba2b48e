#pragma once

#include <QString>

#include "logging/Log.h"

namespace quorix {

// One section of the log: a heading line with the section's detail indented below it, and at the end the
// result appended to the heading ("OK" in green or "FAILED" in red, then whatever the owner adds).
// A section left without Close (a return or an exception on the way) goes back to the heading's depth
// without a result. Nothing is written while the log is inactive, also when it becomes active midway.
class LogSection {
 public:
  explicit LogSection(const QString& heading, LogColorValue color = LogColor::Blue);
  ~LogSection();
  LogSection(const LogSection&) = delete;
  LogSection& operator=(const LogSection&) = delete;

  // Goes back to the heading and appends the result; later calls do nothing.
  void Close(bool ok);
  // Appends " " + text to the heading line (after Close: behind the result).
  void Append(const QString& text, LogColorValue color) const;
  // Whether the section is written (the log was active when it began and still is).
  bool Logging() const;

 private:
  void Unindent() const;

  bool logging_;
  int depth_;
  bool closed_ = false;
};

}  // namespace quorix
