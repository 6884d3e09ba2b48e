/*
 * Default steps shared by the per-mode memory classes. Identify turns the cmd_DeviceInitFlash
 * answer into a FourWayDevice by looking its short id up in the AVR table, then logs what it
 * found. WireAddress and WriteBlockSize give plain byte addressing in blocks of up to 256 bytes.
 * ErasePage erases one page, and when the reply may have gone missing it checks the flash before
 * repeating the erase. The erased-byte helpers pass straight to SafeFlashOrder, so every mode pads
 * and fills with the same bytes, and subclasses override only the steps their bootloader does
 * differently.
 */
#include "comm/fourway/FourWayMemory.h"

#include <algorithm>

#include "base/Bits.h"
#include "comm/connection/SafeFlashOrder.h"
#include "comm/fourway/FourWayConnection.h"
#include "logging/Log.h"
#include "logging/LogSection.h"

namespace quorix {

namespace {

// Puts '$' before the digits HexDigits gives for `value`, the form every device log line here uses
// for its numbers.
QString Hex(qint64 value, int digits) {
  return QLatin1Char('$') + HexDigits(value, digits);
}

}  // namespace

QByteArray FourWayMemory::Filled(int count) {
  return SafeFlashOrder::Filled(count);
}

QByteArray FourWayMemory::Sized(const QByteArray& image, int size) {
  return SafeFlashOrder::Sized(image, size);
}

bool FourWayMemory::WriteFilled(FourWayConnection& c, int address, int count, bool verify) {
  if (count <= 0) return true;
  return c.WriteFlash(Filled(count), address, verify);
}

void FourWayMemory::LogSiLabsInfo(const SiLabsDevice& s, int userFlashSize) {
  LogBlue(QStringLiteral("FOUND: "));
  LogFuchsiaLn(s.FamilyId ? s.Name : QStringLiteral("UNKNOW"));
  LogBlue(QStringLiteral("Device family:    "));
  LogGreenLn(McuName(s.FamilyId));
  LogBlue(QStringLiteral("Device signature: "));
  LogGreenLn(Hex(s.FamilyId, 2));
  LogBlue(QStringLiteral("Derivative ID:    "));
  LogGreenLn(Hex(s.DerivativeId, 2));
  LogBlue(QStringLiteral("FlashSize:        "));
  LogGreenLn(Hex(s.FlashSize, 4));
  LogBlue(QStringLiteral("UserFlashSize:    "));
  LogGreenLn(Hex(userFlashSize, 4));
  LogBlue(QStringLiteral("FlashPage:        "));
  LogGreenLn(Hex(s.PageSize, 4));
}

bool FourWayMemory::Identify(const QByteArray& info, int expected, FourWayDevice& device,
                             int userFlashSize) const {
  // A bootloader answers the 16-bit id of its MCU and its message character.
  const bool lengthOk = info.size() == expected;
  const auto byte = [&](int i) { return static_cast<std::uint8_t>(info[i]); };
  // The kind starts as Unknown, so a reply of the wrong length or an id missing from the table
  // makes Identify return false.
  device.kind = EscConnection::DeviceType::Unknown;
  if (lengthOk) {
    // The id comes low byte first: bytes 0x34 and 0x12 give 0x1234.
    const std::uint16_t signature = static_cast<std::uint16_t>(byte(0) + 256 * byte(1));
    device.bootloaderMessage = static_cast<char>(byte(2));
    // Only a 4-byte answer carries the mode in use; a shorter one leaves modeInUse as it was.
    if (expected == 4) device.modeInUse = byte(3);
    const int row = FindAVRByShortId(signature);
    if (row > 0) {
      const AvrDevice& found = AVRDevice(row);
      device.avr = &found;
      // Table rows whose full signature is at least 0x1E0000 count as Atmel. For the others, bits
      // 8..15 of the signature give the SiLabs family id and bits 0..7 the derivative id.
      if (found.Signature >= 0x1E0000) {
        device.kind = EscConnection::DeviceType::Atmel;
      } else {
        device.siLabs = SiLabsDeviceInfo(int(found.Signature >> 8) & 0xFF, int(found.Signature) & 0xFF);
        device.kind = EscConnection::DeviceType::SiLabs;
      }
    }
  }
  // Detection above runs whether or not the log is on; only the lines below depend on it.
  if (LogActive()) {
    if (!lengthOk) LogRedLn(QStringLiteral("unexpected parameter length"));
    if (device.IsAtmel()) {
      const AvrDevice& avr = *device.avr;
      LogBlue(QStringLiteral("FOUND: "));
      LogFuchsiaLn(avr.DeviceName());
      LogBlue(QStringLiteral("Device family:    "));
      LogGreenLn(QStringLiteral("ATMEL Atmega"));
      LogBlue(QStringLiteral("Device signature: "));
      LogGreenLn(Hex(avr.Signature, 6));
      LogBlue(QStringLiteral("FlashSize:        "));
      LogGreenLn(Hex(avr.FlashSize, 4));
      LogBlue(QStringLiteral("EEPromSize:       "));
      LogGreenLn(Hex(avr.EEPromSize, 4));
      if (ReportsBootloaderMessage()) {
        LogBlue(QStringLiteral("BootloaderMsg:    "));
        LogGreenLn(QStringLiteral("938") + QChar(QLatin1Char(device.bootloaderMessage)));
      }
    } else if (device.IsSiLabs()) {
      LogSiLabsInfo(device.siLabs, userFlashSize);
    } else {
      LogBlue(QStringLiteral("FOUND: "));
      LogRedLn(QStringLiteral("UNKNOW"));
    }
  }
  return device.kind != EscConnection::DeviceType::Unknown;
}

// The request carries the start plus the bytes done, cut to 16 bits: 0x1F00 + 0x100 gives 0x2000,
// and anything past 0xFFFF wraps.
std::uint16_t FourWayMemory::WireAddress(bool, int address, int done) const {
  return static_cast<std::uint16_t>(address + done);
}

// Blocks of at most 256 bytes: 600 bytes go as 256, 256 and 88 when the caller passes what is left
// each time.
int FourWayMemory::WriteBlockSize(bool, int remaining, int) const {
  return std::min(256, remaining);
}

bool FourWayMemory::ErasePage(FourWayConnection& c, int address, int pageSize) {
  // The request names the page by its number, kept to one byte: address 0x1200 with 512-byte pages
  // gives page 9.
  const QByteArray page(1, static_cast<char>(address / pageSize));
  if (c.SendCommand(cmd_DevicePageErase, page, 0)) return true;
  // The page may have been erased and only the reply lost: look before erasing it once more.
  if (!c.ReplyMayBeLost() || !c.CanReadFlash()) return false;
  QByteArray back;
  // Reads the whole page from its aligned start (0x1234 with 512-byte pages reads from 0x1200).
  // The erase counts as done when every byte reads erased; otherwise one more erase is sent and
  // its result returned.
  if (c.ReadFlash(back, address - address % pageSize, pageSize) && back == Filled(pageSize)) return true;
  return c.SendCommand(cmd_DevicePageErase, page, 0);
}

// Closes the section with the plain result; FourWaySimonKMemory replaces this to tell fixed from
// unfixed erases.
void FourWayMemory::CloseEraseAllLog(LogSection& section, bool ok) const {
  section.Close(ok);
}

}  // namespace quorix
