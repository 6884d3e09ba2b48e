/*
 * Turns STK500v2 command and status codes into readable names for messages and logs. CommandName
 * looks codes up in a fixed table and StatusName uses a switch. Both return a fallback string for
 * any code they do not list, so neither fails on an unexpected byte from the device. The fallbacks
 * differ in case, "Unknown" for commands and "UNKNOWN" for statuses, so a caller that compares
 * against them must match each one exactly.
 */
#include "programmers/stk500v2/Stk500v2Protocol.h"

namespace quorix::stk500v2 {

QString CommandName(std::uint8_t code) {
  struct Named {
    std::uint8_t code;
    const char* name;
  };
  // The table skips some codes, for example 8 to 15, 30, 31, 46 and 47; those fall through to
  // "Unknown". It is static, so it is built once and reused on every call.
  static const Named names[] = {{1, "CMD_SIGN_ON"},
                                {2, "CMD_SET_PARAMETER"},
                                {3, "CMD_GET_PARAMETER"},
                                {4, "CMD_SET_DEVICE_PARAMETERS"},
                                {5, "CMD_OSCCAL"},
                                {6, "CMD_LOAD_ADDRESS"},
                                {7, "CMD_FIRMWARE_UPGRADE"},
                                {16, "CMD_ENTER_PROGMODE_ISP"},
                                {17, "CMD_LEAVE_PROGMODE_ISP"},
                                {18, "CMD_CHIP_ERASE_ISP"},
                                {19, "CMD_PROGRAM_FLASH_ISP"},
                                {20, "CMD_READ_FLASH_ISP"},
                                {21, "CMD_PROGRAM_EEPROM_ISP"},
                                {22, "CMD_READ_EEPROM_ISP"},
                                {23, "CMD_PROGRAM_FUSE_ISP"},
                                {24, "CMD_READ_FUSE_ISP"},
                                {25, "CMD_PROGRAM_LOCK_ISP"},
                                {26, "CMD_READ_LOCK_ISP"},
                                {27, "CMD_READ_SIGNATURE_ISP"},
                                {28, "CMD_READ_OSCCAL_ISP"},
                                {29, "CMD_SPI_MULTI"},
                                {32, "CMD_ENTER_PROGMODE_PP"},
                                {33, "CMD_LEAVE_PROGMODE_PP"},
                                {34, "CMD_CHIP_ERASE_PP"},
                                {35, "CMD_PROGRAM_FLASH_PP"},
                                {36, "CMD_READ_FLASH_PP"},
                                {37, "CMD_PROGRAM_EEPROM_PP"},
                                {38, "CMD_READ_EEPROM_PP"},
                                {39, "CMD_PROGRAM_FUSE_PP"},
                                {40, "CMD_READ_FUSE_PP"},
                                {41, "CMD_PROGRAM_LOCK_PP"},
                                {42, "CMD_READ_LOCK_PP"},
                                {43, "CMD_READ_SIGNATURE_PP"},
                                {44, "CMD_READ_OSCCAL_PP"},
                                {45, "CMD_SET_CONTROL_STACK"},
                                {48, "CMD_ENTER_PROGMODE_HVSP"},
                                {49, "CMD_LEAVE_PROGMODE_HVSP"},
                                {50, "CMD_CHIP_ERASE_HVSP"},
                                {51, "CMD_PROGRAM_FLASH_HVSP"},
                                {52, "CMD_READ_FLASH_HVSP"},
                                {53, "CMD_PROGRAM_EEPROM_HVSP"},
                                {54, "CMD_READ_EEPROM_HVSP"},
                                {55, "CMD_PROGRAM_FUSE_HVSP"},
                                {56, "CMD_READ_FUSE_HVSP"},
                                {57, "CMD_PROGRAM_LOCK_HVSP"},
                                {58, "CMD_READ_LOCK_HVSP"},
                                {59, "CMD_READ_SIGNATURE_HVSP"},
                                {60, "CMD_READ_OSCCAL_HVSP"},
                                {61, "CMD_HEARTBEAT"}};
  // A linear search over at most 49 entries, and the first match wins. Each code appears only
  // once, so there is never more than one match.
  for (const Named& n : names)
    if (n.code == code) return QString::fromLatin1(n.name);
  return QStringLiteral("Unknown");
}

QString StatusName(std::uint8_t status) {
  // Each status constant has its own case. Any other byte, such as an answer id or a
  // vendor-specific value, reaches the default.
  switch (status) {
    case STATUS_CMD_OK:
      return QStringLiteral("STATUS_CMD_OK");
    case STATUS_CMD_TOUT:
      return QStringLiteral("STATUS_CMD_TOUT");
    case STATUS_RDY_BSY_TOUT:
      return QStringLiteral("STATUS_RDY_BSY_TOUT");
    case STATUS_SET_PARAM_MISSING:
      return QStringLiteral("STATUS_SET_PARAM_MISSING");
    case STATUS_CMD_FAILED:
      return QStringLiteral("STATUS_CMD_FAILED");
    case STATUS_CKSUM_ERROR:
      return QStringLiteral("STATUS_CKSUM_ERROR");
    case STATUS_CMD_UNKNOWN:
      return QStringLiteral("STATUS_CMD_UNKNOWN");
    default:
      return QStringLiteral("UNKNOWN");
  }
}

}  // namespace quorix::stk500v2
