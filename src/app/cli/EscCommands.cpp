/*
 * The "esc" command connects to one ESC and runs a single subcommand on it. The connection can go
 * through a 4-way board, a bootloader on the signal wire, a flight controller's passthrough, a C2
 * adapter or an ISP programmer. RunEsc validates the subcommand, positional count, port,
 * interface, baud rate and ESC number, then builds a Target from a ConnectionContext, a
 * ConnectRead flow and a WriteGuard. RunEscCommand connects through ConnectEsc, dispatches on the
 * subcommand's name and closes every connection however it ends. The WriteGuard holds the path of
 * any settings backup saved before a write, so failure messages can point at it. A SilentAbort
 * that finds the port closed is turned into a "disconnected" OperationError.
 */
#include <QFileInfo>
#include <algorithm>
#include <optional>

#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "app/cli/EscSubcommands.h"
#include "base/DataFolder.h"
#include "base/Errors.h"
#include "base/IntelHex.h"
#include "base/MessageBoxes.h"
#include "base/ScopeGuard.h"
#include "comm/bootloader/BootloaderConnection.h"
#include "comm/fourway/FourWayProtocol.h"
#include "comm/hid/FvtLinker.h"
#include "comm/hid/HidManager.h"
#include "programmers/avrdude/AvrdudeProgrammers.h"
#include "programmers/c2/SiUtilLibrary.h"
#include "workflow/ConnectRead.h"
#include "workflow/Target.h"

