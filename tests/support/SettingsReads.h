#pragma once

// What the request frames an emulated 4-way board received say about the ESC's settings block: how often
// it was read, and where the memory writes are.

#include <QByteArray>
#include <QList>

#include "comm/fourway/FourWayProtocol.h"
#include "settings/EscSettings.h"

namespace quorix {

// Reads of the whole settings block among `frames`: the flash page at 0x1A00 of a SiLabs ESC, the EEPROM
// from 0 of an Atmel ESC, kEepBlockSize bytes.
inline int SettingsBlockReads(const QList<QByteArray>& frames, bool atmel) {
  const std::uint8_t read = CommandCode(atmel ? cmd_DeviceReadEEprom : cmd_DeviceRead);
  const int address = atmel ? 0 : kEepSiLabsAddress;
  int reads = 0;
  for (const QByteArray& f : frames)
    if (f.size() > 5 && std::uint8_t(f[1]) == read &&
        (std::uint8_t(f[2]) << 8 | std::uint8_t(f[3])) == address && std::uint8_t(f[5]) == kEepBlockSize)
      ++reads;
  return reads;
}

// The index of the first (or last) frame that writes or erases memory; -1 when none does.
inline qsizetype MemoryWriteFrame(const QList<QByteArray>& frames, bool last) {
  qsizetype found = -1;
  for (qsizetype i = 0; i < frames.size(); ++i) {
    const std::uint8_t code = frames[i].size() > 1 ? std::uint8_t(frames[i][1]) : 0;
    for (const int command :
         {cmd_DeviceEraseAll, cmd_DevicePageErase, cmd_DeviceWrite, cmd_DeviceWriteEEprom})
      if (code == CommandCode(command)) {
        if (!last) return i;
        found = i;
      }
  }
  return found;
}

}  // namespace quorix
