#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace quorix {

// The product name and version compiled into the program.
QString ProductName();
QString ProgramVersion();

// Wine is a Windows layer: this program never runs under it.
bool IsRunningUnderWine();
// True on a 64-bit operating system (the name is kept from the program's Windows days).
bool Is64BitWindows();
// The system's text for an error number (0: the last error), trimmed, at most 256 characters.
QString SystemErrorText(int code = 0);
// The program's folder, with a trailing separator.
QString ProgramFolder();
// The program's path; without the extension when `withExtension` is false.
QString ProgramFileName(bool withExtension = true);
// The operating system's root folder and its folder of system libraries, with trailing separators.
QString WindowsFolder();
QString SystemFolder();

// The version strings of a file (the keys CompanyName, FileDescription, FileVersion, InternalName,
// LegalCopyright, LegalTradeMarks, OriginalFilename, ProductName, ProductVersion, Comments: those present,
// in that order). Only the program's own file carries them: it answers with the compiled-in data.
struct FileVersion {
  QList<std::pair<QString, QString>> strings;
  int size = 0;  // size of the version block in bytes
  QString Value(const QString& key) const;
};
std::optional<FileVersion> FileVersionInfo(const QString& path);

}  // namespace quorix
