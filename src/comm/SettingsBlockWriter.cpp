/*
 * Writes and repairs an ESC's settings block through any EscConnection. On Atmel only the bytes
 * that differ within three ranges of the EEPROM block are written. On SiLabs, after a failed
 * write, the block now held in flash decides the outcome: it is left alone, or the old block is
 * written back, and a state text is produced.
 */
#include "comm/SettingsBlockWriter.h"

#include "base/Errors.h"

namespace quorix {

bool SettingsBlockWriter::WriteAtmelRanges(EscConnection& c, const QByteArray& newData,
                                           const QByteArray& oldData, bool verify) {
  if (newData.size() != kEepBlockSize || oldData.size() != kEepBlockSize)
    throw OperationError(QStringLiteral("Invalid EEprom size to write"));
  struct Range {
    int first;
    int last;
  };
  // The ranges are inclusive. For example, {3, 12} covers 10 bytes starting at offset 3, and a
  // range equal in both blocks is not sent.
  for (const Range r : {Range{3, 12}, Range{15, 57}, Range{96, 111}}) {
    const int length = r.last - r.first + 1;
    const QByteArray changed = newData.mid(r.first, length);
    const QByteArray before = oldData.mid(r.first, length);
    if (changed != before && !c.WriteEepromChanges(changed, before, verify, r.first)) return false;
  }
  return true;
}

bool SettingsBlockWriter::RecoverSiLabsBlock(EscConnection& c, const QByteArray& newData,
                                             const QByteArray& oldData,
                                             const std::function<bool(QByteArray&)>& readNow,
                                             QString& state) {
  QByteArray now;
  const bool read = readNow(now);
  // The new block is already in place, so there is nothing to recover.
  if (read && now == newData) return true;
  const int esc = c.EscNumber();
  if (read && now == oldData)
    state = QStringLiteral("The settings of ESC#%1 are unchanged.").arg(esc);
  else if (read && c.ErasePage(kSettingsAddress) && c.WriteFlash(oldData, kSettingsAddress, true))
    state = QStringLiteral("The previous settings of ESC#%1 were written back.").arg(esc);
  else
    state = QStringLiteral(
                "The settings of ESC#%1 are erased or incomplete: the previous settings could not "
                "be written back.")
                .arg(esc);
  // This is reached in every case except when the new block was found.
  return false;
}

}  // namespace quorix
