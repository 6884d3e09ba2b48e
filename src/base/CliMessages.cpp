/*
 * Shows messages, questions, file-name questions and progress as plain text for command-line use,
 * writing through sink_ (stderr by default). ShowMessage prints a labelled line; with several
 * buttons it asks on the terminal via reader_ when no answer was preset, and otherwise picks one
 * with AnswerFor and says which. File questions take their answers in order from fileAnswers_.
 * Progress is redrawn in place on a terminal, or printed as text changes and quarter steps
 * otherwise. drawn_ holds the open gauge line, and EndProgressLine closes it before other output.
 */
#include "base/CliMessages.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace quorix {

namespace {
QString KindLabel(MsgKind kind) {
  switch (kind) {
    case MsgKind::Warning:
      return QStringLiteral("Warning");
    case MsgKind::Error:
      return QStringLiteral("Error");
    case MsgKind::Information:
      return QStringLiteral("Information");
    case MsgKind::Confirmation:
      // Confirmation messages are labelled "Question".
      return QStringLiteral("Question");
  }
  return {};
}

// Any button other than Yes, No or OK is named Cancel; AskOnTerminal uses the name's first letter
// as its key.
QString ButtonName(int button) {
  switch (button) {
    case MsgButtons::Yes:
      return QStringLiteral("Yes");
    case MsgButtons::No:
      return QStringLiteral("No");
    case MsgButtons::OK:
      return QStringLiteral("OK");
    default:
      return QStringLiteral("Cancel");
  }
}
}  // namespace

CliMessages::CliMessages(AnswerKind answer) : answer_(answer) {
  // Chosen once: whether progress is redrawn in place or printed line by line.
  terminal_ = isatty(fileno(stderr)) != 0;
  sink_ = [](const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    // Flushed so that prompts and in-place redraws without a newline appear at once.
    std::fflush(stderr);
  };
}

// A Yes answer takes Yes, then OK. Otherwise, or when neither is offered, it takes the cautious
// No, then Cancel, then OK. For example, Yes|No with no answer gives No.
int CliMessages::AnswerFor(int buttons, AnswerKind answer) {
  const auto has = [buttons](int b) { return (buttons & b) != 0; };
  if (answer == AnswerKind::Yes) {
    if (has(MsgButtons::Yes)) return MsgResult::Yes;
    if (has(MsgButtons::OK)) return MsgResult::OK;
  }
  if (has(MsgButtons::No)) return MsgResult::No;
  if (has(MsgButtons::Cancel)) return MsgResult::Cancel;
  return MsgResult::OK;
}

int CliMessages::ShowMessage(const QString& text, MsgKind kind, int buttons) {
  // Quiet mode drops only plain information; questions with several buttons still show.
  if (quiet_ && kind == MsgKind::Information && MsgButtonsOf(buttons).size() <= 1) return MsgResult::OK;
  QString plain = text;
  plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  const QList<int> offered = MsgButtonsOf(buttons);
  QString out = KindLabel(kind) + QLatin1String(": ") + plain.trimmed() + QLatin1Char('\n');
  // Closes any gauge line so that the message does not land on it.
  EndProgressLine();
  // Asks only when there is a choice, no preset answer and a reader.
  if (offered.size() > 1 && answer_ == AnswerKind::None && reader_) {
    sink_(out);
    return AskOnTerminal(buttons);
  }
  // No buttons gives OK; one button gives that button's result.
  int result = offered.isEmpty() ? MsgResult::OK : MsgResultOf(offered.first());
  if (offered.size() > 1) {
    result = AnswerFor(buttons, answer_);
    // Without an answer given and without a terminal to ask on: the cautious answer, and how to agree.
    const QString why = answer_ != AnswerKind::None ? QString()
                        : yesOption_.isEmpty()
                            ? QStringLiteral(" (not asked: no terminal)")
                            : QStringLiteral(" (not asked: no terminal; %1 answers Yes)").arg(yesOption_);
    for (int b : offered)
      if (MsgResultOf(b) == result)
        out += QLatin1String("  -> answered: ") + ButtonName(b) + why + QLatin1Char('\n');
  }
  sink_(out);
  return result;
}

