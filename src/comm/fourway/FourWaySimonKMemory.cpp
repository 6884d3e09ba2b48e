/*
 * SimonK specifics: one address per transfer that the bootloader then advances, flash writes held
 * to one page, and a chip erase framed by writing a jump before it and reading that jump back
 * after it.
 */
#include "comm/fourway/FourWaySimonKMemory.h"

#include <algorithm>

#include "base/MessageFormat.h"
#include "comm/fourway/FourWayConnection.h"
#include "logging/LogSection.h"
#include "logging/Progress.h"

namespace quorix {

std::uint16_t FourWaySimonKMemory::WireAddress(bool flash, int address, int done) const {
  // Only the first request (done == 0) carries an address, halved for flash: byte address 0x800
  // goes as word 0x400.
  if (done != 0) return 0xFFFF;
  return static_cast<std::uint16_t>(flash ? address / 2 : address);
}

int FourWaySimonKMemory::WriteBlockSize(bool flash, int remaining, int pageSize) const {
  const int n = FourWayAtmelBootloaderMemory::WriteBlockSize(flash, remaining, pageSize);
  return flash ? std::min(n, pageSize) : n;
}

bool FourWaySimonKMemory::EraseAll(FourWayConnection& c, bool verify, QByteArray&) {
  const int p = c.GetPageSize();
  const int flashSize = c.GetFlashSize();
  // The jump goes at half the flash below the bootloader: 8192 bytes of flash give (8192 - 1024) /
  // 2 = 3584.
  const int jumpAddress = (flashSize - 1024) / 2;
  const QByteArray jump = flashSize == 8192 ? QByteArray("\xFF\xC6", 2) : QByteArray("\x0C\x94\x00\x1E", 4);
  bool ok = c.WriteFlash(jump, jumpAddress, true);
  ProgressText(FormatMessage(QStringLiteral("Erase chip ...")));
  ok = ok && c.SendCommand(cmd_DeviceEraseAll);
  QByteArray atJump;
  ok = ok && c.ReadFlash(atJump, jumpAddress, 2);
  // If the two jump bytes read back as erased, the erase counts as fixed. Otherwise, with verify,
  // erased bytes are written from one page past the jump to the end of user flash, and then over
  // the page at the jump itself.
  eraseFixed_ = ok && atJump == Filled(2);
  if (ok && !eraseFixed_ && verify)
    ok = WriteFilled(c, jumpAddress + p, c.GetUserFlashSize() - p - jumpAddress, true) &&
         WriteFilled(c, jumpAddress, p, true);
  return ok;
}

void FourWaySimonKMemory::CloseEraseAllLog(LogSection& section, bool ok) const {
  if (!ok)
    section.Close(false);
  else
    section.Append(eraseFixed_ ? QStringLiteral("OK [fixed]") : QStringLiteral("OK [unfixed]"),
                   eraseFixed_ ? LogColor::Green : LogColor::Fuchsia);
}

}  // namespace quorix
