#pragma once

#include "comm/FourWayMemory.h"

namespace quorix {

// Atmel ESCs through their Quorix bootloader in the top 512 bytes. These bootloaders have no page erase:
// pages are erased by writing them full of 0xFF, and a jump to the bootloader written at page 1 keeps the
// ESC reachable while page 0 is rewritten.
class FourWayAtmelBootloaderMemory : public FourWayMemory {
 public:
  int Mode() const override { return imAtmQXB; }
  bool SiLabsMode() const override { return false; }
  bool ReportsBootloaderMessage() const override { return true; }
  int UserFlashSize(const FourWayDevice& device) const override;
  // Older bootloaders (message character up to 'b') cannot read flash.
  bool CanReadFlash(const FourWayDevice& device) const override;
  bool PadsFlashToPages() const override { return true; }
  bool ErasePage(FourWayConnection& c, int address, int pageSize) override;
  bool EraseAll(FourWayConnection& c, bool verify, QByteArray& expected) override;
  bool FlashFirmware(FourWayConnection& c, const QByteArray& flashImage, const QByteArray& eepromImage,
                     bool verify, bool markFailedFirst) override;

 protected:
  // The bytes at page 1 that jump to the bootloader (flash of `flashSize` bytes).
  virtual QByteArray BootloaderJump(int flashSize) const;
  // The size of the bootloader at the top of the flash.
  virtual int BootloaderSize() const { return 512; }
};

}  // namespace quorix
