#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace quorix {

// Runs `program` with `arguments` (no shell) with its output and error output merged and read as they come:
// every piece goes to `output` (emptied first) and, when given, to `onOutput`; messages are processed in
// between. While it runs, a `*cancel` that becomes true ends the child: the exit code is then 2 and the
// output ends with a blank line and "Canceled by user.". Returns false when the program could not be started.
bool RunHidden(const QString& program, const QStringList& arguments, int& exitCode, QString& output,
               const bool* cancel = nullptr, const std::function<void(const QString&)>& onOutput = {});

}  // namespace quorix
