/*
 * Keeps an INI file in memory as an ordered list of sections, each holding key/value entries and
 * verbatim other lines such as comments and blanks. The constructor reads and parses an existing
 * file. The Read* methods look up names case-insensitively, and the Write*, DeleteKey and
 * EraseSection methods edit the list in place. Text renders the list with CRLF line ends, and
 * UpdateFile writes it out, so edits stay in memory until then. Section 0 is nameless and holds
 * the lines before the first header; every lookup by name skips it.
 */
#include "settings/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <stdexcept>

#include "base/Errors.h"
#include "base/FileOutput.h"

namespace quorix {

namespace {

// Section and key names are matched without regard to case, so "Main" and "MAIN" address the same
// section.
bool SameName(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool HasLineBreak(const QString& text) {
  return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// Refuses a name that Parse would not read back unchanged: Parse trims names and ends them at the
// last ']'.
void CheckSectionName(const QString& name) {
  if (name.isEmpty() || name.trimmed() != name || HasLineBreak(name) || name.contains(QLatin1Char(']')))
    throw std::invalid_argument("INI section name cannot be written: " + name.toStdString());
}

// Refuses a key that Parse would read differently: an '=' would split it, a leading '[' could make
// a header, a leading ';' a comment, and outer spaces are trimmed away.
void CheckKeyName(const QString& key) {
  if (key.isEmpty() || key.trimmed() != key || HasLineBreak(key) || key.contains(QLatin1Char('=')) ||
      key.startsWith(QLatin1Char('[')) || key.startsWith(QLatin1Char(';')))
    throw std::invalid_argument("INI key cannot be written: " + key.toStdString());
}

// Text files of older versions may be in a single-byte code page: what is not valid UTF-8 is read as
// Latin-1.
QString DecodeText(const QByteArray& bytes) {
  QByteArray data = bytes;
  if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
  // Any invalid UTF-8 sequence sets hasError, and the whole text is then taken as Latin-1, which
  // maps every byte.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(data);
  return utf8.hasError() ? QString::fromLatin1(data) : text;
}

}  // namespace

IniFile::IniFile(const QString& fileName) : fileName_(fileName) {
  // Index 0 is the nameless section for lines before the first header, so a missing file still
  // gives an object that can be filled and written.
  sections_.append(Section{});
  // A device or a pipe (a link to /dev/null, say) holds no entries: it is not read, only written.
  QFile file(fileName_);
  const QFileInfo info(file);
  if (!info.exists() || (!info.isFile() && !info.isDir())) return;
  // An existing file that cannot be opened throws OperationError; OpenReadable turns exactly that
  // error into nullopt.
  if (!file.open(QIODevice::ReadOnly))
    throw OperationError(QStringLiteral("Cannot read the file \"%1\": %2")
                             .arg(QDir::toNativeSeparators(fileName_), file.errorString()));
  Parse(DecodeText(file.readAll()));
}

std::optional<IniFile> IniFile::OpenReadable(const QString& fileName) {
  try {
    return IniFile(fileName);
  } catch (const OperationError&) {
    return std::nullopt;
  }
}

void IniFile::Parse(const QString& text) {
  QString normalized = text;
  normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines = normalized.split(QLatin1Char('\n'));
  // A file ending in a newline splits into a final empty piece, which is dropped here.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();

  Section* current = &sections_.first();
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    if (line.startsWith(QLatin1Char('[')) && line.contains(QLatin1Char(']'))) {
      // The name runs from after '[' to the last ']' and is trimmed, e.g. "[ Esc1 ] ;x" gives
      // "Esc1".
      const QString name = line.mid(1, line.lastIndexOf(QLatin1Char(']')) - 1).trimmed();
      // A section that appears twice is one section: its later lines join the first.
      current = FindSection(name);
      // A header with an empty name always opens a new section.
      if (!current || name.isEmpty()) {
        sections_.append(Section{name, {}});
        current = &sections_.last();
      }
      continue;
    }
    const int eq = line.indexOf(QLatin1Char('='));
    // A line is an entry only when '=' comes after the first character and the line is not a ';'
    // comment. Any other line, such as "=x", is kept raw and untrimmed with an empty key, so it is
    // written back unchanged.
    if (eq > 0 && !line.startsWith(QLatin1Char(';')))
      current->lines.append(Line{line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    else
      current->lines.append(Line{QString(), raw});
  }
  // Blank lines between sections are written anew.
  for (Section& section : sections_)
    while (!section.lines.isEmpty() && section.lines.last().key.isEmpty() &&
           section.lines.last().text.trimmed().isEmpty())
      section.lines.removeLast();
}

const IniFile::Section* IniFile::FindSection(const QString& name) const {
  for (int i = 1; i < sections_.size(); ++i)
    if (SameName(sections_[i].name, name)) return &sections_[i];
  return nullptr;
}

IniFile::Section* IniFile::FindSection(const QString& name) {
  // The non-const overload reuses the const search and casts away const on the result.
  return const_cast<Section*>(static_cast<const IniFile*>(this)->FindSection(name));
}

const IniFile::Line* IniFile::FindLine(const Section& section, const QString& key) {
  for (const Line& line : section.lines)
    if (!line.key.isEmpty() && SameName(line.key, key)) return &line;
  return nullptr;
}

QStringList IniFile::Sections() const {
  QStringList names;
  for (int i = 1; i < sections_.size(); ++i) names << sections_[i].name;
  return names;
}

QStringList IniFile::Keys(const QString& section) const {
  QStringList keys;
  if (const Section* s = FindSection(section))
    for (const Line& line : s->lines)
      if (!line.key.isEmpty()) keys << line.key;
  return keys;
}

bool IniFile::SectionExists(const QString& section) const {
  return FindSection(section) != nullptr;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const {
  return Value(section, key).has_value();
}

std::optional<QString> IniFile::Value(const QString& section, const QString& key) const {
  const Section* s = FindSection(section);
  const Line* line = s ? FindLine(*s, key) : nullptr;
  return line ? std::optional<QString>(line->text) : std::nullopt;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
  return Value(section, key).value_or(defaultValue);
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
  const std::optional<QString> value = Value(section, key);
  if (!value) return defaultValue;
  bool ok = false;
  int result = 0;
  // Accepts "0x1A" or "$1A" as hex, or decimal otherwise; "$1A" gives 26. Text that does not parse
  // falls back to defaultValue.
  if (value->startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    result = value->mid(2).toInt(&ok, 16);
  else if (value->startsWith(QLatin1Char('$')))
    result = value->mid(1).toInt(&ok, 16);
  else
    result = value->toInt(&ok, 10);
  return ok ? result : defaultValue;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
  const std::optional<QString> value = Value(section, key);
  if (!value) return defaultValue;
  // The words are checked ignoring case. After that, any integer counts, with nonzero meaning
  // true: "2" is true and "abc" gives defaultValue.
  const QString word = value->toUpper();
  if (word == QLatin1String("TRUE") || word == QLatin1String("YES") || word == QLatin1String("Y"))
    return true;
  if (word == QLatin1String("FALSE") || word == QLatin1String("NO") || word == QLatin1String("N"))
    return false;
  bool ok = false;
  const qint64 number = value->toLongLong(&ok, 10);
  return ok ? number != 0 : defaultValue;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  CheckSectionName(section);
  CheckKeyName(key);
  QString text = value;
  // Line breaks become spaces and the value is trimmed, because an entry must fit on one line and
  // Parse trims values anyway.
  text.replace(QLatin1String("\r\n"), QLatin1String(" "));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  text = text.trimmed();

  Section* s = FindSection(section);
  if (!s) {
    sections_.append(Section{section, {}});
    s = &sections_.last();
  }
  for (Line& line : s->lines) {
    if (!line.key.isEmpty() && SameName(line.key, key)) {
      line.text = text;
      return;
    }
  }
  // New keys go after the section's last entry, ahead of trailing comments.
  int at = s->lines.size();
  while (at > 0 && s->lines[at - 1].key.isEmpty()) --at;
  // When the section has no entries at all, the walk reaches 0 and the key is appended instead.
  // With lines [a=1, ;note] the new key lands at index 1.
  if (at == 0) at = s->lines.size();
  s->lines.insert(at, Line{key, text});
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value) {
  WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value, BoolStyle style) {
  if (style == BoolStyle::Words)
    WriteString(section, key, value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
  else
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::DeleteKey(const QString& section, const QString& key) {
  Section* s = FindSection(section);
  if (!s) return;
  // Parse keeps duplicate keys, but this removes only the first match, so a later duplicate then
  // becomes the value seen.
  for (int i = 0; i < s->lines.size(); ++i) {
    if (!s->lines[i].key.isEmpty() && SameName(s->lines[i].key, key)) {
      s->lines.removeAt(i);
      return;
    }
  }
}

void IniFile::EraseSection(const QString& section) {
  // Removes the first section with that name; the nameless section 0 cannot be erased.
  for (int i = 1; i < sections_.size(); ++i) {
    if (SameName(sections_[i].name, section)) {
      sections_.removeAt(i);
      return;
    }
  }
}

QByteArray IniFile::Text() const {
  QString text;
  bool first = true;
  for (int i = 0; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    // The nameless section is written only if it has lines. Sections after it are separated by one
    // blank line, which replaces the blank lines Parse trimmed.
    if (i == 0 && s.lines.isEmpty()) continue;
    if (!first) text += QLatin1String("\r\n");
    first = false;
    if (i > 0) text += QLatin1Char('[') + s.name + QLatin1String("]\r\n");
    for (const Line& line : s.lines)
      text +=
          (line.key.isEmpty() ? line.text : line.key + QLatin1Char('=') + line.text) + QLatin1String("\r\n");
  }
  // Output is UTF-8 with no BOM, whatever encoding was read.
  return text.toUtf8();
}

void IniFile::UpdateFile() const {
  WriteWholeFile(fileName_, Text());
}

}  // namespace quorix
