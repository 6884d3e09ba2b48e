/*
 * Keeps the process-wide message and progress-view pointers. Messages() falls back to a text
 * implementation built on first use. The scoped types install a pointer and put back the previous
 * one, so nested scopes must end in reverse order.
 */
#include "logging/Messages.h"

#include "logging/CliMessages.h"

namespace {
IMessages* g_messages = nullptr;
IProgressView* g_progressView = nullptr;

IMessages& DefaultMessages() {
  static TCliMessages messages;
  return messages;
}
}  // namespace

int MsgResultOf(int button) {
  switch (button) {
    case MsgButtons::Yes: return MsgResult::Yes;
    case MsgButtons::No: return MsgResult::No;
    case MsgButtons::OK: return MsgResult::OK;
    // Any other value, a combined set included, counts as Cancel.
    default: return MsgResult::Cancel;
  }
}

QList<int> MsgButtonsOf(int buttons) {
  QList<int> list;
  for (int b : {MsgButtons::Yes, MsgButtons::No, MsgButtons::OK, MsgButtons::Cancel})
    if (buttons & b) list.append(b);
  return list;
}

IMessages& Messages() { return g_messages ? *g_messages : DefaultMessages(); }

void SetMessages(IMessages* messages) { g_messages = messages; }

TScopedMessages::TScopedMessages(IMessages& messages) : previous_(g_messages) { g_messages = &messages; }

TScopedMessages::~TScopedMessages() { g_messages = previous_; }

IProgressView* ProgressView() { return g_progressView; }

void SetProgressView(IProgressView* view) { g_progressView = view; }

TScopedProgressView::TScopedProgressView(IProgressView& view) : previous_(g_progressView) {
  g_progressView = &view;
}

TScopedProgressView::~TScopedProgressView() { g_progressView = previous_; }
