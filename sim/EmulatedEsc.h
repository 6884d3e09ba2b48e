#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#include "EmulatedAvr.h"

namespace quorix::sim {

// One emulated ESC as a 4-way board reaches it: its MCU with flash (and EEPROM on Atmel), the bootloader
// that lives at the top of the flash and that no bootloader command can overwrite, and the power state.
// After power comes back the ESC runs from its reset vector: erased bytes run on to the next instruction,
// jumps are followed, and only an ESC that arrives at its bootloader answers bootloader commands.

enum class Mcu { F330, F390, EFM8BB1, ATmega8, ATmega168 };
enum class BootloaderKind { SiLabsQxb, AtmelQxb, AtmelSk };

struct EscType {
  Mcu mcu = Mcu::F330;
  BootloaderKind bootloader = BootloaderKind::SiLabsQxb;
};

// "F330", "F390", "EFM8BB1", "m8", "m168" (Quorix bootloader), "m8-sk", "m168-sk" (SK bootloader); letter
// case does not matter.
std::optional<EscType> ParseSimEscType(const QString& name);
QString EmulatedEscTypeNames();

// Status codes the ESC side gives (the values of the 4-way ACK byte).
namespace SimAck {
inline constexpr std::uint8_t OK = 0;
inline constexpr std::uint8_t InvalidCommand = 5;
inline constexpr std::uint8_t CommandFailed = 6;
inline constexpr std::uint8_t GeneralError = 15;
}  // namespace SimAck

class EmulatedEsc {
 public:
  explicit EmulatedEsc(EscType type);

  const EscType& Type() const { return type_; }
  bool IsAtmel() const;
  int FlashSize() const { return int(Flash().size()); }
  int PageSize() const;
  int EepromSize() const { return int(Eeprom().size()); }
  // First byte of the bootloader; the bootloader modes reach only what lies below.
  int BootloaderStart() const;
  // SiLabs: C2 device and derivative id, the bootloader's 16-bit id (0xF330); Atmel: the signature.
  std::uint8_t DeviceId() const;
  std::uint8_t DerivativeId() const;
  std::uint16_t ShortId() const;
  std::uint32_t Signature() const;
  int LockByteAddress() const;  // SiLabs; -1 for Atmel
  // The interface mode the ESC's bootloader speaks (1 SiLabs, 2 Atmel Quorix, 3 SK).
  int BootloaderMode() const;

  QByteArray& Flash() { return avr_ ? avr_->Flash() : flash_; }
  const QByteArray& Flash() const { return avr_ ? avr_->Flash() : flash_; }
  QByteArray& Eeprom() { return avr_ ? avr_->Eeprom() : eeprom_; }
  const QByteArray& Eeprom() const { return avr_ ? avr_->Eeprom() : eeprom_; }
  // Atmel: the ATmega itself, as its ISP pins reach it (its flash and EEPROM are the ESC's).
  EmulatedAvr& Avr() { return *avr_; }

  // The settings block of a fresh ESC (layout "QX_12A" or, on Atmel, "Kestrel_8" of the demonstration
  // libraries; name "Emulated (demo)").
  static QByteArray DemoSettingsBlock(EscType type);

  bool Powered() const { return powered_; }
  void PowerOff() { powered_ = false; }
  // Power up: runs from the reset vector and says whether the bootloader was reached.
  bool PowerOn();
  // What the reset vector leads to with the flash as it is now.
  bool BootloaderReachable() const;
  bool InBootloader() const { return powered_ && inBootloader_; }
  // SiLabs: the lock byte is programmed; C2 then reads zeros and programs nothing.
  bool Locked() const;

  // Memory access in an interface mode; the result is a status code. Addresses are byte addresses; the
  // SK mode's word addresses and "continue" are resolved by ResolveSkAddress first.
  std::uint8_t ReadFlash(int mode, int address, int count, QByteArray& out) const;
  std::uint8_t WriteFlash(int mode, int address, const QByteArray& data);
  std::uint8_t ReadEeprom(int mode, int address, int count, QByteArray& out) const;
  std::uint8_t WriteEeprom(int mode, int address, const QByteArray& data);
  std::uint8_t ErasePage(int mode, int page);
  std::uint8_t EraseAll(int mode);
  // The SK bootloader keeps one address pointer: a wire address sets it (flash: words), 0xFFFF continues.
  int ResolveSkAddress(int wireAddress, bool flash);
  void AdvanceSkAddress(int count) { skPointer_ += count; }

 private:
  // Highest byte address + 1 a bootloader mode may write.
  int WritableEnd(int mode) const;

  EscType type_;
  std::optional<EmulatedAvr> avr_;  // Atmel
  QByteArray flash_;                // SiLabs
  QByteArray eeprom_;               // SiLabs: none
  bool powered_ = true;
  bool inBootloader_ = true;
  int skPointer_ = 0;
};

}  // namespace quorix::sim
