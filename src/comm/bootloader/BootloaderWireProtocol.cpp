/*
 * Turns the bootloader's command and ACK codes into the text the log shows. BootloaderCommandName
 * maps each command code to a fixed name, naming code 3 by bootloader kind. BootloaderAckText
 * first tests for the success range, whose low bits are flags, and only then maps the error codes.
 * Any code without its own case gets a fixed fallback text, so every byte value yields some name.
 */
#include "comm/bootloader/BootloaderWireProtocol.h"

namespace quorix {

QString BootloaderCommandName(std::uint8_t code, bool atmel) {
  switch (code) {
    case CMD_RUN:
      return QStringLiteral("CMD_RUN");
    case CMD_PROG_FLASH:
      return QStringLiteral("CMD_PROG_FLASH");
    case CMD_ERASE_FLASH:
      return QStringLiteral("CMD_ERASE_FLASH");
    case CMD_READ_FLASH_SIL:
      // The same code reads flash on SiLabs bootloaders but verifies on Atmel ones, so the
      // caller's `atmel` picks the name.
      return atmel ? QStringLiteral("CMD_VERIFY_FLASH") : QStringLiteral("CMD_READ_FLASH_SIL");
    case CMD_READ_EEPROM:
      return QStringLiteral("CMD_READ_EEPROM");
    case CMD_PROG_EEPROM:
      return QStringLiteral("CMD_PROG_EEPROM");
    case CMD_READ_SRAM:
      return QStringLiteral("CMD_READ_SRAM");
    case CMD_READ_FLASH_ATM:
      return QStringLiteral("CMD_READ_FLASH_ATM");
    case CMD_BOOTINIT:
      return QStringLiteral("CMD_BOOTINIT");
    case CMD_BOOTSIGN:
      return QStringLiteral("CMD_BOOTSIGN");
    case CMD_KEEP_ALIVE:
      return QStringLiteral("CMD_KEEP_ALIVE");
    case CMD_SET_BUFFER:
      return QStringLiteral("CMD_SET_BUFFER");
    case CMD_SET_ADDRESS:
      return QStringLiteral("CMD_SET_ADDRESS");
    // Codes between the listed ones (8, 9, 12 to 252) end up here.
    default:
      return QStringLiteral("UNKNOWN Command");
  }
}

QString BootloaderAckText(std::uint8_t ack) {
  // Tested before the switch because the whole range 0x30..0x3F is success. For example, 0x39 is
  // 0x30 | FLAG_Versioning | FLAG_Crypt and gives "SUCCESS|FLAG_Crypt|FLAG_Versioning".
  if (IsBootSuccess(ack)) {
    QString text = QStringLiteral("SUCCESS");
    if (ack & FLAG_Crypt) text += QStringLiteral("|FLAG_Crypt");
    if (ack & FLAG_CryptFLASH) text += QStringLiteral("|FLAG_CryptFLASH");
    if (ack & FLAG_CryptE2) text += QStringLiteral("|FLAG_CryptE2");
    if (ack & FLAG_Versioning) text += QStringLiteral("|FLAG_Versioning");
    return text;
  }
  switch (ack) {
    case ERROR_VERIFY:
      return QStringLiteral("ERROR_VERIFY");
    case ERROR_COMMAND:
      return QStringLiteral("ERROR_COMMAND");
    case ERROR_CRC:
    // Both CRC error codes share one text, so the log does not tell them apart.
    case ERROR_CRC2:
      return QStringLiteral("ERROR_CRC");
    case ERROR_BOUNDS:
      return QStringLiteral("ERROR_BOUNDS");
    case ERROR_CRYPT:
      return QStringLiteral("ERROR_CRYPT");
    case ERROR_PROG:
      return QStringLiteral("ERROR_PROG");
    case ERROR_VERSION:
      return QStringLiteral("ERROR_VERSION");
    case ERROR_COM_WRITE:
      return QStringLiteral("ERROR_COM_WRITE");
    case ERROR_COM_READ:
      return QStringLiteral("ERROR_COM_READ");
    case ERROR_COM_ECHO:
      return QStringLiteral("ERROR_COM_ECHO");
    case ERROR_UNKNOWN:
      return QStringLiteral("ERROR_UNKNOWN");
    // 0xFF is also lastAck_'s starting value, so a command that never got a reply logs as
    // NO_ANSWER.
    case NO_ANSWER:
      return QStringLiteral("NO_ANSWER");
    default:
      return QStringLiteral("UNKNOWN ACK");
  }
}

}  // namespace quorix
