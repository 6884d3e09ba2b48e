#include "workflow/SerialPortSettings.h"

#include "workflow/Target.h"

namespace quorix {

namespace {

constexpr const char* kComPort = "ComPort";
constexpr const char* kBaudrate = "Baudrate";
constexpr const char* kNoPort = "1";

}  // namespace

SerialPortSettings::Kind SerialPortSettings::KindOf(int interfaceIndex) {
  switch (interfaceIndex) {
    case 2:
    case 5:
      return {QStringLiteral("AtmelSiLabs_QXB"), 0, false, 0};
    case 4:
    case 10:
      return {QStringLiteral("Cleanflight"), 115200, true, 0};
    case 8:
      return {QStringLiteral("AtmelArduinoUSBLinker"), 19200, true, 0};
    case 9:
      return {QStringLiteral("AtmelAfroUSBLinker"), 0, false, 9600};
    case 1:
    case 3:
    case 6:
    case 7:
      return {QStringLiteral("AtmSil_4wif"), 38400, false, 0};
    default:
      return {};
  }
}

SerialPortSettings::SerialPortSettings(const QString& fileName)
    : store_(fileName.isEmpty() ? ConfigStore::SettingsFileName(QLatin1String(kFileName)) : fileName) {}

SerialPortSettings::Stored SerialPortSettings::Read(int interfaceIndex) const {
  const Kind kind = KindOf(interfaceIndex);
  Stored stored;
  if (kind.section.isEmpty()) return stored;
  stored.port = store_.ReadString(kind.section, QLatin1String(kComPort), QLatin1String(kNoPort));
  if (stored.port == QLatin1String(kNoPort)) stored.port.clear();
  if (kind.fixedBaud > 0)
    stored.baud = kind.fixedBaud;
  else if (kind.defaultBaud > 0)
    stored.baud = store_.ReadInteger(kind.section, QLatin1String(kBaudrate), kind.defaultBaud);
  return stored;
}

void SerialPortSettings::Write(int interfaceIndex, const QString& port, int baud, bool fvtLinker) {
  const Kind kind = KindOf(interfaceIndex);
  if (kind.section.isEmpty() || port.isEmpty()) return;
  if (fvtLinker && IsDirectBootloaderInterface(interfaceIndex)) return;
  const ConfigStore::Batch batch(store_);
  store_.WriteString(kind.section, QLatin1String(kComPort), port);
  if (kind.writesBaud && baud > 0) store_.WriteInteger(kind.section, QLatin1String(kBaudrate), baud);
}

}  // namespace quorix
