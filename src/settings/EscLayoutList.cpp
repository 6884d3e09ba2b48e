/*
 * Holds the process-wide table of ESC hardware layouts and reads it from two sources: a binary
 * resource, where each read is bounds-checked, and text lines with ';'-separated fields.
 * ParseLayoutResource and LayoutResourceBytes convert between the binary form and EscLayout
 * records. ParseLayoutLine turns one text line into a record or rejects it, and throws
 * OperationError for a malformed field. EscLayoutList's Read methods log each load as an indented
 * step, which LogLoaded or LoadFailure closes. The free Load functions drive the list returned by
 * ESCLayouts() and turn the errors into error boxes. A fixed table of SimonK types sits at the
 * end.
 */
#include "settings/EscLayoutList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "base/Errors.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "logging/Log.h"

namespace quorix {

namespace {

// The smallest entry of a layout resource: four empty texts (their length bytes) and eight single bytes.
constexpr int kSmallestResourceEntry = 4 + 8;

// Reads a layout resource front to back; every read past the end is an OperationError.
class ResourceReader {
 public:
  // Keeps only a reference, so `data` must outlive the reader. Reading starts at offset 0, and
  // errors name no entry until SetEntry is called.
  explicit ResourceReader(const QByteArray& data) : data_(data) {}

  // Bytes not yet consumed; the entry-count check in ParseLayoutResource divides this.
  int Remaining() const { return static_cast<int>(data_.size() - pos_); }

  // Assembles the four bytes little-endian, from the highest byte down: bytes 03 00 00 00 give 3.
  std::uint32_t Count() {
    Need(4, QStringLiteral("its entry count"));
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(data_[pos_ + i]);
    pos_ += 4;
    return value;
  }

  // `what` names the field in the error when the data ends before it.
  std::uint8_t Byte(const QString& what) {
    Need(1, what);
    return static_cast<std::uint8_t>(data_[pos_++]);
  }

  // A length byte followed by that many Latin-1 bytes, so a text is 0 to 255 characters; length 0
  // gives an empty string.
  QString Text(const QString& what) {
    const int length = Byte(what);
    Need(length, what);
    const QString text = QString::fromLatin1(data_.constData() + pos_, length);
    pos_ += length;
    return text;
  }

  // From here on, an error names entry `entry` instead of the data as a whole.
  void SetEntry(int entry) { entry_ = entry; }

 private:
  // Passes when the read of `bytes` ends at or before the end of the data. Otherwise it throws,
  // with a message that names the entry once SetEntry has been called.
  void Need(qsizetype bytes, const QString& what) const {
    if (pos_ + bytes <= data_.size()) return;
    throw OperationError(entry_ < 0 ? QStringLiteral("the data ends before %1").arg(what)
                                    : QStringLiteral("entry %1 ends before its %2").arg(entry_).arg(what));
  }

