#pragma once

#include <QByteArray>

#include "comm/connection/EscConnection.h"
#include "settings/EscSettings.h"

namespace quorix {

// Writing the settings block, the same for every connection that reaches a Quorix bootloader: written once
// above the connections, through their memory operations.
class SettingsBlockWriter {
 public:
  static constexpr int kSettingsAddress = kEepSiLabsAddress;

  // Writes `newData` over `oldData` (the block read from the ESC before) where the connected ESC keeps its
  // settings; false without a known ESC.
  static bool Write(EscConnection& c, const QByteArray& newData, const QByteArray& oldData, bool verify);

  // Atmel: writes the changed bytes of the three ranges of the block in the EEPROM; the identity bytes
  // (revisions, the mode word, layout and MCU tags) are never rewritten. Blocks of another size than
  // kEepBlockSize throw OperationError.
  static bool WriteAtmelRanges(EscConnection& c, const QByteArray& newData, const QByteArray& oldData,
                               bool verify);

  // SiLabs: erases the settings page and writes the block into it, as one operation of the connection. When
  // that fails, looks at what the ESC holds now (after connecting it again when it stopped answering): the
  // new block after all is a success; otherwise the old block is put back when it holds neither, and the
  // failure is shown with what the ESC holds.
  static bool WriteSiLabsBlock(EscConnection& c, const QByteArray& newData, const QByteArray& oldData,
                               bool verify);
};

}  // namespace quorix
