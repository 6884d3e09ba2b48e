#include "firmware/HexLibBuilder.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <map>

#include "firmware/hexfile.h"
#include "logging/amMisc.h"
#include "settings/Quorix.h"
#include "settings/QuorixESCs.h"

namespace {

// Lets the decoder find layouts in `layouts` for the life of a scope.
class TScopedLayouts {
 public:
  explicit TScopedLayouts(const IEscLayoutLookup& layouts) : previous_(&QuorixServices::Layouts()) {
    QuorixServices::SetLayouts(&layouts);
  }
  ~TScopedLayouts() { QuorixServices::SetLayouts(previous_ == &ESCLayouts() ? nullptr : previous_); }
  TScopedLayouts(const TScopedLayouts&) = delete;
  TScopedLayouts& operator=(const TScopedLayouts&) = delete;

 private:
  const IEscLayoutLookup* previous_;
};

QString FamilyName(TMcuFamily family) {
  return family == TMcuFamily::Atmel ? QStringLiteral("Atmel") : QStringLiteral("SiLabs");
}

QString Shown(const QString& path) {
  return QDir::toNativeSeparators(path);
}

// One image of the folder: the text of its flash file and, for Atmel, of its EEPROM file.
struct TImageFiles {
  QString hexFile;
  QString eepFile;
};

struct TReadImage {
  TQuorixResource entry;
  QByteArray hexText;
  QByteArray eepText;
};

QByteArray ImageOf(const QByteArray& text, const QString& file) {
  try {
    return HexRecordsToImage(ParseHexText(text));
  } catch (const ESilentAbort&) {
    throw EOperationError(FormatMessage(QStringLiteral("\"%s\" is no valid Intel HEX file."), {Shown(file)}));
  }
}

// The images of the folder and its sub-folders, in plain order of their paths.
std::vector<TImageFiles> FindImages(const QString& folder, TMcuFamily family) {
  QStringList files;
  QDirIterator it(folder, {QStringLiteral("*.hex"), QStringLiteral("*.eep")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  files.sort();

  // Files of the same folder and base name belong together; the extension's case does not matter.
  std::map<QString, TImageFiles> byBase;
  for (const QString& file : files) {
    const QFileInfo info(file);
    const QString key = info.dir().filePath(info.completeBaseName());
    const bool eep = info.suffix().compare(QLatin1String("eep"), Qt::CaseInsensitive) == 0;
    if (eep && family != TMcuFamily::Atmel) continue;  // saved settings blocks, not firmware
    QString& slot = eep ? byBase[key].eepFile : byBase[key].hexFile;
    if (!slot.isEmpty())
      throw EOperationError(FormatMessage(QStringLiteral("\"%s\" and \"%s\" stand for the same image."),
                                          {Shown(slot), Shown(file)}));
    slot = file;
  }
  std::vector<TImageFiles> images;
  for (const auto& [key, files] : byBase) {
    if (family == TMcuFamily::Atmel && (files.hexFile.isEmpty() || files.eepFile.isEmpty())) {
      const QString present = files.hexFile.isEmpty() ? files.eepFile : files.hexFile;
      throw EOperationError(
          FormatMessage(QStringLiteral("\"%s\" has no \"%s\" file of the same name beside it."),
                        {Shown(present), files.hexFile.isEmpty() ? ".hex" : ".eep"}));
    }
    images.push_back(files);
  }
  return images;
}

TReadImage ReadImage(const TImageFiles& files, const QString& folder, TMcuFamily family) {
  TReadImage read;
  read.hexText = ReadFileText(files.hexFile);
  const QByteArray flash = ImageOf(read.hexText, files.hexFile);
  if (flash.isEmpty())
    throw EOperationError(FormatMessage(QStringLiteral("\"%s\" holds no data."), {Shown(files.hexFile)}));
  QString blockFile = files.hexFile;
  QByteArray block = flash;
  if (family == TMcuFamily::Atmel) {
    read.eepText = ReadFileText(files.eepFile);
    blockFile = files.eepFile;
    block = ImageOf(read.eepText, files.eepFile);
  }

  TQuorix q;
  if (!q.DecodeBlock(block, true, false))
    throw EOperationError(
        FormatMessage(QStringLiteral("\"%s\": the settings block does not decode."), {Shown(blockFile)}));
  if (q.McuFamily != family)
    throw EOperationError(
        FormatMessage(QStringLiteral("\"%s\" is for the MCU \"%s\", not for the %s family."),
                      {Shown(blockFile), q.McuTag, FamilyName(family)}));

  read.entry = TQuorixResource::FromSettings(q);
  read.entry.FileName = QDir(folder).relativeFilePath(files.hexFile);
  return read;
}

}  // namespace

THexLibraryContent ReadHexLibraryFolder(const QString& folder, TMcuFamily family, const QString& version) {
  if (family != TMcuFamily::SiLabs && family != TMcuFamily::Atmel)
    throw EOperationError(QStringLiteral("A hex library is for SiLabs or for Atmel MCUs."));
  if (!QFileInfo(folder).isDir())
    throw EOperationError(FormatMessage(QStringLiteral("\"%s\" is no folder."), {Shown(folder)}));

  const QString layoutFile = ExternalLayoutFile(folder);
  if (!QFileInfo(layoutFile).isFile())
    throw EOperationError(FormatMessage(
        QStringLiteral("\"%s\" holds no ESC layout list (\"ESC.cfg\" or \"BESC.cfg\")."), {Shown(folder)}));
  TESCLayoutList layouts;
  layouts.ReadTextFile(layoutFile);

  std::vector<TReadImage> images;
  {
    const TScopedLayouts installed(layouts);
    for (const TImageFiles& files : FindImages(folder, family))
      images.push_back(ReadImage(files, folder, family));
  }
  if (images.empty())
    throw EOperationError(FormatMessage(QStringLiteral("\"%s\" holds no firmware images."), {Shown(folder)}));

  std::stable_sort(images.begin(), images.end(),
                   [](const TReadImage& a, const TReadImage& b) { return CatalogueLess(a.entry, b.entry); });
  for (std::size_t i = 0; i < images.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const TQuorixResource& a = images[j].entry;
      const TQuorixResource& b = images[i].entry;
      if (a.FirmwareRevision == b.FirmwareRevision && a.LayoutIndex == b.LayoutIndex &&
          a.EscMode == b.EscMode)
        throw EOperationError(
            FormatMessage(QStringLiteral("\"%s\" and \"%s\" are both %s %s for %s: keep one of them."),
                          {a.FileName, b.FileName, a.LayoutName, a.RevisionText, a.ModeName()}));
    }
    images[i].entry.ResourceNumber = static_cast<std::int32_t>(i);
  }

  THexLibraryContent content;
  content.layoutCount = std::max(0, layouts.Count() - 1);
  for (const TReadImage& image : images) content.entries.push_back(image.entry);
  content.resources.push_back({LayoutResourceName(family), LayoutResourceBytes(layouts.Entries())});
  content.resources.push_back({FirmwareListResourceName(family), FirmwareListBytes(content.entries)});
  for (const TReadImage& image : images) {
    const int n = image.entry.ResourceNumber;
    content.resources.push_back({FirmwareResourceName(family, n, TImageKind::Firmware), image.hexText});
    if (family == TMcuFamily::Atmel)
      content.resources.push_back({FirmwareResourceName(family, n, TImageKind::Eeprom), image.eepText});
  }
  if (!version.isEmpty())
    content.resources.push_back({QString::fromLatin1(kHexLibraryVersionResource), version.toUtf8()});
  return content;
}

THexLibraryContent BuildHexLibrary(const QString& folder, const QString& outFile, TMcuFamily family,
                                   const QString& version) {
  THexLibraryContent content = ReadHexLibraryFolder(folder, family, version);
  const QByteArray bytes = ResourceContainerBytes(content.resources);
  QSaveFile file(outFile);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw EOperationError(FormatMessage(QStringLiteral("Cannot write the file \"%s\": %s"),
                                        {Shown(outFile), file.errorString()}));
  return content;
}
