/*
 * Keeps a single module-wide progress window, in one of two modes: a bar counting up to a maximum,
 * or a waiting text with an optional cancel. BeginProgress and ShowInfo open it only when it is
 * closed. Updates made while it is closed are ignored. Each change is passed to the ProgressView,
 * if one is set. EndProgress closes the window only for a caller that owns it.
 */
#include "comm/Progress.h"

#include "logging/Log.h"
#include "logging/amMisc.h"

namespace {

// The state and cancel handler of the one window. cancelPressed records a cancel until the next
// Open.
struct TProgressWindow {
  bool open = false;
  TProgressState state;
  std::function<void()> onCancel;
  bool cancelPressed = false;
};

TProgressWindow& Window() {
  static TProgressWindow window;
  return window;
}

void Open(TProgressState state, std::function<void()> onCancel) {
  TProgressWindow& w = Window();
  w.open = true;
  w.state = std::move(state);
  w.onCancel = std::move(onCancel);
  w.cancelPressed = false;
  if (IProgressView* view = ProgressView()) view->ProgressShown(w.state);
  // Messages are processed so the view can show the window before work starts.
  ProcessMessages();
}

void Changed() {
  if (IProgressView* view = ProgressView()) view->ProgressChanged(Window().state);
}

}  // namespace

// The result says whether this call opened the window. It is the `owned` flag that EndProgress
// needs, so a nested caller does not close a window it did not open.
bool BeginProgress(int total, bool show) {
  if (Window().open || !show) return false;
  TProgressState state;
  state.mode = TProgressMode::Progress;
  state.maximum = total;
  Open(std::move(state), {});
  return true;
}

bool ShowInfo(const QString& text, bool showCancel, std::function<void()> onCancel) {
  if (Window().open) return false;
  TProgressState state;
  state.mode = TProgressMode::Waiting;
  state.text = ConvertLineBreaks(text);
  state.showCancel = showCancel;
  Open(std::move(state), std::move(onCancel));
  return true;
}

void ProgressText(const QString& text) {
  TProgressWindow& w = Window();
  if (!w.open) return;
  // A blank line above the text centres it in the window.
  w.state.text = QStringLiteral("\r\n") + ConvertLineBreaks(text);
  Changed();
}

void ProgressStep(int n) {
  TProgressWindow& w = Window();
  if (!w.open) return;
  w.state.position += n;
  Changed();
}

void ProgressSet(int value) {
  TProgressWindow& w = Window();
  if (!w.open) return;
  w.state.position = value;
  Changed();
}

// Returns 0 while the window is closed.
int ProgressPosition() { return Window().open ? Window().state.position : 0; }

void ProgressSetMax(int max) {
  TProgressWindow& w = Window();
  if (!w.open) return;
  w.state.maximum = max;
  Changed();
}

void EndProgress(bool owned) {
  TProgressWindow& w = Window();
  if (!w.open || !owned) return;
  // A progress bar that ends short of its maximum, or past it, is written to the log with both
  // numbers.
  if (w.state.mode == TProgressMode::Progress && LogActive() && w.state.position != w.state.maximum)
    LogBlackLn(FormatMessage(QStringLiteral("Progress %d of %d"), {w.state.position, w.state.maximum}));
  w.open = false;
  // The handler is dropped so that a later cancel cannot reach a finished operation.
  w.onCancel = {};
  if (IProgressView* view = ProgressView()) view->ProgressHidden();
  ProcessMessages();
}

bool ProgressWindowOpen() { return Window().open; }

void ProgressCancel() {
  TProgressWindow& w = Window();
  if (!w.open) return;
  // The handler may end the window; keep it alive while it runs.
  const std::function<void()> handler = w.onCancel;
  // The flag is set before the handler runs, so code called from the handler already sees the
  // cancel.
  w.cancelPressed = true;
  if (handler) handler();
}

bool ProgressCancelPressed() { return Window().cancelPressed; }
