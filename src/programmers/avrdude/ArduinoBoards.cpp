/*
 * Holds the table of Arduino boards that can be flashed and finds, for each interface firmware,
 * the hex files meant for a board. FirmwarePattern builds a file-name glob from the firmware's
 * prefix, the board's MCU and its MHz. FirmwareFolder names the folder, FirmwareFiles lists the
 * matching files sorted by name, and FindFirmware takes the first of them. When several files
 * match, FirmwareVariants finds the first "*" whose text differs between them and lists those
 * texts. NarrowPattern then writes the chosen text into the pattern in place of that "*", so a
 * later search keeps only that variant.
 */
#include "programmers/avrdude/ArduinoBoards.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "base/DataFolder.h"
#include "settings/AvrDevices.h"

namespace quorix {

namespace {

// The entries are in drop-down order, and FindArduinoBoard returns the first entry that matches.
const ArduinoBoard kBoards[] = {
    {"Uno w/ ATmega328", "Uno", "m328p", 16, 115200, "arduino"},
    {"Duemilanove w/ ATmega328", "Due_328", "m328p", 16, 57600, "arduino"},
    {"Diecimila or Duemilanove w/ ATmega168", "Dieci_Due_168", "m168", 16, 19200, "arduino"},
    {"Nano w/ ATmega328", "Nano_328", "m328p", 16, 57600, "arduino"},
    {"Nano w/ ATmega168", "Nano_168", "m168", 16, 19200, "arduino"},
    {"Mega 2560 or Mega ADK w/ ATmega2560", "Mega_2560_ADK", "m2560", 16, 115200, "wiring"},
    {"Mega (ATmega1280)", "Mega_1280", "m1280", 16, 57600, "arduino"},
    {"Leonardo w/ ATmega32u4", "Leonardo", "atmega32u4", 16, 57600, "avr109"},
    {"Esplora w/ ATmega32u4", "Esplora", "atmega32u4", 16, 57600, "avr109"},
    {"Micro w/ ATmega32u4", "Micro", "atmega32u4", 16, 57600, "avr109"},
    {"Mini w/ ATmega328", "Mini_328", "m328p", 16, 115200, "arduino"},
    {"Mini w/ ATmega168", "Mini_168", "m168", 16, 19200, "arduino"},
    {"Ethernet w/ ATmega328", "Ethernet", "m328p", 16, 115200, "arduino"},
    {"Fio w/ ATmega328", "Fio", "m328p", 8, 57600, "arduino"},
    {"BT w/ ATmega328", "BT_328", "m328p", 16, 19200, "arduino"},
    {"BT w/ ATmega168", "BT_168", "m168", 16, 19200, "arduino"},
    {"LilyPad USB w/ ATmega32u4", "LilyPad_USB", "atmega32u4", 8, 57600, "avr109"},
    {"LilyPad w/ ATmega328", "LilyPad_328", "m328p", 8, 57600, "arduino"},
    {"LilyPad w/ ATmega168", "LilyPad_168", "m168", 8, 19200, "arduino"},
    {"Pro or Pro Mini (5V, 16 MHz) w/ ATmega328", "ProMini_328_16", "m328p", 16, 57600, "arduino"},
    {"Pro or Pro Mini (5V, 16 MHz) w/ ATmega168", "ProMini_168_16", "m168", 16, 19200, "arduino"},
    {"Pro or Pro Mini (3.3V, 8 MHz) w/ ATmega328", "ProMini_328_8", "m328p", 8, 57600, "arduino"},
    {"Pro or Pro Mini (3.3V, 8 MHz) w/ ATmega168", "ProMini_168_8", "m168", 8, 19200, "arduino"},
    {"NG or older w/ ATmega168", "NG_168", "m168", 16, 19200, "arduino"},
    {"NG or older w/ ATmega8", "NG-m8", "m8", 16, 19200, "arduino"},
    {"Robot Control w/ ATmega32u4", "RobotControl", "atmega32u4", 16, 57600, "avr109"},
    {"Robot Motor w/ ATmega32u4", "RobotMotor", "atmega32u4", 16, 57600, "avr109"},
};

}  // namespace

std::span<const ArduinoBoard> ArduinoBoards() {
  return kBoards;
}

std::optional<ArduinoBoard> FindArduinoBoard(const QString& name) {
  // Each entry is compared on both its full name and its short name, ignoring letter case, and a
  // copy of the first hit is returned.
  for (const ArduinoBoard& board : kBoards)
    if (name.compare(QLatin1String(board.name), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String(board.shortName), Qt::CaseInsensitive) == 0)
      return board;
  return std::nullopt;
}

InterfaceFirmwareInfo FirmwareInfo(InterfaceFirmware kind) {
  switch (kind) {
    case InterfaceFirmware::FourWay:
      return {"Arduino", "Arduino4w-if", "QuorixSuite 4way-interface firmware"};
    case InterfaceFirmware::OneWire:
      return {"Arduino1Wire_", "Arduino1Wire", "USB/UART 1-Wire bridge firmware"};
    case InterfaceFirmware::UsbLinker:
      return {"ArduinoUSBLinker_", "ArduinoUSBLinker", "ArduinoUSBLinker sketch"};
    case InterfaceFirmware::ArduinoIsp:
      return {"ArduinoISP4m5_", "ArduinoISP", "ArduinoISP sketch"};
    case InterfaceFirmware::Lcd1602Box:
      return {"Arduino_Uno_LCD1602", "Arduino4w-if", "Arduino UNO LCD1602 box firmware"};
    case InterfaceFirmware::Lcd4884Box:
      return {"Arduino_Uno_LCD4884", "Arduino4w-if", "Arduino UNO LCD4884 box firmware"};
  }
  // Reached only when `kind` holds a value that is none of the enumerators; every field is then
  // empty.
  return {"", "", ""};
}

QString FirmwarePattern(InterfaceFirmware kind, const ArduinoBoard& board) {
  // The part is resolved to its device name, uppercased, and its "ATMEGA" is turned into "m", so a
  // device named "ATmega328P" gives "m328P".
  QString mcu = AVRDevice(FindAVRByName(QLatin1String(board.part))).DeviceName().toUpper();
  mcu.replace(QLatin1String("ATMEGA"), QLatin1String("m"));
  // Only the Nano_328 short name gets the "_Nano" suffix; the Nano_168 keeps the plain MCU name.
  if (QLatin1String(board.shortName).compare(QLatin1String("nano_328"), Qt::CaseInsensitive) == 0)
    mcu += QLatin1String("_Nano");
  // The two-argument arg fills %1 and %2, and the second call fills %3. For example, FourWay on
  // the Uno gives "Arduino_m328P*_16_*.hex".
  return QStringLiteral("%1_%2*_%3_*.hex").arg(QLatin1String(FirmwareInfo(kind).prefix), mcu).arg(board.mhz);
}

QString FirmwareFolder(InterfaceFirmware kind) {
  return DataFolder() + QStringLiteral("Interfaces/") + QLatin1String(FirmwareInfo(kind).folder) +
         QLatin1Char('/');
}

ArduinoBoard LcdBoxBoard(InterfaceFirmware kind) {
  // Every field except the name is the same as the "Uno" entry of kBoards. Any kind other than
  // Lcd4884Box gets the LCD1602 name.
  return {kind == InterfaceFirmware::Lcd4884Box ? "'Arduino UNO LCD4884" : "Arduino UNO LCD1602",
          "Uno",
          "m328p",
          16,
          115200,
          "arduino"};
}

QString FindFirmware(InterfaceFirmware kind, const ArduinoBoard& board) {
  const QStringList found = FirmwareFiles(FirmwareFolder(kind), FirmwarePattern(kind, board));
  // The list is sorted by name ignoring case, so "first" means the first such name.
  return found.isEmpty() ? QString() : found.first();
}

QStringList FirmwareFiles(const QString& folder, const QString& pattern) {
  QDir dir(folder);
  dir.setNameFilters({pattern});
  // Without QDir::CaseSensitive, the name filter ignores letter case. Directories and hidden files
  // are left out.
  dir.setFilter(QDir::Files);
  dir.setSorting(QDir::Name | QDir::IgnoreCase);
  QStringList files;
  // Each name is joined with the folder's path.
  for (const QString& name : dir.entryList()) files << dir.filePath(name);
  return files;
}

namespace {

// For each file, the texts the pattern's "*" stand for (none when the name does not match).
QList<QStringList> StarTexts(const QString& pattern, const QStringList& files) {
  // The pattern is split at each "*", so a pattern with n stars gives n+1 literal pieces. Each
  // piece is regex-escaped and each star becomes a lazy capture group. The whole expression is
  // anchored and case-insensitive, like the glob.
  const QStringList pieces = pattern.split(QLatin1Char('*'));
  QString expression;
  for (int i = 0; i < pieces.size(); ++i) {
    if (i > 0) expression += QLatin1String("(.*?)");
    expression += QRegularExpression::escape(pieces.at(i));
  }
  const QRegularExpression match(QRegularExpression::anchoredPattern(expression),
                                 QRegularExpression::CaseInsensitiveOption);
  QList<QStringList> texts;
  for (const QString& file : files) {
    // Only the file name is matched, not the folder part of the path.
    const QRegularExpressionMatch m = match.match(QFileInfo(file).fileName());
    // Capture 0 is the whole match, so it is dropped and one text per star is kept. For example,
    // "A_*_16_*.hex" against "A_x1_16_v2.hex" gives "x1" and "v2".
    texts << (m.hasMatch() ? m.capturedTexts().mid(1) : QStringList());
  }
  return texts;
}

// The "*" (counted from 0) whose texts differ between the files; -1 when none does.
int DifferingStar(const QList<QStringList>& texts) {
  // The number of stars comes from the first file's texts. If the first file did not match, its
  // list is empty, no star is examined, and the result is -1.
  const int stars = texts.isEmpty() ? 0 : int(texts.first().size());
  for (int star = 0; star < stars; ++star)
    for (const QStringList& each : texts)
      if (each.size() == stars && each.at(star) != texts.first().at(star)) return star;
  return -1;
}

}  // namespace

QStringList FirmwareVariants(const QString& pattern, const QStringList& files) {
  const QList<QStringList> texts = StarTexts(pattern, files);
  const int star = DifferingStar(texts);
  QStringList variants;
  // No differing star gives an empty list, which is always the case for a single file.
  if (star < 0) return variants;
  for (const QStringList& each : texts)
    if (star < each.size() && !variants.contains(each.at(star))) variants << each.at(star);
  return variants;
}

QString NarrowPattern(const QString& pattern, const QStringList& files, const QString& variant) {
  const int star = DifferingStar(StarTexts(pattern, files));
  // When nothing differs, the pattern is returned unchanged.
  if (star < 0) return pattern;
  QStringList pieces = pattern.split(QLatin1Char('*'));
  // The piece before the star takes the variant and then the piece after it, which removes that
  // one star. For example, "A_m328P*_16_*.hex" at star 0 with variant "x1" gives
  // "A_m328Px1_16_*.hex".
  pieces[star] += variant + pieces.takeAt(star + 1);
  return pieces.join(QLatin1Char('*'));
}

}  // namespace quorix