  // A reference, not a copy (see the constructor).
  const QByteArray& data_;
  qsizetype pos_ = 0;
  int entry_ = -1;
};

// Cut to 255 bytes so that the length fits in the single length byte LayoutResourceBytes writes
// before it.
QByteArray ResourceText(const QString& text) {
  return text.toLatin1().left(kLayoutTextMaxLength);
}

// Text files are read as UTF-8 when they are valid UTF-8, otherwise as Latin-1.
QString DecodeText(const QByteArray& bytes) {
  // Stateless, so the result depends only on `bytes`. A single invalid sequence anywhere makes the
  // whole file decode as Latin-1.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(bytes);
  return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// Trims first, then cuts, so surrounding blanks do not count towards the 255.
QString CutText(const QString& text) {
  return text.trimmed().left(kLayoutTextMaxLength);
}

// Always throws. For example, text "x", kind "number" and field "Reserved" give "\"x\" is not a
// valid number for Reserved."
[[noreturn]] void Malformed(const QString& text, const char* kind, const char* field) {
  throw OperationError(
      FormatMessage(QStringLiteral("\"%s\" is not a valid %s for %s."), {text, kind, field}));
}

// Accepts 1 to 3 ASCII digits after trimming, with a value of at most 255. "256", "-1", "+5" and
// "1.0" all give nothing.
std::optional<std::uint8_t> DecimalByte(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty() || t.size() > 3) return std::nullopt;
  int value = 0;
  for (const QChar c : t) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    value = value * 10 + (c.unicode() - '0');
  }
  if (value > 0xFF) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// Hex digits only: the fuse fields are taken by position, so a blank there is malformed, never skipped.
std::optional<std::uint8_t> HexByte(const QString& text) {
  // Not trimmed. Each character must be an ASCII digit or a-f in either case, and the value is
  // checked after each digit: "1FF" fails at its third digit, while "0FF" gives 255.
  if (text.isEmpty()) return std::nullopt;
  int value = 0;
  for (const QChar c : text) {
    const int digit = c.isDigit() && c.unicode() < 128 ? c.unicode() - '0'
                      : c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')
                          ? c.toLower().unicode() - 'a' + 10
                          : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + digit;
    if (value > 0xFF) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

// The boolean words of the program's text files, and numbers (0 is false).
std::optional<bool> BooleanWord(const QString& text) {
  // Matched after trimming and upper-casing, so "yes" and " y " count. Otherwise it takes a
  // base-10 number: "2" or "-1" give true, "0" gives false, and "maybe" gives nothing.
  const QString t = text.trimmed().toUpper();
  if (t == QLatin1String("TRUE") || t == QLatin1String("YES") || t == QLatin1String("Y")) return true;
  if (t == QLatin1String("FALSE") || t == QLatin1String("NO") || t == QLatin1String("N")) return false;
  bool ok = false;
  const qlonglong number = t.toLongLong(&ok, 10);
  if (ok) return number != 0;
  return std::nullopt;
}

// Opens an indented log step; each caller must close it with LogLoaded or LoadFailure.
void LogLoading(const QString& source) {
  LogNavyLn(FormatMessage(QStringLiteral("Loading ESC Layout list: %s"), {source}));
  LogIndent();
}

// At detail level 2 and above every entry read is logged with its name and description.
void LogEntry(const EscLayout& entry) {
  if (LogActive() && LogLevel() > 1) LogBlackLn(entry.Name + QLatin1Char(' ') + entry.Description);
}

void LogCount(int count) {
  LogBlueLn(FormatMessage(QStringLiteral("Reading Info for: %d ESC"), {count}));
}

// Ends the step that LogLoading began.
void LogLoaded() {
  LogUnindent();
  LogResult(true);
}

// Ends the step that LogLoading began with the failure, and gives the error to throw.
OperationError LoadFailure(const QString& message) {
  LogRedLn(QString(message).replace(QLatin1String("\r\n"), QLatin1String(" ")));
  LogUnindent();
  LogResult(false);
  return OperationError(message);
}

}  // namespace

// Nothing is kept on failure: the OperationError leaves the function before the vector is
// returned.
std::vector<EscLayout> ParseLayoutResource(const QByteArray& data) {
  ResourceReader reader(data);
  const std::uint32_t count = reader.Count();
  // Checked before anything is allocated: a damaged count must not ask for gigabytes.
  if (count > static_cast<std::uint32_t>(reader.Remaining() / kSmallestResourceEntry))
    throw OperationError(QStringLiteral("it announces %1 entries, but only %2 bytes follow")
                             .arg(count)
                             .arg(reader.Remaining()));
  // Reserving is bounded by the check above: with 100 bytes left, at most 100 / 12 = 8 entries can
  // be announced.
  std::vector<EscLayout> entries;
  entries.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Set before the entry's first read, so a short entry is reported with its index.
    reader.SetEntry(static_cast<int>(i));
    EscLayout e;
    e.Name = reader.Text(QStringLiteral("name"));
    e.Reserved = reader.Byte(QStringLiteral("reserved byte"));
    e.DampedMinRevision = reader.Byte(QStringLiteral("damped-mode revision"));
    e.BecSteps = reader.Byte(QStringLiteral("BEC steps"));
    e.Description = reader.Text(QStringLiteral("description"));
    e.ClockMHz = reader.Byte(QStringLiteral("clock"));
    e.OwnHardwareData = reader.Byte(QStringLiteral("hardware data flag")) != 0;
    e.BootloaderPin1 = reader.Text(QStringLiteral("first bootloader pin"));
    e.BootloaderPin2 = reader.Text(QStringLiteral("second bootloader pin"));
    e.FuseLow = reader.Byte(QStringLiteral("low fuse"));
    e.FuseHigh = reader.Byte(QStringLiteral("high fuse"));
    e.FuseExtended = reader.Byte(QStringLiteral("extended fuse"));
    entries.push_back(std::move(e));
  }
  return entries;
}

// Writes the fields in exactly the order ParseLayoutResource reads them. A round trip gives equal
// entries only when every text is Latin-1 and at most 255 characters long.
QByteArray LayoutResourceBytes(const std::vector<EscLayout>& entries) {
  QByteArray data;
  const auto count = static_cast<std::uint32_t>(entries.size());
  // Little-endian count, the inverse of ResourceReader::Count.
  for (int i = 0; i < 4; ++i) data.append(static_cast<char>((count >> (8 * i)) & 0xFF));
  // Writes the length byte first; it never exceeds 255 because ResourceText cuts the bytes.
  const auto text = [&data](const QString& t) {
    const QByteArray bytes = ResourceText(t);
    data.append(static_cast<char>(bytes.size()));
    data.append(bytes);
  };
  const auto byte = [&data](std::uint8_t b) { data.append(static_cast<char>(b)); };
  for (const EscLayout& e : entries) {
    text(e.Name);
    byte(e.Reserved);
    byte(e.DampedMinRevision);
    byte(e.BecSteps);
    text(e.Description);
    byte(e.ClockMHz);
    byte(e.OwnHardwareData ? 1 : 0);
    text(e.BootloaderPin1);
    text(e.BootloaderPin2);
    byte(e.FuseLow);
    byte(e.FuseHigh);
    byte(e.FuseExtended);
  }
  return data;
}

// "//" anywhere starts the comment, even inside a description.
std::optional<EscLayout> ParseLayoutLine(const QString& fullLine) {
  const qsizetype comment = fullLine.indexOf(QLatin1String("//"));
  const QString line = comment < 0 ? fullLine : fullLine.left(comment);

  // Fields 1 to 10 each end with ';'; from the first one without it, that field and the rest are empty.
  constexpr int kDelimitedFields = 10;
  std::array<QString, kDelimitedFields> field;
  int delimited = 0;
  qsizetype pos = 0;
  // Stops at ten fields or at the first missing ';'. Afterwards `pos` points just past the tenth
  // ';', where the high fuse begins.
  while (delimited < kDelimitedFields) {
    const qsizetype end = line.indexOf(QLatin1Char(';'), pos);
    if (end < 0) break;
    field[delimited++] = line.mid(pos, end - pos);
    pos = end + 1;
  }

  EscLayout e;
  e.Name = CutText(field[0]);
  e.Description = CutText(field[4]);
  // Name, the three numeric fields and the description are required; a line without them (a blank
  // or comment line, for example) is skipped, not an error.
  if (e.Name.isEmpty() || field[1].trimmed().isEmpty() || field[2].trimmed().isEmpty() ||
      field[3].trimmed().isEmpty() || e.Description.isEmpty())
    return std::nullopt;

  const auto decimal = [](const QString& text, const char* name) {
    const std::optional<std::uint8_t> value = DecimalByte(text);
    if (!value) Malformed(text.trimmed(), "number", name);
    return *value;
  };
  e.Reserved = decimal(field[1], "Reserved");
  e.DampedMinRevision = decimal(field[2], "DampedMinRevision");
  // BEC steps may be a number or a boolean word (true gives 1). Any other text gives 0 rather than
  // an error.
  if (const std::optional<std::uint8_t> steps = DecimalByte(field[3]))
    e.BecSteps = *steps;
  else
    e.BecSteps = BooleanWord(field[3]).value_or(false) ? 1 : 0;
  // An empty clock or hardware-data field keeps the default (0 or false); a non-empty one must
  // parse.
  if (!field[5].trimmed().isEmpty()) e.ClockMHz = decimal(field[5], "ClockMHz");
  if (!field[6].trimmed().isEmpty()) {
    const std::optional<bool> own = BooleanWord(field[6]);
    if (!own) Malformed(field[6].trimmed(), "boolean value", "OwnHardwareData");
    e.OwnHardwareData = *own;
  }
  e.BootloaderPin1 = CutText(field[7]);
  e.BootloaderPin2 = CutText(field[8]);

  // Example: "...;3F;CA;00" has low fuse "3F", so width 2, high = mid(pos, 2) = "CA" and extended
  // = mid(pos + 3, 2) = "00". With fewer than ten separators all fuses stay 0.
  if (delimited == kDelimitedFields) {
    // The high and extended fuse are as wide as the low fuse and follow it, one separator apart.
    const qsizetype width = field[9].size();
    const QString high = line.mid(pos, width);
    const QString extended = line.mid(pos + width + 1, width);
    const auto hex = [](const QString& text, const char* name) {
      const std::optional<std::uint8_t> value = HexByte(text);
      if (!value) Malformed(text, "hexadecimal byte", name);
      return *value;
    };
    e.FuseLow = hex(field[9], "FuseLow");
    e.FuseHigh = hex(high, "FuseHigh");
    e.FuseExtended = hex(extended, "FuseExtended");
  }

  // Checked last, so a malformed field throws even on a line whose clock would have dropped it.
  if (e.ClockMHz != 0 && e.ClockMHz != 8 && e.ClockMHz != 16) return std::nullopt;
  return e;
}

// Linear search; the first match wins. A match at index 0 returns 0, the same as no match.
int EscLayoutList::FindLayout(const QString& name) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].Name.compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  return 0;
}

