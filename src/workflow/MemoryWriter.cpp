/*
 * Turns image files into flash runs, works out the flash ranges a write covers, and writes them
 * through the Target, refusing anything at or past the user flash size. RunsOfFile gives the runs,
 * Spans checks them against the user flash and, with persist, widens them to whole pages and joins
 * those that meet, and Write then takes the runs together with those spans. A persistent span is
 * built in a buffer filled from a flash read when the runs leave gaps, overlaid with the runs, and
 * sent in one write, with each page erased first on non-Atmel connections. Page and user flash
 * sizes are asked of the Target on each call.
 */
#include "workflow/MemoryWriter.h"

#include <QStringList>
#include <algorithm>
#include <limits>

#include "base/Bits.h"
#include "base/Errors.h"
#include "base/IntelHex.h"
#include "workflow/Target.h"

namespace quorix {

namespace {

// The starting fill of a span's buffer before the flash read or the runs replace its bytes.
constexpr char kErased = static_cast<char>(0xFF);

QString Address(qint64 address) {
  return QStringLiteral("0x") + HexDigits(address, 4);
}

// "0x1010-0x103F (48 bytes)".
QString Range(int first, int count) {
  return QStringLiteral("%1-%2 (%3 bytes)").arg(Address(first), Address(first + count - 1)).arg(count);
}

}  // namespace

MemoryWriter::MemoryWriter(Target& target) : target_(target) {}

std::vector<FlashRun> MemoryWriter::RunsOfFile(const QString& fileName, int address,
                                               std::optional<FileKind> streamKind) {
  const FileKind kind = FileKindOf(fileName, streamKind);
  // A binary file is a single run at `address`; its extent is checked only later, by Spans.
  if (kind == FileKind::Binary) return {{address, ReadFileBytes(fileName)}};
  const std::vector<HexRun> runs = ReadHexFileRunsOf(fileName);
  if (runs.empty()) throw InputError(QStringLiteral("%1 gives no data: nothing was written.").arg(fileName));
  // A HEX file places its bytes itself, so `address` only sets a floor, and only the first run is
  // compared with it.
  if (runs.front().address < address)
    throw InputError(QStringLiteral("%1 gives data at %2, below the address %3: nothing was written. A HEX "
                                    "file's bytes go to their own addresses; give %2 or lower.")
                         .arg(fileName, Address(runs.front().address), Address(address)));
  std::vector<FlashRun> flash;
  for (const HexRun& r : runs) {
    // A HEX address may exceed what an int holds; a run whose end would not fit is refused before
    // the narrowing to int below.
    if (r.address + r.bytes.size() > std::numeric_limits<int>::max())
      throw InputError(
          QStringLiteral("%1 gives data at %2, beyond any flash").arg(fileName, Address(r.address)));
    flash.push_back({int(r.address), r.bytes});
  }
  return flash;
}

int MemoryWriter::PageSize() const {
  const int page = target_.TargetPageSize();
  // Zero or negative means the connection has not reported a page size; every caller does page
  // arithmetic with it, so this throws instead of dividing by zero.
  if (page <= 0) throw OperationError(QStringLiteral("The flash page size of the ESC is not known."));
  return page;
}

bool MemoryWriter::WritesWholePages() const {
  // Only Atmel counts as writing whole pages; every other family is treated as programming over
  // what the flash holds.
  return target_.BootloaderKind() == McuFamilyKind::Atmel;
}

std::vector<FlashSpan> MemoryWriter::Spans(const std::vector<FlashRun>& runs, bool persist) const {
  const int userFlash = target_.TargetUserFlashSize();
  std::vector<FlashSpan> spans;
  for (const FlashRun& r : runs) {
    // Empty runs give no span and are not range-checked.
    if (r.bytes.isEmpty()) continue;
    // Checked in both modes, so even a raw write never reaches the bootloader region at or past
    // userFlash.
    if (r.address < 0 || r.address + r.bytes.size() > userFlash)
      throw InputError(QStringLiteral("%1 bytes at %2 reach beyond the user flash (%3 bytes), where the "
                                      "bootloader lives: nothing was written.")
                           .arg(r.bytes.size())
                           .arg(Address(r.address))
                           .arg(userFlash));
    spans.push_back({r.address, int(r.bytes.size())});
  }
  if (persist) {
    const int page = PageSize();
    for (FlashSpan& s : spans) {
      // Rounds the span out to whole pages: with 64-byte pages, a run at 100 of 10 bytes (End 110)
      // gives first 64 and end 128, so the span {64, 64}.
      const int first = s.address - s.address % page;
      // The user flash ends at a page boundary; the bootloader's pages are never part of a span.
      const int end = std::min(userFlash, (s.End() + page - 1) / page * page);
      s = {first, end - first};
    }
  }
  std::sort(spans.begin(), spans.end(),
            [](const FlashSpan& a, const FlashSpan& b) { return a.address < b.address; });
  std::vector<FlashSpan> joined;
  for (const FlashSpan& s : spans) {
    // Without persist, runs stay separate even when adjacent; with persist, spans that overlap or
    // touch merge, e.g. {0,64} and {64,64} become {0,128}.
    if (persist && !joined.empty() && s.address <= joined.back().End())
      joined.back().length = std::max(joined.back().End(), s.End()) - joined.back().address;
    else
      joined.push_back(s);
  }
  return joined;
}

QString MemoryWriter::RawWriteEffect(const std::vector<FlashRun>& runs) const {
  const int page = PageSize();
  if (!WritesWholePages())
    return QStringLiteral(
        "The bytes are programmed over what the flash holds, without an erase: the rest of each page is "
        "kept, and a byte reads back as given only where the flash was erased before.");
  QStringList erased;
  for (const FlashRun& r : runs) {
    const int end = r.address + int(r.bytes.size());
    // How far the run's length falls short of a whole number of pages: 80 bytes with 64-byte pages
    // gives 48 bytes, listed from the run's end.
    const int pad = (page - int(r.bytes.size()) % page) % page;
    if (pad > 0)
      erased << QStringLiteral("%1 of the page at %2").arg(Range(end, pad), Address(end - end % page));
  }
  if (erased.isEmpty())
    return QStringLiteral("The bytes fill whole pages of %1 bytes: no other byte changes.").arg(page);
  return QStringLiteral(
             "Flash pages of %1 bytes are written whole: the bytes not given are erased (0xFF): %2.")
      .arg(page)
      .arg(erased.join(QStringLiteral(", ")));
}

bool MemoryWriter::Write(const std::vector<FlashRun>& runs, const std::vector<FlashSpan>& spans,
                         bool persist) {
  if (!persist) {
    // A raw write sends each run as it is and does not use the spans; the first failed write stops
    // the rest.
    for (const FlashRun& r : runs)
      if (!r.bytes.isEmpty() && !target_.WriteFlash(r.bytes, r.address, true)) return false;
    return true;
  }
  const int page = PageSize();
  // Spans go out in ascending order; a failure leaves the spans before it already written.
  for (const FlashSpan& span : spans)
    if (!WriteSpan(span, runs, page)) return false;
  return true;
}

bool MemoryWriter::WriteSpan(const FlashSpan& span, const std::vector<FlashRun>& runs, int page) {
  QByteArray bytes(span.length, kErased);
  // The runs do not overlap (a file's runs are joined where they meet): the bytes they give in the span add
  // up.
  int given = 0;
  // Counts the span's bytes the runs cover: a run at 100 of 10 bytes in the span 64..128 gives 10,
  // fewer than 64, so the pages must be read first.
  for (const FlashRun& r : runs)
    given += std::max(
        0, std::min(r.address + int(r.bytes.size()), span.End()) - std::max(r.address, span.address));
  if (given < span.length) {
    // The pages are read as they are, so that the bytes not given are written back unchanged.
    if (!target_.Capabilities().canReadFlash)
      throw OperationError(
          QStringLiteral("The bootloader of ESC#%1 cannot read its flash: the rest of the pages %2 cannot be "
                         "kept, and nothing more was written.")
              .arg(target_.EscNumber())
              .arg(Range(span.address, span.length)));
    // A short read counts as a failure too, since the buffer must cover the whole span before the
    // runs are laid in.
    if (!target_.ReadFlash(bytes, span.address, span.length) || bytes.size() != span.length)
      throw OperationError(QStringLiteral("Reading the flash pages %1 failed (%2): they were not written.")
                               .arg(Range(span.address, span.length), target_.StatusText()));
  }
  // Each run's part inside the span is copied at its offset; a run outside the span gives from >=
  // to and is skipped.
  for (const FlashRun& r : runs) {
    const int from = std::max(r.address, span.address);
    const int to = std::min(r.address + int(r.bytes.size()), span.End());
    if (from < to) bytes.replace(from - span.address, to - from, r.bytes.mid(from - r.address, to - from));
  }
  // These writes only clear bits, so every page of the span is erased before the single WriteFlash
  // call; a failed erase returns before the write.
  if (!WritesWholePages())
    for (int at = span.address; at < span.End(); at += page)
      if (!target_.ErasePage(at)) return false;
  return target_.WriteFlash(bytes, span.address, true);
}

}  // namespace quorix
