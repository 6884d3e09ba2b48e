#pragma once

#include <QStringList>
#include <functional>

#include "base/Messages.h"

namespace quorix {

// Messages for the command line: every box is printed on stderr; questions are answered from the
// options the user gave (--yes / --no) and never wait for input. Progress is a line on stderr that is
// redrawn in place on a terminal, and a few plain lines (text changes, every quarter) otherwise.
class CliMessages : public MessageService, public ProgressDisplay {
 public:
  enum class AnswerKind { None, Yes, No };

  explicit CliMessages(AnswerKind answer = AnswerKind::None);

  void SetAnswer(AnswerKind answer) { answer_ = answer; }
  // Where the text goes (stderr unless set); used by tests.
  void SetSink(std::function<void(const QString&)> sink) { sink_ = std::move(sink); }
  // Whether progress is redrawn in place (at first: whether stderr is a terminal).
  void SetTerminal(bool terminal) { terminal_ = terminal; }
  // Quiet (-q): information boxes and progress are not printed; warnings, errors and questions are.
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  bool Quiet() const { return quiet_; }

  int ShowMessage(const QString& text, MsgKind kind, int buttons) override;
  // File questions are answered with the names the command line gave, in order; none left: cancelled.
  void AddFileAnswer(const QString& fileName) { fileAnswers_.append(fileName); }
  QString AskOpenFileName(const FileQuestion& question) override;
  QString AskSaveFileName(const FileQuestion& question) override;

  // The result a question with `buttons` gets under `answer`: Yes/OK for a yes, No (or Cancel) for a no,
  // and without an answer the cautious choice (No, else Cancel, else OK).
  static int AnswerFor(int buttons, AnswerKind answer);

  void ProgressShown(const ProgressState& state) override;
  void ProgressChanged(const ProgressState& state) override;
  void ProgressHidden() override;

 private:
  QString NextFileAnswer(const FileQuestion& question);
  // Ends a progress line drawn in place before other text is printed.
  void EndProgressLine();

  bool terminal_ = false;
  bool quiet_ = false;
  QString drawn_;        // the progress line on the terminal (empty: none)
  QString lastText_;     // the progress text last printed
  int lastQuarter_ = 0;  // the last quarter of the gauge printed as a plain line

  AnswerKind answer_;
  QStringList fileAnswers_;
  std::function<void(const QString&)> sink_;
};

}  // namespace quorix
