#include "app/cli/CliSupport.h"

#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>

#include "firmware/HexRes.h"
#include "firmware/hexfile.h"
#include "logging/CliMessages.h"
#include "logging/amMisc.h"
#include "settings/Quorix.h"
#include "settings/QuorixESCs.h"

void Out(const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stdout);
  std::fflush(stdout);
}

void Err(const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stderr);
  std::fflush(stderr);
}

TFileKind FileKindOf(const QString& fileName) {
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (suffix == QLatin1String("hex") || suffix == QLatin1String("eep")) return TFileKind::Hex;
  if (suffix == QLatin1String("bin")) return TFileKind::Binary;
  throw TUsageError{QStringLiteral("%1: unknown file type (use .hex, .eep or .bin)").arg(fileName)};
}

QByteArray ReadImageFile(const QString& fileName) {
  const TFileKind kind = FileKindOf(fileName);
  try {
    return kind == TFileKind::Hex ? ReadHexFileImage(fileName) : ReadFileText(fileName);
  } catch (const EOperationError& e) {
    throw TUsageError{e.Text()};
  }
}

void WriteBinaryFile(const QByteArray& data, const QString& fileName) {
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
    throw EOperationError(QStringLiteral("Cannot write file %1: %2").arg(fileName, file.errorString()));
}

std::optional<qint64> ParseNumber(const QString& text) {
  bool ok = false;
  const qint64 value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toLongLong(&ok, 16)
                                                                                    : text.toLongLong(&ok, 10);
  return ok ? std::optional<qint64>(value) : std::nullopt;
}

const TCliOption& AcceptUnlistedOption() {
  static const TCliOption option{QStringLiteral("accept-unlisted"), {},
                                 QStringLiteral("accept layouts that are not listed and newer revisions")};
  return option;
}

bool DecodeImageFile(const QString& fileName, const TCliArgs& args, TQuorix& q, QByteArray& image) {
  image = ReadImageFile(fileName);
  LoadLayoutLists(args, LibraryFamilyOfImage(image));
  q.AcceptUnlisted = args.IsSet(AcceptUnlistedOption().name);
  return q.DecodeBlock(image, true, true);
}

std::vector<TCliOption> LayoutListOptions() {
  return {{QStringLiteral("layouts-resource"), QStringLiteral("FILE"),
           QStringLiteral("ESC layout list in the hex library's binary format, in place of the library")},
          {QStringLiteral("layouts"), QStringLiteral("FILE"),
           QStringLiteral("ESC layout list in text form, as ESC.cfg (adds entries or replaces them)")},
          HexLibraryOptions()[0], HexLibraryOptions()[1]};
}

void LoadLayoutLists(const TCliArgs& args, TMcuFamily family) {
  const QString resource = args.Value(QStringLiteral("layouts-resource"));
  const QString text = args.Value(QStringLiteral("layouts"));
  try {
    LoadHexLibrary(args, family);
    // The resource replaces the list; the text file then adds to it or replaces entries.
    if (args.IsSet(QStringLiteral("layouts-resource")))
      ESCLayouts().ReadResource(ReadFileText(resource), resource);
    if (args.IsSet(QStringLiteral("layouts"))) {
      if (!QFileInfo(text).isFile())
        throw TUsageError{QStringLiteral("%1: no such ESC layout file").arg(text)};
      ESCLayouts().ReadTextFile(text);
    }
  } catch (const EOperationError& e) {
    throw TUsageError{QString(e.Text()).replace(QLatin1String("\r\n"), QLatin1String("\n"))};
  }
}

TCliMessages& CliMessages() {
  static TCliMessages messages;
  return messages;
}
