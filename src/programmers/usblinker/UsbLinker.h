#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <optional>

#include "comm/transport/SerialPort.h"
#include "programmers/usblinker/UsbLinkerSettings.h"

namespace quorix {

// An ArduinoUSBLinker on a serial port: an Arduino board that passes serial data to and from an ESC's
// signal wire. It has three settings of its own, the signal pin, the bit time of the one-wire signal and
// its serial baud rate, and keeps them as power-on defaults in its EEPROM when told. The linker answers
// each text command ("$M<", "$M<P" + pin, "$M<B" + bit time, "$M<R" + baud, "$M<W" to store) with one
// settings line (UsbLinkerSettings).
// Tells the ArduinoUSBLinker on `port` to run at `baud` when it runs at another rate (not stored as its
// power-on default), and closes the port again. On failure the log, and with showError a box, say "Unable to
// set baud rate to ArduinoUSBLinker at PORT".
bool SetArduinoLinkerBaud(const QString& port, int baud, bool showError);

class UsbLinker {
 public:
  UsbLinker();

  SerialPort& Port() { return port_; }
  bool OpenLinker(bool showError);
  bool CloseLinker();
  void SetPortName(const QString& name) { port_.SetPortName(name); }
  const QString& PortName() const { return port_.PortName(); }
  // The speed of the serial link (not the linker's stored baud rate).
  void SetBaud(int baud) { port_.SetBaudRate(baud); }
  int Baud() const { return port_.BaudRate(); }

  // Finds the linker at whichever speed it answers and reads its settings; the port stays at that speed.
  // Without success the port is closed at its former speed (and with showError the user told).
  bool ConnectLinker(bool showError);
  // One line up to its LF (not included): the first byte within 200 ms, the whole line within 500 ms.
  QString ReadLine();
  // Opens the port, reads a settings line and parses it.
  bool ReadSettings();
  const UsbLinkerSettings& Settings() const { return settings_; }

  // New settings for the next WriteSettings; the signal port and bit also move the pin of Settings().
  void SelectSignalPort(QChar letter);
  void SelectSignalBit(int bit);
  void SetLinkerBaud(int baud) { stagedBaud_ = baud; }
  void SetBitTime(int bitTime) { stagedBitTime_ = bitTime; }
  // Reads the settings, writes each staged value that differs (pin, bit time, baud; the port follows a new
  // baud rate) and with saveToEeprom stores them as power-on defaults. False at the first step that fails.
  bool WriteSettings(bool saveToEeprom);

  // The pause after a failed first try of ConnectLinker (an Arduino starts its sketch a while after the
  // port opens). 2000 ms.
  void SetFirstTryWait(int ms) { firstTryWaitMs_ = ms; }

 private:
  void Send(const QByteArray& command);
  // Tries the current speed: "$M<" and the settings line.
  bool TryCurrentSpeed();
  // One staged value: sends it when it differs from the linker's and checks the answer.
  bool WriteValue(const QString& what, char command, std::optional<int> wanted,
                  int (UsbLinkerSettings::*reported)() const);

  SerialPort port_;
  UsbLinkerSettings settings_;
  std::optional<QChar> stagedPort_;
  std::optional<int> stagedBit_;
  std::optional<int> stagedBaud_;
  std::optional<int> stagedBitTime_;
  int firstTryWaitMs_ = 2000;
};

}  // namespace quorix
