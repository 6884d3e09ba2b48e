#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace quorix {

// The one-wire bootloader protocol as both ends of the signal wire know it: command codes, ACK codes, the
// CRC and the names the log gives them. Frames from the program carry the CRC low byte first; replies are
// [data..., CRC low, CRC high, ACK] or the ACK alone.

inline constexpr std::uint8_t CMD_RUN = 0;
inline constexpr std::uint8_t CMD_PROG_FLASH = 1;
inline constexpr std::uint8_t CMD_ERASE_FLASH = 2;
inline constexpr std::uint8_t CMD_READ_FLASH_SIL = 3;  // SiLabs; on Atmel the same code verifies
inline constexpr std::uint8_t CMD_VERIFY_FLASH = 3;
inline constexpr std::uint8_t CMD_READ_EEPROM = 4;
inline constexpr std::uint8_t CMD_PROG_EEPROM = 5;
inline constexpr std::uint8_t CMD_READ_SRAM = 6;
inline constexpr std::uint8_t CMD_READ_FLASH_ATM = 7;
inline constexpr std::uint8_t CMD_BOOTINIT = 10;
inline constexpr std::uint8_t CMD_BOOTSIGN = 11;
inline constexpr std::uint8_t CMD_KEEP_ALIVE = 253;
inline constexpr std::uint8_t CMD_SET_BUFFER = 254;
inline constexpr std::uint8_t CMD_SET_ADDRESS = 255;

// ACK codes. 0x30..0x3F is success, its low bits the bootloader's flags; 0xC7, 0xC9 and 0xFF are set by
// the program itself.
inline constexpr std::uint8_t ACK_SUCCESS_FIRST = 0x30;
inline constexpr std::uint8_t ACK_SUCCESS_LAST = 0x3F;
inline constexpr std::uint8_t ERROR_VERIFY = 0xC0;
inline constexpr std::uint8_t ERROR_COMMAND = 0xC1;
inline constexpr std::uint8_t ERROR_CRC = 0xC2;
inline constexpr std::uint8_t ERROR_BOUNDS = 0xC3;
inline constexpr std::uint8_t ERROR_CRYPT = 0xC4;
inline constexpr std::uint8_t ERROR_PROG = 0xC5;
inline constexpr std::uint8_t ERROR_VERSION = 0xC6;
inline constexpr std::uint8_t ERROR_COM_WRITE = 0xC7;
inline constexpr std::uint8_t ERROR_COM_READ = 0xC8;
inline constexpr std::uint8_t ERROR_COM_ECHO = 0xC9;
inline constexpr std::uint8_t ERROR_CRC2 = 0xCA;
inline constexpr std::uint8_t ERROR_UNKNOWN = 0xCB;
inline constexpr std::uint8_t NO_ANSWER = 0xFF;

// Success-code flags.
inline constexpr std::uint8_t FLAG_Crypt = 0x01;
inline constexpr std::uint8_t FLAG_CryptFLASH = 0x02;
inline constexpr std::uint8_t FLAG_CryptE2 = 0x04;
inline constexpr std::uint8_t FLAG_Versioning = 0x08;

// The boot signature frame starts with eight 0x00 bytes and 0x0D; the signature's characters and their CRC
// follow.
inline constexpr int kBootSignPreamble = 8;
inline constexpr std::uint8_t kBootSignStart = 0x0D;

// The bootloader version an emulated ESC reports, so that the program knows it may take demonstration
// images.
inline constexpr std::uint8_t kEmulatedBootloaderVersion = 0xEE;

constexpr bool IsBootSuccess(std::uint8_t ack) {
  return ack >= ACK_SUCCESS_FIRST && ack <= ACK_SUCCESS_LAST;
}

// CRC-16/ARC: reflected polynomial 0xA001, initial value 0, no final XOR.
inline std::uint16_t BootloaderCrc(const QByteArray& data, std::uint16_t crc = 0) {
  for (const char c : data) {
    std::uint8_t byte = static_cast<std::uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) {
      const bool differ = ((crc ^ byte) & 1) != 0;
      crc = static_cast<std::uint16_t>(crc >> 1);
      if (differ) crc ^= 0xA001;
      byte = static_cast<std::uint8_t>(byte >> 1);
    }
  }
  return crc;
}

// `data` with its CRC appended, low byte first.
inline QByteArray WithBootloaderCrc(const QByteArray& data) {
  const std::uint16_t crc = BootloaderCrc(data);
  return data + static_cast<char>(crc & 0xFF) + static_cast<char>(crc >> 8);
}

// The command's name as logged ("CMD_RUN"; code 3 and 7 by bootloader kind: `atmel`).
QString BootloaderCommandName(std::uint8_t code, bool atmel = false);
// The ACK's text ("SUCCESS|FLAG_Versioning", "ERROR_CRC", "NO_ANSWER", "UNKNOWN ACK").
QString BootloaderAckText(std::uint8_t ack);

}  // namespace quorix
