#pragma once

#include <QByteArray>
#include <QString>

namespace quorix {

// Removes the characters a file name cannot hold: " * / : < > ? \ |
QString RemoveFileNameChars(const QString& text);
// Removes line feed, carriage return and " ( ) * + , / : ; < = > ? [ ] \ ^ | and, with `alsoDots`, ".".
QString RemoveDialogTextChars(const QString& text, bool alsoDots);
// `length` bytes of `fill` with `text` copied in front (cut to `length`).
QByteArray FillText(const QByteArray& text, int length, char fill = char(0xFF));

}  // namespace quorix
