#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

namespace quorix {

// Ends the current operation without a further message: the user has been told already (or chose to
// cancel). Every action handler and CLI command catches it.
class SilentAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// An operation failed; the text says why and is meant for the user.
class OperationError : public std::runtime_error {
 public:
  explicit OperationError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
  const QString& Text() const { return text_; }

 private:
  QString text_;
};

// The input of an operation cannot be read or parsed: a file of an unknown kind, a file that is missing or
// damaged, a folder that does not exist. The text says why and is meant for the user. Not an
// OperationError: a front end tells bad input apart from an operation that ran and failed.
class InputError : public std::runtime_error {
 public:
  explicit InputError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
  const QString& Text() const { return text_; }

 private:
  QString text_;
};

}  // namespace quorix
