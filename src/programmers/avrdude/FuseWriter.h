#pragma once

#include <QStringList>
#include <functional>

#include "programmers/AvrFuses.h"
#include "programmers/avrdude/AvrdudeRunner.h"

namespace quorix {

// Reads and writes the fuses of the chip on the runner's programmer as the fuse editor's Read and Write
// buttons do, for the editor and the command line alike.
class FuseWriter {
 public:
  enum class Result { Written, NothingToWrite, Refused, Failed };

  struct Questions {
    // Asks "Write shown Fuse values to the chip?" first.
    bool askToWrite = true;
    // Fuses that can lock the programmer out are written only when this says yes to the consequences; none:
    // they are refused.
    std::function<bool(const QStringList& consequences)> acceptLockOut;
  };

  explicit FuseWriter(AvrdudeRunner& runner) : runner_(runner) {}

  // Reads the chip's fuses into `into`; the boxes of the editor on failure ("Cannot read fuses in
  // bootloader mode.", "Failed to read Fuses."), with the success box when `showSuccess`.
  bool Read(AvrFuses& into, bool showSuccess);
  // Writes `shown` over what the chip holds (read first): only the bytes that change, then reads them back
  // and compares. Programmed lock bits are never unprogrammed (the abort message of the editor).
  Result Write(const AvrFuses& shown, const Questions& questions);

  // The second confirmation's text for these consequences.
  static QString LockOutQuestion(const QString& device, const QStringList& consequences);

 private:
  AvrdudeRunner& runner_;
};

}  // namespace quorix
