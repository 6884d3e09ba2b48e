#include <QFileInfo>
#include <map>

#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "app/cli/EscSubcommands.h"
#include "base/CliMessages.h"
#include "base/Errors.h"
#include "base/IntelHex.h"
#include "settings/EscSettings.h"
#include "settings/SetupFiles.h"
#include "workflow/ConnectRead.h"
#include "workflow/SetupWriter.h"
#include "workflow/Target.h"

namespace quorix::esccmd {

namespace {

QString Hex(qint64 value) {
  return QStringLiteral("0x%1").arg(value, 0, 16).toUpper().replace(QLatin1String("0X"), QLatin1String("0x"));
}

// Decodes a settings block read from the ESC.
bool DecodeEscBlock(const CliArgs& args, const Target& target, QByteArray block, EscSettings& q) {
  LoadLayoutLists(args, FamilyOf(target));
  q.AcceptUnlisted = args.IsSet(AcceptUnlistedOption().name);
  return q.DecodeBlock(block, true, true);
}

QString YesNo(bool b) {
  return b ? QStringLiteral("yes") : QStringLiteral("no");
}

// Prints `rows` about the interface, then the rows every connection has about the connected ESC.
void PrintInfo(const CliArgs& args, QList<QStringList> rows, const EscConnection& intf) {
  rows += QList<QStringList>{
      {QStringLiteral("Device"), intf.DeviceName()},
      {QStringLiteral("Signature"), Hex(intf.GetSignature())},
      {QStringLiteral("Flash size"), QString::number(intf.GetFlashSize())},
      {QStringLiteral("Page size"), QString::number(intf.GetPageSize())},
      {QStringLiteral("EEPROM size"), QString::number(intf.GetEepromSize())},
      {QStringLiteral("User flash size"), QString::number(intf.GetUserFlashSize())},
      {QStringLiteral("Can read flash"), YesNo(intf.CanReadFlash())},
  };
  PrintListing(args, {QStringLiteral("key"), QStringLiteral("value")}, rows, QStringLiteral(": "));
}

}  // namespace

// What the connection tells of its interface, then what every connection tells of the ESC.
int Info(const CliArgs& args, const EscConnection& intf) {
  PrintInfo(args, intf.InterfaceInfo(), intf);
  return CliExit::Ok;
}

// The settings block of the current ESC, read by the workflow the window's Read Setup runs.
int ReadSettings(const CliArgs& args, ConnectRead& flow) {
  QByteArray block;
  bool locked = false;
  bool read = false;
  if (!flow.ReadCurrentEsc(block, locked, read)) return CliExit::Failed;
  if (block.isEmpty()) throw OperationError(QStringLiteral("Reading the settings block failed."));
  EscSettings q;
  if (!DecodeEscBlock(args, flow.GetTarget(), block, q)) return CliExit::Failed;
  if (!args.IsSet(QStringLiteral("out"))) {
    PrintSettingsSummary(args, q);
    return CliExit::Ok;
  }
  const QString out = args.Value(QStringLiteral("out"));
  const QString suffix = QFileInfo(out).suffix().toLower();
  if (suffix == QLatin1String("ini")) {
    CommandMessages().AddFileAnswer(out);
    return SaveToIniFile(q) ? CliExit::Ok : CliExit::Failed;
  }
  if (suffix == QLatin1String("eep")) {
    WriteHexFile(block, 0, out, true);
    return CliExit::Ok;
  }
  if (suffix == QLatin1String("bin")) {
    WriteBinaryFile(block, out);
    return CliExit::Ok;
  }
  throw UsageError{QStringLiteral("--out %1: expected a .ini, .eep or .bin file").arg(out)};
}

// Writes the settings of a setup file (.ini) or image (.eep, .hex, .bin) by the workflow of the window's
// Write Setup: into ESC `escNumber`, or with `all` into every ESC the board reaches in the mode of the one
// connected. Each ESC's block is read again, merged, skipped when it holds the settings already, saved as a
// backup, written and read back; the outcomes are printed.
int WriteSettings(const CliArgs& args, ConnectRead& flow, const QString& file, int escNumber, bool all,
                  WriteGuard& guard) {
  Target& intf = flow.GetTarget();
  EscSession& session = flow.Session();
  if (all) {
    if (!session.MultipleEscMode())
      throw UsageError{QStringLiteral("--esc all: the interface reaches one ESC only; give --esc N")};
    flow.CheckMultipleEsc(1, flow.EscCheckCount(), false);
    if (session.SelectedEscCount() == 0)
      throw OperationError(
          QStringLiteral("No ESC holds settings that can be written to: nothing was written."));
  } else {
    for (int n = 1; n <= kMaxEscs; ++n) session.Slot(n).selected = n == escNumber;
  }
  // The file's settings become the edited settings (read with the layout lists of the ESC's family).
  LoadLayoutLists(args, FamilyOf(intf));
  EscSettings& edited = session.EditedSettings();
  edited.AcceptUnlisted = args.IsSet(AcceptUnlistedOption().name);
  if (IsSetupInput(file)) {
    const QString setupFile = SetupFileOf(file);
    if (!QFileInfo(setupFile).isFile()) throw UsageError{QStringLiteral("%1: no such file").arg(file)};
    if (!LoadFromIniFile(edited, setupFile)) return CliExit::Failed;
  } else {
    QByteArray image;
    if (!DecodeImageFile(file, args, edited, image)) return CliExit::Failed;
  }
  if (args.IsSet(QStringLiteral("yes"))) CommandMessages().SetAnswer(CliMessages::AnswerKind::Yes);
  session.mergeThrottle = !args.IsSet(QStringLiteral("keep-throttle"));
  session.mergeMotorDir = args.IsSet(QStringLiteral("sync-direction"));
  session.showSuccessInfos = true;

  std::map<int, QString> backups;
  SetupWriter writer(flow);
  SetupWriter::Hooks hooks;
  hooks.backupSaved = [&](int n, const QString& path) {
    backups[n] = path;
    if (!all) guard.backup = path;
    Err(QStringLiteral("Settings of ESC#%1 saved in %2\n").arg(n).arg(path));
  };
  writer.SetHooks(std::move(hooks));
  const bool ok = writer.WriteSetup();
  if (all) {
    // How to get back what a failed ESC held (one ESC's hint is printed by the caller).
    for (const SetupWriter::Outcome& o : writer.Outcomes())
      if (!o.ok && backups.count(o.esc))
        Err(WriteGuard{backups[o.esc]}.WriteBackHint(args, LetterOf(intf.SelectedInterface()), o.esc) +
            QLatin1Char('\n'));
  }
  return ok ? CliExit::Ok : CliExit::Failed;
}

}  // namespace quorix::esccmd
