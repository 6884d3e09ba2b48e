/*
 * Works with the memory of a connected ESC through Target. It parses addresses and hex bytes typed
 * by the user, compares flash read from the ESC with hex files to identify or verify firmware, and
 * erases, reads and writes flash and EEPROM. The free functions only compare and build text;
 * MemoryTools holds just the Target reference and calls it for each read, write or erase. To
 * verify, Verify reads the ESC, decides how much leeway the image gets and calls CompareForVerify;
 * VerifyFindings then turns the report into messages.
 */
#include "workflow/MemoryTools.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "base/Errors.h"
#include "base/IntelHex.h"
#include "settings/EscLayoutList.h"
#include "settings/EscSettings.h"
#include "workflow/FlashChecks.h"
#include "workflow/FlashWorkflow.h"
#include "workflow/MemoryWriter.h"
#include "workflow/Target.h"

namespace quorix {

namespace {

// The value of an erased flash byte; a matching byte of this value is not counted as a match.
constexpr char kErased = char(0xFF);
// A "sim-/tgy/" tag found beyond this offset means the image includes a bootloader; comparisons
// can then be limited to the bytes below it.
constexpr int kBootloaderLimit = FlashWorkflow::kBootloaderImageLimit;
// Firmware above 13.1 (as FirmwareRevision counts) may carry a bootloader that differs from the image's.
constexpr int kBootloaderLeewayRevision = 131;

// Accepts only uppercase hex digits; callers uppercase the text first.
bool IsHexDigit(QChar c) {
  return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// The image with the ESC's settings block where a SiLabs ESC keeps it (when both reach that far).
QByteArray WithEscSettings(QByteArray image, const QByteArray& escFlash) {
  // Copies the ESC's settings block into the image at the SiLabs address, so a verify can ignore
  // changed settings; the image stays unchanged when either array is too short.
  if (image.size() >= kEepSiLabsAddress + kEepBlockSize &&
      escFlash.size() >= kEepSiLabsAddress + kEepBlockSize)
    image.replace(kEepSiLabsAddress, kEepBlockSize, escFlash.mid(kEepSiLabsAddress, kEepBlockSize));
  return image;
}

// Settings of the same MCU and the same mode (main, tail, multi).
bool SameMcuAndMode(const EscSettings& a, const EscSettings& b) {
  // McuTag is compared case-insensitively.
  return a.EscMode == b.EscMode && a.McuTag.compare(b.McuTag, Qt::CaseInsensitive) == 0;
}

// True only when both arrays hold at least length bytes and their first length bytes are equal.
bool SameOver(const QByteArray& escFlash, const QByteArray& image, int length) {
  return escFlash.size() >= length && image.size() >= length && escFlash.left(length) == image.left(length);
}

}  // namespace

// Accepts a 0x or $ prefix for hex, else reads decimal; negative or unparsable text gives nullopt.
// For example, " $1a0 " gives 416.
std::optional<int> ParseMemoryAddress(const QString& text) {
  const QString t = text.trimmed().toUpper();
  bool ok = false;
  int value = 0;
  if (t.startsWith(QLatin1String("0X")))
    value = t.mid(2).toInt(&ok, 16);
  else if (t.startsWith(QLatin1Char('$')))
    value = t.mid(1).toInt(&ok, 16);
  else
    value = t.toInt(&ok, 10);
  if (!ok || value < 0) return std::nullopt;
  return value;
}

// Reads pairs of hex digits without separators. A single digit is padded, so "F" gives 0x0F, while
// "ABC" gives just 0xAB. Empty text gives an empty array.
std::optional<QByteArray> ParseHexBytes(const QString& text) {
  QString t = text.trimmed().toUpper();
  if (t.size() == 1) t.prepend(QLatin1Char('0'));
  QByteArray bytes;
  for (int i = 0; i + 1 < t.size(); i += 2) {
    if (!IsHexDigit(t[i]) || !IsHexDigit(t[i + 1])) return std::nullopt;
    bytes.append(char(t.mid(i, 2).toInt(nullptr, 16)));
  }
  // The unpaired last character is passed over, but it must be a digit too.
  if (t.size() % 2 == 1 && !IsHexDigit(t.back())) return std::nullopt;
  return bytes;
}

// Counts only bytes that tell something: mismatches, matching bytes other than 0xFF, and every
// image byte beyond the ESC's data. percent is matched over counted, floored to two decimals. For
// example, 300 counted and 297 matched give 99.00 with diff 3.
ImageMatch CompareWithEsc(const QByteArray& escFlash, const QByteArray& image) {
  ImageMatch m;
  int matched = 0;
  const int n = int(image.size());
  const int common = std::min(n, int(escFlash.size()));
  const char* a = escFlash.constData();
  const char* b = image.constData();
  for (int i = 0; i < common; ++i) {
    if (a[i] != b[i]) {
      ++m.counted;
    } else if (b[i] != kErased) {
      ++m.counted;
      ++matched;
    }
  }
  m.counted += n - common;
  m.diff = m.counted - matched;
  // Exact 0 and 100 skip the division; matched 0 also covers counted 0, such as an all-0xFF image.
  if (matched == 0)
    m.percent = 0;
  else if (matched == m.counted)
    m.percent = 100;
  else
    m.percent = std::floor(double(matched) * 10000.0 / m.counted) / 100.0;
  return m;
}

// Three patterns cover the usual letter cases. removeDuplicates handles file systems where more
// than one pattern matches the same file, and sort gives a fixed order.
QStringList HexFilesBelow(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, {QStringLiteral("*.hex"), QStringLiteral("*.HEX"), QStringLiteral("*.Hex")},
                  QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  files.removeDuplicates();
  files.sort();
  return files;
}

// Compares each file in turn. A file that cannot be read gets a problem text instead of ending the
// run, and progress is called after each file. Rows are then sorted readable first and by falling
// percent; stable_sort keeps path order among equal percents.
std::vector<IdentifyRow> IdentifyAgainstFiles(const QByteArray& escFlash, const QStringList& files,
                                              const std::function<void(int done, int total)>& progress,
                                              const QByteArray& escEeprom) {
  std::vector<IdentifyRow> rows;
  rows.reserve(std::size_t(files.size()));
  for (int i = 0; i < files.size(); ++i) {
    IdentifyRow row;
    row.file = files[i];
    try {
      const QByteArray image = ReadHexFileImage(files[i]);
      row.match = CompareWithEsc(escFlash, image);
      // The tag marks a SimonK image, and its position says whether a bootloader follows the
      // firmware.
      const qsizetype tag = image.indexOf("sim-/tgy/");
      if (tag >= 0) {
        const bool withBootloader = tag > kBootloaderLimit;
        row.type = QFileInfo(files[i]).completeBaseName() +
                   (withBootloader ? QStringLiteral("\" (SimonK w.Bootl.)") : QStringLiteral("\" (SimonK)"));
        // For a SimonK image below 100 %, a second comparison without the bootloader part (the
        // first kBootloaderLimit bytes, passed through FlashChecks::Trimmed) shows how close the
        // firmware alone is.
        if (row.match.percent < 100)
          row.withoutBootloader = CompareWithEsc(
              escFlash, withBootloader ? FlashChecks::Trimmed(image.left(kBootloaderLimit)) : image);
      }
      const QFileInfo info(files[i]);
      // An .eep file with the same base name beside the hex file is compared with the ESC's
      // EEPROM, but only when EEPROM data was passed in.
      const QString partner = info.dir().filePath(info.completeBaseName() + QStringLiteral(".eep"));
      if (!escEeprom.isEmpty() && QFileInfo(partner).isFile())
        row.eeprom = CompareWithEsc(escEeprom, ReadHexFileImage(partner));
    } catch (const SilentAbort&) {
      row.problem = QStringLiteral("not a readable HEX file");
    } catch (const OperationError& e) {
      row.problem = e.Text();
    }
    rows.push_back(std::move(row));
    if (progress) progress(i + 1, int(files.size()));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const IdentifyRow& a, const IdentifyRow& b) {
    if (a.problem.isEmpty() != b.problem.isEmpty()) return a.problem.isEmpty();
    return a.match.percent > b.match.percent;
  });
  return rows;
}

// Adds the EEPROM result when there is one, for example ".eep 98.50 %, diff 3" alone when the row
// has no type.
QString IdentifyTypeText(const IdentifyRow& row) {
  if (!row.eeprom) return row.type;
  const QString eep =
      QStringLiteral(".eep %1 %, diff %2").arg(row.eeprom->percent, 0, 'f', 2).arg(row.eeprom->diff);
  return row.type.isEmpty() ? eep : row.type + QStringLiteral(", ") + eep;
}

// Relies on the order IdentifyAgainstFiles gives, so the first readable row is the best; a best of
// 0 % counts as no match.
QString IdentifySummary(const std::vector<IdentifyRow>& rows, const QString& folder) {
  const auto best =
      std::find_if(rows.begin(), rows.end(), [](const IdentifyRow& r) { return r.problem.isEmpty(); });
  if (best == rows.end() || best->match.percent <= 0)
    return QStringLiteral("None of the %1 hex files in %2 matches the flash of the ESC.")
        .arg(rows.size())
        .arg(folder);
  const QString name = QDir(folder).relativeFilePath(best->file);
  if (best->match.percent >= 100) return QStringLiteral("The ESC holds %1 (100 % match).").arg(name);
  return QStringLiteral("The best match is %1 with %2 % (%3 bytes differ).")
      .arg(name)
      .arg(best->match.percent, 0, 'f', 2)
      .arg(best->match.diff);
}

// Tries the strictest comparison first: identical over the image length, then with the ESC's
// settings block copied into the image, then only the bytes below the bootloader limit for longer
// images. An ESC flash shorter than the image always differs.
VerifyOutcome CompareForVerify(const QByteArray& escFlash, const QByteArray& image, VerifyLeeway leeway) {
  const int n = int(image.size());
  if (SameOver(escFlash, image, n)) return VerifyOutcome::Identical;
  const QByteArray withSettings = leeway.settingsBlock ? WithEscSettings(image, escFlash) : image;
  if (leeway.settingsBlock && SameOver(escFlash, withSettings, n)) return VerifyOutcome::OnlySettingsDiffer;
  if (leeway.bootloader && n > kBootloaderLimit && SameOver(escFlash, withSettings, kBootloaderLimit))
    return VerifyOutcome::OnlyBootloaderDiffers;
  return VerifyOutcome::Differs;
}

// For Atmel, a file whose base name is a SimonK type gets bootloader leeway when its tag lies past
// the limit. Other Atmel files take a same-named .eep file beside them as the EEPROM reference.
// SiLabs files give flash only.
VerifyReference VerifyReference::OfFile(const QString& path, bool atmel, std::optional<FileKind> streamKind) {
  VerifyReference reference;
  reference.flash = ReadImageFile(path, streamKind);
  if (!atmel) return reference;
  const QFileInfo info(path);
  if (FindSimonKLayout(info.completeBaseName()) >= 0) {
    reference.simonKBootloader = reference.flash.indexOf("sim-/tgy/") > kBootloaderLimit;
    return reference;
  }
  const QString partner = info.dir().filePath(info.completeBaseName() + QStringLiteral(".eep"));
  if (QFileInfo(partner).isFile()) reference.eeprom = ReadImageFile(partner);
  return reference;
}

VerifyReference VerifyReference::OfEntry(int entry) {
  const FlashImage image = FlashImage::OfEntry(entry);
  VerifyReference reference;
  reference.flash = image.flash;
  reference.eeprom = image.eeprom;
  return reference;
}

// SiLabs reports give one finding, on flash alone. Atmel reports combine flash and EEPROM: both
// matching gives the success message, a single benign difference gives its own notice, and
// anything else gives one failure finding each for flash and EEPROM. The second field is true only
// for failures.
std::vector<VerifyFinding> VerifyFindings(const VerifyReport& report, bool atmel) {
  using Show = VerifyFinding::Show;
  const QString identical = QStringLiteral(
      "Target successfully verified. No differences found.\r\nShow the binary memory content?");
  if (!atmel) {
    switch (report.flash) {
      case VerifyOutcome::Identical:
        return {{identical, false, Show::Memory}};
      case VerifyOutcome::OnlySettingsDiffer:
      case VerifyOutcome::OnlyBootloaderDiffers:
        return {
            {QStringLiteral("Target successfully verified. Only Parameter and/or Bootloader section seems "
                            "to be different.\r\nShow the differences?"),
             false, Show::FlashDifferences}};
      case VerifyOutcome::Differs:
        break;
    }
    return {{QStringLiteral("Target verification failed!\r\nShow the differnces?"), true,
             Show::FlashDifferences}};
  }
  const bool flashSame = report.flash == VerifyOutcome::Identical;
  // Having no EEPROM reference counts as matching.
  const bool eepromSame = report.eeprom == EepromOutcome::None || report.eeprom == EepromOutcome::Identical;
  if (flashSame && eepromSame) return {{identical, false, Show::Memory}};
  if (flashSame && report.eeprom == EepromOutcome::OnlyParameters)
    return {{QStringLiteral("Target successfully verified. Only Parameter seems to be different.\r\n"
                            "Show the differences anyway?"),
             false, Show::EepromDifferences}};
  // OnlyBootloaderDiffers together with an EEPROM that differs in parameters falls through to the
  // two failure findings.
  if (report.flash == VerifyOutcome::OnlyBootloaderDiffers && eepromSame)
    return {{QStringLiteral("Target successfully verified. Only Bootloader section seems to be different.\r\n"
                            "Show the differences anyway?"),
             false, Show::FlashDifferences}};
  std::vector<VerifyFinding> findings;
  if (!flashSame)
    findings.push_back({QStringLiteral("Target Flash verification failed!\r\nShow the differences?"), true,
                        Show::FlashDifferences});
  if (!eepromSame)
    findings.push_back({QStringLiteral("Target EEprom verification failed!\r\nShow the differences?"), true,
                        Show::EepromDifferences});
  return findings;
}

MemoryTools::MemoryTools(Target& target) : target_(target) {}

QString MemoryTools::EscName() const {
  return QStringLiteral("ESC#%1").arg(target_.EscNumber());
}

// Before erasing, the connection must support page erase, the page size must be known, and every
// page must lie wholly below the end of user flash. With 512-byte pages and 7168 bytes of user
// flash, page 14 ends at 7680 and is refused. Pages come back in either direction, so first 5 and
// last 3 give 5, 4, 3.
std::vector<int> MemoryTools::ErasePageOrder(int first, int last) const {
  if (!target_.Capabilities().canErasePage)
    throw OperationError(QStringLiteral("The connection to %1 cannot erase a single page.").arg(EscName()));
  const int page = target_.TargetPageSize();
  if (page <= 0) throw OperationError(QStringLiteral("The flash page size of the ESC is not known."));
  const int userFlash = target_.TargetUserFlashSize();
  const int top = std::max(first, last);
  if (std::min(first, last) < 0 || (top + 1) * page > userFlash)
    throw OperationError(QStringLiteral("Page %1 (0x%2) reaches the bootloader of %3, which is never erased: "
                                        "the pages below %4 can be erased.")
                             .arg(top)
                             .arg(top * page, 4, 16, QLatin1Char('0'))
                             .arg(EscName())
                             .arg(userFlash / page));
  std::vector<int> pages;
  const int step = last < first ? -1 : 1;
  for (int p = first;; p += step) {
    pages.push_back(p);
    if (p == last) break;
  }
  return pages;
}

// Erases in ErasePageOrder's order and stops at the first failure; the result is that of the last
// erase tried.
bool MemoryTools::ErasePages(int first, int last) {
  const int page = target_.TargetPageSize();
  bool ok = false;
  for (const int p : ErasePageOrder(first, last)) {
    ok = target_.ErasePage(p * page);
    if (!ok) break;
  }
  return ok;
}

// Flash is written through MemoryWriter as one run. For EEPROM, without persist only the span
// being written is read as the old content. With persist the whole EEPROM is read, the new bytes
// are placed at address, and the whole array is handed over from 0, so old and wanted always line
// up.
bool MemoryTools::WriteBytes(const QByteArray& bytes, int address, bool persist, bool eeprom) {
  if (bytes.isEmpty()) throw OperationError(QStringLiteral("Nothing to write (memory size = 0)."));
  if (!eeprom) {
    MemoryWriter writer(target_);
    const std::vector<FlashRun> runs{{address, bytes}};
    return writer.Write(runs, writer.Spans(runs, persist), persist);
  }
  const int size = target_.TargetEepromSize();
  // For example, 4 bytes at address 510 on a 512-byte EEPROM need 514 bytes and are refused.
  if (!target_.Capabilities().hasEeprom || address + bytes.size() > size)
    throw OperationError(QStringLiteral("The size of the EEprom Hex you picked exceeds the available target "
                                        "space\nAvailable space: %1 Bytes.\nRequired space: %2 Bytes.")
                             .arg(size)
                             .arg(address + bytes.size()));
  QByteArray old;
  if (!target_.ReadEeprom(old, persist ? 0 : address, persist ? size : int(bytes.size())))
    throw OperationError(QStringLiteral("Read Target EEprom failed!"));
  if (!persist) return target_.WriteEepromChanges(bytes, old, true, address);
  QByteArray wanted = old;
  wanted.replace(address, bytes.size(), bytes);
  return target_.WriteEepromChanges(wanted, old, true, 0);
}

// The size is checked before the read capability, so an unknown size is reported first.
QByteArray MemoryTools::ReadUserFlash() {
  const int size = target_.TargetUserFlashSize();
  if (size <= 0)
    throw OperationError(QStringLiteral("Target device Flash memory size cannot be determined!"));
  if (!target_.Capabilities().canReadFlash)
    throw OperationError(
        QStringLiteral("This version of Quorix Atmel bootloader cannot read flash from target ESC.\r\n"));
  QByteArray flash;
  if (!target_.ReadFlash(flash, 0, size))
    throw OperationError(QStringLiteral("Read Target Flash memory failed!"));
  return flash;
}

// An ESC without EEPROM, or with an unknown size, gives an empty array rather than an error.
QByteArray MemoryTools::ReadWholeEeprom() {
  const int size = target_.TargetEepromSize();
  if (!target_.Capabilities().hasEeprom || size <= 0) return {};
  QByteArray eeprom;
  if (!target_.ReadEeprom(eeprom, 0, size))
    throw OperationError(QStringLiteral("Read Target EEprom failed!"));
  return eeprom;
}

// Returns false when the block cannot be read; block, when given, receives the raw bytes even if
// decoding then fails.
bool MemoryTools::ReadEscSettings(EscSettings& settings, QByteArray* block) {
  QByteArray read;
  if (!target_.ReadSettingsBlock(read)) return false;
  if (block) *block = read;
  return settings.DecodeBlock(read, false, true);
}

// Reads no more than the shorter of the image and the user flash; knownFlash, when long enough, is
// used instead of reading the ESC again. Atmel allows a differing bootloader only for SimonK
// images that carry one. SiLabs allows a differing settings block when the image's settings decode
// and match the ESC's MCU and mode, and a differing bootloader above revision 131.
VerifyReport MemoryTools::Verify(const VerifyReference& reference, const EscSettings* esc,
                                 const QByteArray& knownFlash) {
  const bool atmel = target_.BootloaderKind() != McuFamilyKind::SiLabs;
  const QByteArray& image = reference.flash;
  if (image.isEmpty())
    throw OperationError(QStringLiteral("Read Flash from internal or external Hex file failed!"));
  VerifyReport report;
  const int length = std::min(int(image.size()), target_.TargetUserFlashSize());
  const QString readFailed = atmel ? QStringLiteral("Read Target Flash memory failed!")
                                   : QStringLiteral("Read Target memory failed!");
  if (length <= 0) throw OperationError(readFailed);
  if (knownFlash.size() >= length) {
    report.escFlash = knownFlash.left(length);
  } else if (!target_.ReadFlash(report.escFlash, 0, length)) {
    throw OperationError(readFailed);
  }
  // The image's settings: the flash image's block (SiLabs), or the EEPROM image (Atmel).
  const auto sameKind = [esc](QByteArray imageBlock) {
    EscSettings settings;
    return esc && settings.DecodeBlock(imageBlock, false, false) && SameMcuAndMode(settings, *esc)
               ? std::optional<EscSettings>(settings)
               : std::nullopt;
  };
  VerifyLeeway leeway;
  if (atmel) {
    leeway.bootloader = reference.simonKBootloader;
  } else if (const std::optional<EscSettings> settings = sameKind(image)) {
    leeway.settingsBlock = true;
    leeway.bootloader = settings->FirmwareRevision() > kBootloaderLeewayRevision;
  }
  report.flash = CompareForVerify(report.escFlash, image, leeway);
  if (!atmel || reference.eeprom.isEmpty()) return report;
  // The EEPROM is read over the reference's length. Equal bytes give Identical; otherwise,
  // settings of the same kind mark the difference as parameters only.
  if (!target_.ReadEeprom(report.escEeprom, 0, int(reference.eeprom.size())))
    throw OperationError(QStringLiteral("Read Target EEprom failed!"));
  if (report.escEeprom == reference.eeprom)
    report.eeprom = EepromOutcome::Identical;
  else
    report.eeprom = sameKind(reference.eeprom) ? EepromOutcome::OnlyParameters : EepromOutcome::Differs;
  return report;
}

}  // namespace quorix
