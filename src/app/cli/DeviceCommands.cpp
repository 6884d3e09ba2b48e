/*
 * The "device" command looks up one MCU in the SiLabs or AVR device tables and prints its fields,
 * one "key value" pair a line. Device requires exactly one of --silabs, --atmel and --name, then
 * hands that option's value to ShowSiLabs, ShowAtmel or ShowNamed. Numbers go through
 * NumberArgument, which throws UsageError when a value is unparsable or out of range. A lookup
 * that finds nothing prints to stderr and returns CliExit::Failed.
 */
#include <QRegularExpression>

#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "base/Bits.h"
#include "workflow/DeviceLookup.h"

namespace quorix {

namespace {

const QString kSiLabs = QStringLiteral("silabs");
const QString kAtmel = QStringLiteral("atmel");
const QString kName = QStringLiteral("name");

// `digits` is only passed on to HexDigits. The "0x" prefix is added here.
QString Hex(qint64 value, int digits) {
  return QLatin1String("0x") + HexDigits(value, digits);
}

// Trims the text before ParseNumber. The value is rejected when it cannot be parsed, is negative
// or is above `highest`, and the message shows the allowed range through Hex.
qint64 NumberArgument(const QString& text, const QString& what, qint64 highest) {
  const std::optional<qint64> value = ParseNumber(text.trimmed());
  if (!value || *value < 0 || *value > highest)
    throw UsageError{QStringLiteral("not a valid %1 (0 to %2): %3").arg(what, Hex(highest, 2), text)};
  return *value;
}

void PrintSiLabs(const SiLabsDevice& info) {
  Out(QStringLiteral("Name: %1\nFamilyId: %2\nDerivativeId: %3\nPageSize: %4\nFlashSize: %5\nTopAddress: %6\n"
                     "LockByteAddress: %7\n")
          .arg(info.Name, Hex(info.FamilyId, 2), Hex(info.DerivativeId, 2))
          .arg(info.PageSize)
          .arg(info.FlashSize)
          .arg(info.TopAddress)
          .arg(info.LockByteAddress));
}

void PrintAVR(const AvrDevice& info) {
  Out(QStringLiteral("Name: %1\nSignature: %2\nShortId: %3\nPageSize: %4\nFlashSize: %5\nEEPromSize: %6\n")
          .arg(info.DeviceName(), Hex(info.Signature, 6), Hex(info.ShortId, 4))
          .arg(info.PageSize)
          .arg(info.FlashSize)
          .arg(info.EEPromSize));
}

int Unknown(const QString& what) {
  Err(QStringLiteral("Unknown device: %1\n").arg(what));
  return CliExit::Failed;
}

int ShowSiLabs(const QString& ids) {
  // Splits on runs of colons, commas or whitespace and drops empty pieces. So "0x0A:0x61", "0x0A,
  // 0x61" and the two --silabs values joined by a space all give two parts.
  const QStringList parts = ids.split(QRegularExpression(QStringLiteral("[:,\\s]+")), Qt::SkipEmptyParts);
  if (parts.size() != 2)
    throw UsageError{QStringLiteral("--silabs takes FAMILY DERIVATIVE (e.g. 0x0A 0x61), not: %1").arg(ids)};
  // NumberArgument bounds both ids to 0..0xFF, so the casts to int cannot overflow.
  const auto family = static_cast<int>(NumberArgument(parts[0], QStringLiteral("family id"), 0xFF));
  const auto derivative = static_cast<int>(NumberArgument(parts[1], QStringLiteral("derivative id"), 0xFF));
  const std::optional<SiLabsDevice> info = FindSiLabsDevice(family, derivative);
  if (!info) return Unknown(ids);
  PrintSiLabs(*info);
  return CliExit::Ok;
}

int ShowAtmel(const QString& text) {
  // The bound 0xFFFFFF is three signature bytes, so every accepted value fits the uint32 cast.
  const auto signature =
      static_cast<std::uint32_t>(NumberArgument(text, QStringLiteral("signature"), 0xFFFFFF));
  const std::optional<AvrDevice> info = FindAvrDevice(signature);
  if (!info) return Unknown(text);
  PrintAVR(*info);
  return CliExit::Ok;
}

int ShowNamed(const QString& name) {
  // FindDeviceByName yields a variant. When it holds neither a SiLabs nor an AVR device, the name
  // is reported as unknown.
  const auto device = FindDeviceByName(name);
  if (const auto* silabs = std::get_if<SiLabsDevice>(&device))
    PrintSiLabs(*silabs);
  else if (const auto* avr = std::get_if<AvrDevice>(&device))
    PrintAVR(*avr);
  else
    return Unknown(name);
  return CliExit::Ok;
}

int Device(const CliArgs& args) {
  // Counts the options that are set. Zero, two or three of them is a usage error rather than a
  // silent choice.
  const int forms = int(args.IsSet(kSiLabs)) + int(args.IsSet(kAtmel)) + int(args.IsSet(kName));
  if (forms != 1) throw UsageError{QStringLiteral("give exactly one of --silabs, --atmel and --name")};
  // --silabs can carry two values, which are joined with a space here so ShowSiLabs can split them
  // again. A single "FAMILY:DERIVATIVE" value splits the same way.
  if (args.IsSet(kSiLabs)) return ShowSiLabs(args.Values(kSiLabs).join(QLatin1Char(' ')));
  if (args.IsSet(kAtmel)) return ShowAtmel(args.Value(kAtmel));
  return ShowNamed(args.Value(kName));
}

}  // namespace

// Registers "device" with its three options, summary and help text, and Device as its handler.
std::vector<CliCommand> DeviceCommands() {
  return {
      {{QStringLiteral("device"),
        {},
        {{kSiLabs, QStringLiteral("FAMILY DERIVATIVE"),
          QStringLiteral("a SiLabs MCU by its C2 device and derivative id (also FAMILY:DERIVATIVE)"), false,
          2},
         {kAtmel, QStringLiteral("SIGNATURE"),
          QStringLiteral("an AVR by its three signature bytes (e.g. 0x1E9307)")},
         {kName, QStringLiteral("NAME"), QStringLiteral("a device by name (e.g. C8051F330, ATmega8, m168)")}},
        QStringLiteral("Shows a device of the SiLabs and AVR device tables, one \"key value\" pair a line."),
        QStringLiteral(
            "Give exactly one of the options; numbers are decimal or 0x hex. SiLabs devices show their\n"
            "ids, page size, flash size, top address and lock byte address; AVRs their signature, page\n"
            "size, flash size and EEPROM size. Exit codes: 0 shown, 1 unknown device, 2 bad arguments.")},
       Device},
  };
}

}  // namespace quorix
