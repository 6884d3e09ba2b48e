/*
 * Reads and writes, per interface, the last serial port and baud rate, under the port section the
 * interface catalogue gives that interface.
 */
#include "workflow/SerialPortSettings.h"

namespace quorix {

namespace {

constexpr const char* kComPort = "ComPort";
constexpr const char* kBaudrate = "Baudrate";
constexpr const char* kNoPort = "1";

}  // namespace

SerialPortSettings::SerialPortSettings(const QString& fileName)
    : store_(fileName.isEmpty() ? ConfigStore::SettingsFileName(QLatin1String(kFileName)) : fileName) {}

SerialPortSettings::Stored SerialPortSettings::Read(InterfaceId id) const {
  const PortSection& kind = InterfaceOf(id).port;
  const QString section = QLatin1String(kind.name);
  Stored stored;
  if (section.isEmpty()) return stored;
  stored.port = store_.ReadString(section, QLatin1String(kComPort), QLatin1String(kNoPort));
  // The stored default "1" and a missing key both come back as an empty port.
  if (stored.port == QLatin1String(kNoPort)) stored.port.clear();
  // A fixed baud rate wins over anything stored; a kind with neither a fixed nor a default rate
  // keeps baud 0.
  if (kind.fixedBaud > 0)
    stored.baud = kind.fixedBaud;
  else if (kind.defaultBaud > 0)
    stored.baud = store_.ReadInteger(section, QLatin1String(kBaudrate), kind.defaultBaud);
  return stored;
}

void SerialPortSettings::Write(InterfaceId id, const QString& port, int baud, bool fvtLinker) {
  const InterfaceRow& row = InterfaceOf(id);
  const QString section = QLatin1String(row.port.name);
  if (section.isEmpty() || port.isEmpty()) return;
  // While an FVT linker carries a signal-wire kind, that kind's stored settings are left as they
  // were.
  if (fvtLinker && row.traits.signalWire) return;
  // Both writes are made while this batch of the store is held, until the function returns.
  const ConfigStore::Batch batch(store_);
  store_.WriteString(section, QLatin1String(kComPort), port);
  // The baud rate is stored only for kinds that let it change, and only when positive.
  if (row.port.baudChangeable && baud > 0) store_.WriteInteger(section, QLatin1String(kBaudrate), baud);
}

}  // namespace quorix
