/*
 * Thin wrappers that choose a box kind and button set and hand the text to the installed
 * MessageService. AbortWithMessage shows an error box, then unwinds with SilentAbort.
 */
#include "base/MessageBoxes.h"

#include "base/Errors.h"

namespace quorix {

int MessageBox(const QString& text, MsgKind kind, int buttons) {
  return Messages().ShowMessage(text, kind, buttons);
}

int ErrorBox(const QString& text) {
  return MessageBox(text, MsgKind::Error, MsgButtons::Cancel);
}

int InfoBox(const QString& text) {
  return MessageBox(text, MsgKind::Information, MsgButtons::OK);
}

void AbortWithMessage(const QString& text) {
  ErrorBox(text + QLatin1String("\r\n\r\nOperation aborted"));
  throw SilentAbort();
}

}  // namespace quorix
