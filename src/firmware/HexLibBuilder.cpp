/*
 * Builds the contents of a hex library file from a folder of firmware files. The folder's ESC
 * layout list is read first. Each flash file, and for Atmel its EEPROM partner, is then decoded
 * while that list is installed for the settings decoder. The entries are put in catalogue order,
 * duplicates are rejected, and each entry gets its sorted position as its resource number. Finally
 * the layout list, the firmware list, the raw HEX texts and an optional version become named
 * resources, which BuildHexLibrary writes to one file.
 */
#include "firmware/HexLibBuilder.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>
#include <map>

#include "base/Errors.h"
#include "base/FileOutput.h"
#include "base/IntelHex.h"
#include "base/MessageFormat.h"
#include "settings/EscLayoutList.h"
#include "settings/EscSettings.h"

namespace quorix {

namespace {

// Lets the decoder find layouts in `layouts` for the life of a scope.
class ScopedLayouts {
 public:
  // Remembers the lookup active at construction so the destructor can put it back; copying is
  // deleted so that restore happens exactly once.
  explicit ScopedLayouts(const EscLayoutLookup& layouts) : previous_(&SettingsServices::Layouts()) {
    SettingsServices::SetLayouts(&layouts);
  }
  // When the previous lookup was the program's own ESCLayouts(), null is passed back rather than
  // that object's address.
  ~ScopedLayouts() { SettingsServices::SetLayouts(previous_ == &ESCLayouts() ? nullptr : previous_); }
  ScopedLayouts(const ScopedLayouts&) = delete;
  ScopedLayouts& operator=(const ScopedLayouts&) = delete;

