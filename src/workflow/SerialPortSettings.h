#pragma once

#include <QString>

#include "settings/ConfigStore.h"
#include "workflow/InterfaceCatalogue.h"

namespace quorix {

// The port and baud rate each interface kind last connected with, in "SerialPortSettings.cfg" of the
// settings folder: one section per kind of serial interface, "ComPort" the port's device name or path
// (the default "1" names no port of this system) and "Baudrate" where the kind has a choice.
class SerialPortSettings {
 public:
  static constexpr const char* kFileName = "SerialPortSettings.cfg";

  struct Stored {
    QString port;  // empty when none is stored (or the default "1")
    int baud = 0;  // 0 when the kind has no baud rate
  };

  // Opens the file (SettingsFolder() + kFileName when empty).
  explicit SerialPortSettings(const QString& fileName = {});

  const QString& FileName() const { return store_.FileName(); }

  // What an interface was last connected with; the defaults when nothing is stored.
  // The kinds without a port section (see the interface catalogue) have nothing stored.
  Stored Read(InterfaceId id) const;
  // After a successful connect: the port, and the baud rate where the kind lets the user choose it. The
  // signal-wire kinds write nothing while an FVT linker carries them.
  void Write(InterfaceId id, const QString& port, int baud, bool fvtLinker = false);

 private:
  ConfigStore store_;
};

}  // namespace quorix
