/*
 * Lists the saved settings backups as aligned columns on standard output. The columns are file
 * name, ESC name and the time saved. An optional --data-dir switches the data folder before the
 * list is read.
 */
#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "base/DataFolder.h"
#include "workflow/SettingsBackup.h"

namespace quorix {

namespace {

int Backups(const CliArgs& args) {
  // The folder has to be switched before List() so that the backups of that folder are the ones
  // read.
  if (args.IsSet(QStringLiteral("data-dir"))) SetDataFolder(args.Value(QStringLiteral("data-dir")));
  const QList<SettingsBackup::Entry> entries = SettingsBackup::List();
  if (entries.isEmpty()) {
    Err(QStringLiteral("No settings backups in %1\n").arg(SettingsBackup::Folder()));
    // An empty list is not a failure. The note goes to standard error and the exit code stays Ok.
    return CliExit::Ok;
  }
  qsizetype width = 0;
  for (const SettingsBackup::Entry& e : entries) width = std::max(width, e.fileName.size());
  // The name column is at least 8 wide, so short names still line up.
  qsizetype nameWidth = 8;
  for (const SettingsBackup::Entry& e : entries) nameWidth = std::max(nameWidth, e.escName.size());
  for (const SettingsBackup::Entry& e : entries) {
    // A backup without an ESC name shows "-", which keeps the column from being blank.
    const QString name = e.escName.isEmpty() ? QStringLiteral("-") : e.escName;
    Out(e.fileName.leftJustified(width) + QLatin1String("  ") + name.leftJustified(nameWidth) +
        QLatin1String("  ") + e.saved.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char('\n'));
  }
  return CliExit::Ok;
}

}  // namespace

std::vector<CliCommand> BackupCommands() {
  return {{{QStringLiteral("backups"),
            {},
            {{QStringLiteral("data-dir"), QStringLiteral("DIR"),
              QStringLiteral("the data folder whose Backups/ to list")}},
            QStringLiteral("Lists the settings saved before each write to an ESC, newest first."),
            QStringLiteral(
                "Each line: the file name in the data folder's Backups/, the ESC's name (\"-\" for none)\n"
                "and the time it was saved. 'quorix-cli esc write-settings FILE' writes one back.")},
           Backups}};
}

}  // namespace quorix
