#pragma once

#include <QString>
#include <functional>

#include "base/Messages.h"

namespace quorix {

// The information and progress window: at most one at a time, shown by the installed ProgressDisplay
// (Messages.h). The routine that opens it owns it and must end it; nested operations find it open, are
// told so (false) and share it.

// Opens the window as a gauge from 0 to `total` when no window is open and `show` is true; processes
// messages. True when this call opened it: the caller then ends it with EndProgress(true).
bool BeginProgress(int total, bool show);
// Opens the window as a "waiting" message with a running bar when no window is open; with `showCancel` it
// has a Cancel button that calls `onCancel`. True when this call opened it.
bool ShowInfo(const QString& text, bool showCancel, std::function<void()> onCancel = {});
// The window's text below a line break ("\n" pairs become line breaks).
void ProgressText(const QString& text);
void ProgressStep(int n = 1);
void ProgressSet(int value);
// The gauge's position (0 without a window).
int ProgressPosition();
void ProgressSetMax(int max);
// Closes the window when it is open and `owned`. A gauge that did not reach its maximum leaves the line
// "Progress <position> of <maximum>" in the log.
void EndProgress(bool owned);

// Whether the window is open.
bool ProgressWindowOpen();
// The Cancel button: calls the cancel handler (when set) and sets the cancel flag.
void ProgressCancel();
// Whether Cancel was pressed since the window opened.
bool ProgressCancelPressed();
// Whether a window with Cancel would be shown with a Cancel the user can press (a view is installed that has
// one): a wait that only Cancel ends must not start without it.
bool ProgressCancelOffered();

// Ends a window that the scope opened (BeginProgress/ShowInfo result), also on the way out of an exception.
class ProgressScope {
 public:
  explicit ProgressScope(bool owned) : owned_(owned) {}
  ~ProgressScope() { EndProgress(owned_); }
  bool Owned() const { return owned_; }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  bool owned_;
};

// The planned work of an operation made of nested operations (a flash is erases, writes, reads and
// verifications, each with its own gauge steps): the owner counts its whole work before it starts, which
// becomes the gauge's maximum, and announces each part before running it. The nested operations' steps move
// the gauge within the announced part and no further, so the gauge neither passes its maximum nor fills
// early. Plans do not nest: an inner plan leaves the outer one in charge.
class ProgressPlan {
 public:
  explicit ProgressPlan(int total);
  ~ProgressPlan();
  ProgressPlan(const ProgressPlan&) = delete;
  ProgressPlan& operator=(const ProgressPlan&) = delete;

  // The part before is done; the next `n` of the plan begins.
  void Next(int n);
  // All of it is done (work that turned out not to be needed counts as done).
  void Finish();

 private:
  bool inCharge_;
  int total_;
};

}  // namespace quorix
