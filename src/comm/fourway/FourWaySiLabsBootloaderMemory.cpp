/*
 * For a SiLabs device the user flash ends at the bootloader start, and for any other device it is
 * empty. Erasing all ignores `verify` and hands the work to SafeFlashOrder.
 */
#include "comm/fourway/FourWaySiLabsBootloaderMemory.h"

#include "comm/connection/SafeFlashOrder.h"
#include "comm/fourway/FourWayConnection.h"

namespace quorix {

int FourWaySiLabsBootloaderMemory::UserFlashSize(const FourWayDevice& device) const {
  return device.IsSiLabs() ? FourWayConnection::kSiLabsBootloaderStart : 0;
}

bool FourWaySiLabsBootloaderMemory::EraseAll(FourWayConnection& c, bool, QByteArray& expected) {
  return SafeFlashOrder::EraseSiLabsApplication(c, expected);
}

}  // namespace quorix
