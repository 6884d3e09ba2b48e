#pragma once

#include <QStringList>
#include <functional>

#include "logging/Messages.h"

// Messages for the command line: every box is printed on stderr; questions are answered from the
// options the user gave (--yes / --no) and never wait for input.
class TCliMessages : public IMessages {
 public:
  enum class TAnswer { None, Yes, No };

  explicit TCliMessages(TAnswer answer = TAnswer::None);

  void SetAnswer(TAnswer answer) { answer_ = answer; }
  // Where the text goes (stderr unless set); used by tests.
  void SetSink(std::function<void(const QString&)> sink) { sink_ = std::move(sink); }

  int ShowMessage(const QString& text, TMsgKind kind, int buttons) override;

  // The result a question with `buttons` gets under `answer`: Yes/OK for a yes, No (or Cancel) for a no,
  // and without an answer the cautious choice (No, else Cancel, else OK).
  static int AnswerFor(int buttons, TAnswer answer);

 private:
  TAnswer answer_;
  std::function<void(const QString&)> sink_;
};
