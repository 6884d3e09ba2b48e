#pragma once

#include <QString>
#include <QStringList>

namespace quorix {

// The command line as the commands take it. A file name that is not valid UTF-8 (one made in another
// encoding) cannot be held in a QString as it is, so Qt could not open it: such an argument is replaced by
// a symbolic link of a UTF-8 name, in a private folder, to the file it names (the file is then read and
// written through the link, and a file replaced stays where it is). The links go when the program ends.
// Arguments taken so: those that name an existing file, and those with a file name suffix the commands
// write (.hex, .eep, .bin, .ini, .tlg, .txt, .rtf) in an existing folder; "--option=value" by its value.
QStringList FileNameArguments(int argc, char* argv[]);

// `text` with each link's name replaced by the name given on the command line (the bytes that are not
// UTF-8 shown as U+FFFD).
QString ShownFileNames(QString text);

}  // namespace quorix