// Any valid index, including the placeholder at 0.
std::optional<EscLayout> EscLayoutList::Entry(int index) const {
  if (index < 0 || index >= Count()) return std::nullopt;
  return entries_[static_cast<std::size_t>(index)];
}

// Unlike Entry, index 0 gives nothing.
std::optional<EscLayoutFacts> EscLayoutList::LayoutFacts(int index) const {
  if (index <= 0 || index >= Count()) return std::nullopt;
  const EscLayout& e = entries_[static_cast<std::size_t>(index)];
  return EscLayoutFacts{e.Name, e.Description, e.DampedMinRevision, e.BecSteps};
}

// The name is looked up case-insensitively, so "TGY" replaces "tgy". The replaced entry keeps its
// index.
int EscLayoutList::AddOrReplace(const EscLayout& entry) {
  if (const int found = FindLayout(entry.Name); found > 0) {
    entries_[static_cast<std::size_t>(found)] = entry;
    return found;
  }
  // The placeholder is a default EscLayout with an empty name.
  if (entries_.empty()) entries_.emplace_back();
  entries_.push_back(entry);
  return Count() - 1;
}

// Cleared before parsing, so a failure leaves the list empty. Resource entries are taken as they
// are, entry 0 included; no placeholder is inserted.
void EscLayoutList::ReadResource(const QByteArray& data, const QString& resourceName) {
  entries_.clear();
  LogLoading(resourceName);
  try {
    entries_ = ParseLayoutResource(data);
  } catch (const OperationError& e) {
    const QString message = FormatMessage(QStringLiteral("The ESC layout list \"%s\" is damaged:\\n%s."),
                                          {resourceName, e.Text()});
    // LoadFailure closes the log step opened above before the error is thrown.
    throw LoadFailure(message);
  }
  LogCount(Count());
  for (const EscLayout& entry : entries_) LogEntry(entry);
  LogLoaded();
}

