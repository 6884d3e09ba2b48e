/*
 * Unit tests for the base helpers and the terminal message handler: message formatting and line
 * breaks, hex parsing and bit operations, file-name and control-character cleaning, screenshot
 * naming, running a child process, the message pump and hourglass hooks, platform facts, and
 * CliMessages questions and progress. ScriptedMessages stands in for message boxes and records
 * each one shown. CliMessages gets a sink lambda that collects everything it prints, and a
 * terminal-input lambda that hands out typed lines one by one. That lets each question and
 * progress line be checked as exact text, with no real terminal.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cerrno>

#include "base/Bits.h"
#include "base/ChildProcess.h"
#include "base/CliMessages.h"
#include "base/Errors.h"
#include "base/EventLoop.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "base/Messages.h"
#include "base/SystemInfo.h"
#include "base/TextTools.h"
#include "logging/ScreenshotNames.h"
#include "support/ScriptedMessages.h"

using namespace quorix;

namespace {

// Each literal backslash-n pair becomes CR LF, wherever it stands. This includes the "\n" inside
// "C:\new", which leaves "C:\r\new".
TEST(BaseHelpers, ConvertLineBreaksConvertsEveryPair) {
  EXPECT_EQ(ConvertLineBreaks(QStringLiteral("A\\nB")), QStringLiteral("A\r\nB"));
  EXPECT_EQ(ConvertLineBreaks(QStringLiteral("\\n\\nC:\\new\\n")), QStringLiteral("\r\n\r\nC:\r\new\r\n"));
  EXPECT_EQ(ConvertLineBreaks(QStringLiteral("no breaks")), QStringLiteral("no breaks"));
}

// FormatMessage follows printf conversions. "%0.4x" pads 0xAB to "00ab", and "%c" of 65 gives "A".
// When the arguments fail the format (too few, too many, or the wrong type, as text for %d or a
// double for %s), the result is the format with line breaks converted and nothing substituted.
TEST(BaseHelpers, FormatMessage) {
  struct {
    const char* format;
    std::initializer_list<MsgArg> args;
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
  for (const auto& c : cases)
    EXPECT_EQ(FormatMessage(QString::fromLatin1(c.format), c.args), c.expected) << c.format;
}

// The box is shown as an error with "Operation aborted" after a blank line, and only then is
// SilentAbort thrown. The text reaches the user even though the exception itself carries nothing
// to show.
TEST(BaseHelpers, AbortWithMessageShowsTheTextThenAbortsSilently) {
  ScriptedMessages messages;
  EXPECT_THROW(AbortWithMessage(QStringLiteral("Port busy")), SilentAbort);
  ASSERT_EQ(messages.Count(), 1);
  EXPECT_EQ(messages.Texts()[0], QStringLiteral("Port busy\n\nOperation aborted"));
  EXPECT_EQ(messages.Shown()[0].kind, MsgKind::Error);
}

// A given answer is mapped onto the buttons offered. None gives No where No exists and Cancel
// otherwise. No on Yes/Cancel gives Cancel. An OK-only box gives OK, and a Cancel-only box gives
// Cancel, whatever the answer.
TEST(CliMessages, AnswersQuestionsFromTheOptionsWithoutWaiting) {
  using A = CliMessages::AnswerKind;
  struct {
    int buttons;
    A answer;
    int result;
  } cases[] = {
      {MsgButtons::YesNoCancel, A::None, MsgResult::No},   {MsgButtons::YesNoCancel, A::Yes, MsgResult::Yes},
      {MsgButtons::YesNoCancel, A::No, MsgResult::No},     {MsgButtons::YesCancel, A::No, MsgResult::Cancel},
      {MsgButtons::YesCancel, A::None, MsgResult::Cancel}, {MsgButtons::OK, A::No, MsgResult::OK},
      {MsgButtons::Cancel, A::Yes, MsgResult::Cancel},
  };
  for (const auto& c : cases) {
    CliMessages messages(c.answer);
    QString printed;
    messages.SetSink([&](const QString& t) { printed += t; });
    EXPECT_EQ(messages.ShowMessage(QStringLiteral("Change\r\nit?"), MsgKind::Confirmation, c.buttons),
              c.result);
    // The printed question turns CR LF into LF and starts with "Question: ".
    EXPECT_TRUE(printed.startsWith(QStringLiteral("Question: Change\nit?\n"))) << printed.toStdString();
  }
}

// Without an answer from the options a question is asked on the terminal and waits for a button named
// (its word or first letter); the input's end gives the cautious answer. Without a terminal the cautious
// answer says which option agrees.
TEST(CliMessages, AsksOnTheTerminalOrSaysHowToAgree) {
  struct {
    int buttons;
    // The lines handed out one per read. After the last, the input reports its end.
    QStringList typed;  // the lines typed; the input ends after them
    int result;
    // Counted as occurrences of "? [". Each unreadable line costs one more prompt, so "", "maybe",
    // "no" make three.
    int prompts;
  } cases[] = {
      {MsgButtons::YesNo, {"y\n"}, MsgResult::Yes, 1},
      {MsgButtons::YesNo, {" YES \n"}, MsgResult::Yes, 1},
      {MsgButtons::YesNo, {"n\n"}, MsgResult::No, 1},
      {MsgButtons::YesNo, {"\n", "maybe\n", "no\n"}, MsgResult::No, 3},
      {MsgButtons::YesNo, {}, MsgResult::No, 1},
      {MsgButtons::YesNoCancel, {"c\n"}, MsgResult::Cancel, 1},
      {MsgButtons::OK | MsgButtons::Cancel, {"y\n", "o\n"}, MsgResult::OK, 2},
  };
  for (const auto& c : cases) {
    CliMessages messages;
    QString printed;
    messages.SetSink([&](const QString& t) { printed += t; });
    QStringList lines = c.typed;
    // nullopt stands for the end of the input. The cases with no lines get the cautious answer,
    // No.
    messages.SetTerminalInput([&lines]() -> std::optional<QString> {
      if (lines.isEmpty()) return std::nullopt;
      return lines.takeFirst();
    });
    const std::string what = c.typed.join('|').toStdString();
    EXPECT_EQ(messages.ShowMessage(QStringLiteral("Flash it?"), MsgKind::Confirmation, c.buttons), c.result)
        << what;
    EXPECT_TRUE(printed.startsWith(QStringLiteral("Question: Flash it?\n  "))) << printed.toStdString();
    EXPECT_EQ(printed.count(QStringLiteral("? [")), c.prompts) << printed.toStdString();
    // Every typed line is consumed, so a case cannot pass by stopping before its last line.
    EXPECT_TRUE(lines.isEmpty()) << what << ": every line typed is read";
  }
  // With an answer given the terminal is not asked.
  CliMessages given(CliMessages::AnswerKind::Yes);
  given.SetSink([](const QString&) {});
  // The terminal reader fails the test if called, which proves a given answer is used without
  // asking.
  given.SetTerminalInput([]() -> std::optional<QString> {
    ADD_FAILURE() << "asked on the terminal";
    return std::nullopt;
  });
  EXPECT_EQ(given.ShowMessage(QStringLiteral("Flash it?"), MsgKind::Confirmation, MsgButtons::YesNo),
            MsgResult::Yes);
  // Without a terminal: the cautious answer, and the option that agrees when the command has one.
  for (const QString& option : {QString(), QStringLiteral("--yes")}) {
    // No terminal input is set, so the question cannot be asked. The answer is No, and a yes
    // option, when set, is named in the printed line.
    CliMessages messages;
    QString printed;
    messages.SetSink([&](const QString& t) { printed += t; });
    messages.SetYesOption(option);
    EXPECT_EQ(messages.ShowMessage(QStringLiteral("Flash it?"), MsgKind::Confirmation, MsgButtons::YesNo),
              MsgResult::No);
    EXPECT_EQ(printed,
              option.isEmpty()
                  ? QStringLiteral("Question: Flash it?\n  -> answered: No (not asked: no terminal)\n")
                  : QStringLiteral("Question: Flash it?\n  -> answered: No (not asked: no terminal; "
                                   "--yes answers Yes)\n"));
  }
}

}  // namespace

namespace {

// HexToInt takes an optional "$", trims surrounding spaces and reads up to eight hex digits.
// 0xFFFFFFFF comes back positive in a qint64, so -1 means only failure: empty, a lone "$", a "0x"
// prefix, a sign, a bad digit or nine digits. HexToIntDef returns its default instead.
TEST(BaseHelpers, HexTextAndBits) {
  struct {
    const char* text;
    qint64 value;
  } hex[] = {{"1A", 0x1A},
             {"$ff", 0xFF},
             {" $7fffffff ", 0x7FFFFFFF},
             {"FFFFFFFF", 0xFFFFFFFF},
             {"", -1},
             {"$", -1},
             {"0x10", -1},
             {"-1", -1},
             {"12G", -1},
             {"123456789", -1}};
  for (const auto& c : hex) EXPECT_EQ(HexToInt(QString::fromLatin1(c.text)), c.value) << c.text;
  EXPECT_EQ(HexToIntDef(QStringLiteral("zz"), 7), 7);
  EXPECT_EQ(HexToIntDef(QStringLiteral("$0"), 7), 0);

  // The bit range is inclusive and printed from high to low, in either bound order. For 0xA5 =
  // 10100101, bits 5..2 read "1001".
  EXPECT_EQ(BitsToText(0xA5, 0, 7), QStringLiteral("10100101"));
  EXPECT_EQ(BitsToText(0xA5, 2, 5), QStringLiteral("1001"));
  EXPECT_EQ(BitsToText(0xA5, 5, 2), QStringLiteral("1001"));
  static_assert(SetBit<quint8>(0x01, 7) == 0x81);
  static_assert(ClearBit<quint8>(0xFF, 0) == 0xFE);
  static_assert(TestBit<quint32>(0x80000000u, 31) && !TestBit<quint32>(0x80000000u, 30));
  // Bit 8 of a quint8 is out of range: setting it changes nothing and testing it gives false.
  static_assert(SetBit<quint8>(0x01, 8) == 0x01 && !TestBit<quint8>(0xFF, 8));
  // Bits 4 and 5 of 0b10110000, both 1, land in 0b00001111, giving 0b00111111.
  static_assert(CopyBits<quint8>(0b10110000, 0b00001111, 4, 5) == 0b00111111);
}

TEST(BaseHelpers, TextHelpers) {
  EXPECT_EQ(RemoveFileNameChars(QStringLiteral("a\"b*c/d:e<f>g?h\\i|j.k l")),
            QStringLiteral("abcdefghij.k l"));
  EXPECT_EQ(RemoveDialogTextChars(QStringLiteral("A\r\nB \"(x)*+,/:;<=>?[y]\\^|z.1"), false),
            QStringLiteral("AB xyz.1"));
  // With true the dots go as well: "v1.2 - ok." becomes "v12 - ok".
  EXPECT_EQ(RemoveDialogTextChars(QStringLiteral("v1.2 - ok."), true), QStringLiteral("v12 - ok"));
  // FillText pads to the length with 0xFF by default, or with the given byte, and cuts longer text
  // to that length.
  EXPECT_EQ(FillText("ab", 4), QByteArray("ab\xFF\xFF"));
  EXPECT_EQ(FillText("abcdef", 3, ' '), QByteArray("abc"));
  EXPECT_EQ(FillText("", 2, '#'), QByteArray("##"));
  EXPECT_EQ(RemoveFileNameChars(QStringLiteral("A\x1b]0;x\x07"
                                               "B\nC")),
            QStringLiteral("A]0;xBC"));
}

// Control characters are shown as \xHH; a backslash only where it would read as such an escape; the text
// comes back exactly.
TEST(BaseHelpers, ControlCharsEscapedAndBack) {
  // 0x7F and 0x80-0xA0 are escaped as well, while é (0xE9) stays. A backslash becomes \x5c only
  // before x and two hex digits that unescaping would decode ("\\x1b", "\\x5c"). "\\x41" (a
  // letter) and "\\x1" (one digit) are left alone.
  const struct {
    QString text;
    QString escaped;
  } cases[] = {
      {QStringLiteral("Front left"), QStringLiteral("Front left")},
      {QStringLiteral("A\\B C:\\x"), QStringLiteral("A\\B C:\\x")},  // plain backslashes stay
      {QString::fromLatin1("AB\0CD", 5), QStringLiteral("AB\\x00CD")},
      {QStringLiteral("\x1b]0;pwned\x07"), QStringLiteral("\\x1b]0;pwned\\x07")},
      {QStringLiteral("\x1b[2J\r\n\t"), QStringLiteral("\\x1b[2J\\x0d\\x0a\\x09")},
      {QString(QChar(0x7F)) + QChar(0x9B) + QChar(0xA0) + QChar(0xE9),
       QStringLiteral("\\x7f\\x9b\\xa0") + QChar(0xE9)},
      // A backslash that would read as an escape is one itself.
      {QStringLiteral("\\x1b"), QStringLiteral("\\x5cx1b")},
      {QStringLiteral("\\x5c"), QStringLiteral("\\x5cx5c")},
      {QStringLiteral("\\x41 \\x1"), QStringLiteral("\\x41 \\x1")},
      {QStringLiteral("\\\x1b"), QStringLiteral("\\\\x1b")},
      {QString(), QString()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeControlChars(c.text), c.escaped) << c.text.toStdString();
    EXPECT_EQ(UnescapeControlChars(c.escaped), c.text) << c.escaped.toStdString();
    // No escaped text may still contain a control character.
    for (const QChar ch : EscapeControlChars(c.text)) EXPECT_FALSE(IsControlChar(ch));
  }
  // Every text of four characters from an alphabet of the troublesome ones comes back.
  const QString alphabet = QStringLiteral("\\x15cA") + QChar(0) + QChar(0x1B) + QChar(0x85);
  // Nine characters to the power of four gives 6561 texts. They mix backslash, x, hex digits, NUL,
  // ESC and 0x85, so every way an escape can be half formed is covered.
  for (const QChar a : alphabet)
    for (const QChar b : alphabet)
      for (const QChar c : alphabet)
        for (const QChar d : alphabet) {
          const QString text = QString(a) + b + c + d;
          EXPECT_EQ(UnescapeControlChars(EscapeControlChars(text)), text);
        }
  // Upper-case digits are read too.
  EXPECT_EQ(UnescapeControlChars(QStringLiteral("\\x1B")), QStringLiteral("\x1b"));
}

// Names are base_yymmdd_n.png with the first free n from 1. 2024-03-07 gives "240307".
TEST(BaseHelpers, ScreenshotNames) {
  QTemporaryDir dir;
  const QDate day(2024, 3, 7);
  SetLastScreenshotFolder(dir.path());
  const auto proposed = [&day] {
    return ScreenshotQuestion(QStringLiteral("QuorixSetupLogWindow"), false, day);
  };
  for (int n = 1; n <= 3; ++n) {
    const FileQuestion question = proposed();
    EXPECT_EQ(question.fileName, QStringLiteral("QuorixSetupLogWindow_240307_%1.png").arg(n));
    EXPECT_EQ(question.folder, dir.path());
    QFile(dir.filePath(question.fileName)).open(QIODevice::WriteOnly);
  }
  for (int n = 4; n <= 9; ++n)
    QFile(dir.filePath(QStringLiteral("QuorixSetupLogWindow_240307_%1.png").arg(n)))
        .open(QIODevice::WriteOnly);
  // With 1 to 9 all present, 9 is proposed again rather than 10.
  EXPECT_EQ(proposed().fileName, QStringLiteral("QuorixSetupLogWindow_240307_9.png")) << "all taken: 9 again";

  // A full path sets the folder and base name and keeps the extension's case. The true flag
  // changes the title to mention the dialog text.
  const FileQuestion question = ScreenshotQuestion(dir.filePath(QStringLiteral("sub/Shot.PNG")), true, day);
  EXPECT_EQ(question.folder, dir.filePath(QStringLiteral("sub")));
  EXPECT_EQ(question.fileName, QStringLiteral("Shot_240307_1.PNG"));
  EXPECT_EQ(question.title, QStringLiteral("Save screenshot and dialog text to file..."));
  EXPECT_EQ(question.filter, QStringLiteral("Portable Network Graphic (*.png)|*.png"));
  EXPECT_EQ(proposed().title, QStringLiteral("Save screenshot to file..."));
  SetLastScreenshotFolder({});

  // The name drops dashes, line breaks, punctuation and spaces from the text, and is cut to 30
  // characters.
  EXPECT_EQ(ScreenshotNameFromText(QStringLiteral("---\r\nQuorixSuite\r\n---\r\nPort busy. (COM 3)\r\n")),
            QStringLiteral("QuorixSuitePortbusyCOM3"));
  EXPECT_EQ(ScreenshotNameFromText(QString(50, QLatin1Char('x'))).size(), 30);
  // Only the extension changes. The dot in the folder "a.b" is left alone.
  EXPECT_EQ(ScreenshotTextFileName(QStringLiteral("/a.b/shot_1.png")), QStringLiteral("/a.b/shot_1.txt"));
  EXPECT_FALSE(ScreenshotNameUsable(QStringLiteral(".png")));
  EXPECT_TRUE(ScreenshotNameUsable(QStringLiteral("a.png")));
}

// Standard output and standard error end up in one output. Each piece goes to the callback as it
// arrives, and together they equal the output. RunHidden returns true once the program ran, even
// when it exits with 3.
TEST(BaseHelpers, RunHiddenReadsTheOutputAndCanBeCancelled) {
  int exitCode = 0;
  QString output;
  QStringList pieces;
  ASSERT_TRUE(RunHidden(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2; exit 3")}, exitCode,
                        output, nullptr, [&pieces](const QString& piece) { pieces << piece; }));
  EXPECT_EQ(exitCode, 3);
  EXPECT_EQ(output, QStringLiteral("out\nerr\n"));
  EXPECT_EQ(pieces.join(QString()), output);

  // The argument list goes to the program as it is: no shell between.
  ASSERT_TRUE(RunHidden(QStringLiteral("/bin/echo"), {QStringLiteral("a;b $HOME")}, exitCode, output));
  // "a;b $HOME" comes back literally, so the argument reached echo without a shell expanding it.
  EXPECT_EQ(output, QStringLiteral("a;b $HOME\n"));

  bool cancel = false;
  output.clear();
  // The callback sets cancel on the first output. exec puts sleep in the shell's place, so the run
  // stops that process instead of waiting 30 seconds. The result is exit code 2 and "Canceled by
  // user." after two CR LFs.
  ASSERT_TRUE(RunHidden(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), QStringLiteral("echo started; exec sleep 30")}, exitCode,
                        output, &cancel, [&cancel](const QString&) { cancel = true; }));
  EXPECT_EQ(exitCode, 2);
  EXPECT_EQ(output, QStringLiteral("started\n\r\n\r\nCanceled by user."));

  // A program that cannot be started gives false.
  EXPECT_FALSE(RunHidden(QStringLiteral("/nonexistent/program"), {}, exitCode, output));
}

TEST(BaseHelpers, WaitPumpingProcessesMessagesUntilTheTimeIsUp) {
  int pumped = 0;
  SetMessagePump([&pumped] { ++pumped; });
  const qint64 start = MilliSeconds();
  // WaitPumping keeps calling the pump until at least the given milliseconds have passed, at least
  // twice in 30.
  WaitPumping(30);
  EXPECT_GE(MilliSeconds() - start, 30);
  EXPECT_GE(pumped, 2);
  SetMessagePump({});
  ProcessMessages();  // no pump: nothing happens

  std::vector<bool> cursor;
  // BeginHourglass and EndHourglass reach the handler as true and then false.
  SetHourglassHandler([&cursor](bool on) { cursor.push_back(on); });
  BeginHourglass();
  EndHourglass();
  SetHourglassHandler({});
  EXPECT_EQ(cursor, (std::vector<bool>{true, false}));
}

TEST(BaseHelpers, SystemAnswersForThisPlatform) {
  EXPECT_FALSE(IsRunningUnderWine());
  EXPECT_TRUE(ProgramFolder().endsWith(QLatin1Char('/')));
  EXPECT_TRUE(ProgramFileName().startsWith(ProgramFolder()));
  EXPECT_TRUE(WindowsFolder().endsWith(QLatin1Char('/')));
  EXPECT_TRUE(SystemFolder().endsWith(QLatin1Char('/')));
  EXPECT_FALSE(SystemErrorText(ENOENT).isEmpty());
  EXPECT_LE(SystemErrorText(ENOENT).size(), 256);
  // /bin/sh carries no version info. The program's own file does, and its product name and version
  // match what the program reports.
  EXPECT_FALSE(FileVersionInfo(QStringLiteral("/bin/sh")).has_value());
  const std::optional<FileVersion> own = FileVersionInfo(ProgramFileName());
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->Value(QStringLiteral("ProductName")), ProductName());
  EXPECT_EQ(own->Value(QStringLiteral("FileVersion")), ProgramVersion());
}

// Without a terminal, the text's leading CR LF is dropped and a line is printed only when the
// percentage reaches a new quarter. 10% prints nothing, 30% prints as 25%, and the repeated 100 is
// skipped. On a terminal, ProgressShown draws 0% and each changed position redraws with \r and
// clears with ESC[K. The bar has twenty cells, one per 5%, so 10% fills two. The repeated 100 is
// not redrawn. The message starts on a new line.
TEST(CliMessages, ProgressLines) {
  ProgressState state;
  state.maximum = 200;
  state.text = QStringLiteral("\r\nReading Flash ...");
  for (const bool terminal : {false, true}) {
    CliMessages messages;
    QString printed;
    messages.SetSink([&printed](const QString& t) { printed += t; });
    messages.SetTerminal(terminal);
    messages.ProgressShown(state);
    for (int position : {20, 60, 100, 100, 200}) {
      state.position = position;
      messages.ProgressChanged(state);
    }
    messages.ShowMessage(QStringLiteral("Done"), MsgKind::Information, MsgButtons::OK);
    messages.ProgressHidden();
    state.position = 0;
    if (!terminal) {
      EXPECT_EQ(printed.toStdString(),
                "Reading Flash ...\n  25% (60 of 200)\n  50% (100 of 200)\n  100% (200 of 200)\nInformation: "
                "Done\n");
    } else {
      EXPECT_EQ(printed.toStdString(),
                "\rReading Flash ... [--------------------] 0% (0 of 200)\x1b[K"
                "\rReading Flash ... [##------------------] 10% (20 of 200)\x1b[K"
                "\rReading Flash ... [######--------------] 30% (60 of 200)\x1b[K"
                "\rReading Flash ... [##########----------] 50% (100 of 200)\x1b[K"
                "\rReading Flash ... [####################] 100% (200 of 200)\x1b[K"
                "\nInformation: Done\n");
    }
  }
}

}  // namespace
