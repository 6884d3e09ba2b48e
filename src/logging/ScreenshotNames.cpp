/*
 * Builds screenshot file names and the save question for them. The folder of the last screenshot
 * is kept in one function-local static, which LastScreenshotFolder and SetLastScreenshotFolder
 * share. ScreenshotQuestion combines the proposed name, that folder and the date into a numbered
 * proposal, and ScreenshotTextFileName derives the companion text file from the chosen picture
 * file.
 */
#include "logging/ScreenshotNames.h"

#include <QDir>
#include <QFileInfo>

#include "base/TextTools.h"

namespace quorix {

namespace {
QString& LastFolder() {
  static QString folder;
  return folder;
}
}  // namespace

QString LastScreenshotFolder() {
  return LastFolder();
}

void SetLastScreenshotFolder(const QString& folder) {
  LastFolder() = folder;
}

FileQuestion ScreenshotQuestion(const QString& name, bool withText, const QDate& today) {
  const QFileInfo proposed(name);
  // Only a name with a slash supplies its own folder; a bare name such as "shot" has the path "."
  // and would otherwise replace the remembered folder.
  const QString nameFolder = name.contains(QLatin1Char('/')) ? proposed.path() : QString();
  const QString folder = !nameFolder.isEmpty() ? nameFolder : LastScreenshotFolder();
  const QString extension =
      proposed.suffix().isEmpty() ? QStringLiteral(".png") : QLatin1Char('.') + proposed.suffix();
  // completeBaseName keeps everything before the last dot, so "a.b.png" contributes "a.b"; the
  // date part is year minus 2000, month and day, each two zero-padded digits.
  const QString stem = proposed.completeBaseName() + QLatin1Char('_') +
                       QStringLiteral("%1%2%3")
                           .arg(today.year() - 2000, 2, 10, QLatin1Char('0'))
                           .arg(today.month(), 2, 10, QLatin1Char('0'))
                           .arg(today.day(), 2, 10, QLatin1Char('0')) +
                       QLatin1Char('_');
  // An empty folder means the current directory for the existence check, while question.folder
  // itself stays empty.
  const QDir dir(folder.isEmpty() ? QDir::currentPath() : folder);
  // The loop stops at 9 without checking it, so when names 1 to 8 exist the proposal is 9 whether
  // or not it exists; overwritePrompt then asks before replacing.
  int n = 1;
  while (n < 9 && dir.exists(stem + QString::number(n) + extension)) ++n;

  FileQuestion question;
  question.title = withText ? QStringLiteral("Save screenshot and dialog text to file...")
                            : QStringLiteral("Save screenshot to file...");
  question.folder = folder;
  question.fileName = stem + QString::number(n) + extension;
  question.filter = QStringLiteral("Portable Network Graphic (*.png)|*.png");
  question.defaultExtension = QStringLiteral("png");
  question.overwritePrompt = true;
  return question;
}

QString ScreenshotNameFromText(const QString& text) {
  QString name = RemoveDialogTextChars(text, true);
  name.remove(QLatin1Char(' '));
  name.remove(QLatin1Char('-'));
  return name.left(30);
}

QString ScreenshotTextFileName(const QString& pictureFile) {
  const QFileInfo info(pictureFile);
  const QString base =
      info.suffix().isEmpty() ? pictureFile : pictureFile.left(pictureFile.size() - info.suffix().size() - 1);
  return base + QStringLiteral(".txt");
}

bool ScreenshotNameUsable(const QString& fileName) {
  return fileName.size() > 4;
}

}  // namespace quorix
