/*
 * Carries out the flash orders on top of any connection. Flash opens one operation of the
 * connection's skeleton, picks FlashWholeChip, FlashSiLabs or FlashAtmel from the connection's
 * capabilities, and reports a failure once, with what the ESC holds after the writes sent. The
 * SiLabs and Atmel orders put a jump to the bootloader at page 1 before page 0 is touched, then
 * write the application from page 2 upwards and pages 0 and 1 late. Each step is a single
 * connection call, and the first one that fails ends the order.
 */
#include "comm/connection/SafeFlashOrder.h"

#include <algorithm>

#include "base/Errors.h"
#include "comm/connection/ConnectionSkeleton.h"
#include "comm/connection/SettingsBlockWriter.h"
#include "logging/Progress.h"
#include "settings/EscSettings.h"

namespace quorix {

namespace {

// The erased byte value, used to pad images and in the blank checks.
constexpr char kErased = static_cast<char>(0xFF);

}  // namespace

bool SafeFlashOrder::ErasePages(EscConnection& c, int fromPage, int toPage) {
  const int p = c.GetPageSize();
  // Page numbers become byte addresses: with 512-byte pages, pages 2..13 erase 0x400 up to 0x1A00.
  for (int page = fromPage; page <= toPage; ++page)
    if (!c.ErasePage(page * p)) return false;
  return true;
}

bool SafeFlashOrder::EraseSiLabsApplication(EscConnection& c, QByteArray& expected) {
  const int p = c.GetPageSize();
  // The erase runs from page 2 to the page below the bootloader, which with 512-byte pages is
  // 0x1C00 / 512 - 1 = 13. The move has already erased page 0, and page 1 keeps the jump.
  const bool ok = MoveSiLabsResetVectorToPageOne(c) && ErasePages(c, 2, kSiLabsBootloaderStart / p - 1);
  // The jump goes into `expected` whether or not the steps succeeded.
  expected.replace(p, SiLabsJump().size(), SiLabsJump());
  return ok;
}

QByteArray SafeFlashOrder::Filled(int count) {
  return QByteArray(std::max(0, count), kErased);
}

QByteArray SafeFlashOrder::Sized(const QByteArray& image, int size) {
  QByteArray out = image.left(size);
  // The image is cut first, then padded: a 10-byte image sized to 16 gets six erased bytes.
  if (out.size() < size) out.append(Filled(size - int(out.size())));
  return out;
}

QByteArray SafeFlashOrder::SiLabsJump() {
  return QByteArray("\x02\x1C\x00", 3);  // LJMP 0x1C00
}

QByteArray SafeFlashOrder::AtmelJump(int flashSize, int from, int to) {
  if (flashSize == 8192) {
    const int words = flashSize / 2;
    // This is a relative jump. The word offset counts from the word after the jump and wraps
    // modulo the flash's 4096 words. Example: reaching 0x1C00 from page 1 at 0x40 gives 0xE00 -
    // 0x20 - 1 = 3551.
    const int k = ((to / 2 - from / 2 - 1) % words + words) % words;
    const int op = 0xC000 | (k & 0x0FFF);
    // The result goes low byte first: 3551 gives 0xCDDF, stored as 0xDF, 0xCD.
    return QByteArray(1, static_cast<char>(op & 0xFF)) + static_cast<char>(op >> 8);
  }
  const int word = to / 2;
  // On larger parts this is two fixed bytes followed by the word address, low byte first.
  return QByteArray("\x0C\x94", 2) + static_cast<char>(word & 0xFF) + static_cast<char>(word >> 8);
}

bool SafeFlashOrder::Flash(EscConnection& c, const QByteArray& flashImage, const QByteArray& eepromImage,
                           bool verify, bool markFailedFirst, const QByteArray& knownBlock) {
  // With no ESC or an unknown page size, nothing is sent and nothing is reported.
  if (!c.EscConnected() || c.GetPageSize() <= 0) return false;
  const EscConnectionCapabilities capabilities = c.Capabilities();
  if (!capabilities.takesEepromImage && !eepromImage.isEmpty())
    throw OperationError(QStringLiteral("EEprom not vaild for SiLabs"));
  const ProgressScope progress(BeginProgress(c.GetUserFlashSize() * (verify ? 2 : 1), true));
  ConnectionSkeleton& skeleton = c.Skeleton();
  // While this scope lives, failing steps only keep their messages; the report below shows them
  // once.
  const ConnectionSkeleton::Operation operation(skeleton);
  // This keeps an earlier operation's failure out of this report.
  skeleton.ClearLastFailure();
  bool ok = false;
  switch (capabilities.flashOrder) {
    case FlashOrder::WholeChip:
      ok = FlashWholeChip(c, flashImage, verify);
      break;
    case FlashOrder::SiLabsBootloader:
      ok = FlashSiLabs(c, flashImage, verify, markFailedFirst, knownBlock);
      break;
    case FlashOrder::AtmelBootloader: {
      // The bootloader starts where the user flash ends.
      const QByteArray jump = AtmelJump(c.GetFlashSize(), c.GetPageSize(), c.GetUserFlashSize());
      ok = FlashAtmel(c, flashImage, eepromImage, jump, verify, markFailedFirst);
      break;
    }
    case FlashOrder::None:
      // With no order, ok stays false, so the report still runs, with an empty reason.
      break;
  }
  // The state comes from the writes and erases sent since the operation began.
  if (!ok)
    skeleton.ReportFailure(
        QStringLiteral("Flashing ESC#%1 failed:\n%2").arg(c.EscNumber()).arg(skeleton.LastFailure()),
        skeleton.StateAfterFailure(operation.ChangesBefore()));
  return ok;
}

bool SafeFlashOrder::FlashWholeChip(EscConnection& c, const QByteArray& flashImage, bool verify) {
  // The erase is quick next to the write and its verification: the gauge counts the bytes written.
  ProgressPlan plan(int(flashImage.size()) * (verify ? 2 : 1));
  // The erase gets no share of the gauge; the write gets all of it.
  plan.Next(0);
  if (!c.EraseAll(false, false)) return false;
  plan.Next(int(flashImage.size()) * (verify ? 2 : 1));
  const bool ok = c.WriteFlash(flashImage, 0, verify);
  if (ok) plan.Finish();
  return ok;
}

bool SafeFlashOrder::MoveSiLabsResetVectorToPageOne(EscConnection& c) {
  const int p = c.GetPageSize();
  QByteArray head;
  if (!c.ReadFlash(head, 0, 3)) return false;
  // A blank head gets the jump first, so page 0 holds it while page 1 is erased and rewritten. Any
  // other head stays as it is.
  if (head == Filled(3) && !c.WriteFlash(SiLabsJump(), 0, true)) return false;
  // Page 0 is erased only after page 1 holds the verified jump. Every jump write is verified
  // whatever the caller asked.
  return c.ErasePage(p) && c.WriteFlash(SiLabsJump(), p, true) && c.ErasePage(0);
}

bool SafeFlashOrder::FlashSiLabs(EscConnection& c, const QByteArray& flashImage, bool verify,
                                 bool markFailedFirst, const QByteArray& knownBlock) {
  const int p = c.GetPageSize();
  const int v = verify ? 2 : 1;
  const int block = kEepBlockSize;
  // This counts 3 bytes read, then the jump written and read back at 0 and at page 1: 3 * 5 = 15
  // bytes.
  const int jumps = int(SiLabsJump().size()) * (1 + 2 * 2);  // read at 0, written and verified twice
  // The image is padded to end at the bootloader, so every mid below gets its bytes even from a
  // short image.
  const QByteArray image = Sized(flashImage, kSiLabsBootloaderStart);
  // The bytes each part moves, counted before the first.
  const bool known = knownBlock.size() == block;
  // The parts are: the block read when it is not known, its marked write, the jumps, the page 0
  // read, the pages from 2 up to the settings page, then pages 0, 1 and the settings page. Erases
  // are not counted.
  ProgressPlan plan((markFailedFirst ? (known ? 0 : block) + block * v : 0) + jumps + p +
                    (kSettingsAddress - 2 * p) * v + 3 * p * v);
  const auto part = [&plan](int bytes, auto&& step) {
    plan.Next(bytes);
    return step();
  };
  if (markFailedFirst) {
    QByteArray settings = known ? knownBlock : QByteArray();
    if (!known && !part(block, [&] { return c.ReadSettingsBlock(settings); })) return false;
    QByteArray marked = settings;
    const QByteArray marker(kFlashFailedMarker);
    // The mark replaces the name in a copy. `settings` stays the old block, for the writer to put
    // back if its write fails.
    marked.replace(EepOffset(EepParam::Eep_Name), marker.size(), marker);
    if (!part(block * v, [&] { return SettingsBlockWriter::WriteSiLabsBlock(c, marked, settings, verify); }))
      return false;
  }
  if (!part(jumps, [&] { return MoveSiLabsResetVectorToPageOne(c); })) return false;
  QByteArray page0;
  plan.Next(p);
  // A read that fails has been reported by the connection; a page 0 that is not blank must not be written.
  if (!c.ReadFlash(page0, 0, p)) return false;
  // The move erased page 0, so any other content ends the order before anything is written.
  if (page0 != Filled(p)) throw OperationError(QStringLiteral("Flash page0 empty verify failed."));
  // Page 0 needs no erase here. Page 1 loses its jump only after page 0 is written. The settings
  // page comes last, from the image, which also removes the mark.
  const bool ok =
      ErasePages(c, 2, kSettingsAddress / p - 1) &&
      part((kSettingsAddress - 2 * p) * v,
           [&] { return c.WriteFlash(image.mid(2 * p, kSettingsAddress - 2 * p), 2 * p, verify); }) &&
      part(p * v, [&] { return c.WriteFlash(image.left(p), 0, verify); }) && c.ErasePage(p) &&
      part(p * v, [&] { return c.WriteFlash(image.mid(p, p), p, verify); }) &&
      c.ErasePage(kSettingsAddress) &&
      part(p * v, [&] { return c.WriteFlash(image.mid(kSettingsAddress, p), kSettingsAddress, verify); });
  if (ok) plan.Finish();
  return ok;
}

bool SafeFlashOrder::FlashAtmel(EscConnection& c, const QByteArray& flashImage, const QByteArray& eepromImage,
                                const QByteArray& jump, bool verify, bool markFailedFirst) {
  const int p = c.GetPageSize();
  const int v = verify ? 2 : 1;
  const int e = c.GetEepromSize();
  const int marker = int(qstrlen(kFlashFailedMarker));
  // The image is sized to the user flash, so it never reaches the bootloader.
  const QByteArray image = Sized(flashImage, c.GetUserFlashSize());
  // The bytes each part moves, counted before the first; the EEPROM's changes at most all of it, after it
  // is read.
  ProgressPlan plan((eepromImage.isEmpty() ? e : 0) + (markFailedFirst ? marker + marker * v : 0) +
                    int(jump.size()) * 2 + int(image.size()) * v + e + e * v);
  const auto part = [&plan](int bytes, auto&& step) {
    plan.Next(bytes);
    return step();
  };
  QByteArray eeprom = eepromImage;
  // The EEPROM is read before the mark is written, so this copy still holds the old name; the
  // final write lays it back over the mark.
  if (eeprom.isEmpty() && !part(e, [&] { return c.ReadEeprom(eeprom, 0, e); })) return false;
  eeprom = Sized(eeprom, e);
  if (markFailedFirst && !part(marker + marker * v, [&] {
        // The old data is empty, so the connection reads the marker's bytes first, hence marker +
        // marker * v.
        return c.WriteEepromChanges(QByteArray(kFlashFailedMarker), {}, verify,
                                    EepOffset(EepParam::Eep_Name));
      }))
    return false;
  const bool ok =
      part(int(jump.size()) * 2, [&] { return c.WriteFlash(jump, p, true); }) && c.ErasePage(0) &&
      part(int(image.size() - 2 * p) * v, [&] { return c.WriteFlash(image.mid(2 * p), 2 * p, verify); }) &&
      part(2 * p * v, [&] { return c.WriteFlash(image.left(2 * p), 0, verify); }) &&
      part(e + e * v, [&] { return c.WriteEepromChanges(eeprom, {}, verify, 0); });
  if (ok) plan.Finish();
  return ok;
}

}  // namespace quorix
