/*
 * Lookup tables and texts for the 4-way protocol. Command names are kept by command index and four
 * text tables by interface mode, each reached through a bounds check that falls back to UNKNOWN or
 * an empty string. Status texts take their device prefix from a mode table, so an unknown mode
 * yields device texts without a prefix. FourWayCrc computes the frame checksum a byte at a time
 * and can be chained through its start value.
 */
#include "comm/fourway/FourWayProtocol.h"

#include <array>

namespace quorix {

namespace {

// Ordered by command index, so entry i names wire code i + kCmdCodeOffset; the array size ties the
// entry count to kCmdCount.
constexpr std::array<const char*, kCmdCount> kCommandNames = {
    "UNKNOWN",
    "cmd_Remote_Escape",
    "cmd_Local_Escape",
    "cmd_InterfaceTestAlive",
    "cmd_ProtocolGetVersion",
    "cmd_InterfaceGetName",
    "cmd_InterfaceGetVersion",
    "cmd_InterfaceExit",
    "cmd_DeviceReset",
    "cmd_DeviceGetID",
    "cmd_DeviceInitFlash",
    "cmd_DeviceEraseAll",
    "cmd_DevicePageErase",
    "cmd_DeviceRead",
    "cmd_DeviceWrite",
    "cmd_DeviceC2CK_LOW",
    "cmd_DeviceReadEEprom",
    "cmd_DeviceWriteEEprom",
    "cmd_InterfaceSetMode",
};

// All four mode tables are indexed by the mode number (imC2 = 0 .. imSK = 3) and must keep that
// order.
constexpr std::array<const char*, kInterfaceModeCount> kStatusPrefixes = {"C2:", "silQXB:", "atmQXB:", "SK:"};
constexpr std::array<const char*, kInterfaceModeCount> kLogPrefixes = {
    "imC2:", "imSilQXB:", "imAtmQXB:", "imSK:"};
constexpr std::array<const char*, kInterfaceModeCount> kSetNames = {"SiLabsC2", "SiLabsQXB", "AtmelQXB",
                                                                    "AtmelSK"};
constexpr std::array<const char*, kInterfaceModeCount> kDisplayNames = {
    "SILABS C2", "SILABS Quorix Bootloader", "ATMEL Quorix Bootloader", "ATMEL SK Bootloader"};

// A mode outside 0..kInterfaceModeCount-1 gives an empty string instead of reading past the table.
QString ModeText(const std::array<const char*, kInterfaceModeCount>& texts, int mode) {
  return mode >= 0 && mode < kInterfaceModeCount ? QString::fromLatin1(texts[mode]) : QString();
}

}  // namespace

// The code is widened to int before the offset is taken, so low codes give a negative index
// instead of wrapping. For example, 0x3A gives 13 (cmd_DeviceRead), while 0x2D (index 0) and 0x40
// (index 19) give cmd_Unknown.
int CommandIndex(std::uint8_t code) {
  const int index = int(code) - kCmdCodeOffset;
  return index >= 1 && index < kCmdCount ? index : cmd_Unknown;
}

QString CommandName(std::uint8_t code) {
  return QString::fromLatin1(kCommandNames[CommandIndex(code)]);
}

QString CommandNameOfIndex(int index) {
  // Any index outside the table falls back to the UNKNOWN entry.
  return QString::fromLatin1(kCommandNames[index >= 0 && index < kCmdCount ? index : cmd_Unknown]);
}

QString StatusText(int mode, int code) {
  const QString interface = QStringLiteral("I:");
  // With a mode outside the table this prefix is empty, so device texts such as "Command Failed"
  // then stand alone; interface texts always carry "I:".
  const QString device = ModeText(kStatusPrefixes, mode);
  switch (code) {
    case 0:
      return QStringLiteral("OK");
    case 1:
      return interface + QStringLiteral("Unknown Error");
    case 2:
      return interface + QStringLiteral("Invalid Command");
    case 3:
      return interface + QStringLiteral("CRC Error");
    case 4:
      return interface + QStringLiteral("Verify Error");
    case 5:
      return device + QStringLiteral("Invalid Command");
    case 6:
      return device + QStringLiteral("Command Failed");
    case 7:
      return device + QStringLiteral("Unknown Error");
    case 8:
      return interface + QStringLiteral("Invalid ESC Channel");
    case 9:
      return interface + QStringLiteral("Invalid Parameter");
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
      return QStringLiteral("?%1").arg(code - 7);
    case 15:
      return device + QStringLiteral("General Error");
    case 16:
      return QStringLiteral("COM Read Error");
    case 17:
      return QStringLiteral("COM Write Error");
    case 18:
      return QStringLiteral("COM Echo Error");
    case 19:
      return QStringLiteral("COM Timeout Error");
    case 20:
      return QStringLiteral("Local CRC Error");
    default:
      return QStringLiteral("Unknown ACK");
  }
}

QString InterfaceModeLogPrefix(int mode) {
  return ModeText(kLogPrefixes, mode);
}
QString InterfaceModeSetName(int mode) {
  return ModeText(kSetNames, mode);
}
QString InterfaceModeDisplayName(int mode) {
  return ModeText(kDisplayNames, mode);
}

// Each byte is XORed into the high half and shifted out bit by bit, with 0x1021 XORed in whenever
// the top bit falls off: the single byte 0x01 from start 0 gives 0x1021. Passing an earlier result
// as `crc` continues the same checksum over further data.
std::uint16_t FourWayCrc(const QByteArray& data, std::uint16_t crc) {
  for (const char c : data) {
    crc ^= static_cast<std::uint16_t>(static_cast<std::uint8_t>(c) << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<std::uint16_t>(crc << 1);
  }
  return crc;
}

QString InterfaceKindText(int kind) {
  const QString servo = QStringLiteral(" - SERVO direct");
  const auto named = [](const char* label, int mode) {
    return QString::fromLatin1(label) + QLatin1Char(' ') + InterfaceModeDisplayName(mode) +
           QStringLiteral(" (4way-if)");
  };
  // Bit 7 is masked off, so 0x83 reads as 3 and gives "[D] SILABS Quorix Bootloader (4way-if) -
  // SERVO direct". Kind 0 and kinds above 9 give an empty string.
  switch (kind & 0x7F) {
    case 1:
      return named("[B]", imC2);
    case 2:
      return named("[D]", imSilQXB);
    case 3:
      return named("[D]", imSilQXB) + servo;
    case 4:
      return named("[2]", imAtmQXB);
    case 5:
      return named("[2]", imAtmQXB) + servo;
    case 6:
      return named("[3]", imSK);
    case 7:
      return named("[3]", imSK) + servo;
    case 8:
      return QStringLiteral("[B D 2 3] SILABS and ATMEL switchable (for C2,  Quorix or SK Bootloader)");
    case 9:
      return QStringLiteral(
          "[D 2 3] SILABS and ATMEL switchable - SERVO direct (for Quorix or SK Bootloader)");
    default:
      return {};
  }
}

bool IsEmulatedBoardName(const QString& name) {
  // Whitespace at either end is dropped first, so a name with trailing spaces or a line end after
  // the mark still counts.
  return name.trimmed().endsWith(QLatin1String(kEmulatedBoardMark));
}

}  // namespace quorix
