/*
 * Reads and writes the chip's fuses through the runner. Read refuses in bootloader mode, has the
 * runner read the fuses and copies them into the caller's object. Write reads the chip first and
 * stops when nothing differs or when programmed lock bits would be unprogrammed. It then asks its
 * questions, writes only the changed bytes, reads them back and compares. Errors and successes are
 * reported in message boxes.
 */
#include "programmers/avrdude/FuseWriter.h"

#include "base/MessageBoxes.h"
#include "base/Messages.h"

namespace quorix {

bool FuseWriter::Read(AvrFuses& into, bool showSuccess) {
  if (runner_.BootloaderMode()) {
    ErrorBox(QStringLiteral("Cannot read fuses in bootloader mode."));
    return false;
  }
  if (!runner_.ReadFuses(false)) {
    ErrorBox(QStringLiteral("Failed to read Fuses."));
    return false;
  }
  into.Assign(runner_.Fuses());
  if (showSuccess) InfoBox(QStringLiteral("Fuses successfully read."));
  return true;
}

QString FuseWriter::LockOutQuestion(const QString& device, const QStringList& consequences) {
  return QStringLiteral("These fuses can lock the programmer out of the %1:\n\n%2\n\nWrite them anyway?")
      .arg(device, consequences.join(QStringLiteral("\n\n")));
}

FuseWriter::Result FuseWriter::Write(const AvrFuses& shown, const Questions& questions) {
  AvrFuses current;
  // The first read is the baseline for the no-change check, the lock-bit rule, the lock-out risks
  // and the changed-byte mask. A failed read has already shown its box.
  if (!Read(current, false)) return Result::Failed;
  if (shown == current) {
    InfoBox(QStringLiteral("Nothing to write. Fuses are already up to date."));
    return Result::NothingToWrite;
  }
  if (shown.UnprogramsLockBits(current)) {
    ErrorBox(
        QStringLiteral("Lock bits cannot be disabled (unprogrammed) this way.\nThis can only be done by a "
                       "complete erase of the "
                       "chip..."));
    return Result::Refused;
  }
  if (questions.askToWrite && MessageBox(QStringLiteral("Write shown Fuse values to the chip?"),
                                         MsgKind::Confirmation, MsgButtons::YesCancel) != MsgResult::Yes)
    return Result::Refused;
  // A missing acceptLockOut callback counts as a no, so any reported risk refuses the write.
  if (const QStringList risks = shown.LockOutRisks(current);
      !risks.isEmpty() && !(questions.acceptLockOut && questions.acceptLockOut(risks)))
    return Result::Refused;
  // A byte that does not change is not written (0 is never written).
  const auto changed = [&](AvrFuses::Byte b) {
    // Example: shown Low 0xE2 and current Low 0xE2 give 0, so Low is skipped. Shown High 0xD9
    // against current 0xDF gives 0xD9.
    return shown.Get(b) == current.Get(b) ? std::uint8_t(0) : shown.Get(b);
  };
  const AvrFuseWrite write{changed(AvrFuses::Low), changed(AvrFuses::High), changed(AvrFuses::Extended),
                           changed(AvrFuses::LockByte)};
  AvrFuses back;
  // The read-back is part of the write. Either step failing gives the same box.
  if (!runner_.WriteFuses(write, false) || !Read(back, false)) {
    ErrorBox(QStringLiteral("Failed to write Fuses."));
    return Result::Failed;
  }
  // Bits without a function read as the chip likes.
  AvrFuses expected = shown;
  // Unused bits are cleared on both copies, so a chip reporting them differently does not fail the
  // comparison.
  expected.SetUnusedBits(false);
  back.SetUnusedBits(false);
  if (!(back == expected)) {
    ErrorBox(QStringLiteral("Failed to write Fuses."));
    return Result::Failed;
  }
  InfoBox(QStringLiteral("Fuses successfully written."));
  return Result::Written;
}

}  // namespace quorix