namespace quorix {

namespace esccmd {

namespace {

// The ESC commands and their arguments after COMMAND.
const std::vector<CliSubcommand>& EscSubcommands() {
  // Each subcommand's name and the labels of its positional arguments. RunEsc uses the label count
  // to check the arguments and the labels to name a missing one. The static table is built once
  // and returned by reference, so the three calls in RunEsc see the same vector.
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

// The command's own options come first. The esc option restricts its value to 1..8 or "all".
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
  // The shared layout-list and listing options are appended after the command's own options.
  for (const CliOption& o : LayoutListOptions()) options.push_back(o);
  for (const CliOption& o : ListingOptions()) options.push_back(o);
  return options;
}

// The FVT USB linker's transport for ports named "fvt..." (fvt:1), none for serial ports.
std::unique_ptr<Transport> FvtLinkerTransport(const QString& port) {
  // A port name that is not an FVT name gives nullptr, so serial ports get no linker transport.
  // FVT ports use the HidManager instance.
  if (!BootloaderConnection::IsFvtPortName(port)) return nullptr;
  return std::make_unique<FvtLinker>(HidManager::Instance());
}

// The interface of a --interface letter: one this program can use (4-way boards first, then the others).
InterfaceId InterfaceOfLetter(const QString& letter) {
  // Collects the letters of available interfaces in catalogue order, 4-way boards in the first
  // pass and the others in the second, skipping None. The list both validates the letter and fills
  // the error message.
  QStringList letters;
  for (const bool fourWay : {true, false})
    for (const InterfaceRow& row : InterfaceCatalogue())
      if (row.available() && row.id != InterfaceId::None && row.IsFourWay() == fourWay)
        letters.append(row.Letter());
  // A letter must map to an interface and also be in the available list, compared without regard
  // to case. A known letter of an unavailable interface is refused. With letters B, D and 2 the
  // message reads "expected B, D or 2".
  const std::optional<InterfaceId> id = InterfaceOfLabel(letter);
  if (!id || !letters.contains(letter, Qt::CaseInsensitive))
    throw UsageError{
        QStringLiteral("--interface: expected %1 or %2, not \"%3\"")
            .arg(letters.mid(0, letters.size() - 1).join(QLatin1String(", ")), letters.last(), letter)};
  return *id;
}

}  // namespace

// The --interface letter of an interface: "D" for [D].
QString LetterOf(InterfaceId id) {
  return InterfaceOf(id).Letter();
}

// The MCU family of the connected ESC, SiLabs when the target cannot tell.
McuFamilyKind FamilyOf(const Target& target) {
  // Any bootloader kind other than Atmel, including one the target cannot tell, counts as SiLabs.
  return target.BootloaderKind() == McuFamilyKind::Atmel ? McuFamilyKind::Atmel : McuFamilyKind::SiLabs;
}

namespace {

// Connects the board (or the adapter) and the ESC as the window's Connect does: the interface selected, or
// with `findMode` the 4-way interface the board and the ESC answer in. Failures have shown their messages.
bool ConnectEsc(ConnectRead& flow, InterfaceId id, bool findMode, int escNumber) {
  Target& target = flow.GetTarget();
  // In find mode the 4-way board is tried first. Only when it does not open is the selected
  // interface opened instead.
  if (findMode) {
    if (!flow.OpenFourWayBoard()) {
      // Nothing answered: the connection's own message says so.
      if (!flow.SelectInterface(id) || !flow.OpenInterface(true)) return false;
    }
    // The ESC is selected before every ConnectTarget attempt. After an interface is reopened, the
    // selection is made again.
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
  // This final attempt is the one whose failure is reported. A match check is run only when the
  // target itself is connected. It produces a hint only when the matched interface differs from
  // the selected one, telling the letter to pass as --interface.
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
  // Connection() can be null, for example before any connection, so it is checked before LineOpen.
  return target.Connection() && target.Connection()->LineOpen();
}

// Connects the board (or the adapter) and the ESC and runs the command through the target. `lineLost`: an
// abort found the port closed under it.
int RunEscCommand(const CliArgs& args, ConnectRead& flow, InterfaceId id, bool findMode, int baud,
                  int escNumber, bool allEscs, WriteGuard& guard, std::optional<bool>& lineLost) {
  // RunEsc has already checked that the positional count fits the subcommand, so the pos indexes
  // below exist.
  const QStringList pos = args.Positional();
  const QString& command = pos[0];
  Target& intf = flow.GetTarget();
  if (!flow.SelectInterface(id)) return CliExit::Failed;
  intf.SetPortName(args.Value(QStringLiteral("port")));
  intf.SetBaudRate(baud);
  // A failed connection closes everything. In find mode, when not even the interface connected, a
  // hint explains that without --interface the port is taken for a 4-way board and names the
  // letters for the other setups.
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
  // In find mode, stderr names the mode the ESC was found in and the letter that selects it
  // directly.
  if (findMode)
    Err(QStringLiteral("No --interface given: ESC#%1 answers in \"%2\" mode (--interface %3).\n")
            .arg(escNumber)
            .arg(InterfaceModeDisplayName(intf.Selected().traits.fourWayMode),
                 LetterOf(intf.SelectedInterface())));
  // The result starts as Failed, so a command name not handled below returns failure.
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
        // Flash reads are bounded by the flash size and EEPROM reads by the EEPROM size. ADDR runs
        // from 0 to limit-1 (0 when the limit is 0), and LEN from 1 to limit-ADDR, so a read never
        // passes the end. With 8192 bytes of flash and ADDR 8000, LEN can be at most 192.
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
        // Intel HEX output keeps the read address as its base, while a binary file gets the bytes
        // alone. StreamKindOf lets --format decide the kind for "-".
        if (FileKindOf(pos[3], StreamKindOf(args)) == FileKind::Hex)
          WriteHexImage(data, quint32(address), pos[3], false);
        else
          WriteBinaryFile(data, pos[3]);
        result = CliExit::Ok;
      } else if (command == QLatin1String("write-flash")) {
        result = WriteFlash(args, intf, pos[1], pos[2], guard);
      } else if (command == QLatin1String("erase-page")) {
        // The address is bounded by the user flash. The page size is at least 1 so the modulo
        // cannot divide by zero. With 512-byte pages and ADDR 0x1234, the page starts at 0x1200,
        // and a backup is saved only when that page overlaps the settings block.
        const int address =
            Number(pos[1], QStringLiteral("ADDR"), 0, std::max(0, intf.TargetUserFlashSize() - 1));
        const int page = std::max(1, intf.TargetPageSize());
        if (ReachesSettings(intf, address - address % page, page)) SaveBackup(args, intf, {}, guard);
        result = intf.ErasePage(address) ? CliExit::Ok : CliExit::Failed;
      } else if (command == QLatin1String("erase-all")) {
        // A backup is always attempted before erasing everything. SaveBackup itself skips an ESC
        // whose settings cannot be decoded.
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
      // Records whether the port is still open while the connection exists. After the ScopeGuard
      // closes it, LineConnected would report the line as lost in every case.
      lineLost = !LineConnected(intf);
      throw;
    }
  }
  // A failing result after a backup was saved prints how to write the old settings back.
  // Exceptions skip this step and get the hint in RunEsc instead.
  if (result != CliExit::Ok && !guard.backup.isEmpty())
    Err(guard.WriteBackHint(args, LetterOf(intf.SelectedInterface()), escNumber) + QLatin1Char('\n'));
  return result;
}

int RunEsc(const CliArgs& args) {
  const QStringList pos = args.Positional();
  const QString command = pos[0];
  // Subcommand names match exactly and are case sensitive.
  const auto subcommand = std::find_if(EscSubcommands().begin(), EscSubcommands().end(),
                                       [&command](const CliSubcommand& s) { return s.name == command; });
  if (subcommand == EscSubcommands().end())
    throw UsageError{QStringLiteral("unknown ESC command: %1").arg(command)};
  const QStringList& wanted = subcommand->positional;
  // pos.size()-1 is the number of arguments after COMMAND. The error names the first missing
  // label: "read-flash 0" has two positionals against three labels, so it names wanted[1], "LEN".
  if (pos.size() - 1 < wanted.size())
    throw UsageError{QStringLiteral("missing argument: %1 (esc %2 %3)")
                         .arg(wanted[pos.size() - 1], command, wanted.join(QLatin1Char(' ')))};
  // Names the first surplus argument, the one just past the last label.
  if (pos.size() - 1 > wanted.size())
    throw UsageError{QStringLiteral("unexpected argument: %1").arg(pos[wanted.size() + 1])};
  // The port must be given and must not be blank. An empty --port is reported separately from a
  // missing one.
  if (!args.IsSet(QStringLiteral("port"))) throw UsageError{QStringLiteral("--port is required")};
  if (args.Value(QStringLiteral("port")).trimmed().isEmpty())
    throw UsageError{QStringLiteral("--port: no port named (give ttyUSB0, a full path or fvt:N)")};
  // Without --interface: a 4-way board, in the mode it and the ESC answer in.
  const bool findMode = !args.IsSet(QStringLiteral("interface"));
  // Find mode starts from the first of the 4-way interfaces, bootloader modes first. ConnectEsc
  // may switch to another one later.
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
  // A programmer ID only means something for an ISP interface.
  if (args.IsSet(QStringLiteral("programmer")) && !isp)
    throw UsageError{QStringLiteral("--programmer: for --interface X only")};
  // 0: an ISP programmer's own baud rate.
  const int baud = args.IsSet(QStringLiteral("baud"))
                       ? Number(args.Value(QStringLiteral("baud")), QStringLiteral("--baud"), 1200, 3000000)
                   : isp                         ? 0
                   : portSection.fixedBaud > 0   ? portSection.fixedBaud
                   : portSection.defaultBaud > 0 ? portSection.defaultBaud
                                                 : BootloaderConnection::kDefaultBaudRate;
  // "all" is matched without regard to case and is accepted only by write-settings. Unset --esc
  // and "all" both make escNumber 1.
  const bool allEscs =
      args.Value(QStringLiteral("esc")).compare(QLatin1String("all"), Qt::CaseInsensitive) == 0;
  if (allEscs && command != QLatin1String("write-settings"))
    throw UsageError{QStringLiteral("--esc all: for write-settings only")};
  const int escNumber = args.IsSet(QStringLiteral("esc")) && !allEscs
                            ? Number(args.Value(QStringLiteral("esc")), QStringLiteral("--esc"), 1, 8)
                            : 1;
  // A signal wire, a SimonK connection or ISP pins reach a single ESC, so only ESC number 1 is
  // accepted there.
  const bool oneEsc = signalWire || InterfaceOf(id).traits.connection == ConnectionKind::SimonK;
  if ((oneEsc || isp) && escNumber != 1)
    throw UsageError{QStringLiteral("--esc: one ESC on %1, ESC number 1")
                         .arg(isp ? QStringLiteral("the ISP pins") : QStringLiteral("a signal wire"))};

  // The data folder and the C2 library location are set before any connection, so backups and the
  // library load use them. The library is given as its file name plus its absolute folder.
  if (args.IsSet(QStringLiteral("data-dir"))) SetDataFolder(args.Value(QStringLiteral("data-dir")));
  if (args.IsSet(QStringLiteral("c2-library"))) {
    const QFileInfo library(args.Value(QStringLiteral("c2-library")));
    SetSiUtilLocation(SiUtilLocation{library.fileName(), {library.absolutePath()}});
  }
  ConnectionContext context;
  // An FVT linker named by --port is the only linker used; a serial port leaves the linkers alone.
  context.linker = [port = args.Value(QStringLiteral("port"))] { return FvtLinkerTransport(port); };
  if (isp) {
    // Defaults to usbasp. The ID must be in the avrdude programmer list, and the error lists that
    // list in drop-down order.
    context.ispProgrammer = args.IsSet(QStringLiteral("programmer"))
                                ? args.Value(QStringLiteral("programmer"))
                                : QStringLiteral("usbasp");
    const AvrdudeProgrammers programmers = AvrdudeProgrammers::Load();
    if (!programmers.Find(context.ispProgrammer))
      throw UsageError{
          QStringLiteral("--programmer: not in the list: %1 (one of: %2)")
              .arg(context.ispProgrammer, programmers.DropDownOrder({}).join(QStringLiteral(", ")))};
  }
  // The Target takes over the context. The target, session and flow live in this frame for the
  // whole command.
  Target target(std::move(context));
  EscSession session;
  ConnectRead flow(target, session);
  ConnectRead::Hooks hooks;
  // Loading a family's layout lists through the command-line options is reported as success in
  // every case.
  hooks.loadLibrary = [&args](McuFamilyKind family) {
    LoadLayoutLists(args, family);
    return true;
  };
  flow.SetHooks(std::move(hooks));
  // Both lambdas read the target when called, so a message built after a failure reflects the
  // state at that moment.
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
  // A SilentAbort from the dispatch carries lineLost. One thrown earlier has the line checked now.
  // With the port still open, the abort propagates unchanged; otherwise it becomes the
  // "disconnected" error. An OperationError is rebuilt with the write-back hint only when a backup
  // was saved.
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

}  // namespace esccmd

// Registers "esc" with its positional labels, options, summary, help text and subcommand table,
// and RunEsc as its handler.
std::vector<CliCommand> EscCommands() {
  return {
      {{QStringLiteral("esc"),
        {QStringLiteral("COMMAND"), QStringLiteral("[ARGUMENT...]")},
        esccmd::EscOptions(),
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
        esccmd::EscSubcommands()},
       esccmd::RunEsc}};
}

}  // namespace quorix
