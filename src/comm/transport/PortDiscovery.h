#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace quorix {

// The serial ports of this machine for the port drop-downs: the system's ports (QSerialPortInfo) and the
// ports listed in the data folder's "Settings/ExtraPorts.cfg" (quorix-sim adds its emulated boards there).
// Each entry carries the port's name, which is what a connection opens and what is stored.

struct PortEntry {
  QString portName;     // "ttyUSB0", or a full path for an extra port
  QString displayName;  // as the drop-down shows it
  bool operator==(const PortEntry&) const = default;
};

// The names of the ports present, in order: the system's ports sorted by name with numbers compared as
// numbers (ttyS2 before ttyS10), then the extra ports in file order. True when the system list could be
// read.
using PortList = QStringList;
bool GetComPortNumbers(PortList& ports);

// Every port with its readable name: the port name padded with blanks to eight characters, then the
// device's description. With testNonBluetooth, ports that are not bluetooth ports are test-opened (and
// with testBluetooth, the bluetooth ones): one that cannot be opened gets " *NA".
bool GetComPortFriendlyNames(QList<PortEntry>& list, bool testNonBluetooth, bool testBluetooth);
// The plain list: every port by its name.
void GetComPortNames(QList<PortEntry>& list);
// The list the drop-downs show, rebuilt only when the ports present changed since the last call (or the
// cache was invalidated). True when it was rebuilt. There is no WMI here: `useWmi` adds nothing.
bool GetComPortList(QList<PortEntry>& list, bool useWmi);
// Forgets the remembered ports: the next GetComPortList rebuilds.
void InvalidateComPortCache();

// The drop-down text of a port: name padded to eight characters (longer names get one blank), then the
// description.
QString PortDisplayName(const QString& portName, const QString& description);

// The extra ports file: one port a line, "PATH" or "PATH=DESCRIPTION"; blank lines and lines starting
// with "#" or ";" are skipped.
QList<PortEntry> ReadExtraPorts(const QString& fileName);
// Adds (or replaces) the line of `path`; false when the file cannot be written.
bool AddExtraPort(const QString& fileName, const QString& path, const QString& description);
// Removes the line of `path`; false when the file cannot be written.
bool RemoveExtraPort(const QString& fileName, const QString& path);

}  // namespace quorix
