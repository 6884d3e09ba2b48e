/*
 * Drives a progress window through the global progress calls with a QtProgressDisplay installed
 * over a parent widget. BeginProgress shows the gauge, set by ProgressText and ProgressStep.
 * ShowInfo with a cancel callback shows the running waiting bar and the Cancel button instead.
 * EndProgress removes the form each time. Pictures of both states are kept.
 */
#include <gtest/gtest.h>

#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

#include "base/Messages.h"
#include "comm/ui/ProgressWindow.h"
#include "logging/Progress.h"
#include "support/KeepPicture.h"

using namespace quorix;

namespace {

// The controls of a progress window, found by their object names.
struct Controls {
  // Controls are found by object name; a renamed control comes back null and fails the check
  // below.
  explicit Controls(const ProgressWindow& form)
      : Memo(form.findChild<QTextEdit*>(QStringLiteral("Memo"))),
        pnlBottom(form.findChild<QWidget*>(QStringLiteral("pnlBottom"))),
        btnCancel(form.findChild<QPushButton*>(QStringLiteral("btnCancel"))),
        gauInfo(form.findChild<QProgressBar*>(QStringLiteral("gauInfo"))),
        WaitingGradient(form.findChild<WaitingBar*>(QStringLiteral("WaitingGradient"))) {
    EXPECT_TRUE(Memo && pnlBottom && btnCancel && gauInfo && WaitingGradient);
  }
  QTextEdit* Memo;
  QWidget* pnlBottom;
  QPushButton* btnCancel;
  QProgressBar* gauInfo;
  WaitingBar* WaitingGradient;
};

TEST(ProgressWindow, ShowsTheGaugeOrTheWaitingBarWithCancel) {
  QWidget mainWindow;
  QtProgressDisplay view(&mainWindow);
  const ScopedProgressDisplay installed(view);

  // Whether this call owns the display is handed back to EndProgress, which ends the run only for
  // its owner.
  const bool owned = BeginProgress(200, true);
  ASSERT_TRUE(owned);
  ProgressWindow* form = view.Form();
  ASSERT_NE(form, nullptr);
  Controls controls(*form);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Info"));
  EXPECT_FALSE(controls.WaitingGradient->isVisible());
  EXPECT_FALSE(controls.pnlBottom->isVisible());
  ProgressText(QStringLiteral("Writing Flash ..."));
  ProgressStep(50);
  EXPECT_EQ(controls.gauInfo->value(), 50);
  EXPECT_EQ(controls.gauInfo->maximum(), 200);
  // The text shown starts with a line break before the first message.
  EXPECT_EQ(controls.Memo->toPlainText(), QStringLiteral("\nWriting Flash ..."));
  KeepPicture(form, QStringLiteral("InfoProgress"));
  ProgressSet(200);
  EndProgress(owned);
  EXPECT_EQ(view.Form(), nullptr);

  int cancelled = 0;
  // The source holds a backslash and an n, and the window shows a real line break in their place.
  ASSERT_TRUE(
      ShowInfo(QStringLiteral("Please connect ESC\\nand power up"), true, [&cancelled] { ++cancelled; }));
  form = view.Form();
  ASSERT_NE(form, nullptr);
  // ShowInfo built a new form, so its controls must be found again.
  controls = Controls(*form);
  EXPECT_TRUE(controls.WaitingGradient->isVisible());
  EXPECT_TRUE(controls.WaitingGradient->Running());
  EXPECT_FALSE(controls.gauInfo->isVisible());
  EXPECT_EQ(controls.Memo->toPlainText(), QStringLiteral("Please connect ESC\nand power up"));
  KeepPicture(form, QStringLiteral("InfoWaiting"));
  // Clicking Cancel runs the callback once and marks cancel pressed, but it does not close the
  // window.
  controls.btnCancel->click();
  EXPECT_EQ(cancelled, 1);
  EXPECT_TRUE(ProgressCancelPressed());
  EXPECT_TRUE(form->isVisible()) << "the window stays until its routine ends it";
  EndProgress(true);
  EXPECT_EQ(view.Form(), nullptr);
}

}  // namespace
