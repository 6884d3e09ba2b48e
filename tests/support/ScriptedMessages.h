#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "base/Messages.h"

namespace quorix {

// Messages for tests: records every box, answers questions from a list of results and fails the test on
// a question it was not given an answer for; records what the progress window shows. Installs itself as
// the messages and the progress view for its own lifetime.
class ScriptedMessages : public MessageService, public ProgressDisplay {
 public:
  struct ShownBox {
    QString text;
    MsgKind kind;
    int buttons;
  };

  ScriptedMessages();
  ~ScriptedMessages() override;

  // Answers (MsgResult values) for the next questions, in order.
  void Answer(std::initializer_list<int> results) { answers_.append(QList<int>(results)); }

  // File names for the next open/save questions, in order; an empty name answers "cancelled".
  void AnswerFiles(std::initializer_list<QString> names) { fileAnswers_.append(QStringList(names)); }

  int ShowMessage(const QString& text, MsgKind kind, int buttons) override;
  QString AskOpenFileName(const FileQuestion& question) override;
  QString AskSaveFileName(const FileQuestion& question) override;
  // The file questions asked, in order.
  const QList<FileQuestion>& FileQuestions() const { return fileQuestions_; }

  const QList<ShownBox>& Shown() const { return shown_; }
  // The texts shown, line breaks as "\n".
  QStringList Texts() const;
  int Count() const { return shown_.size(); }
  // Answers given but not asked for.
  int UnusedAnswers() const { return answers_.size(); }

  void ProgressShown(const ProgressState& state) override;
  void ProgressChanged(const ProgressState& state) override;
  void ProgressHidden() override;
  // What the progress window did, in order: "show progress 0/10", "show waiting cancel: Text",
  // "text: Reading", "position 5/10", "hide" (texts with line breaks as "\n", leading breaks dropped).
  const QStringList& ProgressEvents() const { return progressEvents_; }
  bool ProgressVisible() const { return progressVisible_; }
  const ProgressState& LastProgress() const { return progress_; }

 private:
  QList<ShownBox> shown_;
  QString NextFileAnswer(const FileQuestion& question);

  QList<int> answers_;
  QStringList fileAnswers_;
  QList<FileQuestion> fileQuestions_;
  QStringList progressEvents_;
  bool progressVisible_ = false;
  ProgressState progress_;
  ScopedMessages scope_;
  ScopedProgressDisplay progressScope_;
};

}  // namespace quorix
