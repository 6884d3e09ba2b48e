#include "base/TextTools.h"

#include <algorithm>

namespace quorix {

namespace {
QString RemoveChars(QString text, QLatin1StringView chars) {
  text.removeIf(
      [chars](QChar c) { return c.unicode() < 0x80 && chars.contains(QLatin1Char(char(c.unicode()))); });
  return text;
}
}  // namespace

QString RemoveFileNameChars(const QString& text) {
  return RemoveChars(text, QLatin1StringView("\"*/:<>?\\|"));
}

QString RemoveDialogTextChars(const QString& text, bool alsoDots) {
  const QString removed = RemoveChars(text, QLatin1StringView("\n\r\"()*+,/:;<=>?[]\\^|"));
  return alsoDots ? RemoveChars(removed, QLatin1StringView(".")) : removed;
}

QByteArray FillText(const QByteArray& text, int length, char fill) {
  if (length <= 0) return {};
  QByteArray result(length, fill);
  result.replace(0, std::min<int>(text.size(), length), text.left(length));
  return result;
}

}  // namespace quorix
