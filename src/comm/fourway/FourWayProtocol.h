#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace quorix {

// The 4-way interface protocol as both ends of the wire know it: command indexes and codes, status (ACK)
// codes, interface modes, the frame checksum, and the names the firmware kinds of interface boards get.

// Command indexes; the wire code is index + kCmdCodeOffset.
inline constexpr int cmd_Unknown = 0;
inline constexpr int cmd_Remote_Escape = 1;
inline constexpr int cmd_Local_Escape = 2;
inline constexpr int cmd_InterfaceTestAlive = 3;
inline constexpr int cmd_ProtocolGetVersion = 4;
inline constexpr int cmd_InterfaceGetName = 5;
inline constexpr int cmd_InterfaceGetVersion = 6;
inline constexpr int cmd_InterfaceExit = 7;
inline constexpr int cmd_DeviceReset = 8;
inline constexpr int cmd_DeviceGetID = 9;
inline constexpr int cmd_DeviceInitFlash = 10;
inline constexpr int cmd_DeviceEraseAll = 11;
inline constexpr int cmd_DevicePageErase = 12;
inline constexpr int cmd_DeviceRead = 13;
inline constexpr int cmd_DeviceWrite = 14;
inline constexpr int cmd_DeviceC2CK_LOW = 15;
inline constexpr int cmd_DeviceReadEEprom = 16;
inline constexpr int cmd_DeviceWriteEEprom = 17;
inline constexpr int cmd_InterfaceSetMode = 18;
inline constexpr int kCmdCount = 19;

inline constexpr std::uint8_t kCmdCodeOffset = 0x2D;
inline constexpr std::uint8_t kRemoteEscape = 0x2E;  // first byte of every reply
inline constexpr std::uint8_t kLocalEscape = 0x2F;   // first byte of every request
// Reply command codes the client accepts.
inline constexpr std::uint8_t kFirstReplyCode = 0x30;
inline constexpr std::uint8_t kLastReplyCode = 0x3F;

// Commands from this index on need protocol version kProtocolEepromAndModes or higher.
inline constexpr int kFirstNewProtocolCmd = cmd_DeviceReadEEprom;
inline constexpr int kProtocolEepromAndModes = 100;

constexpr std::uint8_t CommandCode(int index) {
  return static_cast<std::uint8_t>(index + kCmdCodeOffset);
}
// The command index of a wire code; cmd_Unknown outside 0x2E..0x3F.
int CommandIndex(std::uint8_t code);
// The command's name ("cmd_DeviceRead"; "UNKNOWN" for an unknown code).
QString CommandName(std::uint8_t code);
QString CommandNameOfIndex(int index);

// Status (ACK) codes. 0..15 come from the interface; 16..20 are set by the client itself.
namespace FourWayAck {
inline constexpr std::uint8_t OK = 0;
inline constexpr std::uint8_t I_UnknownError = 1;
inline constexpr std::uint8_t I_InvalidCmd = 2;
inline constexpr std::uint8_t I_InvalidCrc = 3;
inline constexpr std::uint8_t I_VerifyError = 4;
inline constexpr std::uint8_t D_InvalidCommand = 5;
inline constexpr std::uint8_t D_CommandFailed = 6;
inline constexpr std::uint8_t D_UnknownError = 7;
inline constexpr std::uint8_t I_InvalidChannel = 8;
inline constexpr std::uint8_t I_InvalidParam = 9;
inline constexpr std::uint8_t D_GeneralError = 15;
inline constexpr std::uint8_t ComReadError = 16;
inline constexpr std::uint8_t ComWriteError = 17;
inline constexpr std::uint8_t ComEchoError = 18;
inline constexpr std::uint8_t ComTimeoutError = 19;
inline constexpr std::uint8_t LocalCrcError = 20;
}  // namespace FourWayAck

// The text of a status code in an interface mode: interface texts carry "I:", texts of the mode's ESC
// protocol the mode's prefix ("C2:", "silQXB:", "atmQXB:", "SK:").
QString StatusText(int mode, int code);

// Interface modes (the mode number travels in cmd_InterfaceSetMode and in the device information).
inline constexpr int imC2 = 0;
inline constexpr int imSilQXB = 1;
inline constexpr int imAtmQXB = 2;
inline constexpr int imSK = 3;
inline constexpr int kInterfaceModeCount = 4;

// "imC2:" .. "imSK:"
QString InterfaceModeLogPrefix(int mode);
// "SiLabsC2", "SiLabsQXB", "AtmelQXB", "AtmelSK"
QString InterfaceModeSetName(int mode);
// "SILABS C2" .. "ATMEL SK Bootloader"
QString InterfaceModeDisplayName(int mode);

// The frame checksum: CRC-16, polynomial 0x1021, start 0, most significant bit first (XMODEM).
std::uint16_t FourWayCrc(const QByteArray& data, std::uint16_t crc = 0);

// The name of an interface firmware kind (bit 7 is ignored): "[D] SILABS Quorix Bootloader (4way-if)" ...
QString InterfaceKindText(int kind);

// An emulated board (quorix-sim) ends the name it answers with this mark; a demonstration image may be
// flashed only to the ESCs behind such a board.
inline constexpr char kEmulatedBoardMark[] = "(emulated)";
bool IsEmulatedBoardName(const QString& name);

}  // namespace quorix
