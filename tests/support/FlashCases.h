#pragma once

// Images and ESCs the flash tests share: the demonstration release of a design, and the images an ESC must
// refuse because they are for another MCU or MCU family.

#include <vector>

#include "EmulatedEsc.h"
#include "firmware/DemoFirmware.h"

namespace quorix {

inline DemoRelease FlashRelease(const char* layout, const char* tag, EscModeKind mode = EscModeKind::Main) {
  DemoRelease release;
  release.layoutName = QString::fromLatin1(layout);
  release.mcuTag = QString::fromLatin1(tag);
  release.mode = mode;
  return release;
}

inline bool IsAtmelMcu(sim::Mcu mcu) {
  return mcu == sim::Mcu::ATmega8 || mcu == sim::Mcu::ATmega168;
}

// An image flashed to an ESC of another MCU, with or without its EEPROM image, and the text of the refusal.
struct RefusedFlash {
  const char* what;
  sim::EscType esc;
  DemoRelease image;
  bool withEeprom;
  const char* text;
};

inline const std::vector<RefusedFlash>& RefusedFlashCases() {
  using sim::BootloaderKind;
  using sim::Mcu;
  static const std::vector<RefusedFlash> cases = {
      {"m8 image to F330",
       {Mcu::F330, BootloaderKind::SiLabsQxb},
       FlashRelease("Kestrel_8", "#QUORIX#Am8A#"),
       true,
       "Found different MCU classes!"},
      {"m8 image without its EEPROM image to F330",
       {Mcu::F330, BootloaderKind::SiLabsQxb},
       FlashRelease("Kestrel_8", "#QUORIX#Am8A#"),
       false,
       "Either the Flash/EEprom file is wrong or corrupted"},
      {"F390 image to F330",
       {Mcu::F330, BootloaderKind::SiLabsQxb},
       FlashRelease("QX_12A", "#QUORIX#F390#"),
       false,
       "Found different MCU classes!"},
      {"F330 image to F390",
       {Mcu::F390, BootloaderKind::SiLabsQxb},
       FlashRelease("QX_12A", "#QUORIX#F330#"),
       false,
       "Found different MCU classes!"},
      {"m168 image to m8",
       {Mcu::ATmega8, BootloaderKind::AtmelQxb},
       FlashRelease("Kestrel_8", "#QUORIX#Am168#"),
       true,
       "Found different MCU classes!"},
      {"m8 image to m168",
       {Mcu::ATmega168, BootloaderKind::AtmelQxb},
       FlashRelease("Kestrel_8", "#QUORIX#Am8A#"),
       true,
       "Found different MCU classes!"},
      {"F330 image to m8",
       {Mcu::ATmega8, BootloaderKind::AtmelQxb},
       FlashRelease("QX_12A", "#QUORIX#F330#"),
       false,
       "Found different MCU classes!"},
  };
  return cases;
}

}  // namespace quorix
