#pragma once

#include <QList>
#include <QStringList>
#include <QString>

#include "logging/Messages.h"

// Messages for tests: records every box, answers questions from a list of results and fails the test on
// a question it was not given an answer for; records what the progress window shows. Installs itself as
// the messages and the progress view for its own lifetime.
class TScriptedMessages : public IMessages, public IProgressView {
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

  // File names for the next open/save questions, in order; an empty name answers "cancelled".
  void AnswerFiles(std::initializer_list<QString> names) { fileAnswers_.append(QStringList(names)); }

  int ShowMessage(const QString& text, TMsgKind kind, int buttons) override;
  QString AskOpenFileName(const TFileQuestion& question) override;
  QString AskSaveFileName(const TFileQuestion& question) override;
  // The file questions asked, in order.
  const QList<TFileQuestion>& FileQuestions() const { return fileQuestions_; }

  const QList<TShown>& Shown() const { return shown_; }
  // The texts shown, line breaks as "\n".
  QStringList Texts() const;
  int Count() const { return shown_.size(); }
  // Answers given but not asked for.
  int UnusedAnswers() const { return answers_.size(); }

  void ProgressShown(const TProgressState& state) override;
  void ProgressChanged(const TProgressState& state) override;
  void ProgressHidden() override;
  // What the progress window did, in order: "show progress 0/10", "show waiting cancel: Text",
  // "text: Reading", "position 5/10", "hide" (texts with line breaks as "\n", leading breaks dropped).
  const QStringList& ProgressEvents() const { return progressEvents_; }
  bool ProgressVisible() const { return progressVisible_; }
  const TProgressState& LastProgress() const { return progress_; }

 private:
  QList<TShown> shown_;
  QString NextFileAnswer(const TFileQuestion& question);

  QList<int> answers_;
  QStringList fileAnswers_;
  QList<TFileQuestion> fileQuestions_;
  QStringList progressEvents_;
  bool progressVisible_ = false;
  TProgressState progress_;
  TScopedMessages scope_;
  TScopedProgressView progressScope_;
};
