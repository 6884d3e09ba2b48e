#pragma once

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <optional>

#include "EmulatedAvr.h"
#include "EmulatedEsc.h"

namespace quorix::sim {

// How an emulated AVR takes the ISP-style STK500v2 commands.
struct AvrIspConfig {
  AvrIspConfig() = default;
  AvrIspConfig(QByteArray name, bool isBootloader, bool half = false)
      : signOn(std::move(name)), bootloader(isBootloader), halfErase(half) {}

  QByteArray signOn = QByteArrayLiteral("AVRISP_2");  // the programmer's name in the sign-on answer
  // Flash blocks are written by the device's own code, a page at a time (a bootloader): each block erases
  // the pages it touches and writes its bytes at once, and nothing at or above the bootloader is written.
  // Otherwise (a programmer on the ISP pins) the whole flash is reachable and the bytes of a page mode
  // block are written when the block asks for the page to be written.
  bool bootloader = false;
  // The chip erase clears the application area only up to half its size (the erase of some bootloaders);
  // otherwise everything below the bootloader (the whole flash without one).
  bool halfErase = false;
};

// An ATmega answering the ISP-style commands of the STK500v2 message format: sign-on, parameters, program
// mode, load address, block-wise flash and EEPROM programming and reading, chip erase, signature reads
// (CMD_READ_SIGNATURE_ISP and CMD_SPI_MULTI with the ISP instruction) and the heartbeat. As a programmer on
// the ISP pins every serial programming instruction reaches the chip, and the fuse and lock commands read
// and program its fuses and lock bits; a bootloader reaches only the signature.
class AvrIspDevice {
 public:
  // `bootloaderStart`: the bootloader's first byte (a bootloader writes nothing at or above it).
  AvrIspDevice(EmulatedAvr& avr, AvrIspConfig config, int bootloaderStart);
  // The ESC's ATmega, its bootloader where the ESC keeps it.
  AvrIspDevice(EmulatedEsc& esc, AvrIspConfig config);
  AvrIspDevice(const AvrIspDevice&) = delete;
  AvrIspDevice& operator=(const AvrIspDevice&) = delete;

  // The answer body (answer id, status, data) to a command body.
  QByteArray Answer(const QByteArray& body);
  // Called after every write or erase; the owner may cut the power there.
  void SetOnWrite(std::function<void()> onWrite) { onWrite_ = std::move(onWrite); }
  int Writes() const { return writes_; }
  // Forgets the address and the page buffer (power lost).
  void Reset();

 private:
  // The byte the AVR shifts out as the fourth byte of a four-byte ISP instruction; nullopt for an
  // instruction it does not take.
  std::optional<std::uint8_t> SpiInstruction(const QByteArray& instruction);
  QByteArray FuseOrLock(const QByteArray& body);
  QByteArray ProgramFlash(const QByteArray& body);
  QByteArray ProgramEeprom(const QByteArray& body);
  QByteArray ReadMemory(const QByteArray& body, bool flash);
  QByteArray ChipErase();
  QByteArray SpiMulti(const QByteArray& body);
  int WritableEnd() const;
  void CountWrite();

  EmulatedAvr& avr_;
  AvrIspConfig config_;
  int bootloaderStart_;
  std::uint32_t address_ = 0;  // flash: word address; EEPROM: byte address
  QByteArray pageBuffer_;
  std::function<void()> onWrite_;
  int writes_ = 0;
};

}  // namespace quorix::sim
