/*
 * Lists the serial ports that can be picked. The system's ports are sorted with digit runs
 * compared as numbers, and ports from an extra-ports file are appended after them. Each line of
 * that file is a path, optionally followed by "=description". The add and remove functions rewrite
 * the file with one line per path. Friendly names combine the name, padded to eight characters,
 * with a description, and can mark ports that fail a test open. GetComPortList keeps the last port
 * list and its entries in a function-local cache, so the costly probing runs only when the set of
 * names changes or after InvalidateComPortCache.
 */
#include "comm/PortDiscovery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <algorithm>

#include "base/DataFolder.h"
#include "base/EventLoop.h"

namespace quorix {

namespace {

// Holds the port names from the last rebuild together with the entries built for them, in the same
// order.
struct PortCache {
  PortList ports;
  QList<PortEntry> entries;
};

PortCache& Cache() {
  static PortCache cache;
  return cache;
}

// Names compared with their digit runs as numbers.
bool NaturalLess(const QString& a, const QString& b) {
  int i = 0;
  int j = 0;
  // For example, "COM2" sorts before "COM10": at index 3 the runs 2 and 10 are compared as
  // numbers. Runs equal in value but with different leading zeros, such as "01" and "1", compare
  // as equal and scanning goes on.
  while (i < a.size() && j < b.size()) {
    if (a[i].isDigit() && b[j].isDigit()) {
      int ei = i;
      int ej = j;
      while (ei < a.size() && a[ei].isDigit()) ++ei;
      while (ej < b.size() && b[ej].isDigit()) ++ej;
      // Qt gives 0 for a run too long to fit a qulonglong.
      const qulonglong na = a.mid(i, ei - i).toULongLong();
      const qulonglong nb = b.mid(j, ej - j).toULongLong();
      if (na != nb) return na < nb;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  // When one name runs out, the shorter remainder sorts first, so "COM" comes before "COM1". Equal
  // names give false both ways.
  return a.size() - i < b.size() - j;
}

QList<QSerialPortInfo> SystemPorts() {
  QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
  std::sort(ports.begin(), ports.end(),
            [](const QSerialPortInfo& a, const QSerialPortInfo& b) { return NaturalLess(a.portName(), b.portName()); });
  return ports;
}

QString DescriptionOf(const QSerialPortInfo& info) {
  // The manufacturer stands in when the description is empty. The vendor and product ids are added
  // as four-digit hex, as in " [1234:00ab]".
  QString text = info.description().isEmpty() ? info.manufacturer() : info.description();
  if (info.hasVendorIdentifier() && info.hasProductIdentifier())
    text += QStringLiteral(" [%1:%2]")
                .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
  return text.trimmed();
}

bool CanOpen(const QString& portName) {
  QSerialPort port;
  // A bare name such as "ttyUSB0" gets "/dev/" put in front, while absolute paths are used as they
  // are. The port is opened only to test it and is closed again at once.
  port.setPortName(portName.startsWith(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName);
  if (!port.open(QIODevice::ReadWrite)) return false;
  port.close();
  return true;
}

bool IsBluetooth(const QString& portName, const QString& description) {
  return description.contains(QLatin1String("bluetooth"), Qt::CaseInsensitive) ||
         portName.startsWith(QLatin1String("rfcomm"));
}

QList<QByteArray> ReadLines(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().split('\n');
}

QString PathOfLine(const QByteArray& line) {
  const QString text = QString::fromUtf8(line).trimmed();
  // Blank lines and lines starting with '#' or ';' give an empty path, so callers skip them.
  // Otherwise the path is the text before the first '=', so "/dev/ttyX = Adapter" gives
  // "/dev/ttyX".
  if (text.isEmpty() || text.startsWith(QLatin1Char('#')) || text.startsWith(QLatin1Char(';'))) return {};
  return text.section(QLatin1Char('='), 0, 0).trimmed();
}

bool WriteLines(const QString& fileName, const QList<QByteArray>& lines) {
  // The folder is created first. QSaveFile replaces the file only when commit succeeds, so a
  // failed write leaves the old file in place. Lines are trimmed and blank ones are dropped.
  QDir().mkpath(QFileInfo(fileName).absolutePath());
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) return false;
  for (const QByteArray& line : lines) {
    if (line.trimmed().isEmpty()) continue;
    file.write(line.trimmed() + '\n');
  }
  return file.commit();
}

}  // namespace

QString PortDisplayName(const QString& portName, const QString& description) {
  // Names of eight characters or more (paths) still get one blank before the description.
  return portName.leftJustified(std::max<qsizetype>(8, portName.size() + 1), QLatin1Char(' ')) + description;
}

QList<PortEntry> ReadExtraPorts(const QString& fileName) {
  QList<PortEntry> entries;
  for (const QByteArray& line : ReadLines(fileName)) {
    const QString path = PathOfLine(line);
    if (path.isEmpty()) continue;
    const QString text = QString::fromUtf8(line).trimmed();
    const int eq = text.indexOf(QLatin1Char('='));
    // A line without '=' gives an entry with an empty description.
    entries.append({path, eq < 0 ? QString() : text.mid(eq + 1).trimmed()});
  }
  return entries;
}

bool AddExtraPort(const QString& fileName, const QString& path, const QString& description) {
  QList<QByteArray> lines = ReadLines(fileName);
  // Any earlier line for the same path is removed first, so each path appears once and a new
  // description replaces the old one. Comment lines are kept.
  lines.removeIf([&](const QByteArray& line) { return PathOfLine(line) == path; });
  lines.append((description.isEmpty() ? path : path + QLatin1Char('=') + description).toUtf8());
  return WriteLines(fileName, lines);
}

bool RemoveExtraPort(const QString& fileName, const QString& path) {
  QList<QByteArray> lines = ReadLines(fileName);
  lines.removeIf([&](const QByteArray& line) { return PathOfLine(line) == path; });
  return WriteLines(fileName, lines);
}

// Extra ports already reported by the system are not listed twice. The function returns true in
// every case.
bool GetComPortNumbers(PortList& ports) {
  ports.clear();
  for (const QSerialPortInfo& info : SystemPorts()) ports << info.portName();
  for (const PortEntry& extra : ReadExtraPorts(ExtraPortsFileName()))
    if (!ports.contains(extra.portName)) ports << extra.portName;
  return true;
}

bool GetComPortFriendlyNames(QList<PortEntry>& list, bool testNonBluetooth, bool testBluetooth) {
  list.clear();
  QList<PortEntry> found;
  for (const QSerialPortInfo& info : SystemPorts()) found.append({info.portName(), DescriptionOf(info)});
  // When a port appears both in the system list and in the file, the system's description wins.
  for (const PortEntry& extra : ReadExtraPorts(ExtraPortsFileName())) {
    const bool known = std::any_of(found.begin(), found.end(),
                                   [&](const PortEntry& e) { return e.portName == extra.portName; });
    if (!known) found.append(extra);
  }
  for (const PortEntry& port : found) {
    // The displayName field still holds the bare description here, and the Bluetooth test reads
    // it.
    const bool bluetooth = IsBluetooth(port.portName, port.displayName);
    QString display = PortDisplayName(port.portName, port.displayName);
    // Only ports in a class chosen for testing are opened; the others are listed untested. A port
    // that fails to open gets " *NA".
    if ((testNonBluetooth && !bluetooth) || (testBluetooth && bluetooth)) {
      if (!CanOpen(port.portName)) display += QStringLiteral(" *NA");
    }
    list.append({port.portName, display});
  }
  return true;
}

void GetComPortNames(QList<PortEntry>& list) {
  list.clear();
  PortList ports;
  GetComPortNumbers(ports);
  for (const QString& name : ports) list.append({name, name});
}

bool GetComPortList(QList<PortEntry>& list, bool useWmi) {
  PortCache& cache = Cache();
  PortList ports;
  GetComPortNumbers(ports);
  // If the names are the same as last time, the cached entries are returned with false, and
  // nothing is probed. This also happens when no ports exist and the cache is empty.
  if (ports == cache.ports) {
    list = cache.entries;
    return false;
  }
  BeginHourglass();
  cache.ports = ports;
  QList<PortEntry> friendly;
  // Only non-Bluetooth ports are test-opened, so Bluetooth ports do not stall the rebuild.
  GetComPortFriendlyNames(friendly, true, false);
  cache.entries.clear();
  for (const QString& name : ports) {
    const auto found = std::find_if(friendly.begin(), friendly.end(),
                                    [&](const PortEntry& e) { return e.portName == name; });
    // Entries follow the order of `ports`, and a name without a friendly entry is shown as it is.
    cache.entries.append(found != friendly.end() ? *found : PortEntry{name, name});
  }
  EndHourglass();
  list = cache.entries;
  return true;
}

void InvalidateComPortCache() {
  // Clearing the names makes the next GetComPortList rebuild, as long as at least one port exists.
  Cache().ports.clear();
  Cache().entries.clear();
}

}  // namespace quorix
