/*
 * Parses the linker's settings line and translates between pin numbers and a port letter plus bit.
 * Parse resets the object, takes out SAVED and reads P, B and R from the text before PINS. It then
 * reads the port list after PINS and derives the signal port and bit from the pin. The list
 * `ports_` is kept in rising order of bit-0 numbers, and every look-up relies on that order. The
 * Select methods change `pin_`, `signalPort_`, `signalBit_` and `portBitLimit_` together.
 */
#include "programmers/usblinker/UsbLinkerSettings.h"

#include <algorithm>

#include "logging/Log.h"

namespace quorix {

namespace {

// Only ASCII digits pass, so a sign or a space makes the text invalid, and so does an empty text.
bool AllDigits(const QString& text) {
  if (text.isEmpty()) return false;
  for (const QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

// Reads the item `name` with its number from `line` and removes it; logs what it found.
bool ReadSection(QString& line, const QString& name, int& value) {
  value = -1;
  // The first occurrence anywhere is taken. Each found item is removed, which lets P, B and R be
  // read one after another from what remains.
  const qsizetype at = line.indexOf(name);
  const qsizetype colon = at < 0 ? -1 : line.indexOf(QLatin1Char(':'), at + name.size());
  // Without a following colon, the item runs to the end of the line.
  const qsizetype end = at < 0 ? at : (colon < 0 ? line.size() : colon);
  const QString text = at < 0 ? QString() : line.mid(at + name.size(), end - at - name.size()).trimmed();
  bool ok = AllDigits(text);
  // Digits that overflow an int still fail here, and the value goes back to -1.
  if (ok) value = text.toInt(&ok);
  // The item and its colon are removed. For example, "P2:B32:R19200:" becomes "B32:R19200:" after
  // P is read.
  if (at >= 0) line.remove(at, end - at + (colon < 0 ? 0 : 1));
  if (ok) {
    LogBlackLn(QStringLiteral("ReadSection: ") + name + QStringLiteral(" = ") + QString::number(value));
  } else {
    LogBlack(QStringLiteral("ReadSection: ") + name);
    LogRedLn(QStringLiteral(" FAILED \"") + text + QLatin1Char('"'));
    value = -1;
  }
  return ok;
}

}  // namespace

bool UsbLinkerSettings::Parse(const QString& reply) {
  *this = UsbLinkerSettings();
  QString line = reply.toUpper();

  const qsizetype savedAt = line.indexOf(QLatin1String("SAVED"));
  saved_ = savedAt >= 0;
  // SAVED is cut out, so it is not left in the text the items and ports are read from.
  if (saved_) line.remove(savedAt, 5);
  LogBlackLn(QStringLiteral("ReadSection: SAVED") +
             (saved_ ? QStringLiteral(" = YES") : QStringLiteral(" [na]")));

  // The numbered items come before "PINS", the ports after it.
  const qsizetype pinsAt = line.indexOf(QLatin1String("PINS"));
  // Items are read only before PINS, so the P of "PINS" and port entries such as "B8" are not
  // taken for items.
  QString items = pinsAt < 0 ? line : line.left(pinsAt);
  // All three reads run even after a failure, so each item gets logged.
  bool ok = ReadSection(items, QStringLiteral("P"), pin_);
  ok = ReadSection(items, QStringLiteral("B"), bitTime_) && ok;
  ok = ReadSection(items, QStringLiteral("R"), baud_) && ok;
  LogBlackLn(QStringLiteral("ReadSection: PINS") +
             (pinsAt >= 0 ? QStringLiteral(" found") : QStringLiteral(" Not found")));
  if (pinsAt < 0) return false;

  // For example, "PINS:D0:B8:C14:" splits into "", "D0", "B8", "C14" and "". The empty entries are
  // skipped.
  for (const QString& entry : line.mid(pinsAt + 4).split(QLatin1Char(':'))) {
    const QString item = entry.trimmed();
    if (item.isEmpty()) continue;
    const QChar letter = item[0];
    const QString number = item.mid(1).trimmed();
    // A port must be a letter with at most five digits, numbered above the last port accepted. A
    // bad entry fails the parse, but the entries after it are still read.
    const bool known = letter >= QLatin1Char('A') && letter <= QLatin1Char('Z') && AllDigits(number) &&
                       number.size() < 6 && (ports_.isEmpty() || number.toInt() > ports_.last().number);
    LogBlack(QStringLiteral("ReadPort: ") + letter + QStringLiteral(" = ") + number);
    if (!known) {
      LogRedLn(QStringLiteral(" Invalid"));
      ok = false;
      continue;
    }
    LogGreenLn(QStringLiteral(" OK"));
    ports_.append({letter, number.toInt()});
  }
  valid_ = ok && SignalPinFromPin();
  return valid_;
}

int UsbLinkerSettings::PortIndex(QChar letter) const {
  for (qsizetype i = 0; i < ports_.size(); ++i)
    if (ports_[i].letter == letter) return int(i);
  return -1;
}

int UsbLinkerSettings::BitLimitOf(int portIndex) const {
  // For example, with D0:B8:C14 the limit is 7 for D, 14 - 8 - 1 = 5 for B, and 7 for C, the last
  // port.
  if (portIndex + 1 >= ports_.size()) return 7;
  return ports_[portIndex + 1].number - ports_[portIndex].number - 1;
}

int UsbLinkerSettings::LastPortAtOrBelow(int pin) const {
  // Searching from the top finds the highest port whose bit 0 is at or below the pin.
  for (qsizetype i = ports_.size() - 1; i >= 0; --i)
    if (ports_[i].number <= pin) return int(i);
  return -1;
}

bool UsbLinkerSettings::SignalPinFromPin() {
  const int index = LastPortAtOrBelow(pin_);
  if (index < 0) return false;
  signalPort_ = ports_[index].letter;
  // For example, pin 10 with ports D0:B8:C14 lies on B as bit 2.
  signalBit_ = pin_ - ports_[index].number;
  portBitLimit_ = BitLimitOf(index);
  return true;
}

std::optional<std::pair<QChar, int>> UsbLinkerSettings::PortBitOf(int pin) const {
  const int index = LastPortAtOrBelow(pin);
  // For example, with D0:B8:C14, pin 13 gives B bit 5, and pin 23 gives nothing because C bit 9 is
  // above 7.
  if (index < 0 || pin - ports_[index].number > BitLimitOf(index)) return std::nullopt;
  return std::make_pair(ports_[index].letter, pin - ports_[index].number);
}

void UsbLinkerSettings::SelectSignalPort(QChar letter) {
  const int index = PortIndex(letter);
  if (index < 0) return;
  signalPort_ = letter;
  // A signal bit of -1, when no pin is known yet, becomes bit 0 of the new port.
  signalBit_ = std::max(signalBit_, 0);
  pin_ = ports_[index].number + signalBit_;
  portBitLimit_ = BitLimitOf(index);
}

void UsbLinkerSettings::SelectSignalBit(int bit) {
  const int index = PortIndex(signalPort_);
  // Until a parse succeeds, `portBitLimit_` is -1, so every bit is refused.
  if (index < 0 || bit < 0 || bit > portBitLimit_) return;
  signalBit_ = bit;
  pin_ = ports_[index].number + bit;
}

}  // namespace quorix
