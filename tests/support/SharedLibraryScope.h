#pragma once

// The program's firmware library loaded for one test and left as the test found it afterwards: the
// program's library loaders remember what they loaded and do not load it again, so a library unloaded
// behind their backs would stay unloaded for the tests that run after in the same process.

#include <QString>

#include "firmware/FirmwareLibrary.h"

namespace quorix {

class SharedLibraryScope {
 public:
  SharedLibraryScope(const QString& folder, McuFamilyKind family)
      : wasLoaded_(SharedFirmwareLibrary().IsLoaded()), family_(SharedFirmwareLibrary().Family()) {
    SharedFirmwareLibrary().SetLibraryFolder(folder);
    loaded_ = SharedFirmwareLibrary().Load(family);
  }
  ~SharedLibraryScope() {
    if (wasLoaded_)
      SharedFirmwareLibrary().Load(family_);
    else
      SharedFirmwareLibrary().Unload();
  }
  SharedLibraryScope(const SharedLibraryScope&) = delete;
  SharedLibraryScope& operator=(const SharedLibraryScope&) = delete;

  bool Loaded() const { return loaded_; }

 private:
  bool wasLoaded_;
  McuFamilyKind family_;
  bool loaded_ = false;
};

}  // namespace quorix
