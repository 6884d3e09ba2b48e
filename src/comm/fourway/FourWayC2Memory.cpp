/*
 * Reads what the board reports about a SiLabs MCU over C2, logs the state of the two C2 lines, and
 * builds connect-failure hints from the same line bits. Erasing is left to a single board command.
 */
#include "comm/fourway/FourWayC2Memory.h"

#include "comm/fourway/FourWayConnection.h"
#include "logging/Log.h"

namespace quorix {

// The reply must have exactly the expected length, or the device is reset to an all-zero SiLabs
// info and Unknown kind. A 4-byte reply also carries the mode the board is using. The result is
// true only when the ids give a nonzero FamilyId.
bool FourWayC2Memory::Identify(const QByteArray& info, int expected, FourWayDevice& device,
                               int userFlashSize) const {
  // C2 reads the device and derivative ids of the MCU and the levels of the two C2 lines.
  const bool lengthOk = info.size() == expected;
  const auto byte = [&](int i) { return static_cast<std::uint8_t>(info[i]); };
  if (lengthOk) {
    device.siLabs = SiLabsDeviceInfo(byte(0), byte(1));
    device.c2Lines = byte(2);
    if (expected == 4) device.modeInUse = byte(3);
    device.kind =
        device.siLabs.FamilyId ? EscConnection::DeviceType::SiLabs : EscConnection::DeviceType::Unknown;
  } else {
    device.siLabs = SiLabsDeviceInfo(0, 0);
    device.c2Lines = 0;
    device.kind = EscConnection::DeviceType::Unknown;
  }
  const bool known = device.kind != EscConnection::DeviceType::Unknown;
  if (LogActive()) {
    LogAppend(LogDepth(), QStringLiteral(":") + device.siLabs.Name,
              known ? LogColor::Fuchsia : LogColor::Red);
    if (lengthOk) {
      const std::uint8_t lines = device.c2Lines;
      LogBlue(QStringLiteral("C2 Lines: "));
      (lines & 3) == 3 ? LogGreen(QStringLiteral("OK")) : LogRed(QStringLiteral("WRONG"));
      LogBlue(QStringLiteral(" C2CK: "));
      (lines & 1) ? LogGreen(QStringLiteral("HIGH")) : LogRed(QStringLiteral("LOW"));
      LogBlue(QStringLiteral(" C2D: "));
      (lines & 2) ? LogGreenLn(QStringLiteral("HIGH")) : LogRedLn(QStringLiteral("LOW"));
    } else {
      LogRedLn(QStringLiteral("unexpected parameter length"));
    }
    LogSiLabsInfo(device.siLabs, userFlashSize);
  }
  return known;
}

// TopAddress is the user flash size, because C2 writes the whole chip.
int FourWayC2Memory::UserFlashSize(const FourWayDevice& device) const {
  return device.IsSiLabs() ? device.siLabs.TopAddress : 0;
}

QString FourWayC2Memory::ConnectFailureHint(const FourWayDevice& device, int protocolVersion) const {
  // Protocol 3 and below report no line levels, so no hint is given.
  if (protocolVersion <= 3) return {};
  const std::uint8_t lines = device.c2Lines;
  const auto line = [](bool high) {
    return high ? QStringLiteral("HIGH (seems OK, but may be floating)")
                : QStringLiteral("LOW (Twisted, Shorted or Disconnected?)");
  };
  // Any high line gives per-line detail. Only when both bits are 0 does the hint say the ESC looks
  // unpowered or disconnected.
  if (lines & 3)
    return QStringLiteral("\\n\\nHint: C2 Lines: %1\\nC2CK: %2\\nC2D: %3")
        .arg((lines & 3) == 3 ? QStringLiteral("OK") : QStringLiteral("WRONG"), line(lines & 1),
             line(lines & 2));
  return QStringLiteral(
      "\\n\\nHint: All interface lines are LOW: \\nESC seems to be disconnected or not powered up");
}

// The board erases the whole device with one command. The verify flag and the expected image are
// not used.
bool FourWayC2Memory::EraseAll(FourWayConnection& c, bool, QByteArray&) {
  return c.SendCommand(cmd_DeviceEraseAll);
}

}  // namespace quorix
