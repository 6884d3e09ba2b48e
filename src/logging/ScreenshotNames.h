#pragma once

#include <QDate>
#include <QString>

#include "base/Messages.h"

namespace quorix {

// The folder the last screenshot went to (empty at first).
QString LastScreenshotFolder();
void SetLastScreenshotFolder(const QString& folder);
// The save question for a screenshot proposed as `name` (folder and extension optional): start folder
// from the name or else the last screenshot folder, extension from the name or else ".png", and the
// name + "_" + YYMMDD + "_" + n with the first n from 1 to 9 whose file does not exist (9 when all do).
FileQuestion ScreenshotQuestion(const QString& name, bool withText,
                                const QDate& today = QDate::currentDate());
// The screenshot name a message box proposes for its text: no dialog characters, dots, spaces or "-",
// at most 30 characters.
QString ScreenshotNameFromText(const QString& text);
// Where the text of a screenshot goes: the picture's file with the extension ".txt".
QString ScreenshotTextFileName(const QString& pictureFile);
// Whether a chosen picture file name is long enough to be saved (more than 4 characters).
bool ScreenshotNameUsable(const QString& fileName);

}  // namespace quorix
