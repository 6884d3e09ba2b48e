/*
 * Erases and rewrites the application flash of a SiLabs ESC over a four-way connection while
 * keeping a jump to the bootloader in flash. MoveResetVectorToPageOne puts that jump at the start
 * of page one before page zero is erased. EraseAll and FlashFirmware both call it first and then
 * work from page two upward. Page zero's own code is written only while page one still holds the
 * jump.
 */
#include "comm/FourWaySiLabsBootloaderMemory.h"

#include "base/Errors.h"
#include "comm/FourWayConnection.h"
#include "settings/EscSettings.h"

namespace quorix {

namespace {

const QByteArray kJump("\x02\x1C\x00", 3);  // LJMP 0x1C00, the SiLabs bootloader

}  // namespace

int FourWaySiLabsBootloaderMemory::UserFlashSize(const FourWayDevice& device) const {
  // Devices that are not SiLabs report no user flash. On SiLabs the user flash ends where the
  // bootloader starts.
  return device.IsSiLabs() ? FourWayConnection::kSiLabsBootloaderStart : 0;
}

bool FourWaySiLabsBootloaderMemory::MoveResetVectorToPageOne(FourWayConnection& c, int p) {
  QByteArray head;
  if (!c.ReadFlash(head, 0, 3)) return false;
  // If the head of page zero reads as blank, the jump is written there first. This keeps page zero
  // from being blank while page one is erased.
  if (head == Filled(3) && !c.WriteFlash(kJump, 0, true)) return false;
  return c.ErasePage(p) && c.WriteFlash(kJump, p, true) && c.ErasePage(0);
}

bool FourWaySiLabsBootloaderMemory::EraseAll(FourWayConnection& c, bool, QByteArray& expected) {
  const int p = c.GetPageSize();
  const bool ok =
      MoveResetVectorToPageOne(c, p) && ErasePages(c, 2, FourWayConnection::kSiLabsBootloaderStart / p - 1);
  // The verify image expects the jump at the start of page one. It is set even when the erase
  // failed.
  expected.replace(p, kJump.size(), kJump);
  return ok;
}

bool FourWaySiLabsBootloaderMemory::FlashFirmware(FourWayConnection& c, const QByteArray& flashImage,
                                                  const QByteArray&, bool verify, bool markFailedFirst) {
  const int p = c.GetPageSize();
  const QByteArray image = Sized(flashImage, FourWayConnection::kSiLabsBootloaderStart);
  const int settingsPage = FourWayConnection::kSettingsAddress;
  if (markFailedFirst) {
    QByteArray block;
    if (!c.ReadSettingsBlock(block)) return false;
    QByteArray marked = block;
    const QByteArray marker(kFlashFailedMarker);
    // The marker covers the name field. It stays in the settings until the settings page is
    // rewritten as the last step, so an interrupted flash leaves it in place.
    marked.replace(EepOffset(EepParam::Eep_Name), marker.size(), marker);
    if (!c.WriteSettingsBlock(marked, block, verify)) return false;
  }
  if (!MoveResetVectorToPageOne(c, p)) return false;
  QByteArray page0;
  if (!c.ReadFlash(page0, 0, p) || page0 != Filled(p))
    throw OperationError(QStringLiteral("Flash page0 empty verify failed."));
  // The writes go in this order: the bulk from page two up to the settings page, then page zero
  // while page one still holds the jump, then page one, then the settings page. For example, with
  // 512-byte pages the bulk write starts at byte 1024.
  return ErasePages(c, 2, settingsPage / p - 1) &&
         c.WriteFlash(image.mid(2 * p, settingsPage - 2 * p), 2 * p, verify) &&
         c.WriteFlash(image.left(p), 0, verify) && c.ErasePage(p) &&
         c.WriteFlash(image.mid(p, p), p, verify) && c.ErasePage(settingsPage) &&
         c.WriteFlash(image.mid(settingsPage, p), settingsPage, verify);
}

}  // namespace quorix