// Prompts such as "  Yes, No? [y/n] " and repeats the prompt on an empty or unknown reply. When
// input ends, it takes the cautious answer from AnswerFor.
int CliMessages::AskOnTerminal(int buttons) {
  const QList<int> offered = MsgButtonsOf(buttons);
  QStringList names, keys;
  for (int b : offered) {
    names << ButtonName(b);
    keys << ButtonName(b).left(1).toLower();
  }
  const QString prompt =
      QStringLiteral("  %1? [%2] ").arg(names.join(QLatin1String(", ")), keys.join(QLatin1Char('/')));
  for (;;) {
    sink_(prompt);
    const std::optional<QString> line = reader_();
    if (!line) {
      const int result = AnswerFor(buttons, AnswerKind::None);
      for (int b : offered)
        if (MsgResultOf(b) == result) sink_(QStringLiteral("\n  -> no answer: %1\n").arg(ButtonName(b)));
      return result;
    }
    const QString answer = line->trimmed().toLower();
    for (int b : offered) {
      const QString name = ButtonName(b).toLower();
      if (!answer.isEmpty() && (answer == name || answer == name.left(1))) return MsgResultOf(b);
    }
  }
}

// Each file question takes the next queued answer. When none are left, it prints that it was
// cancelled and returns an empty string.
QString CliMessages::NextFileAnswer(const FileQuestion& question) {
  if (fileAnswers_.isEmpty()) {
    EndProgressLine();
    sink_(QStringLiteral("Question: %1\n  -> no file name given: cancelled\n").arg(question.title));
    return {};
  }
  return fileAnswers_.takeFirst();
}

// Open and save questions share one queue of answers.
QString CliMessages::AskOpenFileName(const FileQuestion& question) {
  return NextFileAnswer(question);
}

QString CliMessages::AskSaveFileName(const FileQuestion& question) {
  return NextFileAnswer(question);
}

namespace {
// Folds line breaks and runs of whitespace so that progress text stays on one line.
QString OneLine(QString text) {
  text.replace(QLatin1String("\r\n"), QLatin1String(" "));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text.simplified();
}

int Percent(const ProgressState& state) {
  if (state.maximum <= 0) return 0;
  // The product is computed in qint64 so that position * 100 cannot overflow. For example, 3 of 8
  // gives 37.
  return static_cast<int>(std::clamp<qint64>(qint64(state.position) * 100 / state.maximum, 0, 100));
}

QString GaugeLine(const ProgressState& state) {
  const QString text = OneLine(state.text);
  if (state.mode == ProgressMode::Waiting) return text.isEmpty() ? QStringLiteral("Waiting ...") : text;
  constexpr int kWidth = 20;
  const int percent = Percent(state);
  // 37% fills 7 of the 20 places: "[#######-------------] 37% (3 of 8)".
  const int filled = percent * kWidth / 100;
  return (text.isEmpty() ? QString() : text + QLatin1Char(' ')) + QLatin1Char('[') +
         QString(filled, QLatin1Char('#')) + QString(kWidth - filled, QLatin1Char('-')) +
         QStringLiteral("] %1% (%2 of %3)").arg(percent).arg(state.position).arg(state.maximum);
}
}  // namespace

void CliMessages::EndProgressLine() {
  // A non-empty drawn_ means a gauge line is still open without its newline.
  if (drawn_.isEmpty()) return;
  sink_(QStringLiteral("\n"));
  drawn_.clear();
}

void CliMessages::ProgressShown(const ProgressState& state) {
  EndProgressLine();
  // Reset so that a new progress run prints its text and quarter steps afresh.
  lastText_.clear();
  lastQuarter_ = 0;
  ProgressChanged(state);
}

void CliMessages::ProgressChanged(const ProgressState& state) {
  if (quiet_) return;
  if (terminal_) {
    const QString line = GaugeLine(state);
    // Skips redrawing an unchanged line.
    if (line == drawn_) return;
    // Back to the line's start, the new line, the rest of the old one erased.
    sink_(QLatin1Char('\r') + line + QStringLiteral("\x1b[K"));
    drawn_ = line;
    return;
  }
  const QString text = OneLine(state.text);
  if (state.mode == ProgressMode::Waiting) {
    if (text != lastText_ && !text.isEmpty()) sink_(text + QLatin1Char('\n'));
    lastText_ = text;
    return;
  }
  if (text != lastText_) {
    if (!text.isEmpty()) sink_(text + QLatin1Char('\n'));
    lastText_ = text;
  }
  // Prints once per quarter step reached. For example, 60% gives quarter 2, which prints "  50%
  // (...)". Falling back to quarter 0 prints nothing.
  const int quarter = Percent(state) / 25;
  if (quarter != lastQuarter_) {
    lastQuarter_ = quarter;
    if (quarter > 0)
      sink_(QStringLiteral("  %1% (%2 of %3)\n").arg(quarter * 25).arg(state.position).arg(state.maximum));
  }
}

void CliMessages::ProgressHidden() {
  EndProgressLine();
}

}  // namespace quorix
