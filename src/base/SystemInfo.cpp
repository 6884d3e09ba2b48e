/*
 * Answers questions about the running program and platform. Names and versions come from
 * compiled-in constants, folders come from Qt paths with a trailing '/', and error texts come from
 * strerror. FileVersionInfo fakes a version resource, answering only for the program's own
 * executable with a fixed set of strings and a size computed the way a UTF-16 block would be
 * stored.
 */
#include "base/SystemInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSysInfo>
#include <cerrno>
#include <cstring>

#include "QuorixVersion.h"

namespace quorix {

QString ProductName() {
  return QString::fromLatin1(QuorixVersion::kProductName);
}

QString ProgramVersion() {
  return QString::fromLatin1(QuorixVersion::kFileVersion);
}

bool IsRunningUnderWine() {
  return false;
}

bool Is64BitWindows() {
  // This is a substring check on Qt's architecture name, so names such as "x86_64" or "arm64"
  // count as 64-bit.
  return QSysInfo::currentCpuArchitecture().contains(QLatin1String("64"));
}

QString SystemErrorText(int code) {
  // errno is read at call time, so the call must come before anything else that may change it.
  if (code == 0) code = errno;
  // strerror's text is taken in the local 8-bit encoding, with surrounding whitespace removed, and
  // capped at 256 characters.
  return QString::fromLocal8Bit(std::strerror(code)).trimmed().left(256);
}

namespace {
QString WithSeparator(QString folder) {
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}
}  // namespace

QString ProgramFolder() {
  return WithSeparator(QCoreApplication::applicationDirPath());
}

QString ProgramFileName(bool withExtension) {
  const QString path = QCoreApplication::applicationFilePath();
  if (withExtension) return path;
  const QFileInfo info(path);
  // completeBaseName drops only the last suffix. For example, "/opt/q/tool.bin" becomes
  // "/opt/q/tool", and a path with no suffix is returned unchanged.
  return info.suffix().isEmpty() ? path : info.path() + QLatin1Char('/') + info.completeBaseName();
}

QString WindowsFolder() {
  return WithSeparator(QDir::rootPath());
}

QString SystemFolder() {
  return WithSeparator(QLibraryInfo::path(QLibraryInfo::LibrariesPath));
}

QString FileVersion::Value(const QString& key) const {
  // This is a linear search that returns the first pair whose key matches exactly; a missing key
  // gives an empty text.
  for (const auto& [k, v] : strings)
    if (k == key) return v;
  return {};
}

std::optional<FileVersion> FileVersionInfo(const QString& path) {
  const QFileInfo file(path);
  const QFileInfo own(QCoreApplication::applicationFilePath());
  // Paths are compared after canonicalisation, so a symlink to the executable also matches. Any
  // other file, or an empty path, gets nullopt.
  if (path.isEmpty() || !file.exists() || file.canonicalFilePath() != own.canonicalFilePath())
    return std::nullopt;
  FileVersion info;
  info.strings = {
      {QStringLiteral("FileDescription"), QStringLiteral("Configures and flashes Quorix ESCs")},
      {QStringLiteral("FileVersion"), ProgramVersion()},
      {QStringLiteral("InternalName"), own.completeBaseName()},
      {QStringLiteral("OriginalFilename"), own.fileName()},
      {QStringLiteral("ProductName"), ProductName()},
      {QStringLiteral("ProductVersion"), ProgramVersion()},
  };
  // The block as stored: every key and value as UTF-16 with a terminating zero.
  for (const auto& [key, value] : info.strings) info.size += 2 * (key.size() + 1 + value.size() + 1);
  return info;
}

}  // namespace quorix
