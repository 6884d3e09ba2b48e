#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace quorix::sim {

// The kind of ATmega an emulated programmer or Arduino board holds: its signature, memories and the fuses
// it leaves the factory with.
struct AvrChipType {
  const char* name;  // as --mcu takes it ("m8")
  std::uint32_t signature;
  int flashSize;
  int pageSize;
  int eepromSize;
  std::uint8_t lowFuse;
  std::uint8_t highFuse;
  std::optional<std::uint8_t> extendedFuse;  // none on parts without an extended fuse byte
};

// The chip type of a name ("m8", "m48", "m168", "m328p"; letter case ignored).
std::optional<AvrChipType> AvrChipTypeOfName(const QString& name);
// The names AvrChipTypeOfName knows, for a help text.
QString AvrChipTypeNames();

// An ATmega's non-volatile memories as its serial programming instructions reach them: flash, EEPROM,
// signature, fuses and lock bits. A chip erase sets flash and EEPROM to 0xFF and the lock bits to
// unprogrammed; the EEPROM stays when EESAVE (high fuse bit 3) is programmed. Without power it answers every
// instruction with 0x00 and keeps what it holds. Every emulator of an ATmega (ISP programmers, serial
// bootloaders, ESCs) keeps its memories here.
class EmulatedAvr {
 public:
  explicit EmulatedAvr(const AvrChipType& type);

  const AvrChipType& Type() const { return type_; }
  // The signature the chip reports (its type's, unless told to report another).
  std::uint32_t Signature() const { return signature_; }
  void SetReportedSignature(std::uint32_t signature) { signature_ = signature; }

  bool Powered() const { return powered_; }
  void SetPowered(bool on) { powered_ = on; }

  // One four-byte serial programming instruction; the byte the chip shifts out during the fourth. Fuse,
  // lock, EEPROM byte writes and the chip erase count as writes.
  std::uint8_t Instruction(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  // Paged access, as a programmer's page commands do it: flash by byte address, EEPROM by byte address.
  QByteArray Read(bool eeprom, int address, int count) const;
  // A flash page written by ISP only programs bits (the chip erase sets them); a bootloader's page write
  // (`erasesPage`) erases the pages the data touches first, so what the data leaves out of them reads 0xFF.
  void Write(bool eeprom, int address, const QByteArray& data, bool erasesPage = false);
  void ChipErase();

  QByteArray& Flash() { return flash_; }
  const QByteArray& Flash() const { return flash_; }
  QByteArray& Eeprom() { return eeprom_; }
  const QByteArray& Eeprom() const { return eeprom_; }
  int PageSize() const { return type_.pageSize; }
  std::uint8_t LowFuse() const { return lfuse_; }
  std::uint8_t HighFuse() const { return hfuse_; }
  std::uint8_t ExtendedFuse() const { return efuse_; }
  std::uint8_t Lock() const { return lock_; }
  // The writes (pages, bytes, fuses, lock, erases) the chip has taken since it was made.
  int Writes() const { return writes_; }

  // The flash and EEPROM kept in `folder` ("flash.bin", "eeprom.bin", whole memories): Load takes the
  // files that are there and of the right size, Save writes both (making the folder).
  void Load(const QString& folder);
  void Save(const QString& folder) const;

 private:
  AvrChipType type_;
  std::uint32_t signature_;
  bool powered_ = true;
  QByteArray flash_;
  QByteArray eeprom_;
  std::uint8_t lfuse_;
  std::uint8_t hfuse_;
  std::uint8_t efuse_;
  std::uint8_t lock_ = 0xFF;
  int writes_ = 0;
};

}  // namespace quorix::sim