// Text entries are added to what the list already holds, through AddOrReplace, instead of
// replacing the list.
int EscLayoutList::ReadText(const QByteArray& text, const QString& sourceName) {
  LogLoading(sourceName);
  const QStringList lines = DecodeText(text).split(QLatin1Char('\n'));
  int taken = 0;
  for (int i = 0; i < lines.size(); ++i) {
    QString line = lines[i];
    // Handles CRLF files; the split itself was on '\n' only.
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    std::optional<EscLayout> entry;
    try {
      entry = ParseLayoutLine(line);
    } catch (const OperationError& e) {
      const QString message = FormatMessage(
          QStringLiteral(
              "Error in ESC layout list \"%s\", line %d:\\n%s\\nThe rest of the file was not read."),
          {sourceName, i + 1, e.Text()});
      // The count logged is of the lines taken before the failing line, which stay in the list.
      LogCount(taken);
      throw LoadFailure(message);
    }
    if (!entry) continue;
    LogEntry(*entry);
    AddOrReplace(*entry);
    // Replacements count as taken too, so the result can exceed the number of new entries.
    ++taken;
  }
  LogCount(taken);
  LogLoaded();
  return taken;
}

// The whole file is read at once and decoded by DecodeText.
int EscLayoutList::ReadTextFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw OperationError(FormatMessage(QStringLiteral("Cannot read the ESC layout list \"%s\":\\n%s"),
                                       {fileName, file.errorString()}));
  return ReadText(file.readAll(), fileName);
}

