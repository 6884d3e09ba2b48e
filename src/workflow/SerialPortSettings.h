#pragma once

#include <QString>

#include "settings/ConfigStore.h"

namespace quorix {

// The port and baud rate each interface kind last connected with, in "SerialPortSettings.cfg" of the
// settings folder: one section per kind of serial interface, "ComPort" the port's device name or path
// (the default "1" names no port of this system) and "Baudrate" where the kind has a choice.
class SerialPortSettings {
 public:
  static constexpr const char* kFileName = "SerialPortSettings.cfg";

  // Where an interface kind keeps its values; `section` empty for the kinds without a serial port
  // (0, 11 and none).
  struct Kind {
    QString section;
    int defaultBaud = 0;  // 0: the kind has no stored baud rate
    bool writesBaud = false;
    int fixedBaud = 0;  // the baud rate the kind always uses, 0 when it has none
  };
  static Kind KindOf(int interfaceIndex);

  struct Stored {
    QString port;  // empty when none is stored (or the default "1")
    int baud = 0;  // 0 when the kind has no baud rate
  };

  // Opens the file (SettingsFolder() + kFileName when empty).
  explicit SerialPortSettings(const QString& fileName = {});

  const QString& FileName() const { return store_.FileName(); }

  // What an interface was last connected with; the defaults when nothing is stored.
  Stored Read(int interfaceIndex) const;
  // After a successful connect: the port, and the baud rate where the kind writes it. Interfaces 2 and 5
  // write nothing while the FVT linker carries them.
  void Write(int interfaceIndex, const QString& port, int baud, bool fvtLinker = false);

 private:
  ConfigStore store_;
};

}  // namespace quorix
