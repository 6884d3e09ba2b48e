#pragma once

#include <QByteArray>
#include <QString>

namespace quorix {

// Removes the characters a file name cannot hold: " * / : < > ? \ | and control characters.
QString RemoveFileNameChars(const QString& text);
// Removes line feed, carriage return and " ( ) * + , / : ; < = > ? [ ] \ ^ | and, with `alsoDots`, ".".
QString RemoveDialogTextChars(const QString& text, bool alsoDots);
// Control characters shown as text. Each control character (U+0000 to U+001F, U+007F to U+009F) and the
// no-break space U+00A0 becomes \xHH, two lower-case hex digits ("\x1b" for ESC, "\x00" for NUL); a
// backslash that would otherwise be read as the start of such an escape (a backslash followed by x and the
// two hex digits of one of those characters or of a backslash) becomes \x5c. Every other character, other
// backslashes included, stays as it is, so a plain text is shown unchanged. UnescapeControlChars undoes it
// exactly: UnescapeControlChars(EscapeControlChars(t)) == t for every t; on a text that holds no such
// escape it changes nothing.
QString EscapeControlChars(const QString& text);
QString UnescapeControlChars(const QString& text);
// Whether `c` is a control character (U+0000 to U+001F, U+007F to U+009F).
bool IsControlChar(QChar c);
// Removes control characters and spaces (everything up to U+0020) at both ends.
QString TrimText(const QString& text);

// `length` bytes of `fill` with `text` copied in front (cut to `length`).
QByteArray FillText(const QByteArray& text, int length, char fill = char(0xFF));

}  // namespace quorix
