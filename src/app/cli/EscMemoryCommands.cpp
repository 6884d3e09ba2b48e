#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "app/cli/EscSubcommands.h"
#include "base/Errors.h"
#include "settings/EscSettings.h"
#include "workflow/MemoryTools.h"
#include "workflow/MemoryWriter.h"
#include "workflow/Target.h"

namespace quorix::esccmd {

// Writes the bytes of IN into the flash from ADDR on: a binary file's bytes at ADDR, a HEX file's at their
// own addresses (none below ADDR). By default the pages they touch keep every other byte; --no-persist
// writes the bytes alone, after saying what becomes of the rest of their pages.
int WriteFlash(const CliArgs& args, Target& intf, const QString& addressText, const QString& file,
               WriteGuard& guard) {
  const int address =
      Number(addressText, QStringLiteral("ADDR"), 0, std::max(0, intf.TargetUserFlashSize() - 1));
  const bool persist = !args.IsSet(QStringLiteral("no-persist"));
  MemoryWriter writer(intf);
  const std::vector<FlashRun> runs = MemoryWriter::RunsOfFile(file, address, InputKindOf(args, file));
  const std::vector<FlashSpan> spans = writer.Spans(runs, persist);
  if (std::any_of(spans.begin(), spans.end(),
                  [&](const FlashSpan& s) { return ReachesSettings(intf, s.address, s.length); }))
    SaveBackup(args, intf, {}, guard);
  if (!persist) Err(QStringLiteral("--no-persist: %1\n").arg(writer.RawWriteEffect(runs)));
  if (!writer.Write(runs, spans, persist)) return CliExit::Failed;
  qsizetype count = 0;
  for (const FlashRun& r : runs) count += r.bytes.size();
  Err(QStringLiteral("%1 bytes written and verified%2.\n")
          .arg(count)
          .arg(persist ? QStringLiteral("; the other bytes of their pages were kept") : QString()));
  return CliExit::Ok;
}

// write-eeprom: IN's bytes into the EEPROM, every other byte kept.
int WriteEeprom(const CliArgs& args, Target& intf, const QString& addressText, const QString& file,
                WriteGuard& guard) {
  if (!intf.Capabilities().hasEeprom)
    throw OperationError(QStringLiteral("ESC#%1 has no EEPROM: its settings are in its flash (write them "
                                        "with write-settings, or write-flash).")
                             .arg(intf.EscNumber()));
  const int address =
      Number(addressText, QStringLiteral("ADDR"), 0, std::max(0, intf.TargetEepromSize() - 1));
  const std::vector<FlashRun> runs = MemoryWriter::RunsOfFile(file, address, InputKindOf(args, file));
  if (intf.Capabilities().settingsInEeprom &&
      std::any_of(runs.begin(), runs.end(), [](const FlashRun& r) { return r.address < kEepBlockSize; }))
    SaveBackup(args, intf, {}, guard);
  MemoryTools tools(intf);
  qsizetype count = 0;
  for (const FlashRun& r : runs) {
    if (r.bytes.isEmpty()) continue;
    if (!tools.WriteBytes(r.bytes, r.address, true, true)) return CliExit::Failed;
    count += r.bytes.size();
  }
  Err(QStringLiteral("%1 bytes written to the EEPROM and verified.\n").arg(count));
  return CliExit::Ok;
}

// erase-pages: the pages FIRST..LAST, in that order.
int ErasePages(const CliArgs& args, Target& intf, const QString& firstText, const QString& lastText,
               WriteGuard& guard) {
  const int pages = intf.TargetFlashSize() / std::max(1, intf.TargetPageSize());
  const int first = Number(firstText, QStringLiteral("FIRST"), 0, std::max(0, pages - 1));
  const int last = Number(lastText, QStringLiteral("LAST"), 0, std::max(0, pages - 1));
  MemoryTools tools(intf);
  const std::vector<int> order = tools.ErasePageOrder(first, last);
  const int page = intf.TargetPageSize();
  if (std::any_of(order.begin(), order.end(), [&](int p) { return ReachesSettings(intf, p * page, page); }))
    SaveBackup(args, intf, {}, guard);
  if (!tools.ErasePages(first, last)) return CliExit::Failed;
  Err(QStringLiteral("%1 pages of %2 bytes erased.\n").arg(order.size()).arg(page));
  return CliExit::Ok;
}

// verify: the flash (and, Atmel, the EEPROM with the image's ".eep" partner) against an image; 0 when it
// holds the image (its own settings block or bootloader aside).
int Verify(const CliArgs& args, Target& intf, const QString& file) {
  MemoryTools tools(intf);
  const bool atmel = intf.BootloaderKind() != McuFamilyKind::SiLabs;
  const VerifyReference reference = VerifyReference::OfFile(file, atmel, InputKindOf(args, file));
  EscSettings esc;
  const bool decoded = tools.ReadEscSettings(esc);
  bool failed = false;
  for (const VerifyFinding& f : VerifyFindings(tools.Verify(reference, decoded ? &esc : nullptr), atmel)) {
    Out(f.text.section(QStringLiteral("\r\n"), 0, 0) + QLatin1Char('\n'));
    failed = failed || f.failed;
  }
  return failed ? CliExit::Failed : CliExit::Ok;
}

// identify: the ESC's flash against every .hex file below DIR, best match first; 1 when none matches.
int Identify(const CliArgs& args, Target& intf, const QString& folder) {
  if (!QFileInfo(folder).isDir()) throw InputError(QStringLiteral("%1 is no folder").arg(folder));
  MemoryTools tools(intf);
  const QByteArray flash = tools.ReadUserFlash();
  const QStringList files = HexFilesBelow(folder);
  Err(QStringLiteral("Analysing %1 files...\n").arg(files.size()));
  const std::vector<IdentifyRow> rows = IdentifyAgainstFiles(flash, files, {}, tools.ReadWholeEeprom());
  const auto percent = [](const ImageMatch& m) { return QString::number(m.percent, 'f', 2); };
  QList<QStringList> table;
  for (const IdentifyRow& r : rows)
    table.append({r.problem.isEmpty() ? percent(r.match) : QString(),
                  r.problem.isEmpty() ? QString::number(r.match.diff) : QString(),
                  r.withoutBootloader ? percent(*r.withoutBootloader) : QString(),
                  r.withoutBootloader ? QString::number(r.withoutBootloader->diff) : QString(),
                  r.problem.isEmpty() ? IdentifyTypeText(r) : r.problem,
                  QDir(folder).relativeFilePath(r.file)});
  PrintListing(args,
               {QStringLiteral("% Match"), QStringLiteral("diff"), QStringLiteral("% w/o BL"),
                QStringLiteral("diff w/o BL"), QStringLiteral("Type"), QStringLiteral("File")},
               table);
  Err(IdentifySummary(rows, folder) + QLatin1Char('\n'));
  const bool matched = !rows.empty() && rows.front().problem.isEmpty() && rows.front().match.percent > 0;
  return matched ? CliExit::Ok : CliExit::Failed;
}

}  // namespace quorix::esccmd
