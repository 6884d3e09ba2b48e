#pragma once

#include "comm/fourway/FourWayMemory.h"

namespace quorix {

// SiLabs ESCs through their C2 programming interface: the board programs the MCU directly, so the whole
// flash (bootloader included) is erased and written, and the C2 lines tell whether the ESC is attached.
class FourWayC2Memory : public FourWayMemory {
 public:
  int Mode() const override { return imC2; }
  bool SiLabsMode() const override { return true; }
  bool WaitsForPowerUp() const override { return false; }
  bool ResetsEscOnRelease() const override { return true; }
  bool KeepsBootloader() const override { return false; }
  FlashOrder Order() const override { return FlashOrder::WholeChip; }
  bool Identify(const QByteArray& info, int expected, FourWayDevice& device,
                int userFlashSize) const override;
  int UserFlashSize(const FourWayDevice& device) const override;
  QString ConnectFailureHint(const FourWayDevice& device, int protocolVersion) const override;
  bool EraseAll(FourWayConnection& c, bool verify, QByteArray& expected) override;
};

}  // namespace quorix
