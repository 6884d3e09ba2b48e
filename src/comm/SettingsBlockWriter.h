#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include "comm/EscConnection.h"
#include "settings/EscSettings.h"

namespace quorix {

// Writing the settings block, the same for every connection that reaches a Quorix bootloader.
class SettingsBlockWriter {
 public:
  static constexpr int kSettingsAddress = kEepSiLabsAddress;

  // Atmel: writes the changed bytes of the three ranges of the block in the EEPROM; the identity bytes
  // (revisions, the mode word, layout and MCU tags) are never rewritten. Blocks of another size than
  // kEepBlockSize throw OperationError.
  static bool WriteAtmelRanges(EscConnection& c, const QByteArray& newData, const QByteArray& oldData,
                               bool verify);

  // SiLabs, after a settings write that failed: the page was erased or not, the block written in part or
  // whole. Reads what the ESC holds now (with `readNow`, which may connect the ESC again) and puts the old
  // block back when it holds neither. True when the ESC holds the new block after all; otherwise `state`
  // says what it holds.
  static bool RecoverSiLabsBlock(EscConnection& c, const QByteArray& newData, const QByteArray& oldData,
                                 const std::function<bool(QByteArray&)>& readNow, QString& state);
};

}  // namespace quorix
