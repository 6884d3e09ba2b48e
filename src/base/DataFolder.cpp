/*
 * Picks the folder for data and settings, trying in turn the folder chosen with SetDataFolder, the
 * program's folder when the portable marker file lies beside it, and the user's XDG folder. The
 * chosen folder is one function-local static that DataFolder and SettingsFolder both read, so
 * SetDataFolder affects every later call. Each folder returned is absolute, cleaned, ends with
 * '/', and is created before it is returned.
 */
#include "base/DataFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quorix {

namespace {

constexpr const char* kFolderName = "QuorixSuite";

QString& ChosenFolder() {
  static QString folder;
  return folder;
}

// A relative name is taken from the current working directory, so "data" in /home/u becomes
// "/home/u/data/"; the check keeps the root "/" from gaining a second slash.
QString WithSeparator(const QString& folder) {
  const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
  return clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/');
}

QString Created(const QString& folder) {
  const QString path = WithSeparator(folder);
  // The result of mkpath is ignored, so the path comes back even when it cannot be created.
  QDir().mkpath(path);
  return path;
}

// The program's folder when it is marked for portable use, else empty.
QString PortableFolder() {
  const QString program = QCoreApplication::applicationDirPath();
  if (program.isEmpty() ||
      !QFileInfo::exists(program + QLatin1Char('/') + QLatin1String(kPortableMarkerFile)))
    return {};
  return program;
}

// Below the user's XDG folder of `type`; the application name plays no part, so every program finds the
// same folder.
QString XdgFolder(QStandardPaths::StandardLocation type) {
  return QStandardPaths::writableLocation(type) + QLatin1Char('/') + QLatin1String(kFolderName);
}

}  // namespace

QString DataFolder() {
  if (!ChosenFolder().isEmpty()) return Created(ChosenFolder());
  const QString portable = PortableFolder();
  return Created(portable.isEmpty() ? XdgFolder(QStandardPaths::GenericDataLocation) : portable);
}

void SetDataFolder(const QString& folder) {
  ChosenFolder() = folder;
}

// In the chosen and the portable case the settings sit inside the data folder; only the XDG case
// keeps them apart.
QString SettingsFolder() {
  if (!ChosenFolder().isEmpty() || !PortableFolder().isEmpty())
    return Created(DataFolder() + QStringLiteral("Settings"));
  return Created(XdgFolder(QStandardPaths::GenericConfigLocation));
}

QString ExtraPortsFileName() {
  return SettingsFolder() + QStringLiteral("ExtraPorts.cfg");
}

QString ShippedFileName(const QString& name) {
  const QString program = QCoreApplication::applicationDirPath();
  const QString beside = program + QLatin1Char('/') + name;
  if (QFileInfo::exists(beside)) return beside;
  // With the program in /usr/bin and name "a.hex", this gives /usr/share/quorixsuite/a.hex.
  const QString installed = QDir::cleanPath(program + QStringLiteral("/../share/quorixsuite/") + name);
  return QFileInfo::exists(installed) ? installed : beside;
}

}  // namespace quorix
