#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "base/CliArgs.h"
#include "settings/SettingsServices.h"
#include "workflow/ImageFile.h"
#include "workflow/LibraryLoader.h"
#include "workflow/SettingsFileReader.h"

namespace quorix {

// What the quorix-cli commands share: output, input files, the command table entry.

// Standard output; OperationError when it cannot be written.
void Out(const QString& text);
void Err(const QString& text);   // stderr
void Note(const QString& text);  // stderr, unless -q asked for quiet

// A failure of the command line: the message goes to stderr, the exit code is Usage (as for the core's
// InputError, an input that cannot be read or parsed).
struct UsageError {
  QString text;
};

// The image file kinds and reading (FileKindOf, ReadImageFile, WriteBinaryFile) come from the core, which
// throws InputError for an input that cannot be read; a command ends with exit code Usage on it.

// --format hex|bin: the kind of "-" (standard input or output).
const CliOption& FormatOption();
// The kind "-" has as an output: --format's, else that of `otherFile` when its name tells one, else none.
std::optional<FileKind> StreamKindOf(const CliArgs& args, const QString& otherFile = {});
// The kind of an input: for "-" (standard input) --format's, else what its content tells (Intel HEX
// starts with ':', anything else is raw binary); none for a named file, whose name tells.
std::optional<FileKind> InputKindOf(const CliArgs& args, const QString& fileName);
// Whether the input is a setup file: a name ending in .ini, or standard input that starts as one ('['
// or ';').
bool IsSetupInput(const QString& fileName);
// The setup file to read for `fileName`: the file itself, or for "-" a private copy of standard input
// (removed when the program ends).
QString SetupFileOf(const QString& fileName);

// --no-header and --json: the options of the listing commands.
std::vector<CliOption> ListingOptions();
// Prints a listing: a line of the column names (left out with --no-header), then one line a row, the
// fields joined by `separator`; with --json the rows as a JSON array of objects keyed by column name.
void PrintListing(const CliArgs& args, const QStringList& columns, const QList<QStringList>& rows,
                  const QString& separator = QStringLiteral("\t"));

class EscSettings;

// Prints the settings summary of `q` as a listing of key and value (decode, esc read-settings). The text
// shows the name, layout name and MCU tag with their control characters escaped (EscapeControlChars) and
// marks a value the parameter catalogue does not allow; --json gives the values as they are.
void PrintSettingsSummary(const CliArgs& args, const EscSettings& q);

// An integer in decimal or, with 0x, hexadecimal.
std::optional<qint64> ParseNumber(const QString& text);
// ParseNumber of an argument `what` that must lie in min..max; throws UsageError otherwise.
int Number(const QString& text, const QString& what, qint64 min, qint64 max);

class CliMessages;

// The messages of the running command (boxes and progress on stderr; questions asked on standard input
// when it is a terminal). A command sets the answers its options give: SetAnswer for --yes/--no,
// AddFileAnswer for the file a save or open question gets.
CliMessages& CommandMessages();

// --layouts FILE (text format) and --layouts-resource FILE (binary format): layout lists for the decoder.
// Every command that decodes or loads settings takes them.
std::vector<CliOption> LayoutListOptions();
// Loads the hex library of `family` (LoadHexLibrary), then the layout lists the options name (before
// anything is decoded); InputError when one cannot be read.
void LoadLayoutLists(const CliArgs& args, McuFamilyKind family = McuFamilyKind::SiLabs);

// --hex-dir DIR and --hex-library FILE: where the firmware library comes from.
std::vector<CliOption> HexLibraryOptions();
// Loads the hex library of `family` with its layout list, "ESC.cfg" of --hex-dir and the external files
// there (once for a family); a missing library is reported on stderr and leaves an empty list. With
// --layouts-resource no library is loaded. UsageError for options that exclude each other, InputError for
// a file or folder that does not exist, OperationError for a damaged firmware list.
void LoadHexLibrary(const CliArgs& args, McuFamilyKind family);

// The process's library loader: every command of a run loads through it.
LibraryLoader& CliLibraryLoader();
// The library and layout sources the options name; UsageError for --layouts-resource with --hex-dir or
// --hex-library.
LibrarySources LibrarySourcesOf(const CliArgs& args);

// --accept-unlisted: the decoder accepts unlisted layouts and newer revisions.
const CliOption& AcceptUnlistedOption();
// Reads an image file (or standard input, "-", of the kind InputKindOf gives) and decodes its settings
// block into `q` (showing the decoder's message on failure); `image` keeps what was read.
bool DecodeImageFile(const QString& fileName, const CliArgs& args, EscSettings& q, QByteArray& image);
// The reader of settings files that loads the lists as LoadLayoutLists does and takes --accept-unlisted;
// it refers to `args`, which must outlive it.
SettingsFileReader SettingsReaderOf(const CliArgs& args);

struct CliCommand {
  CliCommandSyntax syntax;
  std::function<int(const CliArgs&)> run;
};

// The commands on images and settings blocks: decode, convert, hex2bin, bin2hex.
std::vector<CliCommand> ImageCommands();
// The commands on settings: show, save-ini, load-ini, apply.
std::vector<CliCommand> SettingsCommands();
// The command that shows a device of the SiLabs and AVR device tables: device.
std::vector<CliCommand> DeviceCommands();
// The serial port list: ports.
std::vector<CliCommand> PortCommands();
// The ESC commands through a 4-way interface: esc.
std::vector<CliCommand> EscCommands();
// The firmware catalogue: catalogue.
std::vector<CliCommand> CatalogueCommands();
// The flight controller: fc.
std::vector<CliCommand> FcCommands();
// A motor spun through the flight controller: motor.
std::vector<CliCommand> MotorCommands();

}  // namespace quorix
