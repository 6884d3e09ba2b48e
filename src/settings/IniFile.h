#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace quorix {

// An INI file kept in memory: "[Section]" lines and "Key=Value" lines. Sections and keys are found
// whatever their case; everything the file held (other sections and keys, comments) is kept, values are
// overwritten where they stand and new ones appended, so the file keeps its order. Written with CR LF
// line ends, as a whole or not at all.
class IniFile {
 public:
  // How WriteBool spells its values.
  enum class BoolStyle { Digits, Words };  // "1"/"0" or "TRUE"/"FALSE"

  // Reads `fileName` when it exists; a file that does not exist yet is an empty one. Throws
  // OperationError when the file exists but cannot be read.
  explicit IniFile(const QString& fileName);
  // The same, with nothing in place of the error when the file exists but cannot be read.
  static std::optional<IniFile> OpenReadable(const QString& fileName);

  const QString& FileName() const { return fileName_; }

  // The sections and the keys of a section, in file order.
  QStringList Sections() const;
  QStringList Keys(const QString& section) const;
  bool SectionExists(const QString& section) const;
  bool ValueExists(const QString& section, const QString& key) const;

  // The value as written (spaces around it removed), or nullopt when the key is missing.
  std::optional<QString> Value(const QString& section, const QString& key) const;
  QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
  // Decimal, or hexadecimal with "0x" or "$"; a missing key or a value that is no such number gives the
  // default.
  int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
  // A number (0 false, anything else true) or one of the words TRUE, YES, Y / FALSE, NO, N in any case;
  // anything else gives the default.
  bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

  // Sets a value, creating the section and the key when they are missing. Line breaks in a value become
  // spaces (a value is one line). A section or key name that cannot be written as one (empty, or holding a
  // line break, '=' in a key, ']' in a section, spaces at its ends) throws std::invalid_argument.
  void WriteString(const QString& section, const QString& key, const QString& value);
  void WriteInteger(const QString& section, const QString& key, int value);
  void WriteBool(const QString& section, const QString& key, bool value, BoolStyle style = BoolStyle::Digits);

  void DeleteKey(const QString& section, const QString& key);
  void EraseSection(const QString& section);

  // The file's text as UpdateFile writes it.
  QByteArray Text() const;
  // Writes the file: a temporary file beside it is renamed over the old one, so the file is never left
  // half-written. Throws OperationError when the file cannot be written.
  void UpdateFile() const;

 private:
  struct Line {
    QString key;   // empty for a line that is no entry (comment, blank, anything else)
    QString text;  // the value of an entry, the whole line otherwise
  };
  struct Section {
    QString name;  // empty for the lines before the first section
    QList<Line> lines;
  };

  void Parse(const QString& text);
  const Section* FindSection(const QString& name) const;
  Section* FindSection(const QString& name);
  static const Line* FindLine(const Section& section, const QString& key);

  QString fileName_;
  QList<Section> sections_;  // the first one holds the lines before any section header
};

}  // namespace quorix
