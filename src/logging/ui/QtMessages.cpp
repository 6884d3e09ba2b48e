#include "logging/ui/QtMessages.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace {
QMessageBox::Icon IconOf(TMsgKind kind) {
  switch (kind) {
    case TMsgKind::Warning: return QMessageBox::Warning;
    case TMsgKind::Error: return QMessageBox::Critical;
    case TMsgKind::Information: return QMessageBox::Information;
    case TMsgKind::Confirmation: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButton StandardButtonOf(int button) {
  switch (button) {
    case MsgButtons::Yes: return QMessageBox::Yes;
    case MsgButtons::No: return QMessageBox::No;
    case MsgButtons::OK: return QMessageBox::Ok;
    default: return QMessageBox::Cancel;
  }
}
// "Text (*.txt)|*.txt|All (*.*)|*.*" as Qt writes filters: "Text (*.txt);;All (*.*)".
QString QtFilter(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) filters << parts[i];
  return filters.join(QLatin1String(";;"));
}

void Prepare(QFileDialog& dialog, const TFileQuestion& question) {
  dialog.setWindowTitle(question.title);
  dialog.setNameFilter(QtFilter(question.filter));
  dialog.setDefaultSuffix(question.defaultExtension);
  if (!question.folder.isEmpty()) dialog.setDirectory(question.folder);
  if (!question.fileName.isEmpty()) dialog.selectFile(question.fileName);
}
}  // namespace

QString TQtMessages::AskOpenFileName(const TFileQuestion& question) {
  QFileDialog dialog(mainWindow_);
  Prepare(dialog, question);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QString TQtMessages::AskSaveFileName(const TFileQuestion& question) {
  QFileDialog dialog(mainWindow_);
  Prepare(dialog, question);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !question.overwritePrompt);
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

int TQtMessages::ShowMessage(const QString& text, TMsgKind kind, int buttons) {
  QMessageBox box(IconOf(kind), QApplication::applicationDisplayName(), text, QMessageBox::NoButton, mainWindow_);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  QList<int> offered = MsgButtonsOf(buttons);
  if (offered.isEmpty()) offered.append(MsgButtons::OK);
  for (int b : offered) box.addButton(StandardButtonOf(b));
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (int b : offered)
    if (clicked && box.button(StandardButtonOf(b)) == clicked) return MsgResultOf(b);
  // Closed without a button: the escape choice.
  return buttons & MsgButtons::Cancel ? MsgResult::Cancel : buttons & MsgButtons::No ? MsgResult::No : MsgResult::OK;
}
