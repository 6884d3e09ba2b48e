#pragma once

#include "comm/fourway/FourWayMemory.h"

namespace quorix {

// SiLabs ESCs through their Quorix bootloader at 0x1C00. The reset vector at 0 and a copy at page 1 jump to
// the bootloader, so that the ESC still starts it wherever a flash is cut off.
class FourWaySiLabsBootloaderMemory : public FourWayMemory {
 public:
  int Mode() const override { return imSilQXB; }
  bool SiLabsMode() const override { return true; }
  FlashOrder Order() const override { return FlashOrder::SiLabsBootloader; }
  int UserFlashSize(const FourWayDevice& device) const override;
  bool EraseAll(FourWayConnection& c, bool verify, QByteArray& expected) override;
};

}  // namespace quorix
