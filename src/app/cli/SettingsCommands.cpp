/*
 * Implements the settings commands show, save-ini, load-ini and apply. Each decodes an image or
 * loads a setup file into an EscSettings, then prints it, saves it, or encodes it back to a file.
 * Apply decodes both SOURCE and DEST, carries settings over with ApplySettingsFrom, and writes
 * DEST as a fresh .eep block or as its image with the block replaced. CommandMessages supplies
 * answers and file names to the routines that would otherwise ask for them.
 */
#include <QFileInfo>
#include <QStringList>

#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "base/CliMessages.h"
#include "base/Errors.h"
#include "base/TextTools.h"
#include "settings/CatalogueCheck.h"
#include "settings/EscSettings.h"
#include "settings/SetupFiles.h"
#include "workflow/SettingsListing.h"

namespace quorix {

namespace {

// The options every command that decodes an image takes, after the command's own.
std::vector<CliOption> WithDecodeOptions(std::vector<CliOption> options) {
  // The decode options always come after the command's own, which keeps each command's option
  // order fixed.
  options.push_back(AcceptUnlistedOption());
  options.push_back(FormatOption());
  for (const CliOption& o : LayoutListOptions()) options.push_back(o);
  return options;
}

// ---- show ------------------------------------------------------------------------------------------------

// One tab-separated field on one line: line breaks are written as the two characters \n, tabs as spaces,
// other control characters escaped (EscapeControlChars).
QString Field(QString text) {
  // "\r\n" is replaced first, so a Windows line break becomes a single "\n" escape and not two:
  // "a\r\nb" becomes "a\nb", with a literal backslash and n.
  text.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
  text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
  text.replace(QLatin1Char('\r'), QLatin1String("\\n"));
  text.replace(QLatin1Char('\t'), QLatin1Char(' '));
  return EscapeControlChars(text);
}

// Rows follow SettingsListing, which is in settings-page order. In text mode, a value outside the
// allowed set is annotated and every field is flattened to one line. JSON output keeps the raw
// text.
int Show(const CliArgs& args) {
  EscSettings q;
  QByteArray image;
  if (!DecodeImageFile(args.Positional()[0], args, q, image)) return CliExit::Failed;
  const bool hints = args.IsSet(QStringLiteral("hints"));
  const bool json = args.IsSet(QStringLiteral("json"));
  QStringList columns{QStringLiteral("identifier"), QStringLiteral("caption"), QStringLiteral("value"),
                      QStringLiteral("text")};
  if (hints) columns << QStringLiteral("hint");
  QList<QStringList> rows;
  for (const SettingRow& row : SettingsListing(q)) {
    QStringList fields = {row.identifier, row.caption, row.value, row.valueText};
    if (hints) fields << row.hint;
    if (!json) {
      // An empty param compares unequal to Eep_Name below, so rows whose identifier names no
      // parameter are treated as ordinary.
      const std::optional<EepParam> param = EepParamFromName(row.identifier);
      if (param)
        if (const std::optional<QString> allowed = AllowedValuesIfOutside(q, *param))
          fields[3] += QStringLiteral(" (allowed: %1)").arg(*allowed);
      // The name's own line breaks and tabs are escaped like its other control characters.
      const bool name = param == EepParam::Eep_Name;
      // For the name row, only the value and text columns (indices 2 and 3) use plain
      // EscapeControlChars. All other fields go through Field.
      for (qsizetype i = 0; i < fields.size(); ++i)
        fields[i] = name && (i == 2 || i == 3) ? EscapeControlChars(fields[i]) : Field(fields[i]);
    }
    rows << fields;
  }
  PrintListing(args, columns, rows);
  return CliExit::Ok;
}

// --hints and the listing options come first, then the shared decode options.
CliCommand ShowCommand() {
  return {
      {QStringLiteral("show"),
       {QStringLiteral("IMAGE")},
       WithDecodeOptions([] {
         std::vector<CliOption> options{
             {QStringLiteral("hints"), {}, QStringLiteral("add each setting's hint as a fifth column")}};
         for (const CliOption& o : ListingOptions()) options.push_back(o);
         return options;
       }()),
       QStringLiteral("Prints the settings of an image as the settings page shows them, one setting a line."),
       QStringLiteral(
           "IMAGE is Intel HEX (.hex, .eep) or raw binary (.bin): a bare settings block, or a whole SiLabs\n"
           "flash image with the block at 0x1A00. Each line holds the identifier, caption, value and value\n"
           "text of one setting, separated by tabs, in the order of the settings page, below a line of the\n"
           "column names; --hints adds the hint, its line breaks written as \\n. Exit codes: 0 shown, 1 the "
           "block does not decode (the\n"
           "reason is on stderr), 2 the file cannot be read or parsed.")},
      Show};
}

// ---- save-ini, load-ini, apply ----------------------------------------------------------------------------

QString Suffix(const QString& fileName) {
  // The suffix is lower-cased, so "OUT.INI" is accepted as .ini.
  return QFileInfo(fileName).suffix().toLower();
}

// Decodes an image file, naming the file when its block does not decode (the reason is shown already).
bool DecodeNamedImage(const QString& fileName, const CliArgs& args, EscSettings& q, QByteArray& image) {
  if (DecodeImageFile(fileName, args, q, image)) return true;
  Err(QStringLiteral("Error: %1: the settings block does not decode.\n").arg(fileName));
  return false;
}

// Loads a setup file (or standard input, "-"), naming the file when it does not load (the reason is shown
// already).
bool LoadSetupFile(const QString& fileName, const CliArgs& args, EscSettings& q) {
  if (SettingsReaderOf(args).LoadSetupFile(SetupFileOf(fileName), q)) return true;
  Err(QStringLiteral("Error: %1: the setup file does not load.\n").arg(fileName));
  return false;
}

// SaveToIniFile receives only q, so OUT is registered with CommandMessages beforehand. OUT must be
// an .ini file because saving keeps the file's other entries.
int SaveIni(const CliArgs& args) {
  const QString out = args.Positional()[1];
  if (Suffix(out) != QLatin1String("ini"))
    throw UsageError{
        QStringLiteral("%1: OUT must be an .ini file (it keeps its other entries, so it cannot be "
                       "standard output)")
            .arg(out)};
  EscSettings q;
  QByteArray image;
  if (!DecodeNamedImage(args.Positional()[0], args, q, image)) return CliExit::Failed;
  CommandMessages().AddFileAnswer(out);
  try {
    return SaveToIniFile(q) ? CliExit::Ok : CliExit::Failed;
  } catch (const SilentAbort&) {
    // A SilentAbort means the reason was already printed, so only the exit code is set.
    return CliExit::Failed;  // the reason is on stderr
  }
}

// A "-" OUT counts as bin only when --format bin is given. A "-" without it has an empty suffix
// and is refused.
int LoadIni(const CliArgs& args) {
  const QString out = args.Positional()[1];
  const std::optional<FileKind> streamKind = StreamKindOf(args);
  const QString kind =
      IsStandardStream(out) && streamKind == FileKind::Binary ? QStringLiteral("bin") : Suffix(out);
  if (kind != QLatin1String("eep") && kind != QLatin1String("bin"))
    throw UsageError{QStringLiteral("%1: OUT must be an .eep or .bin file, or - with --format bin").arg(out)};
  EscSettings q;
  if (!LoadSetupFile(args.Positional()[0], args, q)) return CliExit::Failed;
  // Values the firmware does not offer are kept; they only produce a warning.
  WarnValuesOutsideCatalogue(q);
  // A .bin OUT gets the raw encoded block. An .eep OUT goes through SaveToEepFile, which learns
  // its file name from CommandMessages.
  if (kind == QLatin1String("bin")) {
    QByteArray block;
    if (!q.EncodeBlock(block, true, false)) return CliExit::Failed;
    WriteBinaryFile(block, out);
    return CliExit::Ok;
  }
  CommandMessages().AddFileAnswer(out);
  try {
    return SaveToEepFile(q) ? CliExit::Ok : CliExit::Failed;
  } catch (const SilentAbort&) {
    return CliExit::Failed;
  }
}

// Both SOURCE and DEST may be images, and only one of them may be standard input. OUT's kind is
// checked before anything is read.
int Apply(const CliArgs& args) {
  const QString sourceFile = args.Positional()[0];
  const QString destFile = args.Positional()[1];
  const QString out = args.Positional()[2];
  if (IsStandardStream(sourceFile) && IsStandardStream(destFile))
    throw UsageError{QStringLiteral("only one of SOURCE and DEST can be standard input")};
  const std::optional<FileKind> outKind = StreamKindOf(args, destFile);
  FileKindOf(out, outKind);  // an OUT of no image kind is refused before anything is read
  const bool yes = args.IsSet(QStringLiteral("yes"));
  const bool no = args.IsSet(QStringLiteral("no"));
  if (yes && no) throw UsageError{QStringLiteral("--yes and --no exclude each other")};
  // Questions are answered as the options say and printed with their answer, on stderr.
  CommandMessages().SetAnswer(yes  ? CliMessages::AnswerKind::Yes
                              : no ? CliMessages::AnswerKind::No
                                   : CliMessages::AnswerKind::None);

  EscSettings source;
  QByteArray sourceImage;
  // SOURCE is loaded as a setup file when IsSetupInput says so, and decoded as an image otherwise.
  if (IsSetupInput(sourceFile)) {
    if (!LoadSetupFile(sourceFile, args, source)) return CliExit::Failed;
  } else if (!DecodeNamedImage(sourceFile, args, source, sourceImage)) {
    return CliExit::Failed;
  }
  EscSettings dest;
  QByteArray image;
  if (!DecodeNamedImage(destFile, args, dest, image)) return CliExit::Failed;

  bool applied = false;
  try {
    // The throttle range and motor direction are carried over unless --no-throttle or
    // --no-direction is given. --rename takes SOURCE's name. A SilentAbort from a question exits
    // as Failed.
    applied = dest.ApplySettingsFrom(&source, args.IsSet(QStringLiteral("rename")), true, true,
                                     !args.IsSet(QStringLiteral("no-throttle")),
                                     !args.IsSet(QStringLiteral("no-direction")));
  } catch (const SilentAbort&) {
    return CliExit::Failed;
  }
  if (!applied) return CliExit::Failed;  // LastMessage has been shown

  // An .eep file holds a fresh block; a .hex or .bin file is DEST's image with its block replaced.
  const bool eepFile = Suffix(out) == QLatin1String("eep");
  // An .eep OUT is a fresh block encoded into an empty buffer. Any other OUT is a copy of DEST's
  // image with the block encoded into it.
  QByteArray target = eepFile ? QByteArray() : image;
  if (eepFile)
    dest.EncodeBlock(target, true, false);
  else
    EncodeIntoImage(dest, target);
  if (!WriteImageFile(target, out, outKind))
    throw OperationError(QStringLiteral("Nothing to write: the image holds no data."));
  return CliExit::Ok;
}

CliCommand SaveIniCommand() {
  return {{QStringLiteral("save-ini"),
           {QStringLiteral("IMAGE"), QStringLiteral("OUT.ini")},
           WithDecodeOptions({}),
           QStringLiteral("Decodes the settings block of an image and saves its settings as a setup file."),
           QStringLiteral(
               "IMAGE is Intel HEX (.hex, .eep) or raw binary (.bin). An existing OUT.ini keeps its other\n"
               "entries. Exit codes: 0 saved, 1 the block does not decode or cannot be saved (the\n"
               "reason is on stderr), 2 a file cannot be read or parsed.")},
          SaveIni};
}

CliCommand LoadIniCommand() {
  return {
      {QStringLiteral("load-ini"),
       {QStringLiteral("IN.ini"), QStringLiteral("OUT")},
       WithDecodeOptions({}),
       QStringLiteral("Loads a setup file and writes its settings block."),
       QStringLiteral(
           "IN - reads the setup file from standard input. OUT .eep: the block as Intel HEX (blank runs\n"
           "left out); OUT .bin: the 112-byte block; OUT - with --format bin: the block on standard output.\n"
           "Every value must be a decimal number from 0 to 255; one the ESC's firmware does not offer\n"
           "is kept, with a warning. Exit codes: 0 written, 1 the setup file's ESC type is unknown or\n"
           "a value is no such number (the reason is on stderr), 2 a file cannot be read or its MCU is\n"
           "unknown.")},
      LoadIni};
}

CliCommand ApplyCommand() {
  return {
      {QStringLiteral("apply"),
       {QStringLiteral("SOURCE"), QStringLiteral("DEST"), QStringLiteral("OUT")},
       WithDecodeOptions(
           {{QStringLiteral("yes"), {}, QStringLiteral("answer every question with Yes")},
            {QStringLiteral("no"), {}, QStringLiteral("answer every question with No")},
            {QStringLiteral("no-throttle"), {}, QStringLiteral("keep DEST's throttle range")},
            {QStringLiteral("no-direction"), {}, QStringLiteral("keep DEST's motor direction")},
            {QStringLiteral("rename"), {}, QStringLiteral("take SOURCE's name (asks when DEST has one)")}}),
       QStringLiteral("Carries the settings of SOURCE onto the settings block of DEST and writes OUT."),
       QStringLiteral(
           "SOURCE is an image or a setup file (.ini), DEST an image; one of them may be - (standard input:\n"
           "a setup file when it starts with '[' or ';', Intel HEX with ':', else raw binary). Settings of\n"
           "another firmware revision\n"
           "are translated to the best match after asking; without --yes every question is answered No.\n"
           "OUT .eep: a fresh settings block; OUT .hex or .bin: DEST's image with its block replaced.\n"
           "Messages and questions are printed on stderr. Exit codes: 0 applied, 1 not applied, 2 a\n"
           "file cannot be read or parsed.")},
      Apply};
}

}  // namespace

// The commands are listed in the order show, save-ini, load-ini, apply.
std::vector<CliCommand> SettingsCommands() {
  return {
      ShowCommand(),
      SaveIniCommand(),
      LoadIniCommand(),
      ApplyCommand(),
  };
}

}  // namespace quorix
