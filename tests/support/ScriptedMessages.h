#pragma once

#include <QList>
#include <QString>

#include "logging/Messages.h"

// Messages for tests: records every box, answers questions from a list of results and fails the test on
// a question it was not given an answer for. Installs itself for its own lifetime.
class TScriptedMessages : public IMessages {
 public:
  struct TShown {
    QString text;
    TMsgKind kind;
    int buttons;
  };

  TScriptedMessages();
  ~TScriptedMessages() override;

  // Answers (MsgResult values) for the next questions, in order.
  void Answer(std::initializer_list<int> results) { answers_.append(QList<int>(results)); }

  int ShowMessage(const QString& text, TMsgKind kind, int buttons) override;

  const QList<TShown>& Shown() const { return shown_; }
  // The texts shown, line breaks as "\n".
  QStringList Texts() const;
  int Count() const { return shown_.size(); }
  // Answers given but not asked for.
  int UnusedAnswers() const { return answers_.size(); }

 private:
  QList<TShown> shown_;
  QList<int> answers_;
  TScopedMessages scope_;
};
