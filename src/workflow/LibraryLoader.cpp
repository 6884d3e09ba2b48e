/*
 * Loads the firmware library and the layout lists named by LibrarySources. It skips the load when
 * the same family and sources were loaded last and the library still reports itself loaded.
 * LoadLayoutLists calls LoadHexLibrary first, then reads the layout files, turning an
 * OperationError into an InputError.
 */
#include "workflow/LibraryLoader.h"

#include <QDir>
#include <QFileInfo>

#include "base/Errors.h"
#include "base/IntelHex.h"
#include "firmware/FirmwareLibrary.h"
#include "settings/EscLayoutList.h"

namespace quorix {

bool LibraryLoader::LoadHexLibrary(McuFamilyKind family, const LibrarySources& sources) {
  // A layout resource replaces the library's own list, so the library is unloaded and last_ is
  // cleared; the next request without a resource loads afresh.
  if (sources.layoutsResource) {
    library_.Unload();
    last_.reset();
    return false;
  }
  // Paths are stored absolute, so the same file or folder given in two ways compares equal against
  // last_.
  Loaded wanted{family, {}, {}};
  if (sources.libraryFile) {
    if (!QFileInfo(*sources.libraryFile).isFile())
      throw InputError(QStringLiteral("%1: no such hex library file").arg(*sources.libraryFile));
    wanted.libraryFile = QFileInfo(*sources.libraryFile).absoluteFilePath();
  }
  if (sources.hexDir) {
    if (!QFileInfo(*sources.hexDir).isDir())
      throw InputError(QStringLiteral("%1: no such folder").arg(*sources.hexDir));
    wanted.hexDir = QDir(*sources.hexDir).absolutePath();
  }
  // Only a library that is loaded is kept: after a failure (a file the user is told to put in place) or an
  // unload the same request loads again.
  if (last_ == wanted && library_.IsLoaded()) return true;

  SettingsServices::SetSelectedMcuFamily(family);
  library_.SetLibraryFile(family, wanted.libraryFile);
  library_.SetExternalFolder(family, wanted.hexDir);
  // last_ is cleared before Load, so an exception thrown by Load leaves no record. After any
  // return, even false, the request is recorded, and the IsLoaded check still forces a retry.
  last_.reset();
  const bool loaded = library_.Load(family);
  last_ = wanted;
  return loaded;
}

void LibraryLoader::LoadLayoutLists(McuFamilyKind family, const LibrarySources& sources) {
  try {
    LoadHexLibrary(family, sources);
    if (sources.layoutsResource)
      ESCLayouts().ReadResource(ReadFileText(*sources.layoutsResource), *sources.layoutsResource);
    if (sources.layoutsText) {
      if (!QFileInfo(*sources.layoutsText).isFile())
        throw InputError(QStringLiteral("%1: no such ESC layout file").arg(*sources.layoutsText));
      ESCLayouts().ReadTextFile(*sources.layoutsText);
    }
  } catch (const OperationError& e) {
    // Callers of the loader get all load failures as InputError.
    throw InputError(e.Text());
  }
}

}  // namespace quorix
