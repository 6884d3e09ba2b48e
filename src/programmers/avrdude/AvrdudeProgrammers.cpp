/*
 * Builds the list of avrdude programmers from an INI file, one programmer per section, and works
 * out the order in which the drop-down offers their ids. Load reads the first existing file among
 * the data folder's copy, the shipped copy and the built-in resource. FromIni turns each section
 * into one record. Find matches ids without regard to letter case, and DropDownOrder relies on
 * that to merge favourites, preferred ids and file order with no duplicates. Favourites reads the
 * user's ids from a file in the settings folder.
 */
#include "programmers/avrdude/AvrdudeProgrammers.h"

#include <QFile>
#include <QFileInfo>

#include "base/DataFolder.h"
#include "settings/IniFile.h"

namespace quorix {

namespace {

// Letter case and surrounding blanks are ignored, so " USB " gives Usb. Anything else, including
// the empty text of a missing key, gives Invalid, which the runner's settings check rejects.
ProgrammerConnection ConnectionOf(const QString& text) {
  const QString kind = text.trimmed().toLower();
  if (kind == QLatin1String("parallel")) return ProgrammerConnection::Parallel;
  if (kind == QLatin1String("serial")) return ProgrammerConnection::Serial;
  if (kind == QLatin1String("usb")) return ProgrammerConnection::Usb;
  return ProgrammerConnection::Invalid;
}

}  // namespace

QString AvrdudeProgrammer::DropDownText() const {
  return id + QStringLiteral(" (") + description + QLatin1Char(')');
}

const QStringList& AvrdudeProgrammers::PreferredIds() {
  static const QStringList ids = {QStringLiteral("usbasp"),           QStringLiteral("usbasp-clone"),
                                  QStringLiteral("ArduinoISP"),       QStringLiteral("avrispmkII"),
                                  QStringLiteral("mySmartUSB light"), QStringLiteral("dragon_isp")};
  return ids;
}

AvrdudeProgrammers AvrdudeProgrammers::Load() {
  const QString name = QStringLiteral("Interfaces/AVRDude/AVRDudeProg.ini");
  // The data folder's file wins over the shipped one, so a user's edited list takes precedence.
  for (const QString& file : {DataFolder() + name, ShippedFileName(name)})
    if (QFileInfo::exists(file)) return FromIni(file);
  // FromIni gives an empty list when this resource cannot be opened either.
  return FromIni(QStringLiteral(":/avrdude/AVRDudeProg.ini"));
}

AvrdudeProgrammers AvrdudeProgrammers::FromIni(const QString& fileName) {
  AvrdudeProgrammers list;
  const std::optional<IniFile> ini = IniFile::OpenReadable(fileName);
  // An unreadable file yields an empty list, not an error.
  if (!ini) return list;
  for (const QString& section : ini->Sections()) {
    AvrdudeProgrammer p;
    p.id = section;
    p.avrdudeId = ini->ReadString(section, QStringLiteral("programmer"), section).trimmed();
    p.name = ini->ReadString(section, QStringLiteral("name"), {});
    p.description = ini->ReadString(section, QStringLiteral("decription"), {});
    p.type = ini->ReadString(section, QStringLiteral("type"), {});
    p.baudRate = ini->ReadInteger(section, QStringLiteral("baudrate"), 0);
    p.hasBitClock = ini->ValueExists(section, QStringLiteral("bitclock"));
    // A missing key reads as empty, while hasBitClock above still records whether the key exists.
    p.bitClock = ini->ReadString(section, QStringLiteral("bitclock"), {}).trimmed();
    // A value like "0,5" becomes "0.5".
    p.bitClock.replace(QLatin1Char(','), QLatin1Char('.'));
    // A value of "0" starts without -B, but hasBitClock stays true, so the runner may still fall
    // back to a slow clock.
    if (p.bitClock == QLatin1String("0")) p.bitClock.clear();
    p.connection = ConnectionOf(ini->ReadString(section, QStringLiteral("connection"), {}));
    list.programmers_.push_back(p);
  }
  return list;
}

std::optional<AvrdudeProgrammer> AvrdudeProgrammers::Find(const QString& id) const {
  for (const AvrdudeProgrammer& p : programmers_)
    if (p.id.compare(id.trimmed(), Qt::CaseInsensitive) == 0) return p;
  return std::nullopt;
}

QStringList AvrdudeProgrammers::DropDownOrder(const QStringList& favourites) const {
  QStringList order;
  const auto add = [&](const QString& id) {
    const std::optional<AvrdudeProgrammer> p = Find(id);
    // The list's own spelling is stored, so a favourite "USBASP" adds "usbasp", and the later
    // preferred "usbasp" is then skipped as a duplicate.
    if (p && !order.contains(p->id)) order << p->id;
  };
  for (const QString& id : favourites) add(id);
  for (const QString& id : PreferredIds()) add(id);
  for (const AvrdudeProgrammer& p : programmers_) add(p.id);
  return order;
}

QStringList AvrdudeProgrammers::Favourites() {
  QFile file(SettingsFolder() + QStringLiteral("AVRDudeFav.cfg"));
  QStringList ids;
  // A missing or unreadable file means no favourites.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return ids;
  for (const QByteArray& line : file.readAll().split('\n'))
    if (const QString id = QString::fromUtf8(line).trimmed(); !id.isEmpty()) ids << id;
  return ids;
}

}  // namespace quorix
