#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace quorix {

class EscSettings;

// A copy of an ESC's settings, saved as a setup file before anything writes to the ESC, so that settings
// that a failed write or flash erased can be written back. The copies live in DataFolder() + "Backups/",
// named by the time, the ESC's name and number ("2026-12-13_041502_Front-left_ESC1.ini"); the newest
// kKept are kept.
class SettingsBackup {
 public:
  static constexpr int kKept = 50;

  // One saved copy as the folder lists it.
  struct Entry {
    QString fileName;  // without the folder
    QString filePath;
    QString escName;  // the name in the file ("" when the ESC had none)
    QDateTime saved;  // from the file name
  };

  // The folder of the copies, with a trailing separator (created when missing).
  static QString Folder();
  // "2026-12-13_041502_Front-left_ESC1.ini": the name without the characters a file name cannot hold,
  // blanks as dashes, left out when empty.
  static QString FileNameFor(const QString& escName, int escNumber, const QDateTime& when);
  // Saves `settings` (as read from ESC `escNumber`), reads the copy back and removes the oldest copies
  // beyond kKept; returns the file's path. OperationError ("Nothing was written: ...", naming the folder and
  // the reason) when the copy cannot be written or does not read back whole; no copy is left then.
  static QString Save(const EscSettings& settings, int escNumber,
                      const QDateTime& when = QDateTime::currentDateTime());
  // The copies, newest first.
  static QList<Entry> List();
};

}  // namespace quorix
