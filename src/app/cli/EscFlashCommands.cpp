/*
 * Implements the esc flash sub-command. It reads the flash image, plus an EEPROM image taken from
 * --eep or, for Atmel targets, from a ".eep" file beside the image. It then runs FlashWorkflow
 * with callbacks that turn the command-line options into the answers the window would give. Before
 * the run it stores the --yes answer in CommandMessages, so the MessageBox questions raised inside
 * the workflow are answered. The workflow's outcome becomes an exit code, and what was written is
 * reported through Err.
 */
#include <QDir>
#include <QFileInfo>
#include <functional>
#include <optional>

#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "app/cli/EscSubcommands.h"
#include "base/CliMessages.h"
#include "base/Errors.h"
#include "base/MessageBoxes.h"
#include "workflow/FlashWorkflow.h"
#include "workflow/Target.h"

namespace quorix::esccmd {

namespace {

// Trims the text and parses it with ParseNumber; anything unparsable or outside 0..255 is a usage
// error (for example "300" gives 300 > 0xFF and is rejected).
std::uint8_t FuseByteOf(const QString& text) {
  const std::optional<qint64> value = ParseNumber(text.trimmed());
  if (!value || *value < 0 || *value > 0xFF)
    throw UsageError{QStringLiteral("--fuses: expected bytes (0x00 to 0xFF), not \"%1\"").arg(text)};
  return std::uint8_t(*value);
}

// The answer of the ISP panels from --bootloader, --pin and --fuses, after the findings' question.
IspAnswer IspAnswerOf(const CliArgs& args, const IspOffer& offer, const std::function<bool()>& agree) {
  // Any --bootloader word other than keep, quorix or simonk, including an absent option, leaves
  // NoneChosen rather than being rejected.
  int code = IspChoice::NoneChosen;
  const QString wanted = args.Value(QStringLiteral("bootloader")).toLower();
  if (wanted == QLatin1String("keep")) code = IspChoice::Keep;
  if (wanted == QLatin1String("quorix")) code = IspChoice::Quorix;
  if (wanted == QLatin1String("simonk")) code = IspChoice::SimonK;
  // A chosen option that the offer lacks is refused, and the message lists the offered texts, or
  // "none" when there are none.
  if (code != IspChoice::NoneChosen && !offer.Option(code)) {
    QStringList offered;
    for (const IspBootOption& o : offer.options) offered << o.text;
    throw OperationError(
        QStringLiteral("--bootloader %1: not possible for this image on this chip (offered: %2)")
            .arg(wanted, offered.isEmpty() ? QStringLiteral("none") : offered.join(QStringLiteral(", "))));
  }
  IspAnswer answer;
  // Without a bootloader panel the result is NoPanel even when --bootloader was given, but `code`
  // still reaches FusesFor below.
  answer.result = offer.bootloaderPanel ? code : IspChoice::NoPanel;
  // The default pin is the first offered one; value(0) yields an empty string when no pins are
  // offered.
  answer.pin = offer.pins.value(0);
  if (args.IsSet(QStringLiteral("pin"))) {
    answer.pin = args.Value(QStringLiteral("pin")).toUpper();
    // The given pin is upper-cased first, so the case typed does not matter against the offered
    // list.
    if (!offer.pins.contains(answer.pin))
      throw OperationError(QStringLiteral("--pin %1: not offered for this image (offered: %2)")
                               .arg(answer.pin, offer.pins.join(QStringLiteral(", "))));
  }
  // Start from the chip's current fuses and take only the lock byte from the proposal; --fuses may
  // then replace low, high and extended.
  AvrFuses fuses;
  fuses.Assign(offer.current);
  fuses.Set(AvrFuses::LockByte, offer.proposed.Get(AvrFuses::LockByte));
  const QStringList given = args.Values(QStringLiteral("fuses"));
  if (!given.isEmpty()) {
    if (given.size() < 2) throw UsageError{QStringLiteral("--fuses takes L H [E]")};
    if (given.size() == 3 && !fuses.HasExtendedFuse())
      throw UsageError{QStringLiteral("--fuses: the %1 has no extended fuse").arg(fuses.DeviceName())};
    fuses.Set(AvrFuses::Low, FuseByteOf(given[0]));
    fuses.Set(AvrFuses::High, FuseByteOf(given[1]));
    if (given.size() == 3) fuses.Set(AvrFuses::Extended, FuseByteOf(given[2]));
  }
  // The plan derives the fuses to write from these bytes together with the chosen bootloader code.
  answer.fuses = IspFlashPlan::FusesFor(fuses, code).Value();
  // The question comes last, so a bad option throws before anything is asked; a declined question
  // returns a default-constructed answer.
  if (!agree()) return IspAnswer{};
  return answer;
}

}  // namespace

// Flashes IMAGE through the flash workflow: an image for another MCU is refused, other findings are
// asked (--yes agrees), and the ESC's settings are carried over unless --no-keep-settings.
int Flash(const CliArgs& args, Target& intf, const QString& file, WriteGuard& guard) {
  const QString eepFile = args.Value(QStringLiteral("eep"));
  // Standard input can be read only once, so it cannot supply both images.
  if (IsStandardStream(file) && IsStandardStream(eepFile))
    throw UsageError{QStringLiteral("IMAGE and --eep cannot both be standard input")};
  const QByteArray image = ReadImageFile(file, InputKindOf(args, file));
  QByteArray eeprom;
  if (args.IsSet(QStringLiteral("eep"))) {
    eeprom = ReadImageFile(eepFile, InputKindOf(args, eepFile));
  } else if (FamilyOf(intf) == McuFamilyKind::Atmel && !IsStandardStream(file)) {
    // An Atmel firmware brings its EEPROM beside it: the old EEPROM's layout may not match the new firmware.
    const QFileInfo info(file);
    // completeBaseName drops only the last suffix: "fw.v2.hex" looks for "fw.v2.eep" in the same
    // folder.
    const QString beside = info.dir().filePath(info.completeBaseName() + QStringLiteral(".eep"));
    if (QFileInfo(beside).isFile()) {
      eeprom = ReadImageFile(beside);
      Err(QStringLiteral(
              "No --eep given: the EEPROM image %1 beside the flash image is taken with it, rather than "
              "the old EEPROM, whose layout may not match the new firmware.\n")
              .arg(beside));
    }
  }
  if (args.IsSet(QStringLiteral("yes"))) CommandMessages().SetAnswer(CliMessages::AnswerKind::Yes);
  LoadLayoutLists(args, FamilyOf(intf));
  FlashWorkflow flow(intf);
  FlashWorkflow::Options options;
  options.keepSettings = !args.IsSet(QStringLiteral("no-keep-settings"));
  // The workflow hands over the block to back up; SaveBackup records the copy's path in `guard`,
  // which the default-settings message below prints.
  options.beforeWrite = [&](const QByteArray& block) { SaveBackup(args, intf, block, guard); };
  // The findings are always a question: asked on the terminal, agreed by --yes, else declined.
  options.confirm = [](const FlashFindings& findings) {
    return MessageBox(findings.Text(), MsgKind::Confirmation, MsgButtons::YesNo) == MsgResult::Yes;
  };
  // Over ISP the options answer the panels of the window.
  options.confirmIsp = [&args, &options](const FlashFindings& findings, const IspOffer& offer) {
    // Captures `options` by reference to reuse its confirm callback, which is valid because
    // `options` outlives flow.Flash.
    return IspAnswerOf(args, offer, [&] { return options.confirm(findings); });
  };
  options.acceptLockOut = [&args](const QStringList& consequences) {
    if (args.IsSet(QStringLiteral("i-know"))) return true;
    Err(QStringLiteral(
            "These fuses can lock the programmer out:\n  %1\nNothing was written. Give --i-know to "
            "write them anyway.\n")
            .arg(consequences.join(QStringLiteral("\n  "))));
    return false;
  };
  // Only the image's file name, without its folder, is passed to the workflow.
  switch (flow.Flash(image, eeprom, QFileInfo(file).fileName(), options)) {
    case FlashWorkflow::Outcome::Flashed:
      Err(QStringLiteral("Flashed and verified.\n"));
      if (!flow.BootloaderWritten().isEmpty())
        Err(QStringLiteral("Bootloader installed: %1\n").arg(flow.BootloaderWritten()));
      // A zero byte stands for an unchanged fuse, so the line is printed only when at least one
      // fuse was written.
      if (const AvrFuseWrite& w = flow.FusesWritten(); w.low || w.high || w.extended || w.lock)
        Err(QStringLiteral("Fuses written (0x00: unchanged): low 0x%1, high 0x%2, extended 0x%3, lock 0x%4\n")
                .arg(w.low, 2, 16, QLatin1Char('0'))
                .arg(w.high, 2, 16, QLatin1Char('0'))
                .arg(w.extended, 2, 16, QLatin1Char('0'))
                .arg(w.lock, 2, 16, QLatin1Char('0')));
      if (flow.SettingsCarried())
        Err(QStringLiteral("The settings ESC#%1 had were carried over to the new firmware.\n")
                .arg(intf.EscNumber()));
      else if (flow.ImageDecoded())
        Err(QStringLiteral("ESC#%1 holds the new firmware's default settings%2.\n")
                .arg(intf.EscNumber())
                .arg(guard.backup.isEmpty()
                         ? QString()
                         : QStringLiteral("; the settings it had are saved in ") + guard.backup));
      return CliExit::Ok;
    case FlashWorkflow::Outcome::Declined:
      // The workflow's message is followed by a hint that --yes would have agreed.
      Err(flow.LastMessage() + QStringLiteral(" (--yes agrees)\n"));
      return CliExit::Failed;
    case FlashWorkflow::Outcome::Refused:
      // A demonstration image for a real ESC is a wrong input file.
      return flow.DemonstrationRefused() ? CliExit::Usage : CliExit::Failed;
    default:
      return CliExit::Failed;
  }
}

}  // namespace quorix::esccmd
