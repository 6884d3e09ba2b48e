#include "comm/fourway/FourWaySiLabsBootloaderMemory.h"

#include "comm/fourway/FourWayConnection.h"
#include "comm/connection/SafeFlashOrder.h"

namespace quorix {

int FourWaySiLabsBootloaderMemory::UserFlashSize(const FourWayDevice& device) const {
  return device.IsSiLabs() ? FourWayConnection::kSiLabsBootloaderStart : 0;
}

bool FourWaySiLabsBootloaderMemory::EraseAll(FourWayConnection& c, bool, QByteArray& expected) {
  const int p = c.GetPageSize();
  const bool ok = SafeFlashOrder::MoveSiLabsResetVectorToPageOne(c) &&
                  ErasePages(c, 2, FourWayConnection::kSiLabsBootloaderStart / p - 1);
  expected.replace(p, SafeFlashOrder::SiLabsJump().size(), SafeFlashOrder::SiLabsJump());
  return ok;
}

}  // namespace quorix
