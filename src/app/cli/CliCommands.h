#pragma once

#include <QStringList>

namespace quorix {

// Exit codes of quorix-cli.
namespace CliExit {
inline constexpr int Ok = 0;
inline constexpr int Failed = 1;  // the operation ran and failed (e.g. a block that does not decode)
inline constexpr int Usage = 2;   // bad command line, or an input that cannot be read or parsed
}  // namespace CliExit

// Runs quorix-cli with its arguments (without the program name); returns the exit code.
int RunCli(const QStringList& args);

// True when the command of the arguments needs a QCoreApplication: all do but the conversions hex2bin and
// bin2hex, which read and write the files named and nothing else (no program folder, no event loop), unless
// they save a log (--log), whose head names the program file.
bool NeedsApplication(const QStringList& args);

}  // namespace quorix
