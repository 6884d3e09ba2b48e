#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace quorix {

// The AVR bootloader images the program carries as resources: for each kind ("QUORIX", the one-wire Quorix
// bootloader in the last 512 bytes of the flash; "SKBOOT", the STK500v2 bootloader in the last 1024), MCU
// ("M8", "M168", "M168PA"), clock ("8", "16" MHz) and signal pin ("PB0", "PB4", "PD2", "PD5") an Intel HEX
// text named by the four joined with "_" ("QUORIX_M8_16_PD2"). Each is a full-size flash image: the
// bootloader at its load address up to the end of the flash, 0xFF below.

struct BootloaderImageFacts {
  QString name;
  int size = 0;                   // bytes the records give (the bootloader's place, 512 or 1024)
  std::uint32_t loadAddress = 0;  // the first of them
  int flashSize = 0;              // the image's size: the MCU's flash
  std::uint32_t checksum = 0;     // CRC-32 of the whole image
};

// The 48 names, kind by kind, MCU by MCU, clock by clock, pin by pin.
QStringList BootloaderImageNames();
// The Intel HEX text of the image `name` (letter case does not matter); nothing for an unknown name.
std::optional<QByteArray> BootloaderImageText(const QString& name);
// The facts of an image's text; OperationError when the text is not a well-formed image.
BootloaderImageFacts BootloaderImageFactsOf(const QString& name, const QByteArray& text);

}  // namespace quorix
