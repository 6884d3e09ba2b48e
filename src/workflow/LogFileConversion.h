#pragma once

#include <QString>
#include <optional>

#include "logging/LogTree.h"

namespace quorix {

// Writes a saved log file (.tlg) as the file name of `out` says: .tlg, .txt or .rtf; `format`, when given,
// decides instead (it must for "-", standard output). `in` may be "-", standard input. InputError when the
// kind of `out` is not known, or `in` cannot be read or is no valid log file; OperationError when `out`
// cannot be written.
void ConvertLogFile(const QString& in, const QString& out,
                    std::optional<LogFileFormat> format = std::nullopt);

}  // namespace quorix