// Constructed on first use and shared by every caller of the free functions below.
EscLayoutList& ESCLayouts() {
  static EscLayoutList list;
  return list;
}

int FindLayout(const QString& name) {
  return ESCLayouts().FindLayout(name);
}

std::optional<EscLayout> LayoutEntry(int index) {
  return ESCLayouts().Entry(index);
}

QString LayoutResourceName(McuFamilyKind family) {
  return family == McuFamilyKind::Atmel ? QStringLiteral("ESCLayoutsAtm") : QStringLiteral("ESCLayoutsSil");
}

// Clears even when `data` is empty, so an empty resource leaves an empty list.
bool LoadLayoutResource(const QByteArray& data, const QString& resourceName) {
  ESCLayouts().Clear();
  if (data.isEmpty()) return false;
  try {
    ESCLayouts().ReadResource(data, resourceName);
  } catch (const OperationError& e) {
    ErrorBox(e.Text());
    return false;
  }
  return true;
}

// A missing file is a silent false; only a read or parse error shows a box.
bool LoadLayoutTextFile(const QString& fileName) {
  if (!QFileInfo::exists(fileName)) return false;
  try {
    ESCLayouts().ReadTextFile(fileName);
  } catch (const OperationError& e) {
    ErrorBox(e.Text());
    return false;
  }
  return true;
}

// Returns the BESC.cfg path even when that does not exist either; LoadLayoutTextFile then returns
// false.
QString ExternalLayoutFile(const QString& folder) {
  const QDir dir(folder);
  const QString esc = dir.filePath(QStringLiteral("ESC.cfg"));
  return QFileInfo::exists(esc) ? esc : dir.filePath(QStringLiteral("BESC.cfg"));
}