 private:
  const EscLayoutLookup* previous_;
};

QString FamilyName(McuFamilyKind family) {
  return family == McuFamilyKind::Atmel ? QStringLiteral("Atmel") : QStringLiteral("SiLabs");
}

QString Shown(const QString& path) {
  return QDir::toNativeSeparators(path);
}

// One image of the folder: the text of its flash file and, for Atmel, of its EEPROM file.
struct ImageFiles {
  QString hexFile;
  QString eepFile;
};

struct ReadImageResult {
  FirmwareEntry entry;
  QByteArray hexText;
  QByteArray eepText;
};

// Only SilentAbort from parsing is turned into an OperationError naming the file; any other
// exception passes through unchanged.
QByteArray ImageOf(const QByteArray& text, const QString& file) {
  try {
    return HexRecordsToImage(ParseHexText(text));
  } catch (const SilentAbort&) {
    throw OperationError(FormatMessage(QStringLiteral("\"%s\" is no valid Intel HEX file."), {Shown(file)}));
  }
}

// The images of the folder and its sub-folders, in plain order of their paths.
std::vector<ImageFiles> FindImages(const QString& folder, McuFamilyKind family) {
  QStringList files;
  QDirIterator it(folder, {QStringLiteral("*.hex"), QStringLiteral("*.eep")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  // Sorting the paths keeps the grouping and any duplicate error the same from run to run; the map
  // below then yields images ordered by their base key.
  files.sort();

  // Files of the same folder and base name belong together; the extension's case does not matter.
  std::map<QString, ImageFiles> byBase;
  for (const QString& file : files) {
    const QFileInfo info(file);
    // The key keeps the folder and everything before the last dot, so "sub/v1.2.hex" and
    // "sub/v1.2.EEP" give the same key "sub/v1.2".
    const QString key = info.dir().filePath(info.completeBaseName());
    const bool eep = info.suffix().compare(QLatin1String("eep"), Qt::CaseInsensitive) == 0;
    // Any file that is not ".eep" fills the hex slot, so two files differing only in extension
    // case meet here and are rejected.
    if (eep && family != McuFamilyKind::Atmel) continue;  // saved settings blocks, not firmware
    QString& slot = eep ? byBase[key].eepFile : byBase[key].hexFile;
    if (!slot.isEmpty())
      throw OperationError(FormatMessage(QStringLiteral("\"%s\" and \"%s\" stand for the same image."),
                                         {Shown(slot), Shown(file)}));
    slot = file;
  }
  std::vector<ImageFiles> images;
  for (const auto& [key, files] : byBase) {
    // For SiLabs no key can lack a hex file, since skipped ".eep" files never create a map slot.
    if (family == McuFamilyKind::Atmel && (files.hexFile.isEmpty() || files.eepFile.isEmpty())) {
      const QString present = files.hexFile.isEmpty() ? files.eepFile : files.hexFile;
      throw OperationError(
          FormatMessage(QStringLiteral("\"%s\" has no \"%s\" file of the same name beside it."),
                        {Shown(present), files.hexFile.isEmpty() ? ".hex" : ".eep"}));
    }
    images.push_back(files);
  }
  return images;
}

// Keeps the raw HEX texts for storage and parses them only to find and check the settings block.
ReadImageResult ReadImage(const ImageFiles& files, const QString& folder, McuFamilyKind family) {
  ReadImageResult read;
  read.hexText = ReadFileText(files.hexFile);
  const QByteArray flash = ImageOf(read.hexText, files.hexFile);
  if (flash.isEmpty())
    throw OperationError(FormatMessage(QStringLiteral("\"%s\" holds no data."), {Shown(files.hexFile)}));
  QString blockFile = files.hexFile;
  QByteArray block = flash;
  // An Atmel image's settings block comes from its EEPROM file; a SiLabs block is searched for in
  // the flash image itself.
  if (family == McuFamilyKind::Atmel) {
    read.eepText = ReadFileText(files.eepFile);
    blockFile = files.eepFile;
    block = ImageOf(read.eepText, files.eepFile);
  }

  EscSettings q;
  if (!q.DecodeBlock(block, true, false))
    throw OperationError(
        FormatMessage(QStringLiteral("\"%s\": the settings block does not decode."), {Shown(blockFile)}));
  if (q.McuFamily != family)
    throw OperationError(FormatMessage(QStringLiteral("\"%s\" is for the MCU \"%s\", not for the %s family."),
                                       {Shown(blockFile), q.McuTag, FamilyName(family)}));

  read.entry = FirmwareEntry::FromSettings(q);
  // The stored name is relative to the library folder, e.g. "Atmel/ESC.hex" rather than the full
  // path.
  read.entry.FileName = QDir(folder).relativeFilePath(files.hexFile);
  return read;
}

}  // namespace

HexLibraryContent ReadHexLibraryFolder(const QString& folder, McuFamilyKind family, const QString& version) {
  if (family != McuFamilyKind::SiLabs && family != McuFamilyKind::Atmel)
    throw OperationError(QStringLiteral("A hex library is for SiLabs or for Atmel MCUs."));
  if (!QFileInfo(folder).isDir())
    throw OperationError(FormatMessage(QStringLiteral("\"%s\" is no folder."), {Shown(folder)}));

  const QString layoutFile = ExternalLayoutFile(folder);
  if (!QFileInfo(layoutFile).isFile())
    throw OperationError(FormatMessage(
        QStringLiteral("\"%s\" holds no ESC layout list (\"ESC.cfg\" or \"BESC.cfg\")."), {Shown(folder)}));
  EscLayoutList layouts;
  layouts.ReadTextFile(layoutFile);

  std::vector<ReadImageResult> images;
  {
    // The installed layouts are needed only while the images are decoded, so the scope closes
    // before sorting.
    const ScopedLayouts installed(layouts);
    for (const ImageFiles& files : FindImages(folder, family))
      images.push_back(ReadImage(files, folder, family));
  }
  if (images.empty())
    throw OperationError(FormatMessage(QStringLiteral("\"%s\" holds no firmware images."), {Shown(folder)}));

  // A stable sort lets entries that compare equal keep their path order.
  std::stable_sort(images.begin(), images.end(), [](const ReadImageResult& a, const ReadImageResult& b) {
    return CatalogueLess(a.entry, b.entry);
  });
  // Each entry is compared with every earlier one; the same revision, layout and mode twice aborts
  // the build.
  for (std::size_t i = 0; i < images.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const FirmwareEntry& a = images[j].entry;
      const FirmwareEntry& b = images[i].entry;
      if (a.FirmwareRevision == b.FirmwareRevision && a.LayoutIndex == b.LayoutIndex &&
          a.EscMode == b.EscMode)
        throw OperationError(
            FormatMessage(QStringLiteral("\"%s\" and \"%s\" are both %s %s for %s: keep one of them."),
                          {a.FileName, b.FileName, a.LayoutName, a.RevisionText, a.ModeName()}));
    }
    // The resource number is the entry's sorted position, so resource n is entry n of the firmware
    // list written below.
    images[i].entry.ResourceNumber = static_cast<std::int32_t>(i);
  }

  HexLibraryContent content;
  // One less than the layout list's count, never negative: 5 layouts give 4, and 0 gives 0.
  content.layoutCount = std::max(0, layouts.Count() - 1);
  for (const ReadImageResult& image : images) content.entries.push_back(image.entry);
  content.resources.push_back({LayoutResourceName(family), LayoutResourceBytes(layouts.Entries())});
  content.resources.push_back({FirmwareListResourceName(family), FirmwareListBytes(content.entries)});
  for (const ReadImageResult& image : images) {
    const int n = image.entry.ResourceNumber;
    content.resources.push_back({FirmwareResourceName(family, n, ImageKind::Firmware), image.hexText});
    if (family == McuFamilyKind::Atmel)
      content.resources.push_back({FirmwareResourceName(family, n, ImageKind::Eeprom), image.eepText});
  }
  // The version resource is added only for a non-empty version and is stored as UTF-8.
  if (!version.isEmpty())
    content.resources.push_back({QString::fromLatin1(kHexLibraryVersionResource), version.toUtf8()});
  return content;
}

// Every check runs before anything is written, so a failing folder leaves the output file
// untouched.
HexLibraryContent BuildHexLibrary(const QString& folder, const QString& outFile, McuFamilyKind family,
                                  const QString& version) {
  HexLibraryContent content = ReadHexLibraryFolder(folder, family, version);
  const QByteArray bytes = ResourceContainerBytes(content.resources);
  WriteWholeFile(outFile, bytes);
  return content;
}

}  // namespace quorix
