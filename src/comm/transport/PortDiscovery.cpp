#include "comm/transport/PortDiscovery.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>
#include <cerrno>

#include "base/DataFolder.h"
#include "base/EventLoop.h"
#include "base/FileOutput.h"

namespace quorix {

namespace {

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
  while (i < a.size() && j < b.size()) {
    if (a[i].isDigit() && b[j].isDigit()) {
      int ei = i;
      int ej = j;
      while (ei < a.size() && a[ei].isDigit()) ++ei;
      while (ej < b.size() && b[ej].isDigit()) ++ej;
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
  return a.size() - i < b.size() - j;
}

QList<QSerialPortInfo> SystemPorts() {
  QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
  std::sort(ports.begin(), ports.end(), [](const QSerialPortInfo& a, const QSerialPortInfo& b) {
    return NaturalLess(a.portName(), b.portName());
  });
  return ports;
}

QString DescriptionOf(const QSerialPortInfo& info) {
  QString text = info.description().isEmpty() ? info.manufacturer() : info.description();
  if (info.hasVendorIdentifier() && info.hasProductIdentifier())
    text += QStringLiteral(" [%1:%2]")
                .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
  return text.trimmed();
}

QString DevicePath(const QString& portName) {
  return portName.startsWith(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
}

// The lock file a serial program (QSerialPort among them) keeps while it has the port open: "LCK.." and the
// name below /dev (slashes as underscores) in the first lock folder that is readable and either has the
// file or is writable.
QString LockFilePath(const QString& devicePath) {
  QString name = devicePath.startsWith(QLatin1String("/dev/")) ? devicePath.mid(5) : devicePath;
  name.replace(QLatin1Char('/'), QLatin1Char('_'));
  name.prepend(QLatin1String("/LCK.."));
  for (const char* folder : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp",
                             "/var/tmp", "/var/lock/lockdev", "/run/lock"}) {
    const QByteArray dir(folder);
    if (::access(dir.constData(), R_OK) != 0) continue;
    const QString path = QLatin1String(folder) + name;
    if (::access(QFile::encodeName(path).constData(), F_OK) == 0 || ::access(dir.constData(), W_OK) == 0)
      return path;
  }
  return {};
}

// Whether a running process holds the port's lock file (its first line is the process id).
bool LockedByRunningProcess(const QString& devicePath) {
  const QString lockFile = LockFilePath(devicePath);
  if (lockFile.isEmpty()) return false;
  QFile file(lockFile);
  if (!file.open(QIODevice::ReadOnly)) return false;
  bool ok = false;
  const qint64 pid = file.readLine(64).trimmed().toLongLong(&ok);
  if (!ok || pid <= 0) return true;
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// Whether the port can be opened as a connection opens it, without taking it: no running program holds
// its lock file, and it opens as a terminal that no one holds exclusively. (A trial open through
// QSerialPort would write, sync and remove a lock file of its own for every port listed.)
bool CanOpen(const QString& portName) {
  const QString path = DevicePath(portName);
  if (LockedByRunningProcess(path)) return false;
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  termios settings{};
  const bool terminal = ::tcgetattr(fd, &settings) == 0;
  ::close(fd);
  return terminal;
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
  if (text.isEmpty() || text.startsWith(QLatin1Char('#')) || text.startsWith(QLatin1Char(';'))) return {};
  return text.section(QLatin1Char('='), 0, 0).trimmed();
}

bool WriteLines(const QString& fileName, const QList<QByteArray>& lines) {
  QDir().mkpath(QFileInfo(fileName).absolutePath());
  QByteArray text;
  for (const QByteArray& line : lines)
    if (!line.trimmed().isEmpty()) text += line.trimmed() + '\n';
  return TryWriteWholeFile(fileName, text);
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
    entries.append({path, eq < 0 ? QString() : text.mid(eq + 1).trimmed()});
  }
  return entries;
}

bool AddExtraPort(const QString& fileName, const QString& path, const QString& description) {
  QList<QByteArray> lines = ReadLines(fileName);
  lines.removeIf([&](const QByteArray& line) { return PathOfLine(line) == path; });
  lines.append((description.isEmpty() ? path : path + QLatin1Char('=') + description).toUtf8());
  return WriteLines(fileName, lines);
}

bool RemoveExtraPort(const QString& fileName, const QString& path) {
  QList<QByteArray> lines = ReadLines(fileName);
  lines.removeIf([&](const QByteArray& line) { return PathOfLine(line) == path; });
  return WriteLines(fileName, lines);
}

namespace {

// The ports present with their descriptions: the system's ports sorted, then the extra ports not among
// them, in file order. One enumeration of the system's ports.
QList<PortEntry> FoundPorts() {
  QList<PortEntry> found;
  for (const QSerialPortInfo& info : SystemPorts()) found.append({info.portName(), DescriptionOf(info)});
  for (const PortEntry& extra : ReadExtraPorts(ExtraPortsFileName())) {
    const bool known = std::any_of(found.begin(), found.end(),
                                   [&](const PortEntry& e) { return e.portName == extra.portName; });
    if (!known) found.append(extra);
  }
  return found;
}

PortList NamesOf(const QList<PortEntry>& found) {
  PortList ports;
  for (const PortEntry& port : found) ports << port.portName;
  return ports;
}

QList<PortEntry> FriendlyNames(const QList<PortEntry>& found, bool testNonBluetooth, bool testBluetooth) {
  QList<PortEntry> list;
  for (const PortEntry& port : found) {
    const bool bluetooth = IsBluetooth(port.portName, port.displayName);
    QString display = PortDisplayName(port.portName, port.displayName);
    if ((testNonBluetooth && !bluetooth) || (testBluetooth && bluetooth)) {
      if (!CanOpen(port.portName)) display += QStringLiteral(" *NA");
    }
    list.append({port.portName, display});
  }
  return list;
}

}  // namespace

bool GetComPortNumbers(PortList& ports) {
  ports = NamesOf(FoundPorts());
  return true;
}

bool GetComPortFriendlyNames(QList<PortEntry>& list, bool testNonBluetooth, bool testBluetooth) {
  list = FriendlyNames(FoundPorts(), testNonBluetooth, testBluetooth);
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
  const QList<PortEntry> found = FoundPorts();
  PortList ports = NamesOf(found);
  if (ports == cache.ports) {
    list = cache.entries;
    return false;
  }
  BeginHourglass();
  cache.ports = std::move(ports);
  cache.entries = FriendlyNames(found, true, false);
  EndHourglass();
  list = cache.entries;
  return true;
}

void InvalidateComPortCache() {
  Cache().ports.clear();
  Cache().entries.clear();
}

}  // namespace quorix
