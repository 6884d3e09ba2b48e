#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "comm/connection/EscConnection.h"
#include "comm/fourway/FourWayDevice.h"

namespace quorix {

class FourWayConnection;
class LogSection;

// How a 4-way board reaches ESC memory in one interface mode: how the ESC identifies itself, where its
// user flash ends, how addresses travel, how pages and the chip are erased and which flash order applies.
// FourWayConnection holds one for its mode and runs these steps through its own operations.
class FourWayMemory {
 public:
  virtual ~FourWayMemory() = default;

  virtual int Mode() const = 0;
  // The mode addresses SiLabs MCUs (else Atmel ones).
  virtual bool SiLabsMode() const = 0;
  virtual int KeepAliveInterval() const { return 1000; }
  // Connecting an ESC on a single-ESC board waits for it to be powered up (it answers from its bootloader).
  virtual bool WaitsForPowerUp() const { return true; }
  // Releasing the ESC resets it (it runs its firmware again).
  virtual bool ResetsEscOnRelease() const { return false; }
  // Flashing leaves the ESC's bootloader in place.
  virtual bool KeepsBootloader() const { return true; }
  // The order in which firmware goes into the ESC.
  virtual FlashOrder Order() const = 0;
  // The bootloader's message character is worth a log line (it tells whether flash can be read).
  virtual bool ReportsBootloaderMessage() const { return false; }

  // Reads the device information cmd_DeviceInitFlash answered (`expected` bytes for the protocol version)
  // into `device` and logs what was found; true when the device is known.
  virtual bool Identify(const QByteArray& info, int expected, FourWayDevice& device, int userFlashSize) const;
  virtual int UserFlashSize(const FourWayDevice& device) const = 0;
  virtual bool CanReadFlash(const FourWayDevice&) const { return true; }
  // The address a read or write request carries for the block at `done` bytes after `address`.
  virtual std::uint16_t WireAddress(bool flash, int address, int done) const;
  // The size of one write request's block (`remaining` bytes left to write).
  virtual int WriteBlockSize(bool flash, int remaining, int pageSize) const;
  // Flash blocks are padded with erased bytes to whole pages.
  virtual bool PadsFlashToPages() const { return false; }
  // A hint for the message of a failed ESC connection ("" for none).
  virtual QString ConnectFailureHint(const FourWayDevice&, int /*protocolVersion*/) const { return {}; }

  virtual bool ErasePage(FourWayConnection& c, int address, int pageSize);
  // Erases the user flash (and an Atmel EEPROM); `expected` comes as the erased user flash and is changed
  // where the erase leaves other bytes.
  virtual bool EraseAll(FourWayConnection& c, bool verify, QByteArray& expected) = 0;
  // Puts the result on the erase's log line.
  virtual void CloseEraseAllLog(LogSection& section, bool ok) const;

 protected:
  static constexpr char kErased = static_cast<char>(0xFF);
  // `count` erased bytes (none for a count below 1).
  static QByteArray Filled(int count);
  // `image` cut or padded with erased bytes to `size` bytes.
  static QByteArray Sized(const QByteArray& image, int size);
  // Writes `count` erased bytes at `address` (true at once for none).
  static bool WriteFilled(FourWayConnection& c, int address, int count, bool verify);
  // The log lines of a SiLabs device.
  static void LogSiLabsInfo(const SiLabsDevice& s, int userFlashSize);
};

}  // namespace quorix
