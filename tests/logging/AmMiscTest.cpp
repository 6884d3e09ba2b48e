/*
 * Tests small message helpers: turning escaped line breaks into CR LF, printf-like formatting of
 * typed arguments, aborting after an error message, and the command-line message handler that
 * answers questions from a preset answer instead of waiting for input.
 */
#include <gtest/gtest.h>

#include "logging/CliMessages.h"
#include "logging/amMisc.h"
#include "support/ScriptedMessages.h"

namespace {

TEST(AmMisc, ConvertLineBreaksConvertsEveryPair) {
  // Every backslash-n pair becomes CR LF, even inside a path, so "C:\\new" turns into "C:", CR LF,
  // "ew".
  EXPECT_EQ(ConvertLineBreaks(QStringLiteral("A\\nB")), QStringLiteral("A\r\nB"));
  EXPECT_EQ(ConvertLineBreaks(QStringLiteral("\\n\\nC:\\new\\n")), QStringLiteral("\r\n\r\nC:\r\new\r\n"));
  EXPECT_EQ(ConvertLineBreaks(QStringLiteral("no breaks")), QStringLiteral("no breaks"));
}

TEST(AmMisc, FormatMessage) {
  struct {
    const char* format;
    std::initializer_list<TMsgArg> args;
    QString expected;
  } cases[] = {
      {"Rev.%d", {20}, QStringLiteral("Rev.20")},
      {"%s / %d.%d", {QStringLiteral("14.4"), 14, 4}, QStringLiteral("14.4 / 14.4")},
      {"0x%.2x 0x%.2x", {0x34, 0x5}, QStringLiteral("0x34 0x05")},
      {"%0.4x|%4X|%-4d|%04d", {0xAB, 0xAB, 7, -7}, QStringLiteral("00ab|  AB|7   |-007")},
      {"%.2f V", {3.14159}, QStringLiteral("3.14 V")},
      {"100%% %c", {65}, QStringLiteral("100% A")},
      {"line\\n%s", {"two"}, QStringLiteral("line\r\ntwo")},
      // Arguments that do not fit: the converted format, unformatted.
      {"a\\n%d", {QStringLiteral("text")}, QStringLiteral("a\r\n%d")},
      {"%d %d", {1}, QStringLiteral("%d %d")},
      {"%d", {1, 2}, QStringLiteral("%d")},
      {"%s", {2.5}, QStringLiteral("%s")},
      {"trailing %", {}, QStringLiteral("trailing %")},
  };
  // Any argument that does not fit, by type or by count, gives back the converted format
  // unformatted rather than a partial result.
  for (const auto& c : cases) EXPECT_EQ(FormatMessage(QString::fromLatin1(c.format), c.args), c.expected) << c.format;
}

TEST(AmMisc, AbortWithMessageShowsTheTextThenAbortsSilently) {
  TScriptedMessages messages;
  // The error is shown first, with a blank line and "Operation aborted" added, and then
  // ESilentAbort is thrown.
  EXPECT_THROW(AbortWithMessage(QStringLiteral("Port busy")), ESilentAbort);
  ASSERT_EQ(messages.Count(), 1);
  EXPECT_EQ(messages.Texts()[0], QStringLiteral("Port busy\n\nOperation aborted"));
  EXPECT_EQ(messages.Shown()[0].kind, TMsgKind::Error);
}

// The preset answer is used only when the buttons offer it: No becomes Cancel with Yes/Cancel,
// None picks No or Cancel, and single-button dialogs return their own button.
TEST(CliMessages, AnswersQuestionsFromTheOptionsWithoutWaiting) {
  using A = TCliMessages::TAnswer;
  struct {
    int buttons;
    A answer;
    int result;
  } cases[] = {
      {MsgButtons::YesNoCancel, A::None, MsgResult::No},  {MsgButtons::YesNoCancel, A::Yes, MsgResult::Yes},
      {MsgButtons::YesNoCancel, A::No, MsgResult::No},    {MsgButtons::YesCancel, A::No, MsgResult::Cancel},
      {MsgButtons::YesCancel, A::None, MsgResult::Cancel}, {MsgButtons::OK, A::No, MsgResult::OK},
      {MsgButtons::Cancel, A::Yes, MsgResult::Cancel},
  };
  for (const auto& c : cases) {
    TCliMessages messages(c.answer);
    QString printed;
    messages.SetSink([&](const QString& t) { printed += t; });
    EXPECT_EQ(messages.ShowMessage(QStringLiteral("Change\r\nit?"), TMsgKind::Confirmation, c.buttons), c.result);
    // The text is printed after a "Question: " prefix, with CR LF reduced to LF.
    EXPECT_TRUE(printed.startsWith(QStringLiteral("Question: Change\nit?\n"))) << printed.toStdString();
  }
}

}  // namespace
