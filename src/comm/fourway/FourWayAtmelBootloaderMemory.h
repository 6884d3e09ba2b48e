#pragma once

#include "comm/fourway/FourWayMemory.h"

namespace quorix {

// Atmel ESCs through their Quorix bootloader in the top 512 bytes. These bootloaders have no page erase:
// pages are erased by writing them full of 0xFF, and a jump to the bootloader written at page 1 keeps the
// ESC reachable while page 0 is rewritten.
class FourWayAtmelBootloaderMemory : public FourWayMemory {
 public:
  int Mode() const override { return imAtmQXB; }
  bool SiLabsMode() const override { return false; }
  FlashOrder Order() const override { return FlashOrder::AtmelBootloader; }
  bool ReportsBootloaderMessage() const override { return true; }
  int UserFlashSize(const FourWayDevice& device) const override;
  // Older bootloaders (message character up to 'b') cannot read flash.
  bool CanReadFlash(const FourWayDevice& device) const override;
  bool PadsFlashToPages() const override { return true; }
  bool ErasePage(FourWayConnection& c, int address, int pageSize) override;
  bool EraseAll(FourWayConnection& c, bool verify, QByteArray& expected) override;

 protected:
  // The size of the bootloader at the top of the flash.
  virtual int BootloaderSize() const { return 512; }
};

}  // namespace quorix
