#pragma once

#include <QString>
#include <optional>
#include <span>

namespace quorix {

// An Arduino board the "Make interfaces" page flashes through its own serial bootloader.
struct ArduinoBoard {
  const char* name;        // "Uno w/ ATmega328", as the board drop-down lists it
  const char* shortName;   // "Uno"
  const char* part;        // avrdude's part (-p)
  int mhz;                 // clock
  int baud;                // the bootloader's baud rate
  const char* programmer;  // avrdude's programmer (-c)
};

// The 27 boards in the drop-down's order.
std::span<const ArduinoBoard> ArduinoBoards();
// The board of a name or short name (letter case ignored).
std::optional<ArduinoBoard> FindArduinoBoard(const QString& name);

// The firmware an Arduino board can be made into.
enum class InterfaceFirmware { FourWay, OneWire, UsbLinker, ArduinoIsp };

// The firmware's data: its file name prefix, its folder below "Interfaces/", its description.
struct InterfaceFirmwareInfo {
  const char* prefix;
  const char* folder;
  const char* description;
};
InterfaceFirmwareInfo FirmwareInfo(InterfaceFirmware kind);

// The file name pattern of the firmware for a board: prefix + "_" + the MCU ("m328P"; for the Nano with an
// ATmega328 "m328P_Nano") + "*_" + MHz + "_*.hex".
QString FirmwarePattern(InterfaceFirmware kind, const ArduinoBoard& board);
// The folder the firmware is looked for in: the data folder's "Interfaces/<folder>/".
QString FirmwareFolder(InterfaceFirmware kind);
// The first file in the folder that matches the pattern (letter case ignored, names in order); empty when
// none does.
QString FindFirmware(InterfaceFirmware kind, const ArduinoBoard& board);

}  // namespace quorix
