/*
 * Checks the progress-window functions through a scripted message sink: nested begins, logging of
 * a gauge ended short, the cancel handler and a handler that ends its own window. SetUp opens the
 * log and clears it, so each test counts log entries from zero. TearDown closes the log and fails
 * the test if a progress window is still open. The `messages` member records what the window was
 * told, and tests compare those events, joined into one string, against the expected order.
 */
#include <gtest/gtest.h>

#include "logging/Log.h"
#include "logging/Progress.h"
#include "support/ScriptedMessages.h"

using namespace quorix;

namespace {

// Joining with " | " lets a whole event sequence be compared as one string, and a mismatch prints
// as one readable line.
std::string Joined(const QStringList& list) {
  return list.join(QLatin1String(" | ")).toStdString();
}

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenLogWindow(false, true);
    // Clearing after the open leaves the log empty, so the IsEmpty and Count checks below see only
    // this test's entries.
    ProgramLog().Clear();
  }
  void TearDown() override {
    CloseLogWindow();
    EXPECT_FALSE(ProgressWindowOpen()) << "a test left the window open";
  }
  ScriptedMessages messages;
};

TEST_F(ProgressTest, NestedOperationsShareTheOuterWindow) {
  const bool outer = BeginProgress(100, true);
  ASSERT_TRUE(outer);
  ProgressText(QStringLiteral("Reading Flash ..."));
  // BeginProgress returns true only to the call that opened the window; this false is later passed
  // to EndProgress, which must then leave the outer window open.
  const bool inner = BeginProgress(10, true);
  EXPECT_FALSE(inner) << "the window is open already";
  EXPECT_FALSE(ShowInfo(QStringLiteral("Please wait"), false));
  // Steps add up: 60 and then 40 reach the maximum of 100, which is why ending the gauge logs
  // nothing.
  ProgressStep(60);
  EndProgress(inner);
  EXPECT_TRUE(ProgressWindowOpen()) << "the inner end leaves the outer window open";
  ProgressStep(40);
  EXPECT_EQ(ProgressPosition(), 100);
  EndProgress(outer);
  EXPECT_FALSE(ProgressWindowOpen());
  EXPECT_EQ(ProgressPosition(), 0);
  EXPECT_EQ(Joined(messages.ProgressEvents()),
            "show progress 0/100 | text: Reading Flash ... | position 60/100 | position 100/100 | hide");
  EXPECT_TRUE(ProgramLog().IsEmpty()) << "a gauge that reached its maximum logs nothing";
}

TEST_F(ProgressTest, AGaugeEndedEarlyIsLogged) {
  {
    // ProgressScope ends the progress when the block closes; position 256 with the maximum lowered
    // to 300 leaves the gauge short, so exactly one black "Progress 256 of 300" entry is expected.
    const ProgressScope scope(BeginProgress(512, true));
    ProgressSet(256);
    ProgressSetMax(300);
  }
  ASSERT_EQ(ProgramLog().Count(), 1);
  EXPECT_EQ(ProgramLog().TopLevel()[0]->Text(), QStringLiteral("Progress 256 of 300"));
  EXPECT_EQ(ProgramLog().TopLevel()[0]->Segments()[0].color, LogColor::Black);

  // Not shown: no window, nothing to end, nothing logged.
  const bool owned = BeginProgress(50, false);
  EXPECT_FALSE(owned);
  ProgressStep(5);
  EXPECT_EQ(ProgressPosition(), 0);
  EndProgress(owned);
  EXPECT_EQ(ProgramLog().Count(), 1);
  // A waiting window is not a gauge: nothing logged either.
  EndProgress(ShowInfo(QStringLiteral("wait"), false));
  EXPECT_EQ(ProgramLog().Count(), 1);
}

TEST_F(ProgressTest, CancelCallsTheHandlerAndSetsTheFlag) {
  int calls = 0;
  // The escaped \n in the text reaches the window as CR LF, as the next check shows.
  ASSERT_TRUE(ShowInfo(QStringLiteral("Please connect ESC\\nand power up"), true, [&calls] { ++calls; }));
  EXPECT_EQ(messages.LastProgress().text, QStringLiteral("Please connect ESC\r\nand power up"));
  EXPECT_TRUE(messages.LastProgress().showCancel);
  EXPECT_EQ(messages.LastProgress().mode, ProgressMode::Waiting);
  EXPECT_FALSE(ProgressCancelPressed());
  ProgressCancel();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(ProgressCancelPressed());
  // Once the window has ended, ProgressCancel has no handler to call, so the count stays at one.
  EndProgress(true);
  ProgressCancel();
  EXPECT_EQ(calls, 1) << "no window, no handler";

  // The flag is cleared when the next window opens.
  ASSERT_TRUE(BeginProgress(1, true));
  EXPECT_FALSE(ProgressCancelPressed());
  EndProgress(true);
}

TEST_F(ProgressTest, AHandlerMayEndTheWindow) {
  // The handler captures `owned` by reference, ends the window from inside ProgressCancel and then
  // clears `owned`, so the EndProgress(false) after it does nothing and only one hide is recorded.
  bool owned = ShowInfo(QStringLiteral("wait"), true, [&owned] {
    EndProgress(owned);
    owned = false;
  });
  ASSERT_TRUE(owned);
  ProgressCancel();
  EXPECT_FALSE(ProgressWindowOpen());
  EndProgress(owned);
  EXPECT_EQ(Joined(messages.ProgressEvents()), "show waiting cancel: wait | hide");
}

}  // namespace
