/*
 * Stands in for the message and progress services while a test runs. The two scope members, built
 * from this object, install it, so boxes, file questions and progress updates come here.
 * ShowMessage records each box and answers questions from the queued results, and file questions
 * take the queued names. The progress hooks keep one visible flag and the last state. They turn
 * each change into a text event and fail the test on a call out of order, such as a change or hide
 * while nothing is shown.
 */
#include "support/ScriptedMessages.h"

#include <gtest/gtest.h>

using namespace quorix;

ScriptedMessages::ScriptedMessages() : scope_(*this), progressScope_(*this) {}

ScriptedMessages::~ScriptedMessages() = default;

int ScriptedMessages::ShowMessage(const QString& text, MsgKind kind, int buttons) {
  shown_.append({text, kind, buttons});
  const QList<int> offered = MsgButtonsOf(buttons);
  // A box with at most one button is not a question and uses up no answer: with no buttons it
  // gives OK, otherwise the result of its only button.
  if (offered.size() <= 1) return offered.isEmpty() ? MsgResult::OK : MsgResultOf(offered.first());
  if (answers_.isEmpty()) {
    ADD_FAILURE() << "unexpected question: " << text.toStdString();
    // Cancel lets the code under test carry on once the failure is recorded.
    return MsgResult::Cancel;
  }
  return answers_.takeFirst();
}

QStringList ScriptedMessages::Texts() const {
  QStringList texts;
  for (const ShownBox& s : shown_)
    texts << QString(s.text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return texts;
}

QString ScriptedMessages::NextFileAnswer(const FileQuestion& question) {
  fileQuestions_.append(question);
  if (fileAnswers_.isEmpty()) {
    ADD_FAILURE() << "unexpected file question: " << question.title.toStdString();
    // An empty name is what a cancelled file question gives, so the caller takes the unexpected
    // question as cancelled.
    return {};
  }
  return fileAnswers_.takeFirst();
}

QString ScriptedMessages::AskOpenFileName(const FileQuestion& question) {
  return NextFileAnswer(question);
}

QString ScriptedMessages::AskSaveFileName(const FileQuestion& question) {
  return NextFileAnswer(question);
}

namespace {
QString Plain(QString text) {
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  while (text.startsWith(QLatin1Char('\n'))) text.remove(0, 1);
  return text;
}
}  // namespace

void ScriptedMessages::ProgressShown(const ProgressState& state) {
  if (progressVisible_) ADD_FAILURE() << "a second progress window was shown";
  progressVisible_ = true;
  progress_ = state;
  if (state.mode == ProgressMode::Progress)
    progressEvents_ << QStringLiteral("show progress %1/%2").arg(state.position).arg(state.maximum);
  else
    progressEvents_ << QStringLiteral("show waiting%1: %2")
                           .arg(state.showCancel ? QStringLiteral(" cancel") : QString(), Plain(state.text));
}

void ScriptedMessages::ProgressChanged(const ProgressState& state) {
  if (!progressVisible_) ADD_FAILURE() << "the progress window changed while not shown";
  // Only what changed becomes an event, text before position, so a state equal to the last one
  // adds nothing.
  if (state.text != progress_.text) progressEvents_ << QStringLiteral("text: ") + Plain(state.text);
  if (state.position != progress_.position || state.maximum != progress_.maximum)
    progressEvents_ << QStringLiteral("position %1/%2").arg(state.position).arg(state.maximum);
  progress_ = state;
}

void ScriptedMessages::ProgressHidden() {
  if (!progressVisible_) ADD_FAILURE() << "the progress window was hidden while not shown";
  progressVisible_ = false;
  progressEvents_ << QStringLiteral("hide");
}