// A constant table built at compile time; kSimonKLayoutCount fixes the number of rows.
const std::array<SimonKLayout, kSimonKLayoutCount>& SimonKLayouts() {
  static constexpr std::array<SimonKLayout, kSimonKLayoutCount> kLayouts = {{
      {"na", "", 0x3F, 0xCA, 0x00, "Unknown ESC"},
      {"afro", "PB0", 0x3F, 0xCA, 0x00, "Afro"},
      {"afro_hv", "PB0", 0x3F, 0xCA, 0x00, "AfroESC HV "},
      {"afro_nfet", "PB0", 0x3F, 0xCA, 0x00, "AfroESC 3"},
      {"afro2", "PB0", 0x3F, 0xCA, 0x00, "AfroESC 2"},
      {"arctictiger", "PB0", 0x3F, 0xCA, 0x00, "Arctic Tiger ESC 30A"},
      {"birdie70a", "PD2", 0x3F, 0xCA, 0x00,
       "Birdie 70A with all FETs on PORTD / Also Red Brick 200A green (RB200A)"},
      {"bs", "PD2", 0x2E, 0xCF, 0x00, "For HK Blue Series with n- and p-Channel FETs (old version)"},
      {"bs_nfet", "PD2", 0x2E, 0xCA, 0x00, "For HK Blue Series with only n-Channel FETs"},
      {"bs40a", "PD2", 0x2E, 0xCA, 0x00,
       "For HK Blue Series 40A (not F-40A) * the same as \"bs\" but with flipped AnFET and CnFET pins."},
      {"diy0", "PB0", 0x3F, 0xCA, 0x00, "HobbyKing Open ESC (unreleased rev 0)"},
      {"dlu40a", "PD2", 0x9F, 0xCA, 0x00, "Pulso Advance Plus DLU40A with all FETs on PORTD"},
      {"dlux", "PD2", 0xAE, 0xCA, 0x00, "Turnigy Dlux ESC 20A"},
      {"dys_nfet", "PB0", 0x3F, 0xCA, 0x00,
       "DYS all N-channel ESC, a mash-up of tgy and Mystery pin configurations"},
      {"hk200a", "PD2", 0xBF, 0xCA, 0x00,
       "Hobbyking SS Series 190-200A ESC (HK-SS200ALV) * Same as Red Brick 50A but with reversed A and C"},
      {"hm135a", "PD2", 0x3F, 0xCA, 0x00,
       "Hacker/Jeti Master 135-O-F5B with all FETs on PORTD * Same pinout as Pulso Advance Plus DLU40A but "
       "at "
       "12MHz   *"},
      {"kda", "PD2", 0xBF, 0xCA, 0x00, "Keda 12A with all FETs on PORTD"},
      {"maytech30a", "PD2", 0x3F, 0xCA, 0x00, "Maytech 30A and 20A "},
      {"maytech40a", "PD2", 0x3F, 0xCA, 0x00, "Maytech 40A"},
      {"maytech60a", "PD2", 0x3F, 0xCA, 0x00, "Maytech 60A"},
      {"mkblctrl1", "PB0", 0x3F, 0xCA, 0x00, "MK BL-Ctrl V1.2"},
      {"rb50a", "PD2", 0xBF, 0xCA, 0x00, "Red Brick 50A with all FETs on PORTD"},
      {"rb70a", "PD2", 0x3F, 0xCA, 0x00, "Red Brick 70A with all FETs on PORTD"},
      {"rct50a", "PD2", 0xBF, 0xCA, 0x00, " RCTimer 50A with all FETs on PORTD"},
      {"tbs", "PB0", 0x3F, 0xCA, 0x00, "TBS ESC"},
      {"tbs_hv", "PB0", 0x3F, 0xCA, 0x00, "TBS high voltage ESC"},
      {"tgy", "PD2", 0x3F, 0xCA, 0x00,
       "TowerPro 18A / Turnigy Plush 18A/25A \"type 2\" boards with pFETs on PORTD, nFETs on PORTB"},
      {"tgy6a", "PD2", 0x3F, 0xCA, 0x00, "Turnigy Plush 6A boards "},
      {"tp", "PD2", 0x3F, 0xCA, 0x00, "TowerPro 17A / 25A / HK-18A \"type 1\" boards with all FETs on PORTD"},
      {"tp_8khz", "PD2", 0x3F, 0xCA, 0x00,
       "TowerPro 17A / 25A / HK-18A \"type 1\" boards with all FETs on PORTD"},
      {"tp_i2c", "PD2", 0x3F, 0xCA, 0x00,
       "TowerPro 17A / 25A / HK-18A \"type 1\" boards with all FETs on PORTD"},
      {"tp_nfet", "PD2", 0x3F, 0xCA, 0x00, "TowerPro 25A 2009+ \"type 3\" boards with inverted nFETs"},
      {"tp70a", "PD2", 0x3F, 0xCA, 0x00, "TowerPro 70A with all FETs on PORTD"},
  }};
  return kLayouts;
}

// Linear and case-insensitive: "NA" gives 0, an unknown name gives -1.
int FindSimonKLayout(const QString& name) {
  const auto& layouts = SimonKLayouts();
  for (std::size_t i = 0; i < layouts.size(); ++i)
    if (name.compare(QLatin1String(layouts[i].Name), Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  return -1;
}

}  // namespace quorix
