/*
 * Drives one progress window whose state lives in a single static shared by every function here,
 * and tells the display from ProgressView() of each change. BeginProgress or ShowInfo opens the
 * window only while none is open; the caller that got true owns it and passes that to EndProgress.
 * A ProgressPlan can then split the gauge's total into parts that Next opens and ProgressStep
 * fills.
 */
#include "logging/Progress.h"

#include <algorithm>

#include "base/EventLoop.h"
#include "base/MessageFormat.h"
#include "base/Messages.h"
#include "logging/Log.h"

namespace quorix {

namespace {

struct ProgressWindowState {
  bool open = false;
  ProgressState state;
  std::function<void()> onCancel;
  bool cancelPressed = false;
  bool planned = false;  // a ProgressPlan is in charge: steps move the gauge up to partEnd only
  int partEnd = 0;
};

ProgressWindowState& Window() {
  static ProgressWindowState window;
  return window;
}

void Open(ProgressState state, std::function<void()> onCancel) {
  ProgressWindowState& w = Window();
  w.open = true;
  w.state = std::move(state);
  w.onCancel = std::move(onCancel);
  // Reset only here, so ProgressCancelPressed keeps reporting a cancel after the window closes,
  // until the next one opens.
  w.cancelPressed = false;
  if (ProgressDisplay* view = ProgressView()) view->ProgressShown(w.state);
  ProcessMessages();
}

void Changed() {
  if (ProgressDisplay* view = ProgressView()) view->ProgressChanged(Window().state);
}

}  // namespace

bool BeginProgress(int total, bool show) {
  if (Window().open || !show) return false;
  ProgressState state;
  state.mode = ProgressMode::Progress;
  state.maximum = total;
  Open(std::move(state), {});
  return true;
}

bool ShowInfo(const QString& text, bool showCancel, std::function<void()> onCancel) {
  if (Window().open) return false;
  ProgressState state;
  state.mode = ProgressMode::Waiting;
  state.text = ConvertLineBreaks(text);
  state.showCancel = showCancel;
  Open(std::move(state), std::move(onCancel));
  return true;
}

void ProgressText(const QString& text) {
  ProgressWindowState& w = Window();
  if (!w.open) return;
  // A blank line above the text centres it in the window.
  w.state.text = QStringLiteral("\r\n") + ConvertLineBreaks(text);
  Changed();
}

void ProgressStep(int n) {
  ProgressWindowState& w = Window();
  if (!w.open) return;
  // Under a plan the step stops at the part's end: with partEnd 30 and position 28, a step of 5
  // gives 30.
  w.state.position = w.planned ? std::min(w.partEnd, w.state.position + n) : w.state.position + n;
  Changed();
}

void ProgressSet(int value) {
  ProgressWindowState& w = Window();
  // Ignored while a plan holds the gauge, so callers cannot move it outside the plan's parts.
  if (!w.open || w.planned) return;
  w.state.position = value;
  Changed();
}

int ProgressPosition() {
  return Window().open ? Window().state.position : 0;
}

void ProgressSetMax(int max) {
  ProgressWindowState& w = Window();
  if (!w.open || w.planned) return;
  w.state.maximum = max;
  Changed();
}

void EndProgress(bool owned) {
  ProgressWindowState& w = Window();
  if (!w.open || !owned) return;
  // Only a progress gauge that did not end at its maximum leaves a log line, giving both numbers.
  if (w.state.mode == ProgressMode::Progress && LogActive() && w.state.position != w.state.maximum)
    LogBlackLn(FormatMessage(QStringLiteral("Progress %d of %d"), {w.state.position, w.state.maximum}));
  w.open = false;
  w.planned = false;
  w.onCancel = {};
  if (ProgressDisplay* view = ProgressView()) view->ProgressHidden();
  ProcessMessages();
}

bool ProgressWindowOpen() {
  return Window().open;
}

void ProgressCancel() {
  ProgressWindowState& w = Window();
  if (!w.open) return;
  // The handler may end the window; keep it alive while it runs.
  const std::function<void()> handler = w.onCancel;
  w.cancelPressed = true;
  if (handler) handler();
}

bool ProgressCancelPressed() {
  return Window().cancelPressed;
}

bool ProgressCancelOffered() {
  const ProgressDisplay* view = ProgressView();
  return view != nullptr && view->OffersCancel();
}

ProgressPlan::ProgressPlan(int total)
    : inCharge_(Window().open && !Window().planned), total_(std::max(0, total)) {
  if (!inCharge_) return;
  ProgressWindowState& w = Window();
  w.state.maximum = total_;
  w.state.position = 0;
  w.planned = true;
  w.partEnd = 0;
  Changed();
}

ProgressPlan::~ProgressPlan() {
  // When the window has closed, EndProgress has already cleared planned.
  if (inCharge_ && Window().open) Window().planned = false;
}

void ProgressPlan::Next(int n) {
  ProgressWindowState& w = Window();
  if (!inCharge_ || !w.open) return;
  // A part starts at the previous part's end, whatever the steps reached: with total 100, Next(40)
  // spans 0 to 40, then Next(70) spans 40 to 100, capped at the total.
  w.state.position = w.partEnd;
  w.partEnd = std::min(total_, w.partEnd + std::max(0, n));
  Changed();
}

void ProgressPlan::Finish() {
  ProgressWindowState& w = Window();
  if (!inCharge_ || !w.open) return;
  w.state.position = w.partEnd = total_;
  Changed();
}

}  // namespace quorix
