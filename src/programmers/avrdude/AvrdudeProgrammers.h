#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace quorix {

// How a programmer is reached.
enum class ProgrammerConnection { Invalid = 0, Parallel = 1, Serial = 2, Usb = 3 };

// One programmer of the list: a section of "AVRDudeProg.ini".
struct AvrdudeProgrammer {
  QString id;                // the section name: the id the list and the configuration use
  QString avrdudeId;         // the id passed to avrdude with -c ("programmer", else the section name)
  QString name;              // "name"
  QString description;       // "decription" (so spelled in the file)
  QString type;              // "type": "isp" or "bootloader"
  int baudRate = 0;          // "baudrate": the serial speed it is offered with
  QString bitClock;          // "bitclock", "," read as "."; empty when the programmer starts without -B
  bool hasBitClock = false;  // the key is there: the programmer can be slowed down with -B
  ProgrammerConnection connection = ProgrammerConnection::Invalid;

  // The chip's own serial bootloader rather than an ISP programmer: fuses and lock bits are out of reach.
  bool IsBootloader() const { return type.compare(QLatin1String("bootloader"), Qt::CaseInsensitive) == 0; }
  // "usbasp (USBasp, the small USB ISP programmer ...)", as the drop-down shows it.
  QString DropDownText() const;
};

// The programmer list and the order in which the programmer drop-down offers it.
class AvrdudeProgrammers {
 public:
  // The ids the drop-down offers first after the user's favourites, when the list has them.
  static const QStringList& PreferredIds();

  // The list "Interfaces/AVRDude/AVRDudeProg.ini" of the data folder when there is one, else the one that
  // ships with the programs (ShippedFileName), else the one the program carries.
  static AvrdudeProgrammers Load();
  // The list of an INI text.
  static AvrdudeProgrammers FromIni(const QString& fileName);

  const std::vector<AvrdudeProgrammer>& All() const { return programmers_; }
  // The programmer of an id (letter case ignored); none when the list does not have it.
  std::optional<AvrdudeProgrammer> Find(const QString& id) const;
  // The ids in the drop-down's order: the favourites, then PreferredIds(), then the rest in file order;
  // each once, ids the list does not have left out.
  QStringList DropDownOrder(const QStringList& favourites) const;

  // The user's favourites: the ids of "AVRDudeFav.cfg" in the settings folder, one a line.
  static QStringList Favourites();

 private:
  std::vector<AvrdudeProgrammer> programmers_;
};

}  // namespace quorix
