/*
 * Builds the firmware catalogue for one MCU family. The sources are a resource container (the hex
 * library file) holding a layout list, a binary firmware list and HEX resources, plus .hex or .eep
 * files found in an external folder. Load runs in a fixed order: unload, clear the layouts, open
 * the container, read its layouts and its list, read the folder's layout file, scan the folder,
 * then stable-sort. An external file replaces the library entry for the same revision, layout and
 * mode. Entries are addressed by their position after the sort. FirmwareImage reads a library
 * entry's image from its resource and an external entry's from a file beside it.
 * SharedFirmwareLibrary holds the process-wide instance that the free functions at the end forward
 * to.
 */
#include "firmware/FirmwareLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <unordered_map>

#include "base/DataFolder.h"
#include "base/Errors.h"
#include "base/EventLoop.h"
#include "base/IntelHex.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "base/Messages.h"
#include "base/SystemInfo.h"
#include "logging/Log.h"
#include "settings/EscLayoutList.h"
#include "settings/EscSettings.h"

namespace quorix {

namespace {

// The smallest firmware list entry: four 32-bit fields, four bytes and three empty texts.
constexpr qint64 kSmallestListEntry = 4 * 4 + 4 + 3 * 4;

// Mode numbers 0 to 2 have names; any other, such as 5, shows as "Mode 5".
QString ModeNameOf(int mode) {
  switch (mode) {
    case 0:
      return QStringLiteral("Main");
    case 1:
      return QStringLiteral("Tail");
    case 2:
      return QStringLiteral("Multi");
    default:
      return QStringLiteral("Mode %1").arg(mode);
  }
}

// Texts of the list are read as UTF-8 when they are valid UTF-8, otherwise as Latin-1.
QString DecodeText(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(bytes);
  // The decoder is stateless, so hasError reflects only these bytes. A lone byte 0xE9 is invalid
  // UTF-8 and is read as Latin-1 "é".
  return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

void PutU32(QByteArray& out, std::uint32_t value) {
  // Little-endian: 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.append(static_cast<char>(value >> (8 * i) & 0xFF));
}

void PutText(QByteArray& out, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  // The length prefix counts UTF-8 bytes, not characters.
  PutU32(out, static_cast<std::uint32_t>(bytes.size()));
  out.append(bytes);
}

// Takes every box shown while the external folder is scanned: a file that cannot be read is counted as
// skipped, not shown. Questions get the cautious answer.
class QuietMessages : public MessageService {
 public:
  int ShowMessage(const QString& text, MsgKind, int buttons) override {
    last_ = text;
    // The cautious answer is No when offered, then Cancel, otherwise OK. last_ keeps only the
    // latest text.
    if (buttons & MsgButtons::No) return MsgResult::No;
    if (buttons & MsgButtons::Cancel) return MsgResult::Cancel;
    return MsgResult::OK;
  }
  QString AskOpenFileName(const FileQuestion&) override { return {}; }
  QString AskSaveFileName(const FileQuestion&) override { return {}; }
  const QString& Last() const { return last_; }

 private:
  QString last_;
};

// The file beside `path` with the same base name and the extension `extension` in any letter case (the
// same case as `path`'s own extension is tried first); empty when there is none.
QString SiblingWithExtension(const QString& path, const QString& extension) {
  const QFileInfo info(path);
  // If path already has the extension, in any case, and exists, it is returned unchanged.
  if (info.suffix().compare(extension, Qt::CaseInsensitive) == 0 && info.isFile()) return path;
  const QDir dir = info.dir();
  const QString base = info.completeBaseName();
  // An all-caps suffix makes the upper-case form come first: for "ESC.HEX" and "eep" the tries are
  // "ESC.EEP", "ESC.eep" and "ESC.EEP".
  const bool upper = !info.suffix().isEmpty() && info.suffix() == info.suffix().toUpper();
  for (const QString& ext :
       {upper ? extension.toUpper() : extension.toLower(), extension.toLower(), extension.toUpper()}) {
    const QString candidate = dir.filePath(base + QLatin1Char('.') + ext);
    if (QFileInfo(candidate).isFile()) return candidate;
  }
  // Mixed-case extensions such as ".Eep" are found only here, by listing base.* and comparing the
  // suffix without regard to case.
  const QStringList names = dir.entryList({base + QStringLiteral(".*")}, QDir::Files);
  for (const QString& name : names)
    if (QFileInfo(name).completeBaseName() == base &&
        QFileInfo(name).suffix().compare(extension, Qt::CaseInsensitive) == 0)
      return dir.filePath(name);
  return {};
}

QString EntryText(const FirmwareEntry& e) {
  return e.LayoutDescription + QLatin1Char(' ') + e.RevisionText + QLatin1Char(' ') + e.ModeName() +
         QLatin1String(" (") + QDir::toNativeSeparators(e.FileName) + QLatin1Char(')');
}

// The three fields by which an external file replaces a catalogue entry of the same release.
struct ReleaseKey {
  std::int32_t firmwareRevision;
  std::int32_t layoutIndex;
  std::int32_t escMode;

  explicit ReleaseKey(const FirmwareEntry& e)
      : firmwareRevision(e.FirmwareRevision), layoutIndex(e.LayoutIndex), escMode(e.EscMode) {}
  bool operator==(const ReleaseKey&) const = default;
};

struct ReleaseKeyHash {
  std::size_t operator()(const ReleaseKey& k) const {
    // The revision fills the upper 32 bits and layoutIndex*8+escMode the lower ones. Revision 14,
    // layout 5, mode 1 hashes (14<<32)^41. Equality stays exact, so a collision costs only speed.
    const std::uint64_t high = static_cast<std::uint32_t>(k.firmwareRevision);
    const std::uint64_t low =
        static_cast<std::uint32_t>(k.layoutIndex) * 8u + static_cast<std::uint32_t>(k.escMode);
    return std::hash<std::uint64_t>()(high << 32 ^ low);
  }
};

OperationError Corruption(const QString& resourceName) {
  return OperationError(
      FormatMessage(QStringLiteral("Corruption in internal file structure occured: %s"), {resourceName}));
}

}  // namespace

FirmwareEntry FirmwareEntry::FromSettings(const EscSettings& q) {
  FirmwareEntry e;
  // FileName is not set here; ExternalEntry fills it in.
  e.LayoutIndex = q.LayoutIndex;
  e.EscMode = static_cast<int>(q.EscMode);
  e.FirmwareRevision = q.FirmwareRevision();
  e.LayoutRevision = q.Eep_Layout_Revision;
  e.DefaultStartupPower = q.Eep_Pgm_Startup_Pwr;
  e.DefaultStartupMethod = q.Eep_Pgm_Startup_Method;
  e.DefaultSpoolupTime = q.Eep_Pgm_Main_Spoolup_Time;
  e.RevisionText = q.RevisionText();
  e.LayoutName = q.LayoutName;
  e.LayoutDescription = q.LayoutDescription;
  return e;
}

QString FirmwareEntry::ModeName() const {
  return ModeNameOf(EscMode);
}

QString HexLibraryFileName(McuFamilyKind family) {
  return family == McuFamilyKind::Atmel ? QStringLiteral("QuorixAtmelHex.rcc")
                                        : QStringLiteral("QuorixSiLabsHex.rcc");
}

QString FirmwareListResourceName(McuFamilyKind family) {
  return family == McuFamilyKind::Atmel ? QStringLiteral("QuorixAtmelHexResList")
                                        : QStringLiteral("QuorixSiLabsHexResList");
}

QString FirmwareResourceName(McuFamilyKind family, int number, ImageKind kind) {
  // SiLabs resources ignore kind: there is one HEX resource per number.
  if (family != McuFamilyKind::Atmel) return QStringLiteral("QUORIX_F330_%1").arg(number);
  return (kind == ImageKind::Eeprom ? QStringLiteral("QUORIX_AVR_EEP_%1")
                                    : QStringLiteral("QUORIX_AVR_HEX_%1"))
      .arg(number);
}

// ---- Firmware list ----------------------------------------------------------------------------------------

QByteArray FirmwareListBytes(const std::vector<FirmwareEntry>& entries) {
  QByteArray out;
  // The format is a count, then for each entry four 32-bit fields, four bytes and three
  // length-prefixed UTF-8 texts, in the order FirmwareListReader reads them. LayoutDescription is
  // not stored.
  PutU32(out, static_cast<std::uint32_t>(entries.size()));
  for (const FirmwareEntry& e : entries) {
    PutU32(out, static_cast<std::uint32_t>(e.ResourceNumber));
    PutU32(out, static_cast<std::uint32_t>(e.LayoutIndex));
    PutU32(out, static_cast<std::uint32_t>(e.EscMode));
    PutU32(out, static_cast<std::uint32_t>(e.FirmwareRevision));
    for (std::uint8_t b :
         {e.LayoutRevision, e.DefaultStartupPower, e.DefaultStartupMethod, e.DefaultSpoolupTime})
      out.append(static_cast<char>(b));
    PutText(out, e.RevisionText);
    PutText(out, e.LayoutName);
    PutText(out, e.FileName);
  }
  return out;
}

FirmwareListReader::FirmwareListReader(const QByteArray& data) : data_(data) {
  count_ = U32();
  // Checked before anything is read: a damaged count must not promise more entries than bytes follow.
  if (count_ > static_cast<std::uint64_t>((data_.size() - pos_) / kSmallestListEntry))
    throw OperationError(QStringLiteral("it announces %1 entries, but only %2 bytes follow")
                             .arg(count_)
                             .arg(data_.size() - pos_));
}

void FirmwareListReader::Need(qint64 bytes) const {
  if (bytes > data_.size() - pos_)
    throw OperationError(QStringLiteral("entry %1 ends before its last field").arg(read_));
}

std::uint32_t FirmwareListReader::U32() {
  Need(4);
  std::uint32_t value = 0;
  // Byte pos_+3 is shifted in first and ends up highest, mirroring PutU32.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(data_[pos_ + i]);
  pos_ += 4;
  return value;
}

std::uint8_t FirmwareListReader::U8() {
  Need(1);
  return static_cast<std::uint8_t>(data_[pos_++]);
}

QString FirmwareListReader::Text() {
  const qint64 length = U32();
  // A length taken from the data can be up to 4 GiB. Need rejects anything beyond the remaining
  // bytes before mid runs.
  Need(length);
  const QString text = DecodeText(data_.mid(pos_, length));
  pos_ += length;
  return text;
}

FirmwareEntry FirmwareListReader::Next() {
  if (AtEnd()) throw OperationError(QStringLiteral("the list holds no more entries"));
  FirmwareEntry e;
  e.ResourceNumber = static_cast<std::int32_t>(U32());
  e.LayoutIndex = static_cast<std::int32_t>(U32());
  // Only the low byte of the mode field is kept.
  e.EscMode = static_cast<std::int32_t>(U32() & 0xFF);
  e.FirmwareRevision = static_cast<std::int32_t>(U32());
  e.LayoutRevision = U8();
  e.DefaultStartupPower = U8();
  e.DefaultStartupMethod = U8();
  e.DefaultSpoolupTime = U8();
  e.RevisionText = Text();
  e.LayoutName = Text();
  e.FileName = Text();
  ++read_;
  return e;
}

// ---- Order -----------------------------------------------------------------------------------------------

int CompareNatural(QStringView a, QStringView b) {
  qsizetype i = 0;
  qsizetype j = 0;
  // Natural order: "Esc9" sorts before "Esc10", and letters are compared case-folded.
  while (i < a.size() && j < b.size()) {
    if (a[i].isDigit() && b[j].isDigit()) {
      // Compare the runs of digits by value: leading zeros skipped, then the longer run is larger, then
      // digit by digit.
      while (i < a.size() && a[i] == QLatin1Char('0')) ++i;
      while (j < b.size() && b[j] == QLatin1Char('0')) ++j;
      qsizetype endA = i;
      qsizetype endB = j;
      while (endA < a.size() && a[endA].isDigit()) ++endA;
      while (endB < b.size() && b[endB].isDigit()) ++endB;
      // The longer run of significant digits is the larger number: "120" beats "99" because 3
      // digits is more than 2.
      if (endA - i != endB - j) return endA - i < endB - j ? -1 : 1;
      for (; i < endA; ++i, ++j)
        if (a[i].digitValue() != b[j].digitValue()) return a[i].digitValue() < b[j].digitValue() ? -1 : 1;
      continue;
    }
    const char32_t ca = QChar::toCaseFolded(a[i].unicode());
    const char32_t cb = QChar::toCaseFolded(b[j].unicode());
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  const bool aLeft = i < a.size();
  const bool bLeft = j < b.size();
  // If one string is a prefix of the other, the shorter sorts first. Zero runs skipped as leading
  // zeros are not counted, so "a07" and "a7" compare equal.
  return aLeft == bLeft ? 0 : aLeft ? 1 : -1;
}

bool CatalogueLess(const FirmwareEntry& a, const FirmwareEntry& b) {
  // The highest revision comes first, then descriptions in natural order, then mode, then file
  // name by UTF-8 bytes.
  if (a.FirmwareRevision != b.FirmwareRevision) return a.FirmwareRevision > b.FirmwareRevision;
  if (const int c = CompareNatural(a.LayoutDescription, b.LayoutDescription); c != 0) return c < 0;
  if (a.EscMode != b.EscMode) return a.EscMode < b.EscMode;
  return a.FileName.toUtf8() < b.FileName.toUtf8();
}

McuFamilyKind LibraryFamilyOfImage(const QByteArray& image) {
  const qsizetype size = image.size();
  // Too small for a block, or past the SiLabs address but too short to hold the whole block there:
  // no family.
  if (size < kEepBlockSize || (size > kEepSiLabsAddress && size < kEepSiLabsImageMinSize))
    return McuFamilyKind::None;
  // An image up to kEepSiLabsAddress bytes is read as a block at offset 0, as an Atmel EEPROM
  // image; a larger one is read as a block at kEepSiLabsAddress.
  const qsizetype base = size <= kEepSiLabsAddress ? 0 : kEepSiLabsAddress;
  QByteArray tag = image.mid(base + EepOffset(EepParam::Eep_ESC_MCU), 16);
  // 0xFF padding is removed and the tag trimmed before the lookup.
  tag.removeIf([](char c) { return static_cast<std::uint8_t>(c) == 0xFF; });
  const std::optional<McuIdentity> mcu = McuIdentityOfTag(QString::fromLatin1(tag).trimmed());
  return mcu ? mcu->family : McuFamilyKind::None;
}

// ---- The library ------------------------------------------------------------------------------------------

QString FirmwareLibrary::LibraryFile(McuFamilyKind family) const {
  // A library file set for this family wins; an empty string counts as not set.
  if (const auto it = libraryFiles_.find(family); it != libraryFiles_.end() && !it->second.isEmpty())
    return it->second;
  // Beside the program (the build tree, a portable folder) or installed below <prefix>/share/quorixsuite/.
  if (libraryFolder_.isEmpty()) return ShippedFileName(HexLibraryFileName(family));
  return QDir(libraryFolder_).filePath(HexLibraryFileName(family));
}

QString FirmwareLibrary::ExternalFolder(McuFamilyKind family) const {
  const auto it = externalFolders_.find(family);
  return it == externalFolders_.end() ? QString() : it->second;
}

bool FirmwareLibrary::Load(McuFamilyKind family) {
  // Every Load starts from nothing. A family of None or a container that fails to load therefore
  // leaves an empty catalogue and an empty layout list.
  Unload();
  ESCLayouts().Clear();
  family_ = family;
  if (family == McuFamilyKind::None) return false;

  if (!LoadContainer(LibraryFile(family))) return false;
  const QString layouts = LayoutResourceName(family);
  // The layouts are read before the list, because each list entry is checked against FindLayout.
  LoadLayoutResource(ResourceText(layouts), layouts);
  LoadFirmwareList();
  const QString folder = ExternalFolder(family);
  if (!folder.isEmpty()) {
    LoadLayoutTextFile(ExternalLayoutFile(folder));
    ScanExternalFolder(folder);
  }
  // Indices from Entry and the Find functions refer to this sorted order, so an index taken before
  // a Load is not valid after it.
  std::stable_sort(entries_.begin(), entries_.end(), CatalogueLess);
  return true;
}

void FirmwareLibrary::Unload() {
  entries_.clear();
  // The counters are cleared even when no container is loaded; the log line appears only when one
  // was.
  highestExternal_ = 0;
  lastScan_ = {};
  if (!container_) return;
  container_.reset();
  LogBlack(QStringLiteral("FreeLibrary ") + QDir::toNativeSeparators(containerFile_));
  LogResult(true);
  containerFile_.clear();
}

bool FirmwareLibrary::LoadContainer(const QString& fileName) {
  const QString name = QFileInfo(fileName).fileName();
  const QString shown = QDir::toNativeSeparators(fileName);
  // A missing file is logged and shown in a box, and container_ stays empty.
  if (!QFileInfo(fileName).isFile()) {
    LogBlue(shown + QLatin1Char(' '));
    LogRedLn(QStringLiteral("not found"));
    ErrorBox(FormatMessage(QStringLiteral("Load Hex Library File Error: Unable to load \"%s\".\\n"
                                          "Please copy \"%s\" into the application folder"),
                           {name, name}));
    return false;
  }
  try {
    container_.emplace(ResourceContainer::FromFile(fileName));
  } catch (const OperationError& e) {
    LogBlue(shown + QLatin1Char(' '));
    LogRedLn(QStringLiteral("FAILED to load"));
    LogIndent();
    LogRedLn(e.Text());
    LogUnindent();
    ErrorBox(FormatMessage(QStringLiteral("Load Hex Library File Error: Unable to load \"%s\"."), {name}));
    return false;
  }
  containerFile_ = fileName;
  // A missing version resource shows the program's own version; otherwise at most 64 bytes of it
  // are shown.
  const QByteArray version = ResourceText(QString::fromLatin1(kHexLibraryVersionResource)).trimmed();
  LogBlue(shown + QLatin1Char(' '));
  LogGreenLn(QStringLiteral("LOADED"));
  LogIndent();
  LogBlackLn(QStringLiteral("FileVersion: ") +
             (version.isEmpty() ? ProgramVersion() : DecodeText(version.left(64))));
  LogUnindent();
  return true;
}

void FirmwareLibrary::LoadFirmwareList() {
  const QString name = FirmwareListResourceName(family_);
  const QByteArray data = ResourceText(name);
  // Without a list, the catalogue holds only external entries.
  if (data.isEmpty()) return;  // a library without a firmware list adds no entries
  LogNavyLn(QStringLiteral("Loading Hex list: ") + name);
  LogIndent();
  // Every failure path goes through fail, which closes the indent and logs the failure before the
  // OperationError is thrown.
  const auto fail = [&](const QString& line) {
    LogRedLn(line);
    LogUnindent();
    LogResult(false);
    return Corruption(name);
  };
  std::optional<FirmwareListReader> reader;
  try {
    reader.emplace(data);
  } catch (const OperationError& e) {
    throw fail(e.Text());
  }
  LogBlueLn(QStringLiteral("Reading Info for: %1 files").arg(reader->Count()));
  const EscLayoutList& layouts = ESCLayouts();
  while (!reader->AtEnd()) {
    FirmwareEntry e;
    try {
      e = reader->Next();
    } catch (const OperationError& error) {
      throw fail(error.Text());
    }
    // A library entry names a resource of its own file and a layout of its own list.
    const int found = layouts.FindLayout(e.LayoutName);
    // The whole list is rejected, not only the entry, when the layout is unknown, when its index
    // differs from the list's, when the resource number is negative or when the mode is above 2.
    if (found <= 0 || found != e.LayoutIndex || e.ResourceNumber < 0 || e.EscMode > 2)
      throw fail(QStringLiteral("Corruption in Info for: ") + e.LayoutName + QLatin1Char(' ') +
                 e.RevisionText + QLatin1Char(' ') + e.ModeName());
    // The description comes from the layout list, since the list bytes do not hold it.
    e.LayoutDescription = layouts.Entry(found)->Description;
    if (LogActive() && LogLevel() > 1)
      LogBlackLn(e.LayoutName + QLatin1Char(' ') + e.RevisionText + QLatin1Char(' ') + e.ModeName());
    entries_.push_back(std::move(e));
  }
  LogUnindent();
  LogResult(true);
}

FirmwareLibrary::Scanned FirmwareLibrary::ExternalEntry(const QString& fileName) const {
  QByteArray image;
  try {
    // The decoder takes the block at 0x1A00 from an image that reaches past it and otherwise the one at
    // the image's start, so the file is read up to the block's end: a SiLabs image's block and an Atmel
    // EEPROM image (much smaller) both lie within.
    image = ReadHexFileImageHead(fileName, kEepSiLabsImageMinSize);
  } catch (const OperationError&) {
    // Unreadable or malformed files are counted as skipped, whichever way reading fails.
    return {Scanned::Outcome::Skipped, {}};
  } catch (const SilentAbort&) {
    return {Scanned::Outcome::Skipped, {}};
  }
  if (image.isEmpty()) return {Scanned::Outcome::Empty, {}};
  EscSettings q;
  bool decoded = false;
  {
    // The log is quiet only while each block is decoded.
    const LogQuiet quiet;
    decoded = q.DecodeBlock(image, false, false);
  }
  // Only a block of this library's family with a listed layout becomes an entry.
  if (!decoded || q.McuFamily != family_ || !q.HasLayout()) return {Scanned::Outcome::Skipped, {}};
  Scanned scanned{Scanned::Outcome::Entry, FirmwareEntry::FromSettings(q)};
  scanned.entry.FileName = fileName;
  return scanned;
}

void FirmwareLibrary::ScanExternalFolder(const QString& folder) {
  if (!QFileInfo(folder).isDir()) return;
  const qint64 start = MilliSeconds();
  const bool atmel = family_ == McuFamilyKind::Atmel;
  LogNavyLn((atmel ? QStringLiteral("Check AVR ext. Hex files: ")
                   : QStringLiteral("Check SiLabs ext. Hex files: ")) +
            QDir::toNativeSeparators(folder));
  LogIndent();

  QStringList files;
  QDirIterator it(folder, {atmel ? QStringLiteral("*.eep") : QStringLiteral("*.hex")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  // Sorting fixes the scan order. When two files hold the same release, the one sorting later
  // replaces the earlier one.
  files.sort();

  // Where the entry of each release is: the first one of the library's list, then each file's own.
  std::unordered_map<ReleaseKey, std::size_t, ReleaseKeyHash> releases;
  releases.reserve(entries_.size() + static_cast<std::size_t>(files.size()));
  // For duplicate releases in the library list, emplace keeps the first index.
  for (std::size_t i = 0; i < entries_.size(); ++i) releases.emplace(ReleaseKey(entries_[i]), i);

  ScanCounts counts;
  {
    QuietMessages quiet;
    // For the whole scan, message boxes raised while files are read go to QuietMessages and are
    // not shown.
    const ScopedMessages installed(quiet);
    for (const QString& file : files) {
      const Scanned scanned = ExternalEntry(file);
      if (scanned.result == Scanned::Outcome::Empty) continue;  // nothing to offer
      if (scanned.result == Scanned::Outcome::Skipped) {
        ++counts.skipped;
        continue;
      }
      const FirmwareEntry* entry = &scanned.entry;
      // A new key is mapped to the index where the entry is about to be pushed; an existing key
      // points at the library or external entry to replace.
      const auto [same, isNew] = releases.emplace(ReleaseKey(*entry), entries_.size());
      if (!isNew) {
        entries_[same->second] = *entry;
        ++counts.replaced;
        LogBlackLn(QStringLiteral("Relaced: ") + EntryText(*entry));
      } else {
        entries_.push_back(*entry);
        ++counts.found;
        // Only new releases raise highestExternal_; replacements do not.
        highestExternal_ = std::max(highestExternal_, entry->FirmwareRevision);
        LogBlackLn(QStringLiteral("Found: ") + EntryText(*entry));
      }
    }
  }
  lastScan_ = counts;
  LogBlueLn(QStringLiteral("Time elapsed (ms): %1").arg(MilliSeconds() - start));
  LogBlueLn(QStringLiteral("Found new: %1").arg(counts.found));
  if (counts.skipped > 0) LogBlueLn(QStringLiteral("Skipped: %1").arg(counts.skipped));
  if (counts.replaced > 0) LogBlueLn(QStringLiteral("Replaced: %1").arg(counts.replaced));
  LogUnindent();
}

std::optional<FirmwareEntry> FirmwareLibrary::Entry(int index) const {
  if (index < 0 || index >= Count()) return std::nullopt;
  return entries_[static_cast<std::size_t>(index)];
}

// The search is linear and returns the first match in sorted order, or -1.
int FirmwareLibrary::FindFirmware(int firmwareRevision, int layoutIndex, int escMode) const {
  for (int i = 0; i < Count(); ++i) {
    const FirmwareEntry& e = entries_[static_cast<std::size_t>(i)];
    if (e.FirmwareRevision == firmwareRevision && e.LayoutIndex == layoutIndex && e.EscMode == escMode)
      return i;
  }
  return -1;
}

int FirmwareLibrary::FindFirmwareByLayoutRevision(int layoutRevision, int layoutIndex, int escMode) const {
  for (int i = 0; i < Count(); ++i) {
    const FirmwareEntry& e = entries_[static_cast<std::size_t>(i)];
    if (e.LayoutRevision == layoutRevision && e.LayoutIndex == layoutIndex && e.EscMode == escMode) return i;
  }
  return -1;
}

std::optional<FirmwareDefaultValues> FirmwareLibrary::FirmwareDefaults(int entryIndex) const {
  const std::optional<FirmwareEntry> e = Entry(entryIndex);
  if (!e) return std::nullopt;
  return FirmwareDefaultValues{e->DefaultStartupPower, e->DefaultStartupMethod, e->DefaultSpoolupTime};
}

QByteArray FirmwareLibrary::FirmwareImage(int index, ImageKind kind) const {
  const std::optional<FirmwareEntry> e = Entry(index);
  if (!e) return {};
  try {
    if (!e->IsExternal()) {
      // The library has no EEPROM images for SiLabs, so that request returns an empty array.
      if (family_ != McuFamilyKind::Atmel && kind == ImageKind::Eeprom) return {};
      const QByteArray text = ResourceText(FirmwareResourceName(family_, e->ResourceNumber, kind));
      return text.isEmpty() ? QByteArray() : HexRecordsToImage(ParseHexText(text));
    }
    // An external entry's image comes from the file beside it: an entry for "ESC.eep" asked for
    // flash reads "ESC.hex".
    const QString file = SiblingWithExtension(
        e->FileName, kind == ImageKind::Eeprom ? QStringLiteral("eep") : QStringLiteral("hex"));
    return file.isEmpty() ? QByteArray() : ReadHexFileImage(file);
  } catch (const SilentAbort&) {
    return {};  // the reason has been shown
  } catch (const OperationError& error) {
    // The error is shown here; the caller sees only the empty result.
    ErrorBox(error.Text());
    return {};
  }
}

QByteArray FirmwareLibrary::ResourceText(const QString& name) const {
  return container_ ? ReadResourceText(*container_, name) : QByteArray();
}

QByteArray ReadResourceText(const ResourceContainer& module, const QString& name) {
  // A missing resource yields an empty array.
  return module.Data(name).value_or(QByteArray());
}

QString DefaultExternalHexFolder(McuFamilyKind family) {
  return DataFolder() + (family == McuFamilyKind::Atmel ? QStringLiteral("Quorix_HexFiles/Atmel/")
                                                        : QStringLiteral("Quorix_HexFiles/SiLabs/"));
}

FirmwareLibrary& SharedFirmwareLibrary() {
  static FirmwareLibrary library;
  // On the first call only, the library is registered as the settings' default firmware source;
  // C++ guarantees this static initialisation runs once.
  static const bool registered = (SettingsServices::SetDefaultFirmware(&library), true);
  (void)registered;
  return library;
}

bool LoadFirmwareLibrary() {
  // Loads the family currently selected in the settings.
  return SharedFirmwareLibrary().Load(SettingsServices::SelectedMcuFamily());
}
void UnloadFirmwareLibrary() {
  SharedFirmwareLibrary().Unload();
}
int FindFirmware(int firmwareRevision, int layoutIndex, int escMode) {
  return SharedFirmwareLibrary().FindFirmware(firmwareRevision, layoutIndex, escMode);
}
int FindFirmwareByLayoutRevision(int layoutRevision, int layoutIndex, int escMode) {
  return SharedFirmwareLibrary().FindFirmwareByLayoutRevision(layoutRevision, layoutIndex, escMode);
}
std::optional<FirmwareEntry> FirmwareEntryAt(int index) {
  return SharedFirmwareLibrary().Entry(index);
}
QByteArray GetFirmwareImage(int index, ImageKind kind) {
  return SharedFirmwareLibrary().FirmwareImage(index, kind);
}
int HighestExternalFirmwareRevision() {
  return SharedFirmwareLibrary().HighestExternalRevision();
}

}  // namespace quorix
