#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace quorix {

// One port the linker offers for its signal pin: its letter and the pin number of its bit 0.
struct LinkerPort {
  QChar letter;
  int number = 0;
  bool operator==(const LinkerPort&) const = default;
};

// The settings an ArduinoUSBLinker reports in its settings line, and the signal pin as port and bit.
//
// The line, upper-cased, holds these items, each the item name followed by digits and ":": "SAVED" (no
// number: the settings were just stored as power-on defaults), "P" the pin number, "B" the bit time, "R"
// the baud rate, "PINS" (no number), and then the ports, each a letter followed by the pin number of its
// bit 0 and ":", in rising order of their numbers. For example "P2:B32:R19200:PINS:D0:B8:C14:".
class UsbLinkerSettings {
 public:
  // Reads a settings line (logging every item); false when an item is missing or not a number, or the
  // pin lies on no port. The settings are then not valid.
  bool Parse(const QString& line);
  bool Valid() const { return valid_; }

  bool Saved() const { return saved_; }
  int Pin() const { return pin_; }
  int BitTime() const { return bitTime_; }
  int Baud() const { return baud_; }
  const QList<LinkerPort>& Ports() const { return ports_; }
  QChar SignalPort() const { return signalPort_; }
  int SignalBit() const { return signalBit_; }
  // The highest bit of the signal port: up to the next port's bit 0, 7 on the last port.
  int PortBitLimit() const { return portBitLimit_; }

  // The port letter and bit of a pin number: on the last port whose bit 0 is not above the pin, within the
  // port's bits. Nothing when no port has the pin.
  std::optional<std::pair<QChar, int>> PortBitOf(int pin) const;

  // Moves the signal pin to the same bit of another port; nothing for a letter the linker does not offer.
  void SelectSignalPort(QChar letter);
  // Moves the signal pin to another bit of its port; nothing for a bit beyond the port's limit.
  void SelectSignalBit(int bit);

 private:
  // The port the pin lies on: the last one whose bit 0 is not above the pin.
  bool SignalPinFromPin();
  int LastPortAtOrBelow(int pin) const;
  int PortIndex(QChar letter) const;
  int BitLimitOf(int portIndex) const;

  bool valid_ = false;
  bool saved_ = false;
  int pin_ = -1;
  int bitTime_ = -1;
  int baud_ = -1;
  QList<LinkerPort> ports_;
  QChar signalPort_;
  int signalBit_ = -1;
  int portBitLimit_ = -1;
};

}  // namespace quorix
