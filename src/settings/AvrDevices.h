#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <span>

namespace quorix {

// The AVR device table: device signatures and names with their memory geometry. It also carries the
// SiLabs MCUs of the suite, so that every device name can be looked up in one place. (The fuse model of
// the ATmega devices joins this unit later.)

struct AvrDevice {
  // Low 16 bits of the signature for AVRs (0x9307 for ATmega8); for SiLabs MCUs the part number as hex
  // digits (0xF330 for C8051F330).
  std::uint32_t ShortId;
  // AVR: the three signature bytes 0x1E....; SiLabs: device id shl 8 + derivative id.
  std::uint32_t Signature;
  const char* Name;
  int FlashSize;   // bytes
  int EEPromSize;  // bytes, 0 for SiLabs
  int SRAMSize;    // bytes
  int DataStart;   // first SRAM address
  int PageSize;    // flash page size in bytes
  // The four BOOTSZ boot-section sizes in pages, smallest first; all 0 without a boot section.
  std::array<std::uint8_t, 4> BootSizes;

  QString DeviceName() const { return QString::fromLatin1(Name); }
};

// All rows in table order; row 0 is "Unknown" with every number 0. Some names and signatures appear
// more than once: every look-up takes the first matching row.
std::span<const AvrDevice> AVRDeviceTable();

// The row at `index`; row 0 for an index outside the table.
const AvrDevice& AVRDevice(int index);

// Row indexes of the first match; 0 ("Unknown") when nothing matches.
int FindAVRBySignature(std::uint32_t signature);
int FindAVRByShortId(std::uint32_t shortId);
// Case-insensitive; "m168" is read as "ATmega168". Names shorter than two characters find row 0.
int FindAVRByName(const QString& name);
// The signature of the row FindAVRByName finds (0 when none).
std::uint32_t AVRSignatureOfName(const QString& name);

// The name as the table look-up compares it: a name of at least two characters that starts with "m" or
// "M" followed by a digit becomes "ATMEGA" + the rest in upper case; any other name is kept.
QString NormalizedAVRName(const QString& name);

}  // namespace quorix
