#pragma once

#include <QString>
#include <QStringList>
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

// The firmware an Arduino board can be made into; the last two make an Uno with an LCD shield a standalone
// programming box.
enum class InterfaceFirmware { FourWay, OneWire, UsbLinker, ArduinoIsp, Lcd1602Box, Lcd4884Box };

// The Uno that carries an LCD box's firmware ("m328p", "arduino", 115200 baud).
ArduinoBoard LcdBoxBoard(InterfaceFirmware kind);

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

// The files in `folder` that match `pattern` (letter case ignored, names in order), as full paths.
QStringList FirmwareFiles(const QString& folder, const QString& pattern);
// How the files a pattern matched differ: the texts that the first "*" standing for different texts in
// different files stands for, each once, in the files' order; empty when the files do not differ there
// (or fewer than two are given).
QStringList FirmwareVariants(const QString& pattern, const QStringList& files);
// The pattern with the "*" that FirmwareVariants looked at replaced by `variant`.
QString NarrowPattern(const QString& pattern, const QStringList& files, const QString& variant);

}  // namespace quorix
