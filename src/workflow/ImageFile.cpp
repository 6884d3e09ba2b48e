#include "workflow/ImageFile.h"

#include <QFileInfo>
#include <QSaveFile>

#include "base/Errors.h"
#include "base/IntelHex.h"

namespace quorix {

FileKind FileKindOf(const QString& fileName) {
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (suffix == QLatin1String("hex") || suffix == QLatin1String("eep")) return FileKind::Hex;
  if (suffix == QLatin1String("bin")) return FileKind::Binary;
  throw InputError(QStringLiteral("%1: unknown file type (use .hex, .eep or .bin)").arg(fileName));
}

QByteArray ReadImageFile(const QString& fileName) {
  const FileKind kind = FileKindOf(fileName);
  try {
    return kind == FileKind::Hex ? ReadHexFileImage(fileName) : ReadFileText(fileName);
  } catch (const OperationError& e) {
    throw InputError(e.Text());
  }
}

void WriteBinaryFile(const QByteArray& data, const QString& fileName) {
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
    throw OperationError(QStringLiteral("Cannot write file %1: %2").arg(fileName, file.errorString()));
}

bool WriteImageFile(const QByteArray& image, const QString& fileName) {
  if (FileKindOf(fileName) == FileKind::Hex) return WriteHexFile(image, 0, fileName, true);
  WriteBinaryFile(image, fileName);
  return true;
}

}  // namespace quorix
