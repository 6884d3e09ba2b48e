#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <map>
#include <optional>

#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "base/Bits.h"
#include "base/CliMessages.h"
#include "base/DataFolder.h"
#include "base/Errors.h"
#include "base/IntelHex.h"
#include "base/MessageBoxes.h"
#include "base/ScopeGuard.h"
#include "comm/bootloader/BootloaderConnection.h"
#include "comm/fourway/FourWayConnection.h"
#include "comm/hid/FvtLinker.h"
#include "comm/hid/HidManager.h"
#include "programmers/avrdude/AvrdudeProgrammers.h"
#include "programmers/c2/SiUtilLibrary.h"
#include "settings/EscSettings.h"
#include "settings/SetupFiles.h"
#include "workflow/ConnectRead.h"
#include "workflow/FlashWorkflow.h"
#include "workflow/MemoryTools.h"
#include "workflow/MemoryWriter.h"
#include "workflow/SettingsBackup.h"
#include "workflow/SetupWriter.h"
#include "workflow/Target.h"

namespace quorix {

namespace {

// The ESC commands and their arguments after COMMAND.
const std::vector<CliSubcommand>& EscSubcommands() {
  static const std::vector<CliSubcommand> commands = {
      {QStringLiteral("info"), {}},
      {QStringLiteral("read-settings"), {}},
      {QStringLiteral("write-settings"), {QStringLiteral("FILE")}},
      {QStringLiteral("read-flash"), {QStringLiteral("ADDR"), QStringLiteral("LEN"), QStringLiteral("OUT")}},
      {QStringLiteral("read-eeprom"), {QStringLiteral("ADDR"), QStringLiteral("LEN"), QStringLiteral("OUT")}},
      {QStringLiteral("write-flash"), {QStringLiteral("ADDR"), QStringLiteral("IN")}},
      {QStringLiteral("erase-page"), {QStringLiteral("ADDR")}},
      {QStringLiteral("erase-all"), {}},
      {QStringLiteral("flash"), {QStringLiteral("IMAGE")}},
      {QStringLiteral("write-eeprom"), {QStringLiteral("ADDR"), QStringLiteral("IN")}},
      {QStringLiteral("erase-pages"), {QStringLiteral("FIRST"), QStringLiteral("LAST")}},
      {QStringLiteral("verify"), {QStringLiteral("IMAGE")}},
      {QStringLiteral("identify"), {QStringLiteral("DIR")}},
  };
  return commands;
}

std::vector<CliOption> EscOptions() {
  std::vector<CliOption> options{
      {QStringLiteral("port"), QStringLiteral("PORT"),
       QStringLiteral("serial port (ttyUSB0 or a full path), or fvt:N for the N-th FVT USB linker (fvt:1 "
                      "the first; quorix-sim bootloader --linker prints its own)")},
      {QStringLiteral("interface"), QStringLiteral("B|D|2|3|A|C|1|E|6|4|5|X"),
       QStringLiteral("4-way board: B SiLabs C2, D SiLabs bootloader, 2 Atmel bootloader, 3 Atmel SK "
                      "bootloader; C SiLabs, 1 Atmel bootloader on the signal wire (USB-serial adapter, or "
                      "the FVT linker with --port fvt:N); E SiLabs, 6 Atmel bootloader through a flight "
                      "controller's passthrough; Atmel SK bootloader behind a USB linker: 4 "
                      "ArduinoUSBLinker, 5 Afro/Turnigy USB linker; A SiLabs C2 adapter (Toolstick; --port: "
                      "its serial number); X an Atmel ESC's ISP pins through avrdude (--programmer)")},
      {QStringLiteral("programmer"), QStringLiteral("ID"),
       QStringLiteral(
           "--interface X: the ISP programmer of the list (usbasp, ArduinoISP, ...; usbasp); --port "
           "names a serial programmer's port, --baud its speed (its own by default)")},
      {QStringLiteral("c2-library"), QStringLiteral("FILE"),
       QStringLiteral("--interface A: the C2 adapter's utility library (else libSiUtil.so in the "
                      "program's folder, the data folder's Interfaces/SiUtil, /usr/local/lib or /usr/lib)")},
      {QStringLiteral("baud"), QStringLiteral("N"),
       QStringLiteral("baud rate (4-way 38400, bootloader 19200, flight controller 115200, ArduinoUSBLinker "
                      "19200, Afro/Turnigy USB linker 9600)")},
      {QStringLiteral("esc"),
       QStringLiteral("N|all"),
       QStringLiteral(
           "ESC number 1..8 (1); write-settings: all for every ESC the board reaches in ESC#1's mode"),
       false,
       1,
       QChar(),
       {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
        QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
        QStringLiteral("all")}},
      {QStringLiteral("out"), QStringLiteral("FILE"),
       QStringLiteral("read-settings: save as .ini, .eep or .bin")},
      {QStringLiteral("eep"), QStringLiteral("FILE"),
       QStringLiteral("flash: EEPROM image for Atmel ESCs (else the .eep beside IMAGE)")},
      {QStringLiteral("yes"),
       {},
       QStringLiteral("flash: agree to another layout, mode or an unknown image; write-settings: take the "
                      "file's name, translate between firmware revisions and write values the ESC's "
                      "firmware does not offer")},
      {QStringLiteral("keep-throttle"),
       {},
       QStringLiteral("write-settings --esc all: the ESCs after the first keep their throttle range")},
      {QStringLiteral("sync-direction"),
       {},
       QStringLiteral("write-settings --esc all: the ESCs after the first take the file's motor direction")},
      {QStringLiteral("no-persist"),
       {},
       QStringLiteral("write-flash: write the bytes alone (an Atmel ESC erases the rest of their pages) "
                      "instead of keeping every other byte of the pages")},
      {QStringLiteral("no-keep-settings"),
       {},
       QStringLiteral("flash: the new firmware's default settings instead of the ESC's")},
      {QStringLiteral("bootloader"), QStringLiteral("keep|quorix|simonk"),
       QStringLiteral("flash --interface X: keep the chip's bootloader, or install the Quorix (512 bytes) or "
                      "SimonK (1024 bytes) bootloader with the firmware (none by default)")},
      {QStringLiteral("pin"), QStringLiteral("PIN"),
       QStringLiteral("flash --interface X --bootloader quorix|simonk: the ESC's signal pin the bootloader "
                      "listens on (PD2, PB4, PB0, PD5; the first the layout offers by default)")},
      {QStringLiteral("fuses"), QStringLiteral("L H [E]"),
       QStringLiteral("flash --interface X: the fuse bytes to write with the firmware (the chip's own by "
                      "default; bytes that do not change are not written)"),
       false, 3},
      {QStringLiteral("i-know"),
       {},
       QStringLiteral("flash --interface X: fuses that can lock the programmer out are written")},
      {QStringLiteral("data-dir"), QStringLiteral("DIR"),
       QStringLiteral("the data folder (its Backups/ keeps the settings saved before a write)")},
      AcceptUnlistedOption(),
      FormatOption()};
  for (const CliOption& o : LayoutListOptions()) options.push_back(o);
  for (const CliOption& o : ListingOptions()) options.push_back(o);
  return options;
}

// The FVT USB linker's transport for ports named "fvt..." (fvt:1), none for serial ports.
std::unique_ptr<Transport> FvtLinkerTransport(const QString& port) {
  if (!BootloaderConnection::IsFvtPortName(port)) return nullptr;
  return std::make_unique<FvtLinker>(HidManager::Instance());
}

// The interface of a --interface letter: one this program can use (4-way boards first, then the others).
InterfaceId InterfaceOfLetter(const QString& letter) {
  QStringList letters;
  for (const bool fourWay : {true, false})
    for (const InterfaceRow& row : InterfaceCatalogue())
      if (row.available() && row.id != InterfaceId::None && row.IsFourWay() == fourWay)
        letters.append(row.Letter());
  const std::optional<InterfaceId> id = InterfaceOfLabel(letter);
  if (!id || !letters.contains(letter, Qt::CaseInsensitive))
    throw UsageError{
        QStringLiteral("--interface: expected %1 or %2, not \"%3\"")
            .arg(letters.mid(0, letters.size() - 1).join(QLatin1String(", ")), letters.last(), letter)};
  return *id;
}

// The --interface letter of an interface: "D" for [D].
QString LetterOf(InterfaceId id) {
  return InterfaceOf(id).Letter();
}

QString Hex(qint64 value) {
  return QStringLiteral("0x%1").arg(value, 0, 16).toUpper().replace(QLatin1String("0X"), QLatin1String("0x"));
}

// The MCU family of the connected ESC, SiLabs when the target cannot tell.
McuFamilyKind FamilyOf(const Target& target) {
  return target.BootloaderKind() == McuFamilyKind::Atmel ? McuFamilyKind::Atmel : McuFamilyKind::SiLabs;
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

// What a command that writes leaves behind for the user: the copy of the ESC's settings saved before it.
struct WriteGuard {
  QString backup;  // the copy's path, "" when none was saved

  // How to get the settings back, for the message of a failure ("" without a copy).
  QString WriteBackHint(const CliArgs& args, const QString& letter, int escNumber) const {
    if (backup.isEmpty()) return {};
    return QStringLiteral(
               "The settings ESC#%1 had before are saved in %2\n"
               "To write them back: quorix-cli esc write-settings \"%2\" --port %3 --interface %4 --esc %1")
        .arg(escNumber)
        .arg(backup, args.Value(QStringLiteral("port")), letter);
  }
};

// Saves the settings of the connected ESC (decoded from `block`, read when empty) as a backup before a
// write; an ESC without settings that can be decoded (erased, unknown layout) gets none, with a note.
void SaveBackup(const CliArgs& args, Target& intf, QByteArray block, WriteGuard& guard) {
  if (block.isEmpty() && !intf.ReadSettingsBlock(block))
    throw OperationError(QStringLiteral("Reading the settings block failed (%1): nothing was written.")
                             .arg(intf.StatusText()));
  LoadLayoutLists(args, FamilyOf(intf));
  EscSettings q;
  q.AcceptUnlisted = true;
  if (!q.DecodeBlock(block, false, true) || q.Eep_Layout_Revision < 7) {
    Err(QStringLiteral(
            "Note: ESC#%1 holds no settings that can be read (erased or unknown): no backup was saved.\n")
            .arg(intf.EscNumber()));
    return;
  }
  guard.backup = SettingsBackup::Save(q, intf.EscNumber());
  Err(QStringLiteral("Settings of ESC#%1 saved in %2\n").arg(intf.EscNumber()).arg(guard.backup));
}

// Whether writing `count` bytes at `address` of the flash reaches the settings block.
bool ReachesSettings(const Target& intf, int address, int count) {
  if (intf.Capabilities().settingsInEeprom) return false;
  return address < FourWayConnection::kSettingsAddress + FourWayConnection::kSettingsSize &&
         address + count > FourWayConnection::kSettingsAddress;
}

// Writes the bytes of IN into the flash from ADDR on: a binary file's bytes at ADDR, a HEX file's at their
// own addresses (none below ADDR). By default the pages they touch keep every other byte; --no-persist
// writes the bytes alone, after saying what becomes of the rest of their pages.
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

std::uint8_t FuseByteOf(const QString& text) {
  const std::optional<qint64> value = ParseNumber(text.trimmed());
  if (!value || *value < 0 || *value > 0xFF)
    throw UsageError{QStringLiteral("--fuses: expected bytes (0x00 to 0xFF), not \"%1\"").arg(text)};
  return std::uint8_t(*value);
}

// The answer of the ISP panels from --bootloader, --pin and --fuses, after the findings' question.
IspAnswer IspAnswerOf(const CliArgs& args, const IspOffer& offer, const std::function<bool()>& agree) {
  int code = IspChoice::NoneChosen;
  const QString wanted = args.Value(QStringLiteral("bootloader")).toLower();
  if (wanted == QLatin1String("keep")) code = IspChoice::Keep;
  if (wanted == QLatin1String("quorix")) code = IspChoice::Quorix;
  if (wanted == QLatin1String("simonk")) code = IspChoice::SimonK;
  if (code != IspChoice::NoneChosen && !offer.Option(code)) {
    QStringList offered;
    for (const IspBootOption& o : offer.options) offered << o.text;
    throw OperationError(
        QStringLiteral("--bootloader %1: not possible for this image on this chip (offered: %2)")
            .arg(wanted, offered.isEmpty() ? QStringLiteral("none") : offered.join(QStringLiteral(", "))));
  }
  IspAnswer answer;
  answer.result = offer.bootloaderPanel ? code : IspChoice::NoPanel;
  answer.pin = offer.pins.value(0);
  if (args.IsSet(QStringLiteral("pin"))) {
    answer.pin = args.Value(QStringLiteral("pin")).toUpper();
    if (!offer.pins.contains(answer.pin))
      throw OperationError(QStringLiteral("--pin %1: not offered for this image (offered: %2)")
                               .arg(answer.pin, offer.pins.join(QStringLiteral(", "))));
  }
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
  answer.fuses = IspFlashPlan::FusesFor(fuses, code).Value();
  if (!agree()) return IspAnswer{};
  return answer;
}

// Flashes IMAGE through the flash workflow: an image for another MCU is refused, other findings are
// asked (--yes agrees), and the ESC's settings are carried over unless --no-keep-settings.
int Flash(const CliArgs& args, Target& intf, const QString& file, WriteGuard& guard) {
  const QString eepFile = args.Value(QStringLiteral("eep"));
  if (IsStandardStream(file) && IsStandardStream(eepFile))
    throw UsageError{QStringLiteral("IMAGE and --eep cannot both be standard input")};
  const QByteArray image = ReadImageFile(file, InputKindOf(args, file));
  QByteArray eeprom;
  if (args.IsSet(QStringLiteral("eep"))) {
    eeprom = ReadImageFile(eepFile, InputKindOf(args, eepFile));
  } else if (FamilyOf(intf) == McuFamilyKind::Atmel && !IsStandardStream(file)) {
    // An Atmel firmware brings its EEPROM beside it: the old EEPROM's layout may not match the new firmware.
    const QFileInfo info(file);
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
  options.beforeWrite = [&](const QByteArray& block) { SaveBackup(args, intf, block, guard); };
  // The findings are always a question: asked on the terminal, agreed by --yes, else declined.
  options.confirm = [](const FlashFindings& findings) {
    return MessageBox(findings.Text(), MsgKind::Confirmation, MsgButtons::YesNo) == MsgResult::Yes;
  };
  // Over ISP the options answer the panels of the window.
  options.confirmIsp = [&args, &options](const FlashFindings& findings, const IspOffer& offer) {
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
  switch (flow.Flash(image, eeprom, QFileInfo(file).fileName(), options)) {
    case FlashWorkflow::Outcome::Flashed:
      Err(QStringLiteral("Flashed and verified.\n"));
      if (!flow.BootloaderWritten().isEmpty())
        Err(QStringLiteral("Bootloader installed: %1\n").arg(flow.BootloaderWritten()));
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
      Err(flow.LastMessage() + QStringLiteral(" (--yes agrees)\n"));
      return CliExit::Failed;
    case FlashWorkflow::Outcome::Refused:
      // A demonstration image for a real ESC is a wrong input file.
      return flow.DemonstrationRefused() ? CliExit::Usage : CliExit::Failed;
    default:
      return CliExit::Failed;
  }
}

// Connects the board (or the adapter) and the ESC as the window's Connect does: the interface selected, or
// with `findMode` the 4-way interface the board and the ESC answer in. Failures have shown their messages.
bool ConnectEsc(ConnectRead& flow, InterfaceId id, bool findMode, int escNumber) {
  Target& target = flow.GetTarget();
  if (findMode) {
    if (!flow.OpenFourWayBoard()) {
      // Nothing answered: the connection's own message says so.
      if (!flow.SelectInterface(id) || !flow.OpenInterface(true)) return false;
    }
    flow.Session().SelectCurrentEsc(escNumber, false);
    if (flow.ConnectTarget(false)) return true;
    // The ESC answers in another mode of a board that switches: the one the match check finds.
    const std::optional<InterfaceMatch> match = flow.FindInterfaceMatch();
    if (match && flow.SelectInterface(match->id)) {
      if (!flow.OpenInterface(true)) return false;
      flow.Session().SelectCurrentEsc(escNumber, false);
      if (flow.ConnectTarget(false)) return true;
    }
  } else if (!flow.OpenInterface(true)) {
    return false;
  }
  flow.Session().SelectCurrentEsc(escNumber, false);
  if (flow.ConnectTarget(true)) return true;
  // An ESC that answers, but in another interface: the 4-way board's other mode, or the other family's
  // Quorix bootloader.
  const std::optional<InterfaceMatch> match =
      target.IsTargetConnected() ? flow.FindInterfaceMatch() : std::nullopt;
  if (match && match->id != target.SelectedInterface())
    ErrorBox(QStringLiteral("ESC#%1 answers in \"%2\" mode: use --interface %3")
                 .arg(escNumber)
                 .arg(match->found, LetterOf(match->id)));
  return false;
}

// The port of the selected interface is still open (a board that went away closed it).
bool LineConnected(Target& target) {
  return target.Connection() && target.Connection()->LineOpen();
}

// Connects the board (or the adapter) and the ESC and runs the command through the target. `lineLost`: an
// abort found the port closed under it.
int RunEscCommand(const CliArgs& args, ConnectRead& flow, InterfaceId id, bool findMode, int baud,
                  int escNumber, bool allEscs, WriteGuard& guard, std::optional<bool>& lineLost) {
  const QStringList pos = args.Positional();
  const QString& command = pos[0];
  Target& intf = flow.GetTarget();
  if (!flow.SelectInterface(id)) return CliExit::Failed;
  intf.SetPortName(args.Value(QStringLiteral("port")));
  intf.SetBaudRate(baud);
  if (!ConnectEsc(flow, id, findMode, escNumber)) {
    flow.CloseAllConnections();
    if (findMode && !intf.IsInterfaceConnected())
      Err(
          QStringLiteral("Without --interface the port is taken for a 4-way interface board. For an ESC on "
                         "its signal wire (a USB-serial adapter, quorix-sim bootloader) give --interface C "
                         "(SiLabs) or 1 (Atmel); for the ESCs behind a flight controller (quorix-sim fc) "
                         "--interface E (SiLabs) or 6 (Atmel).\n"));
    return CliExit::Failed;
  }
  if (findMode)
    Err(QStringLiteral("No --interface given: ESC#%1 answers in \"%2\" mode (--interface %3).\n")
            .arg(escNumber)
            .arg(InterfaceModeDisplayName(intf.Selected().traits.fourWayMode),
                 LetterOf(intf.SelectedInterface())));
  int result = CliExit::Failed;
  {
    // The connections close however the command ends; a port failure is told from the line before that.
    const ScopeGuard close([&flow] { flow.CloseAllConnections(); });
    try {
      if (command == QLatin1String("info")) {
        result = Info(args, *intf.Connection());
      } else if (command == QLatin1String("read-settings")) {
        result = ReadSettings(args, flow);
      } else if (command == QLatin1String("write-settings")) {
        result = WriteSettings(args, flow, pos[1], escNumber, allEscs, guard);
      } else if (command == QLatin1String("read-flash") || command == QLatin1String("read-eeprom")) {
        const bool flash = command == QLatin1String("read-flash");
        const int limit = flash ? intf.TargetFlashSize() : intf.TargetEepromSize();
        if (!flash && !intf.Capabilities().hasEeprom)
          throw OperationError(QStringLiteral("ESC#%1 has no EEPROM: its settings are in its flash "
                                              "(read them with read-settings, or read-flash).")
                                   .arg(escNumber));
        const int address = Number(pos[1], QStringLiteral("ADDR"), 0, std::max(0, limit - 1));
        const int length = Number(pos[2], QStringLiteral("LEN"), 1, limit - address);
        QByteArray data;
        const bool ok =
            flash ? intf.ReadFlash(data, address, length) : intf.ReadEeprom(data, address, length);
        if (!ok) throw OperationError(QStringLiteral("Reading failed (%1).").arg(intf.StatusText()));
        if (FileKindOf(pos[3], StreamKindOf(args)) == FileKind::Hex)
          WriteHexImage(data, quint32(address), pos[3], false);
        else
          WriteBinaryFile(data, pos[3]);
        result = CliExit::Ok;
      } else if (command == QLatin1String("write-flash")) {
        result = WriteFlash(args, intf, pos[1], pos[2], guard);
      } else if (command == QLatin1String("erase-page")) {
        const int address =
            Number(pos[1], QStringLiteral("ADDR"), 0, std::max(0, intf.TargetUserFlashSize() - 1));
        const int page = std::max(1, intf.TargetPageSize());
        if (ReachesSettings(intf, address - address % page, page)) SaveBackup(args, intf, {}, guard);
        result = intf.ErasePage(address) ? CliExit::Ok : CliExit::Failed;
      } else if (command == QLatin1String("erase-all")) {
        SaveBackup(args, intf, {}, guard);
        result = intf.EraseAll(true, true) ? CliExit::Ok : CliExit::Failed;
      } else if (command == QLatin1String("flash")) {
        result = Flash(args, intf, pos[1], guard);
      } else if (command == QLatin1String("write-eeprom")) {
        result = WriteEeprom(args, intf, pos[1], pos[2], guard);
      } else if (command == QLatin1String("erase-pages")) {
        result = ErasePages(args, intf, pos[1], pos[2], guard);
      } else if (command == QLatin1String("verify")) {
        result = Verify(args, intf, pos[1]);
      } else if (command == QLatin1String("identify")) {
        result = Identify(args, intf, pos[1]);
      }
    } catch (const SilentAbort&) {
      lineLost = !LineConnected(intf);
      throw;
    }
  }
  if (result != CliExit::Ok && !guard.backup.isEmpty())
    Err(guard.WriteBackHint(args, LetterOf(intf.SelectedInterface()), escNumber) + QLatin1Char('\n'));
  return result;
}

int RunEsc(const CliArgs& args) {
  const QStringList pos = args.Positional();
  const QString command = pos[0];
  const auto subcommand = std::find_if(EscSubcommands().begin(), EscSubcommands().end(),
                                       [&command](const CliSubcommand& s) { return s.name == command; });
  if (subcommand == EscSubcommands().end())
    throw UsageError{QStringLiteral("unknown ESC command: %1").arg(command)};
  const QStringList& wanted = subcommand->positional;
  if (pos.size() - 1 < wanted.size())
    throw UsageError{QStringLiteral("missing argument: %1 (esc %2 %3)")
                         .arg(wanted[pos.size() - 1], command, wanted.join(QLatin1Char(' ')))};
  if (pos.size() - 1 > wanted.size())
    throw UsageError{QStringLiteral("unexpected argument: %1").arg(pos[wanted.size() + 1])};
  if (!args.IsSet(QStringLiteral("port"))) throw UsageError{QStringLiteral("--port is required")};
  if (args.Value(QStringLiteral("port")).trimmed().isEmpty())
    throw UsageError{QStringLiteral("--port: no port named (give ttyUSB0, a full path or fvt:N)")};
  // Without --interface: a 4-way board, in the mode it and the ESC answer in.
  const bool findMode = !args.IsSet(QStringLiteral("interface"));
  const InterfaceId id = findMode ? FourWayInterfacesBootloaderFirst().front()
                                  : InterfaceOfLetter(args.Value(QStringLiteral("interface")));
  const bool signalWire = InterfaceOf(id).traits.signalWire;
  // An FVT linker sits on the ESC's signal wire: it reaches the bootloader, never a 4-way board.
  if (BootloaderConnection::IsFvtPortName(args.Value(QStringLiteral("port"))) && !signalWire)
    throw UsageError{
        QStringLiteral("--port %1 is an FVT USB linker on the ESC's signal wire: give --interface "
                       "C (SiLabs) or 1 (Atmel)")
            .arg(args.Value(QStringLiteral("port")))};
  // The baud rate the kind always uses or stores by default; the bootloader's without one.
  const PortSection& portSection = InterfaceOf(id).port;
  const bool isp = InterfaceOf(id).traits.isp;
  if (args.IsSet(QStringLiteral("programmer")) && !isp)
    throw UsageError{QStringLiteral("--programmer: for --interface X only")};
  // 0: an ISP programmer's own baud rate.
  const int baud = args.IsSet(QStringLiteral("baud"))
                       ? Number(args.Value(QStringLiteral("baud")), QStringLiteral("--baud"), 1200, 3000000)
                   : isp                         ? 0
                   : portSection.fixedBaud > 0   ? portSection.fixedBaud
                   : portSection.defaultBaud > 0 ? portSection.defaultBaud
                                                 : BootloaderConnection::kDefaultBaudRate;
  const bool allEscs =
      args.Value(QStringLiteral("esc")).compare(QLatin1String("all"), Qt::CaseInsensitive) == 0;
  if (allEscs && command != QLatin1String("write-settings"))
    throw UsageError{QStringLiteral("--esc all: for write-settings only")};
  const int escNumber = args.IsSet(QStringLiteral("esc")) && !allEscs
                            ? Number(args.Value(QStringLiteral("esc")), QStringLiteral("--esc"), 1, 8)
                            : 1;
  const bool oneEsc = signalWire || InterfaceOf(id).traits.connection == ConnectionKind::SimonK;
  if ((oneEsc || isp) && escNumber != 1)
    throw UsageError{QStringLiteral("--esc: one ESC on %1, ESC number 1")
                         .arg(isp ? QStringLiteral("the ISP pins") : QStringLiteral("a signal wire"))};

  if (args.IsSet(QStringLiteral("data-dir"))) SetDataFolder(args.Value(QStringLiteral("data-dir")));
  if (args.IsSet(QStringLiteral("c2-library"))) {
    const QFileInfo library(args.Value(QStringLiteral("c2-library")));
    SetSiUtilLocation(SiUtilLocation{library.fileName(), {library.absolutePath()}});
  }
  ConnectionContext context;
  // An FVT linker named by --port is the only linker used; a serial port leaves the linkers alone.
  context.linker = [port = args.Value(QStringLiteral("port"))] { return FvtLinkerTransport(port); };
  if (isp) {
    context.ispProgrammer = args.IsSet(QStringLiteral("programmer"))
                                ? args.Value(QStringLiteral("programmer"))
                                : QStringLiteral("usbasp");
    const AvrdudeProgrammers programmers = AvrdudeProgrammers::Load();
    if (!programmers.Find(context.ispProgrammer))
      throw UsageError{
          QStringLiteral("--programmer: not in the list: %1 (one of: %2)")
              .arg(context.ispProgrammer, programmers.DropDownOrder({}).join(QStringLiteral(", ")))};
  }
  Target target(std::move(context));
  EscSession session;
  ConnectRead flow(target, session);
  ConnectRead::Hooks hooks;
  hooks.loadLibrary = [&args](McuFamilyKind family) {
    LoadLayoutLists(args, family);
    return true;
  };
  flow.SetHooks(std::move(hooks));
  const auto onFourWay = [&] { return target.Selected().IsFourWay(); };
  const auto changesSent = [&] { return target.Connection() ? target.Connection()->ChangesSent() : 0; };
  WriteGuard guard;
  // The message of a failure after something was written tells where the ESC's old settings are.
  const auto failed = [&](const QString& text) {
    const QString hint = guard.WriteBackHint(args, LetterOf(target.SelectedInterface()), escNumber);
    return OperationError(hint.isEmpty() ? text : text + QLatin1Char('\n') + hint);
  };
  // A board that goes away ends the exchange with the port's message; this one says what it means.
  const auto lost = [&] {
    QString text = QStringLiteral("The %1 on %2 was disconnected: nothing more was written to ESC#%3.")
                       .arg(target.Selected().traits.flightController ? QStringLiteral("flight controller")
                            : onFourWay()                             ? QStringLiteral("4-way interface")
                                                                      : QStringLiteral("adapter"))
                       .arg(args.Value(QStringLiteral("port")))
                       .arg(escNumber);
    if (changesSent() > 0)
      text +=
          QStringLiteral("\nWrites had begun: the settings or the firmware of ESC#%1 may be erased in part.")
              .arg(escNumber);
    return failed(text);
  };
  std::optional<bool> lineLost;
  try {
    return RunEscCommand(args, flow, id, findMode, baud, escNumber, allEscs, guard, lineLost);
  } catch (const SilentAbort&) {
    if (!lineLost.value_or(!LineConnected(target))) throw;
    throw lost();
  } catch (const OperationError& e) {
    if (guard.backup.isEmpty()) throw;
    throw failed(e.Text());
  }
}

}  // namespace

std::vector<CliCommand> EscCommands() {
  return {
      {{QStringLiteral("esc"),
        {QStringLiteral("COMMAND"), QStringLiteral("[ARGUMENT...]")},
        EscOptions(),
        QStringLiteral("Reads, writes, erases and flashes an ESC through a 4-way interface board, "
                       "its bootloader on the signal wire, or a flight controller's passthrough."),
        QStringLiteral(
            "COMMAND is one of:\n"
            "  info                      the board (or bootloader) and the ESC\n"
            "  read-settings [--out F]   the settings (or save them as .ini, .eep or .bin)\n"
            "  write-settings FILE       apply a setup file (.ini) or block (.eep, .hex, .bin) as the\n"
            "                            window's Write Setup does: an ESC that holds them already is not\n"
            "                            written, the others are read back and compared. --esc all: the\n"
            "                            first ESC takes everything, the others keep their name and motor\n"
            "                            direction (--sync-direction) and take the throttle range\n"
            "                            (--keep-throttle)\n"
            "  read-flash ADDR LEN OUT   flash bytes to OUT (.bin or .hex; - with --format: standard "
            "output)\n"
            "  read-eeprom ADDR LEN OUT  EEPROM bytes to OUT (.bin or .hex; - as for read-flash)\n"
            "  write-flash ADDR IN       write IN's bytes (.bin at ADDR, .hex at their own addresses,\n"
            "                            none below ADDR, gaps left alone) keeping the rest of their\n"
            "                            pages, verified (--no-persist: the bytes alone)\n"
            "  erase-page ADDR           erase the flash page holding ADDR\n"
            "  erase-all                 erase the user flash (and Atmel EEPROM)\n"
            "  flash IMAGE.hex           flash firmware, verified, failed marker first (--eep); an image\n"
            "                            for another MCU is refused, another layout or mode asked\n"
            "                            (--yes), the ESC's settings kept (--no-keep-settings)\n"
            "  write-eeprom ADDR IN      write IN's bytes into the EEPROM, the other bytes kept, verified\n"
            "  erase-pages FIRST LAST    erase the flash pages FIRST to LAST, in that order (never the\n"
            "                            bootloader's)\n"
            "  verify IMAGE              compare the flash with an image, Atmel the EEPROM with its .eep\n"
            "                            (0: it holds it, its own settings or bootloader aside)\n"
            "  identify DIR              compare the flash with every .hex file below DIR, best first\n"
            "FILE, IN or IMAGE - reads standard input: a setup file when it starts with '[' or ';', Intel\n"
            "HEX with ':', else raw binary (unless --format says). Questions are asked on the terminal; "
            "without\n"
            "one, --yes agrees. Progress goes to stderr. Exit codes: 0 done, 1 failed, 2 bad command line "
            "or\n"
            "input."),
        EscSubcommands()},
       RunEsc}};
}

}  // namespace quorix
