#pragma once

#include <QString>
#include <vector>

#include "firmware/FirmwareLibrary.h"
#include "firmware/ResourceContainer.h"
#include "settings/SettingsServices.h"

namespace quorix {

// Turns a folder of firmware files into a hex library file. The folder holds an ESC layout list in text
// form ("ESC.cfg", or "BESC.cfg") and the firmware images, also in sub-folders: SiLabs images as ".hex"
// files, Atmel images as a ".hex" file with an ".eep" file of the same base name. Each image's settings
// block gives its firmware and layout revision, layout, mode and defaults; the images are numbered in
// catalogue order.

struct HexLibraryContent {
  std::vector<ResourceItem> resources;  // the layout list, the firmware list, the images, the version
  std::vector<FirmwareEntry> entries;   // the firmware list, with descriptions
  int layoutCount = 0;                  // layouts of the list, without the placeholder
};

// Reads the folder. Throws OperationError naming the file and the fault: no layout list, an image that
// cannot be read or does not decode (the decoder's reason is shown through the installed messages first),
// an image of the other family or of an unlisted layout, an Atmel image without its other half, two
// images of the same revision, layout and mode, or no image at all.
HexLibraryContent ReadHexLibraryFolder(const QString& folder, McuFamilyKind family, const QString& version);

// ReadHexLibraryFolder, then writes the library file as a whole (or not at all). Returns the content
// written; OperationError when the file cannot be written.
HexLibraryContent BuildHexLibrary(const QString& folder, const QString& outFile, McuFamilyKind family,
                                  const QString& version);

}  // namespace quorix
