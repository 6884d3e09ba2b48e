#pragma once

#include "comm/fourway/FourWayAtmelBootloaderMemory.h"

namespace quorix {

// Atmel ESCs through the SimonK bootloader in the top 1024 bytes. Flash travels page by page; the
// bootloader keeps one address pointer, so only a transfer's first request carries an address (flash in
// words) and the rest say "continue" (0xFFFF). Its chip erase may take the bootloader's jump with it, which
// the erase puts right ("fixed").
class FourWaySimonKMemory : public FourWayAtmelBootloaderMemory {
 public:
  int Mode() const override { return imSK; }
  int KeepAliveInterval() const override { return 2000; }
  bool ReportsBootloaderMessage() const override { return false; }
  bool CanReadFlash(const FourWayDevice&) const override { return true; }
  std::uint16_t WireAddress(bool flash, int address, int done) const override;
  int WriteBlockSize(bool flash, int remaining, int pageSize) const override;
  bool EraseAll(FourWayConnection& c, bool verify, QByteArray& expected) override;
  void CloseEraseAllLog(LogSection& section, bool ok) const override;

 protected:
  int BootloaderSize() const override { return 1024; }

 private:
  bool eraseFixed_ = false;
};

}  // namespace quorix
