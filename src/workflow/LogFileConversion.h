#pragma once

#include <QString>

namespace quorix {

// Writes a saved log file (.tlg) as the file name of `out` says: .tlg, .txt or .rtf. InputError when `out`
// names no log file kind, or `in` cannot be read or is no valid log file; OperationError when `out`
// cannot be written.
void ConvertLogFile(const QString& in, const QString& out);

}  // namespace quorix
