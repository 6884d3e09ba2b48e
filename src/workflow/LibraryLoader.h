#pragma once

#include <QString>
#include <optional>

#include "settings/SettingsServices.h"

namespace quorix {

class FirmwareLibrary;

// Where the firmware library and the ESC layout lists come from; a source that is not given is not used.
struct LibrarySources {
  std::optional<QString> hexDir;           // folder of external firmware files (and its ESC.cfg)
  std::optional<QString> libraryFile;      // hex library file in place of the one beside the program
  std::optional<QString> layoutsResource;  // layout list in the library's binary format, in place of it
  std::optional<QString> layoutsText;      // layout list in text form, as ESC.cfg (adds or replaces entries)
};

// Loads the firmware library of an MCU family and the layout lists before anything is decoded. It keeps
// what it loaded last, so that decoding a second image of the same family does not load the library
// again; a load that failed is tried again. The layout lists go where the library puts its own: the
// program's list (ESCLayouts).
class LibraryLoader {
 public:
  explicit LibraryLoader(FirmwareLibrary& library) : library_(library) {}

  // Loads the hex library of `family` (its layout list, "ESC.cfg" of the hex folder and the external
  // files there), once for the same family and sources while it stays loaded; true when the library is
  // loaded. A missing or
  // unusable library file is shown as an error box and gives false. With a layout resource no library is
  // loaded (its firmware list would point into another list) and the result is false. InputError for a
  // library file or hex folder that does not exist, OperationError for a damaged firmware list.
  bool LoadHexLibrary(McuFamilyKind family, const LibrarySources& sources);
  // LoadHexLibrary, then the layout resource (which replaces the list) and the layout text file (which
  // adds to it). InputError when one of them cannot be read, is missing or is damaged.
  void LoadLayoutLists(McuFamilyKind family, const LibrarySources& sources);

 private:
  struct Loaded {
    McuFamilyKind family = McuFamilyKind::None;
    QString libraryFile;
    QString hexDir;
    bool operator==(const Loaded&) const = default;
  };

  FirmwareLibrary& library_;
  std::optional<Loaded> last_;
};

}  // namespace quorix
