#include "logging/ui/QtMessages.h"

#include <QApplication>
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
}  // namespace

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
