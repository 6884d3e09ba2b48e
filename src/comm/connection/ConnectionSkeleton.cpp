/*
 * Failure reporting and write helpers shared by an ESC connection's owner. Operation raises depth_
 * and keeps the owner's ChangesSent at its start; the report methods use depth_ to decide whether
 * to show an error box at once or only store lastFailure_ for the caller. StateAfterFailure
 * compares that stored count with the current one to tell the user what the ESC now holds.
 * WriteVerified retries a send with optional read-back, and WriteEepromChanges sends only the byte
 * runs that differ from the old contents. errorText_ is filled by the failing write step and read
 * by WriteFailed.
 */
#include "comm/connection/ConnectionSkeleton.h"

#include <algorithm>

#include "base/Bits.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "comm/connection/EscConnection.h"
#include "logging/Log.h"
#include "logging/LogSection.h"
#include "logging/Progress.h"

namespace quorix {

// The count kept here is later compared by StateAfterFailure to learn whether any program or erase
// command went out during the operation.
ConnectionSkeleton::Operation::Operation(ConnectionSkeleton& skeleton)
    : skeleton_(skeleton), changesBefore_(skeleton.owner_.ChangesSent()) {
  ++skeleton_.depth_;
}

void ConnectionSkeleton::Fail(const QString& what) {
  lastFailure_ = what;
  // Outside any Operation the failure is shown at once; inside one, only lastFailure_ holds it for
  // the caller.
  if (depth_ == 0) ErrorBox(lastFailure_);
}

void ConnectionSkeleton::ReportFailure(const QString& what, const QString& state) {
  lastFailure_ = what;
  // Newlines become spaces so that the failure stays on one log line.
  if (LogActive()) LogRedLn(QString(what).replace(QLatin1Char('\n'), QLatin1Char(' ')));
  // Shown up to depth 1, so a failure inside a single Operation still reaches the user, with the
  // ESC's state after a blank line.
  if (depth_ <= 1) ErrorBox(state.isEmpty() ? what : what + QStringLiteral("\n\n") + state);
}

void ConnectionSkeleton::ReadFailed(const QString& kind, int address) {
  // Only records the failure and shows nothing.
  lastFailure_ =
      QStringLiteral("Reading %1 at %2 failed (%3).").arg(kind, HexAddress(address), owner_.StatusText());
}

void ConnectionSkeleton::WriteFailed(const QString& kind, bool show) {
  // The quoted error comes from errorText_, which the failing step must have set before this call.
  lastFailure_ = FormatMessage(QStringLiteral("Failed to write %s!\\n(\"%s\" error)"), {kind, errorText_});
  if (show && depth_ == 0) ErrorBox(lastFailure_);
}

QString ConnectionSkeleton::PageEraseFailure(int address, int pageSize, const QString& reason) const {
  // Rounds down to the page start; max(1, …) avoids dividing by zero when the page size is 0. For
  // example, address 0x1234 with 512-byte pages gives 0x1200.
  return QStringLiteral("Erasing the flash page at %1 of ESC#%2 failed (%3).")
      .arg(HexAddress(address - address % std::max(1, pageSize)))
      .arg(owner_.EscNumber())
      .arg(reason);
}

QString ConnectionSkeleton::StateAfterFailure(int changesBefore) const {
  const int esc = owner_.EscNumber();
  // An unchanged count means no program or erase command was sent since the operation began.
  if (owner_.ChangesSent() == changesBefore) return QStringLiteral("Nothing was written to ESC#%1.").arg(esc);
  if (const EscConnectionCapabilities capabilities = owner_.Capabilities(); !capabilities.keepsBootloader)
    return QStringLiteral(
               "ESC#%1 holds no firmware now: its flash was erased. It can be flashed again through %2.")
        .arg(esc)
        .arg(QLatin1String(capabilities.reachesErasedChip));
  return QStringLiteral(
             "The flash of ESC#%1 is incomplete, but its bootloader is kept: it can be flashed again through "
             "this interface.")
      .arg(esc);
}

bool ConnectionSkeleton::WriteVerified(const Write& write, const QByteArray& data, bool showError) {
  // Read-back and comparison happen only when a readBack function is given.
  const bool verifying = static_cast<bool>(write.readBack);
  for (int attempt = 1; attempt <= write.attempts; ++attempt) {
    LogSection section(
        attempt == 1 ? write.title + QLatin1Char(':') : write.title + QStringLiteral("(#%1):").arg(attempt),
        LogColor::Black);
    bool ok = false;
    bool verifyFailed = false;
    QByteArray back;
    {
      // When verifying, the progress total is doubled so that it covers the read-back as well.
      const ProgressScope progress(write.showsProgress &&
                                   BeginProgress(int(data.size()) * (verifying ? 2 : 1), data.size() > 256));
      if (write.showsProgress) ProgressText(FormatMessage(QStringLiteral("Writing %s ..."), {write.kind}));
      errorText_.clear();
      ok = write.send();
      if (!ok) errorText_ = write.writeError;
      // A failed read-back and a mismatch both count as verify failures.
      if (ok && verifying && (!write.readBack(back) || back != data)) {
        ok = false;
        verifyFailed = true;
        // With reportsLockedChip set, a read-back of more than two bytes that are all the same
        // value is reported as a locked chip.
        const bool uniform = back.size() > 2 && std::all_of(back.begin(), back.end(),
                                                            [first = back[0]](char c) { return c == first; });
        errorText_ = write.reportsLockedChip && uniform
                         ? QStringLiteral("Chip seems to be locked; please use ISP 6-pin interface...")
                         : write.verifyError;
      }
    }
    if (section.Logging()) {
      LogWrittenVerified(data, back, verifyFailed);
      if (!errorText_.isEmpty()) LogRedLn(errorText_);
    }
    section.Append(QStringLiteral("(%1 Bytes)").arg(data.size()), LogColor::Blue);
    section.Close(ok);
    if (ok) return true;
    // Only verify failures are retried; a failed send ends the attempts at once.
    if (!verifyFailed) break;
  }
  WriteFailed(write.kind, showError);
  return false;
}

bool ConnectionSkeleton::WriteEepromChanges(const QByteArray& newData, QByteArray oldData, bool verify,
                                            int address, int attempts, const EepromRead& read,
                                            const EepromWrite& write) {
  const int n = int(newData.size());
  errorText_.clear();
  // The ESC is read only when the given old data are shorter than the new data; the read fills
  // oldData.
  bool ok = oldData.size() >= n || read(address, n, oldData);
  ok = ok && WriteChangedRuns(newData, oldData, [&](int offset, const QByteArray& run) {
         for (int attempt = 1; attempt <= attempts; ++attempt) {
           if (!write(address + offset, run)) return false;
           QByteArray back;
           // Without verify, a successful write ends the run. With verify, a read-back mismatch
           // retries the run, up to `attempts` times.
           if (!verify || (read(address + offset, int(run.size()), back) && back == run)) return true;
           errorText_ = QStringLiteral("EEprom verify failed");
         }
         return false;
       });
  if (!ok) WriteFailed(QStringLiteral("EEProm"), true);
  return ok;
}

bool ConnectionSkeleton::WriteChangedRuns(
    const QByteArray& newData, const QByteArray& oldData,
    const std::function<bool(int offset, const QByteArray& run)>& write) {
  const int n = int(newData.size());
  for (int i = 0; i < n;) {
    // oldData must be at least as long as newData, since it is indexed up to n.
    if (newData[i] == oldData[i]) {
      ++i;
      continue;
    }
    int j = i;
    while (j < n && newData[j] != oldData[j]) ++j;
    if (!write(i, newData.mid(i, j - i))) return false;
    i = j;
  }
  return true;
}

QString ConnectionSkeleton::HexAddress(int address) {
  return QLatin1Char('$') + HexDigits(address, 4);
}

}  // namespace quorix
