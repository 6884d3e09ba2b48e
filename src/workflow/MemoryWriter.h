#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "workflow/ImageFile.h"

namespace quorix {

class Target;

// Bytes to write to the flash at an address.
struct FlashRun {
  int address = 0;
  QByteArray bytes;
};

// A range of the flash: its first byte and its length.
struct FlashSpan {
  int address = 0;
  int length = 0;
  int End() const { return address + length; }
};

// Writes given bytes into the flash of the connected ESC, as the memory tools do. With `persist` the pages
// the bytes touch are read, the bytes laid into them, and the pages written back whole (SiLabs pages erased
// before) and verified whole: no other byte changes. Without it the bytes are written as they are, and the
// rest of a page becomes what the ESC makes of it (RawWriteEffect). Nothing is ever written at or past the
// user flash size, where the bootloader lives.
class MemoryWriter {
 public:
  explicit MemoryWriter(Target& target);

  // The bytes an image file gives for the flash from `address` on: a binary file's bytes at `address`; a HEX
  // file's runs at their own addresses, its gaps as no data. InputError for a HEX file that gives data below
  // `address` or none, and as ReadImageFile for a file that cannot be read.
  static std::vector<FlashRun> RunsOfFile(const QString& fileName, int address,
                                          std::optional<FileKind> streamKind = std::nullopt);

  // The ranges of the flash a write of the runs writes: with `persist` the whole pages they touch (pages
  // that meet joined), else the runs themselves. InputError for runs outside the user flash; OperationError
  // when the ESC's page size is not known.
  std::vector<FlashSpan> Spans(const std::vector<FlashRun>& runs, bool persist) const;
  // What a write without persist does to the bytes of the pages touched that the runs do not give.
  QString RawWriteEffect(const std::vector<FlashRun>& runs) const;
  // Writes the runs over the spans Spans(runs, persist) gave. False when the connection failed (it has shown
  // why); OperationError when pages that must be kept cannot be read.
  bool Write(const std::vector<FlashRun>& runs, const std::vector<FlashSpan>& spans, bool persist);

 private:
  int PageSize() const;
  // A flash write programs whole pages: what a page is not given becomes 0xFF (Atmel). Otherwise it only
  // clears bits of what is there, and a page is erased on its own (SiLabs).
  bool WritesWholePages() const;
  bool WriteSpan(const FlashSpan& span, const std::vector<FlashRun>& runs, int page);

  Target& target_;
};

}  // namespace quorix
