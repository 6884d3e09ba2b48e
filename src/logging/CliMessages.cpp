/*
 * Answers message boxes and file questions on the command line. ShowMessage prints each box on the
 * sink with a label for its kind and, when more than one button is offered, picks the result with
 * AnswerFor from the stored answer and prints which button that was. File-name questions take
 * names in turn from the front of fileAnswers_ and count as cancelled once it is empty.
 */
#include "logging/CliMessages.h"

#include <cstdio>

namespace {
QString KindLabel(TMsgKind kind) {
  switch (kind) {
    case TMsgKind::Warning: return QStringLiteral("Warning");
    case TMsgKind::Error: return QStringLiteral("Error");
    case TMsgKind::Information: return QStringLiteral("Information");
    case TMsgKind::Confirmation: return QStringLiteral("Question");
  }
  return {};
}

// Any button value other than Yes, No and OK prints as Cancel.
QString ButtonName(int button) {
  switch (button) {
    case MsgButtons::Yes: return QStringLiteral("Yes");
    case MsgButtons::No: return QStringLiteral("No");
    case MsgButtons::OK: return QStringLiteral("OK");
    default: return QStringLiteral("Cancel");
  }
}
}  // namespace

TCliMessages::TCliMessages(TAnswer answer) : answer_(answer) {
  sink_ = [](const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
  };
}

int TCliMessages::AnswerFor(int buttons, TAnswer answer) {
  const auto has = [buttons](int b) { return (buttons & b) != 0; };
  if (answer == TAnswer::Yes) {
    if (has(MsgButtons::Yes)) return MsgResult::Yes;
    if (has(MsgButtons::OK)) return MsgResult::OK;
  }
  if (has(MsgButtons::No)) return MsgResult::No;
  if (has(MsgButtons::Cancel)) return MsgResult::Cancel;
  return MsgResult::OK;
}

int TCliMessages::ShowMessage(const QString& text, TMsgKind kind, int buttons) {
  QString plain = text;
  // CRLF is turned into LF so each line of the text ends once on stderr.
  plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  const QList<int> offered = MsgButtonsOf(buttons);
  QString out = KindLabel(kind) + QLatin1String(": ") + plain.trimmed() + QLatin1Char('\n');
  // With one button its result comes back without asking; with none the result is OK.
  int result = offered.isEmpty() ? MsgResult::OK : MsgResultOf(offered.first());
  if (offered.size() > 1) {
    // Example: Yes|No offered and no answer given: AnswerFor returns No and the line "  ->
    // answered: No" follows the text.
    result = AnswerFor(buttons, answer_);
    for (int b : offered)
      if (MsgResultOf(b) == result) out += QLatin1String("  -> answered: ") + ButtonName(b) + QLatin1Char('\n');
  }
  sink_(out);
  return result;
}

QString TCliMessages::NextFileAnswer(const TFileQuestion& question) {
  // An empty string is the cancelled file question, the same as a dialog dismissed without a name.
  if (fileAnswers_.isEmpty()) {
    sink_(QStringLiteral("Question: %1\n  -> no file name given: cancelled\n").arg(question.title));
    return {};
  }
  return fileAnswers_.takeFirst();
}

QString TCliMessages::AskOpenFileName(const TFileQuestion& question) { return NextFileAnswer(question); }

QString TCliMessages::AskSaveFileName(const TFileQuestion& question) { return NextFileAnswer(question); }
