#pragma once

#include <QStringList>
#include <functional>
#include <optional>

#include "base/Messages.h"

namespace quorix {

// Messages for the command line: every box is printed on stderr. A question is answered by the options
// the user gave (--yes / --no); without one it is asked on the terminal and waits for the answer, and
// without a terminal it gets the cautious answer (No) at once. Progress is a line on stderr that is
// redrawn in place on a terminal, and a few plain lines (text changes, every quarter) otherwise.
class CliMessages : public MessageService, public ProgressDisplay {
 public:
  enum class AnswerKind { None, Yes, No };
  // Reads one line the user typed on the terminal; nothing at the input's end.
  using LineReader = std::function<std::optional<QString>()>;

  explicit CliMessages(AnswerKind answer = AnswerKind::None);

  void SetAnswer(AnswerKind answer) { answer_ = answer; }
  // The terminal questions are asked on (at first none: every question gets its answer without waiting).
  void SetTerminalInput(LineReader reader) { reader_ = std::move(reader); }
  // The option that answers Yes ("--yes"), named when a question cannot be asked; empty: none.
  void SetYesOption(const QString& option) { yesOption_ = option; }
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
  // Progress is text: nothing to press.
  bool OffersCancel() const override { return false; }

 private:
  QString NextFileAnswer(const FileQuestion& question);
  // Ends a progress line drawn in place before other text is printed.
  void EndProgressLine();
  // Asks on the terminal until an offered button is named; the cautious answer at the input's end.
  int AskOnTerminal(int buttons);

  bool terminal_ = false;
  bool quiet_ = false;
  QString drawn_;        // the progress line on the terminal (empty: none)
  QString lastText_;     // the progress text last printed
  int lastQuarter_ = 0;  // the last quarter of the gauge printed as a plain line

  AnswerKind answer_;
  LineReader reader_;
  QString yesOption_;
  QStringList fileAnswers_;
  std::function<void(const QString&)> sink_;
};

}  // namespace quorix
