#pragma once

#include <QString>

#include "base/Messages.h"

namespace quorix {

// The message routines: boxes through the installed messages implementation.

// Shows a box through the installed messages implementation; returns a MsgResult.
int MessageBox(const QString& text, MsgKind kind, int buttons);
int ErrorBox(const QString& text);
int InfoBox(const QString& text);

// Shows text, a blank line and "Operation aborted" in an error box, then throws SilentAbort.
[[noreturn]] void AbortWithMessage(const QString& text);

}  // namespace quorix
