// A .rcc container: its entries (unpacked), the firmware list read entry by entry, the layout list, and
// the whole library loaded as the firmware catalogue with an image of every entry.
#include <QDir>

#include "FuzzSupport.h"
#include "base/Errors.h"
#include "firmware/FirmwareLibrary.h"
#include "firmware/ResourceContainer.h"
#include "settings/EscLayoutList.h"

using namespace quorix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (fuzz::Initialize(), true);
  (void)ready;
  const QByteArray bytes = fuzz::Bytes(data, size);
  try {
    const ResourceContainer container(bytes);
    for (const QString& name : container.Names()) {
      try {
        container.Data(name);
      } catch (const OperationError&) {
      }
    }
    for (const McuFamilyKind family : {McuFamilyKind::SiLabs, McuFamilyKind::Atmel}) {
      try {
        if (const std::optional<QByteArray> list = container.Data(FirmwareListResourceName(family))) {
          FirmwareListReader reader(*list);
          for (int i = 0; !reader.AtEnd() && i < 10000; ++i) reader.Next();
        }
      } catch (const OperationError&) {
      }
    }
  } catch (const OperationError&) {
  }

  // The library as the program loads it from its folder.
  static const QString folder = [] {
    const QString path = fuzz::ScratchFile(QStringLiteral("-lib"));
    QDir().mkpath(path);
    return path;
  }();
  fuzz::WriteScratchFile(QDir(folder).filePath(HexLibraryFileName(McuFamilyKind::SiLabs)), bytes);
  FirmwareLibrary library;
  library.SetLibraryFolder(folder);
  library.SetExternalFolder(McuFamilyKind::SiLabs, folder + QStringLiteral("/none"));
  try {
    if (library.Load(McuFamilyKind::SiLabs)) {
      for (int i = 0; i < library.Count() && i < 64; ++i) {
        library.FirmwareDefaults(i);
        try {
          library.FirmwareImage(i, ImageKind::Firmware);
        } catch (const OperationError&) {
        }
      }
      library.FindFirmware(144, 1, 0);
    }
  } catch (const OperationError&) {
  } catch (const SilentAbort&) {
  }
  return 0;
}
