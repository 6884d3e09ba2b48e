#include "base/DataFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quorix {

namespace {

QString& ChosenFolder() {
  static QString folder;
  return folder;
}

QString WithSeparator(const QString& folder) {
  const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
  return clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/');
}

QString DefaultFolder() {
  const QString program = QCoreApplication::applicationDirPath();
  if (!program.isEmpty() && QFileInfo(program).isWritable()) return program;
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

}  // namespace

QString DataFolder() {
  const QString folder = WithSeparator(ChosenFolder().isEmpty() ? DefaultFolder() : ChosenFolder());
  QDir().mkpath(folder);
  return folder;
}

void SetDataFolder(const QString& folder) { ChosenFolder() = folder; }

QString SettingsFolder() {
  const QString folder = DataFolder() + QStringLiteral("Settings/");
  QDir().mkpath(folder);
  return folder;
}

QString ExtraPortsFileName() { return SettingsFolder() + QStringLiteral("ExtraPorts.cfg"); }

}  // namespace quorix
