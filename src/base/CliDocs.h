#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "base/CliArgs.h"

namespace quorix {

// What the command-line programs print about themselves, all made from their CliProgramSyntax: the help,
// the version line, the manual page and the shell completion scripts.

// The program's general help: its usage line, the commands (or its options) and the options of every
// command.
QString ProgramUsage(const CliProgramSyntax& program);
// "PROGRAM VERSION\n".
QString VersionText(const CliProgramSyntax& program);
// The manual page in roff (man macros): NAME, SYNOPSIS, DESCRIPTION, OPTIONS, COMMANDS with each
// command's options, EXIT STATUS, FILES and SEE ALSO.
QString ManPage(const CliProgramSyntax& program);
// Completion scripts that complete the commands, each command's options, the values of options that take
// a choice, and file names for file arguments. Empty for a shell other than "bash" and "zsh".
QString BashCompletion(const CliProgramSyntax& program);
QString ZshCompletion(const CliProgramSyntax& program);

// The FILES lines every program shares (CliProgramSyntax::files): the data and settings folders, the
// portable marker and the shipped files.
QString DataFolderFilesText();

// Answers what the standard options ask before any command runs: -V/--version, --man and --completion
// SHELL anywhere before "--"; -h/--help (or "help [COMMAND]") as the first argument, or anywhere for a
// program without commands. Prints the answer (stdout, or the error on stderr) and gives the exit code;
// nothing when the command line asks none of them.
std::optional<int> RunStandardOptions(const CliProgramSyntax& program, const QStringList& args);

}  // namespace quorix
