/*
 * Answers the message routines with the program's message box and Qt file dialogs, parented to the
 * main window when one is set. Both file questions share one setup: the title, the filters
 * converted from the pipe-separated form, the chosen filter, the default suffix, the folder and
 * the file name.
 */
#include "logging/ui/QtMessages.h"

#include <QFileDialog>

#include "logging/ui/MessageBoxDialog.h"

namespace quorix {

namespace {
// "Text (*.txt)|*.txt|All (*.*)|*.*" as Qt writes filters: "Text (*.txt)", "All (*.*)".
QStringList QtFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  // Parts come in pairs of description and pattern, and only each description is kept; an unpaired
  // last part is dropped, so "A|*.a|B" gives only "A".
  for (int i = 0; i + 1 < parts.size(); i += 2) filters << parts[i];
  return filters;
}

void Prepare(QFileDialog& dialog, const FileQuestion& question) {
  dialog.setWindowTitle(question.title);
  const QStringList filters = QtFilters(question.filter);
  dialog.setNameFilters(filters);
  // filterIndex counts from 1; a value outside the filters leaves Qt's first filter selected.
  if (question.filterIndex >= 1 && question.filterIndex <= filters.size())
    dialog.selectNameFilter(filters[question.filterIndex - 1]);
  dialog.setDefaultSuffix(question.defaultExtension);
  if (!question.folder.isEmpty()) dialog.setDirectory(question.folder);
  if (!question.fileName.isEmpty()) dialog.selectFile(question.fileName);
}
}  // namespace

QString QtMessages::AskOpenFileName(const FileQuestion& question) {
  QFileDialog dialog(mainWindow_);
  Prepare(dialog, question);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // A cancelled dialog, or one with no file, gives an empty string.
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QString QtMessages::AskSaveFileName(const FileQuestion& question) {
  QFileDialog dialog(mainWindow_);
  Prepare(dialog, question);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The overwrite prompt is switched off unless the question asks for it.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !question.overwritePrompt);
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

int QtMessages::ShowMessage(const QString& text, MsgKind kind, int buttons) {
  MessageBoxDialog box(text, kind, buttons, mainWindow_);
  box.exec();
  return box.Result();
}

}  // namespace quorix
