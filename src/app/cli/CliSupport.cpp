#include "app/cli/CliSupport.h"

#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>

#include "firmware/FirmwareLibrary.h"
#include "base/IntelHex.h"
#include "base/CliMessages.h"
#include "base/Errors.h"
#include "settings/EscSettings.h"
#include "settings/EscLayoutList.h"

namespace quorix {

void Out(const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stdout);
  std::fflush(stdout);
}

void Err(const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stderr);
  std::fflush(stderr);
}

FileKind FileKindOf(const QString& fileName) {
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (suffix == QLatin1String("hex") || suffix == QLatin1String("eep")) return FileKind::Hex;
  if (suffix == QLatin1String("bin")) return FileKind::Binary;
  throw UsageError{QStringLiteral("%1: unknown file type (use .hex, .eep or .bin)").arg(fileName)};
}

QByteArray ReadImageFile(const QString& fileName) {
  const FileKind kind = FileKindOf(fileName);
  try {
    return kind == FileKind::Hex ? ReadHexFileImage(fileName) : ReadFileText(fileName);
  } catch (const OperationError& e) {
    throw UsageError{e.Text()};
  }
}

void WriteBinaryFile(const QByteArray& data, const QString& fileName) {
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
    throw OperationError(QStringLiteral("Cannot write file %1: %2").arg(fileName, file.errorString()));
}

std::optional<qint64> ParseNumber(const QString& text) {
  bool ok = false;
  const qint64 value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toLongLong(&ok, 16)
                                                                                    : text.toLongLong(&ok, 10);
  return ok ? std::optional<qint64>(value) : std::nullopt;
}

const CliOption& AcceptUnlistedOption() {
  static const CliOption option{QStringLiteral("accept-unlisted"), {},
                                 QStringLiteral("accept layouts that are not listed and newer revisions")};
  return option;
}

bool DecodeImageFile(const QString& fileName, const CliArgs& args, EscSettings& q, QByteArray& image) {
  image = ReadImageFile(fileName);
  LoadLayoutLists(args, LibraryFamilyOfImage(image));
  q.AcceptUnlisted = args.IsSet(AcceptUnlistedOption().name);
  return q.DecodeBlock(image, true, true);
}

std::vector<CliOption> LayoutListOptions() {
  return {{QStringLiteral("layouts-resource"), QStringLiteral("FILE"),
           QStringLiteral("ESC layout list in the hex library's binary format, in place of the library")},
          {QStringLiteral("layouts"), QStringLiteral("FILE"),
           QStringLiteral("ESC layout list in text form, as ESC.cfg (adds entries or replaces them)")},
          HexLibraryOptions()[0], HexLibraryOptions()[1]};
}

void LoadLayoutLists(const CliArgs& args, McuFamilyKind family) {
  const QString resource = args.Value(QStringLiteral("layouts-resource"));
  const QString text = args.Value(QStringLiteral("layouts"));
  try {
    LoadHexLibrary(args, family);
    // The resource replaces the list; the text file then adds to it or replaces entries.
    if (args.IsSet(QStringLiteral("layouts-resource")))
      ESCLayouts().ReadResource(ReadFileText(resource), resource);
    if (args.IsSet(QStringLiteral("layouts"))) {
      if (!QFileInfo(text).isFile())
        throw UsageError{QStringLiteral("%1: no such ESC layout file").arg(text)};
      ESCLayouts().ReadTextFile(text);
    }
  } catch (const OperationError& e) {
    throw UsageError{QString(e.Text()).replace(QLatin1String("\r\n"), QLatin1String("\n"))};
  }
}

CliMessages& CommandMessages() {
  static CliMessages messages;
  return messages;
}

}  // namespace quorix
