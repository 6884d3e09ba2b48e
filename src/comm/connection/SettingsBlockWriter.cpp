/*
 * Writes a settings block the way the ESC's family keeps it. On Atmel, three byte ranges of the
 * EEPROM block are written where they differ. On SiLabs, the settings flash page is rewritten as
 * one operation of the skeleton. If that fails, the block is read back, the old one is restored if
 * the page holds neither, and the failure is reported once with that state.
 */
#include "comm/connection/SettingsBlockWriter.h"

#include <QString>

#include "base/Errors.h"
#include "comm/connection/ConnectionSkeleton.h"
#include "logging/Log.h"

namespace quorix {

namespace {

// After a SiLabs settings write that failed: the page was erased or not, the block written in part or whole.
// True when the ESC holds the new block after all; otherwise `state` says what it holds, after the old block
// was put back where it holds neither.
bool RecoverSiLabsBlock(EscConnection& c, const QByteArray& newData, const QByteArray& oldData,
                        QString& state) {
  QByteArray now;
  // A failed read gets one reconnect before a second try.
  const bool read = c.ReadSettingsBlock(now) || (c.ReconnectEsc() && c.ReadSettingsBlock(now));
  if (read && now == newData) return true;
  const int esc = c.EscNumber();
  if (read && now == oldData)
    state = QStringLiteral("The settings of ESC#%1 are unchanged.").arg(esc);
  else if (read && c.ErasePage(SettingsBlockWriter::kSettingsAddress) &&
           c.WriteFlash(oldData, SettingsBlockWriter::kSettingsAddress, true))
    state = QStringLiteral("The previous settings of ESC#%1 were written back.").arg(esc);
  else
    state = QStringLiteral(
                "The settings of ESC#%1 are erased or incomplete: the previous settings could not "
                "be written back.")
                .arg(esc);
  return false;
}

}  // namespace

bool SettingsBlockWriter::Write(EscConnection& c, const QByteArray& newData, const QByteArray& oldData,
                                bool verify) {
  switch (c.DeviceKind()) {
    case EscConnection::DeviceType::SiLabs:
      return WriteSiLabsBlock(c, newData, oldData, verify);
    case EscConnection::DeviceType::Atmel:
      return WriteAtmelRanges(c, newData, oldData, verify);
    default:
      // For an unknown device kind, nothing is written or reported.
      return false;
  }
}

bool SettingsBlockWriter::WriteAtmelRanges(EscConnection& c, const QByteArray& newData,
                                           const QByteArray& oldData, bool verify) {
  if (newData.size() != kEepBlockSize || oldData.size() != kEepBlockSize)
    throw OperationError(QStringLiteral("Invalid EEprom size to write"));
  struct Range {
    int first;
    int last;
  };
  // The ranges are inclusive, so {15, 57} is 43 bytes; bytes outside all three are never written.
  for (const Range r : {Range{3, 12}, Range{15, 57}, Range{96, 111}}) {
    const int length = r.last - r.first + 1;
    const QByteArray changed = newData.mid(r.first, length);
    const QByteArray before = oldData.mid(r.first, length);
    // Unchanged ranges are skipped. The old bytes are passed whole, so the connection does not
    // read them first.
    if (changed != before && !c.WriteEepromChanges(changed, before, verify, r.first)) return false;
  }
  return true;
}

bool SettingsBlockWriter::WriteSiLabsBlock(EscConnection& c, const QByteArray& newData,
                                           const QByteArray& oldData, bool verify) {
  ConnectionSkeleton& skeleton = c.Skeleton();
  const ConnectionSkeleton::Operation operation(skeleton);
  if (c.RewritePage(newData, kSettingsAddress, verify)) return true;
  // LastFailure is taken before recovery, whose steps may replace it.
  const QString failure = skeleton.LastFailure();
  QString state;
  if (RecoverSiLabsBlock(c, newData, oldData, state)) {
    if (LogActive()) LogGreenLn(QStringLiteral("The settings block was written after all."));
    return true;
  }
  skeleton.ReportFailure(
      QStringLiteral("Writing the settings of ESC#%1 failed:\n%2").arg(c.EscNumber()).arg(failure), state);
  return false;
}

}  // namespace quorix
