/*
 * Erases Atmel ESCs whose bootloader sits at the top of the flash and cannot erase pages, so every
 * erase is a write of erased bytes. Pages 0 and 1 are rewritten in an order that keeps a jump to
 * the bootloader in flash until the end.
 */
#include "comm/fourway/FourWayAtmelBootloaderMemory.h"

#include "comm/connection/SafeFlashOrder.h"
#include "comm/fourway/FourWayConnection.h"

namespace quorix {

// Everything below the bootloader; for example, 8192 bytes of flash leave 8192 - 512 = 7680.
// Non-Atmel devices get 0.
int FourWayAtmelBootloaderMemory::UserFlashSize(const FourWayDevice& device) const {
  return device.IsAtmel() ? device.avr->FlashSize - BootloaderSize() : 0;
}

// The unsigned cast compares the message byte as 0 to 255, so 'c' and above can read and 'b'
// cannot.
bool FourWayAtmelBootloaderMemory::CanReadFlash(const FourWayDevice& device) const {
  return static_cast<unsigned char>(device.bootloaderMessage) > 'b';
}

bool FourWayAtmelBootloaderMemory::ErasePage(FourWayConnection& c, int address, int pageSize) {
  return c.WriteFlash(Filled(pageSize), address, true);
}

// Each step runs only if the one before succeeded. The order is: the EEPROM; the jump at page 1,
// verified; page 0, verified; pages 2 up to the user flash end; and page 1 last, once page 0 no
// longer depends on it.
bool FourWayAtmelBootloaderMemory::EraseAll(FourWayConnection& c, bool verify, QByteArray&) {
  const int p = c.GetPageSize();
  const int userFlash = c.GetUserFlashSize();
  return c.WriteEepromChanges(Filled(c.GetEepromSize()), {}, verify, 0) &&
         c.WriteFlash(SafeFlashOrder::AtmelJump(c.GetFlashSize(), p, userFlash), p, true) &&
         WriteFilled(c, 0, p, true) && WriteFilled(c, 2 * p, userFlash - 2 * p, false) &&
         WriteFilled(c, p, p, false);
}

}  // namespace quorix
