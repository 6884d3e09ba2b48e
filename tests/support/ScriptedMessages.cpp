#include "support/ScriptedMessages.h"

#include <gtest/gtest.h>

TScriptedMessages::TScriptedMessages() : scope_(*this) {}

TScriptedMessages::~TScriptedMessages() = default;

int TScriptedMessages::ShowMessage(const QString& text, TMsgKind kind, int buttons) {
  shown_.append({text, kind, buttons});
  const QList<int> offered = MsgButtonsOf(buttons);
  if (offered.size() <= 1) return offered.isEmpty() ? MsgResult::OK : MsgResultOf(offered.first());
  if (answers_.isEmpty()) {
    ADD_FAILURE() << "unexpected question: " << text.toStdString();
    return MsgResult::Cancel;
  }
  return answers_.takeFirst();
}

QStringList TScriptedMessages::Texts() const {
  QStringList texts;
  for (const TShown& s : shown_) texts << QString(s.text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return texts;
}

QString TScriptedMessages::NextFileAnswer(const TFileQuestion& question) {
  fileQuestions_.append(question);
  if (fileAnswers_.isEmpty()) {
    ADD_FAILURE() << "unexpected file question: " << question.title.toStdString();
    return {};
  }
  return fileAnswers_.takeFirst();
}

QString TScriptedMessages::AskOpenFileName(const TFileQuestion& question) { return NextFileAnswer(question); }

QString TScriptedMessages::AskSaveFileName(const TFileQuestion& question) { return NextFileAnswer(question); }
