/*
 * Holds the process-wide MessageService and ProgressDisplay pointers behind accessor functions.
 * Messages() falls back to a lazily built CLI implementation while none is installed, whereas
 * ProgressView() may be null. The scoped installers save the previous pointer and restore it on
 * destruction, so nested scopes must end in reverse order of their creation.
 */
#include "base/Messages.h"

#include "base/CliMessages.h"

namespace quorix {

namespace {
MessageService* g_messages = nullptr;
ProgressDisplay* g_progressView = nullptr;

MessageService& DefaultMessages() {
  // The function-local static is built on first use only, so a program that installs its own
  // service never creates it.
  static CliMessages messages;
  return messages;
}
}  // namespace

int MsgResultOf(int button) {
  switch (button) {
    case MsgButtons::Yes:
      return MsgResult::Yes;
    case MsgButtons::No:
      return MsgResult::No;
    case MsgButtons::OK:
      return MsgResult::OK;
    default:
      // Cancel and any unknown value or combined bit set map to Cancel.
      return MsgResult::Cancel;
  }
}

QList<int> MsgButtonsOf(int buttons) {
  QList<int> list;
  // Bits are tested in a fixed order, so the result follows Yes, No, OK, Cancel whatever order the
  // caller combined them in.
  for (int b : {MsgButtons::Yes, MsgButtons::No, MsgButtons::OK, MsgButtons::Cancel})
    if (buttons & b) list.append(b);
  return list;
}

MessageService& Messages() {
  return g_messages ? *g_messages : DefaultMessages();
}

void SetMessages(MessageService* messages) {
  g_messages = messages;
}

// The previous pointer may be null; restoring null puts Messages() back on the default.
ScopedMessages::ScopedMessages(MessageService& messages) : previous_(g_messages) {
  g_messages = &messages;
}

ScopedMessages::~ScopedMessages() {
  g_messages = previous_;
}

ProgressDisplay* ProgressView() {
  return g_progressView;
}

void SetProgressView(ProgressDisplay* view) {
  g_progressView = view;
}

ScopedProgressDisplay::ScopedProgressDisplay(ProgressDisplay& view) : previous_(g_progressView) {
  g_progressView = &view;
}

ScopedProgressDisplay::~ScopedProgressDisplay() {
  g_progressView = previous_;
}

}  // namespace quorix
