#pragma once

#include <QByteArray>

#include "comm/connection/EscConnection.h"
#include "settings/EscSettings.h"

namespace quorix {

// The orders in which firmware goes into an ESC, written once above the connections: through a bootloader
// so that a power cut after any single write or erase leaves the reset vector leading to the bootloader
// (a 4-way board in its bootloader modes, the bootloader on the signal wire), or over the whole chip (C2).
// Each step is the connection's own operation, which reports its failure; the first failing step ends the
// order.
class SafeFlashOrder {
 public:
  // Flashes the connected ESC in the order its connection reports (EscConnectionCapabilities::flashOrder),
  // with the "failed" mark in the settings first when markFailedFirst is set, as one operation of the
  // connection: a failure is shown once, with what the ESC holds now. False without an ESC; an EEPROM image
  // the connection does not take throws OperationError. `knownBlock`: the settings block the caller read
  // from the ESC and nothing has written since; the mark is laid into it instead of reading the block again
  // (empty: it is read).
  static bool Flash(EscConnection& c, const QByteArray& flashImage, const QByteArray& eepromImage,
                    bool verify, bool markFailedFirst, const QByteArray& knownBlock = {});

  static constexpr int kSiLabsBootloaderStart = 0x1C00;
  static constexpr int kSettingsAddress = kEepSiLabsAddress;

  // `count` erased bytes (none for a count below 1).
  static QByteArray Filled(int count);
  // `image` cut or padded with erased bytes to `size` bytes.
  static QByteArray Sized(const QByteArray& image, int size);
  // The LJMP at 0 and at page 1 that lead a SiLabs ESC to its bootloader.
  static QByteArray SiLabsJump();
  // An AVR jump at page 1 (byte address `from`) to the bootloader at byte address `to`: an RJMP on 8 KiB
  // parts, a JMP on larger ones.
  static QByteArray AtmelJump(int flashSize, int from, int to);

  // SiLabs: puts the jump to the bootloader at 0 when page 0 is blank, then at page 1, and erases page 0.
  // Erases the pages fromPage..toPage, ascending; false at the first that fails.
  static bool ErasePages(EscConnection& c, int fromPage, int toPage);
  // Erases a SiLabs application below the bootloader, its reset vector first moved to page 1 so that it
  // still leads to the bootloader; `expected` (the user flash as it should read afterwards, erased) takes
  // that jump.
  static bool EraseSiLabsApplication(EscConnection& c, QByteArray& expected);
  static bool MoveSiLabsResetVectorToPageOne(EscConnection& c);
  // The whole chip: erases it and writes the image from 0.
  static bool FlashWholeChip(EscConnection& c, const QByteArray& flashImage, bool verify);
  // SiLabs: marks the settings as failed (when asked), moves the reset vector to page 1, checks that page 0
  // is blank, writes pages 2.. up to the settings page, page 0, page 1 and finally the settings page.
  static bool FlashSiLabs(EscConnection& c, const QByteArray& flashImage, bool verify, bool markFailedFirst,
                          const QByteArray& knownBlock);
  // Atmel: marks the EEPROM's settings as failed (when asked), writes `jump` at page 1, erases page 0, writes
  // the image from page 2 on, then pages 0 and 1, then the EEPROM image's changes (without an EEPROM image
  // the ESC keeps its EEPROM).
  static bool FlashAtmel(EscConnection& c, const QByteArray& flashImage, const QByteArray& eepromImage,
                         const QByteArray& jump, bool verify, bool markFailedFirst);
};

}  // namespace quorix
