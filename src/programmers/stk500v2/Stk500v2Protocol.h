#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace quorix {

// The STK500 version 2 message format as both ends of the line know it: the frame bytes, the command and
// status codes and their names, and the frame checksum. A frame is
// [MESSAGE_START, sequence number, size high, size low, TOKEN, body..., checksum]; an answer body is
// [answer id, status, data...].
namespace stk500v2 {

inline constexpr std::uint8_t MESSAGE_START = 0x1B;
inline constexpr std::uint8_t TOKEN = 0x0E;
inline constexpr int kHeaderSize = 5;

inline constexpr std::uint8_t CMD_SIGN_ON = 0x01;
inline constexpr std::uint8_t CMD_SET_PARAMETER = 0x02;
inline constexpr std::uint8_t CMD_GET_PARAMETER = 0x03;
inline constexpr std::uint8_t CMD_SET_DEVICE_PARAMETERS = 0x04;
inline constexpr std::uint8_t CMD_OSCCAL = 0x05;
inline constexpr std::uint8_t CMD_LOAD_ADDRESS = 0x06;
inline constexpr std::uint8_t CMD_FIRMWARE_UPGRADE = 0x07;
inline constexpr std::uint8_t CMD_ENTER_PROGMODE_ISP = 0x10;
inline constexpr std::uint8_t CMD_LEAVE_PROGMODE_ISP = 0x11;
inline constexpr std::uint8_t CMD_CHIP_ERASE_ISP = 0x12;
inline constexpr std::uint8_t CMD_PROGRAM_FLASH_ISP = 0x13;
inline constexpr std::uint8_t CMD_READ_FLASH_ISP = 0x14;
inline constexpr std::uint8_t CMD_PROGRAM_EEPROM_ISP = 0x15;
inline constexpr std::uint8_t CMD_READ_EEPROM_ISP = 0x16;
inline constexpr std::uint8_t CMD_PROGRAM_FUSE_ISP = 0x17;
inline constexpr std::uint8_t CMD_READ_FUSE_ISP = 0x18;
inline constexpr std::uint8_t CMD_PROGRAM_LOCK_ISP = 0x19;
inline constexpr std::uint8_t CMD_READ_LOCK_ISP = 0x1A;
inline constexpr std::uint8_t CMD_READ_SIGNATURE_ISP = 0x1B;
inline constexpr std::uint8_t CMD_READ_OSCCAL_ISP = 0x1C;
inline constexpr std::uint8_t CMD_SPI_MULTI = 0x1D;
inline constexpr std::uint8_t CMD_HEARTBEAT = 0x3D;

inline constexpr std::uint8_t STATUS_CMD_OK = 0x00;
inline constexpr std::uint8_t STATUS_CMD_TOUT = 0x80;
inline constexpr std::uint8_t STATUS_RDY_BSY_TOUT = 0x81;
inline constexpr std::uint8_t STATUS_SET_PARAM_MISSING = 0x82;
inline constexpr std::uint8_t STATUS_CMD_FAILED = 0xC0;
inline constexpr std::uint8_t STATUS_CKSUM_ERROR = 0xC1;
inline constexpr std::uint8_t STATUS_CMD_UNKNOWN = 0xC9;

// The answer id of a message whose checksum was wrong.
inline constexpr std::uint8_t ANSWER_CKSUM_ERROR = 0xB0;

// Parameters of CMD_GET_PARAMETER / CMD_SET_PARAMETER.
inline constexpr std::uint8_t PARAM_HW_VER = 0x90;
inline constexpr std::uint8_t PARAM_SW_MAJOR = 0x91;
inline constexpr std::uint8_t PARAM_SW_MINOR = 0x92;
inline constexpr std::uint8_t PARAM_VTARGET = 0x94;
inline constexpr std::uint8_t PARAM_SCK_DURATION = 0x98;

// The ISP instruction that reads signature byte n: 0x30, 0x00, n, 0x00.
inline constexpr std::uint8_t ISP_READ_SIGNATURE = 0x30;

// XOR of all bytes.
inline std::uint8_t Checksum(const QByteArray& bytes) {
  std::uint8_t sum = 0;
  for (const char c : bytes) sum ^= static_cast<std::uint8_t>(c);
  return sum;
}

// "CMD_SIGN_ON" ... "CMD_HEARTBEAT"; "Unknown" for any other code.
QString CommandName(std::uint8_t code);
// "STATUS_CMD_OK" ...; "UNKNOWN" for any other code.
QString StatusName(std::uint8_t status);

}  // namespace stk500v2
}  // namespace quorix
