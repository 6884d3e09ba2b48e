/*
 * Keeps copies of ESC settings as setup files in a backup folder and lists them. Save makes the
 * folder through Folder(), names the file with FileNameFor and writes it through IniFile and
 * TryWriteWholeFile. It then reads the file back and removes the oldest copies past kKept. The
 * time at the front of each name is what BackupFiles sorts and filters by, and what List parses
 * back into Entry::saved.
 */
#include "workflow/SettingsBackup.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "base/DataFolder.h"
#include "base/Errors.h"
#include "base/FileOutput.h"
#include "base/TextTools.h"
#include "settings/EscSettings.h"
#include "settings/IniFile.h"
#include "settings/SetupFiles.h"

namespace quorix {

namespace {

// Each letter group yields exactly its own number of digits, so the formatted time is always
// kTimeFormat.size() (17) characters long. That lets name.left(17) cut it out of a file name, and
// it makes name order the same as time order.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd_HHmmss");
const QString kSuffix = QStringLiteral(".ini");

// The copies' files, newest first (their names begin with the time).
QStringList BackupFiles(const QString& folder) {
  QStringList names = QDir(folder).entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
  names.erase(
      std::remove_if(names.begin(), names.end(),
                     [](const QString& n) {
                       // A file whose first 17 characters do not parse as a time, such as
                       // "notes.ini", is dropped. Such a file is neither listed nor removed by the
                       // pruning in Save.
                       return !QDateTime::fromString(n.left(kTimeFormat.size()), kTimeFormat).isValid();
                     }),
      names.end());
  std::reverse(names.begin(), names.end());
  return names;
}

}  // namespace

QString SettingsBackup::Folder() {
  const QString folder = DataFolder() + QStringLiteral("Backups/");
  // The result of mkpath is not checked here; Save tests the folder with isDir before writing.
  QDir().mkpath(folder);
  return folder;
}

QString SettingsBackup::FileNameFor(const QString& escName, int escNumber, const QDateTime& when) {
  // Example: the name " Front  left " becomes "Front-left", and with number 2 at 09:00:00 on
  // 2025-03-01 the file is "2025-03-01_090000_Front-left_ESC2.ini". An empty name gives
  // "2025-03-01_090000_ESC2.ini".
  QString name = RemoveFileNameChars(escName).simplified();
  name.replace(QLatin1Char(' '), QLatin1Char('-'));
  QString fileName = when.toString(kTimeFormat) + QLatin1Char('_');
  if (!name.isEmpty()) fileName += name + QLatin1Char('_');
  return fileName + QStringLiteral("ESC%1").arg(escNumber) + kSuffix;
}

QString SettingsBackup::Save(const EscSettings& settings, int escNumber, const QDateTime& when) {
  const QString folder = Folder();
  // Nothing is written to an ESC whose settings are not saved: every failure says so.
  const auto fail = [&](const QString& reason) {
    // Every call of fail throws, so it ends Save at that point.
    throw OperationError(
        QStringLiteral("Nothing was written: the settings of ESC#%1 could not be saved in %2 (%3).")
            .arg(escNumber)
            .arg(QDir::toNativeSeparators(folder), reason));
  };
  if (!QFileInfo(folder).isDir()) fail(QStringLiteral("the folder cannot be made"));
  // Both checks run before any file is made, so refused settings leave nothing in the folder.
  if (!settings.HasLayout() || settings.Eep_Layout_Revision < 7)
    fail(QStringLiteral("settings of no known layout, or older than layout revision 7"));
  // When the name is taken, "-2", "-3", and so on go before ".ini", as in "..._ESC2-2.ini", until
  // a free name is found.
  QString path = folder + FileNameFor(settings.Name, escNumber, when);
  // Two copies within a second do not overwrite each other.
  for (int n = 2; QFileInfo::exists(path); ++n)
    path = folder + FileNameFor(settings.Name, escNumber, when).chopped(kSuffix.size()) +
           QStringLiteral("-%1").arg(n) + kSuffix;
  IniFile ini(path);
  WriteSetupEntries(settings, ini, when);
  // These exact bytes are both written and compared with the read-back.
  const QByteArray text = ini.Text();
  QString reason;
  if (!TryWriteWholeFile(path, text, &reason)) fail(reason);
  // A copy counts once it reads back whole.
  QFile back(path);
  // A failed open sets error(), so its text becomes the reason. An open that succeeds but yields
  // other bytes gets the fixed reason instead.
  if (!back.open(QIODevice::ReadOnly) || back.readAll() != text) {
    const QString why = back.error() == QFileDevice::NoError
                            ? QStringLiteral("the copy read back differs from the settings")
                            : back.errorString();
    back.close();
    QFile::remove(path);
    fail(why);
  }
  const QStringList files = BackupFiles(folder);
  // The list is newest first, so the indices from kKept on are the oldest. With 53 files, indices
  // 50 to 52 are removed, counted across all ESCs together.
  for (qsizetype i = kKept; i < files.size(); ++i) QFile::remove(folder + files[i]);
  return path;
}

QList<SettingsBackup::Entry> SettingsBackup::List() {
  const QString folder = Folder();
  QList<Entry> entries;
  for (const QString& name : BackupFiles(folder)) {
    Entry e;
    e.fileName = name;
    e.filePath = folder + name;
    // BackupFiles kept only names whose prefix parses, so this time is valid.
    e.saved = QDateTime::fromString(name.left(kTimeFormat.size()), kTimeFormat);
    // An unreadable copy is listed without its name.
    if (const std::optional<IniFile> ini = IniFile::OpenReadable(e.filePath))
      e.escName = ini->ReadString(QStringLiteral("Name"), QStringLiteral("Name"), {});
    entries << e;
  }
  return entries;
}

}  // namespace quorix
