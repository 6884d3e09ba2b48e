/*
 * Turns the findings into one question text and decides whether they need a Yes/No answer or only
 * information.
 */
#include "workflow/FlashFindings.h"

namespace quorix {

namespace {
const QString kCrLf = QStringLiteral("\r\n");
}  // namespace

bool FlashFindings::NeedsAgreement() const {
  // Warnings that are just the same-revision note only inform; severe text or any other warnings
  // ask.
  return !severe.isEmpty() || (!warnings.isEmpty() && !(revisionIsNote && warnings == revision));
}

QString FlashFindings::Text() const {
  QString text;
  if (!severe.isEmpty()) text += QStringLiteral("W A R N I N G") + kCrLf + severe + kCrLf + kCrLf;
  if (!warnings.isEmpty()) text += warnings + kCrLf + kCrLf;
  text += question + kCrLf + imageText;
  if (!fileNote.isEmpty()) text += kCrLf + fileNote;
  if (!bootloader.isEmpty()) text += kCrLf + kCrLf + bootloader;
  return text;
}

}  // namespace quorix
