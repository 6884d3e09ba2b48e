/*
 * Holds the helpers the quorix-cli commands share: stdout and stderr output with file names passed
 * through ShownFileNames, listings and the settings summary as text or JSON, number parsing,
 * option tables, and the choice of input kinds. Choosing an input kind peeks at standard input
 * without consuming it. The library loader and the command messages are function-local statics,
 * made on first call and shared by every command of the run. The messages get their stderr sink
 * once and, when standard input is a terminal, a line reader.
 */
#include "app/cli/CliSupport.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>

#include "app/cli/FileNameArguments.h"
#include "base/CliMessages.h"
#include "base/Errors.h"
#include "base/FileOutput.h"
#include "base/TextTools.h"
#include "firmware/FirmwareLibrary.h"
#include "settings/CatalogueCheck.h"
#include "settings/EscSettings.h"

namespace quorix {

namespace {

// These option names are used both by the option tables and by LibrarySourcesOf's lookups, so the
// two always agree.
const QString kHexDir = QStringLiteral("hex-dir");
const QString kHexLibrary = QStringLiteral("hex-library");
const QString kLayoutsResource = QStringLiteral("layouts-resource");
const QString kLayouts = QStringLiteral("layouts");

// nullopt tells an option that was not given apart from one given an empty value.
std::optional<QString> OptionValue(const CliArgs& args, const QString& name) {
  return args.IsSet(name) ? std::optional<QString>(args.Value(name)) : std::nullopt;
}

}  // namespace

void Out(const QString& text) {
  WriteStandardOutput(ShownFileNames(text).toLocal8Bit());
}

void Err(const QString& text) {
  // The whole text, a NUL in it included (fputs would stop there).
  const QByteArray bytes = ShownFileNames(text).toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
  std::fflush(stderr);
}

// RunCli sets quiet when the verbosity is negative.
void Note(const QString& text) {
  if (!CommandMessages().Quiet()) Err(text);
}

std::vector<CliOption> ListingOptions() {
  return {{QStringLiteral("no-header"), {}, QStringLiteral("leave out the line of column names")},
          {QStringLiteral("json"), {}, QStringLiteral("print the listing as JSON")}};
}

void PrintListing(const CliArgs& args, const QStringList& columns, const QList<QStringList>& rows,
                  const QString& separator) {
  if (args.IsSet(QStringLiteral("json"))) {
    QJsonArray array;
    for (const QStringList& row : rows) {
      QJsonObject object;
      // A row shorter than the columns gives only its own fields, and fields beyond the last
      // column are dropped: columns key, value and row ["a"] give {"key": "a"}. QJsonObject keeps
      // its keys sorted, so the JSON does not keep the column order.
      for (qsizetype i = 0; i < columns.size() && i < row.size(); ++i) object.insert(columns[i], row[i]);
      array.append(object);
    }
    Out(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)));
    return;
  }
  QString text =
      args.IsSet(QStringLiteral("no-header")) ? QString() : columns.join(separator) + QLatin1Char('\n');
  // The text form joins every field of a row, even past the column count.
  for (const QStringList& row : rows) text += row.join(separator) + QLatin1Char('\n');
  Out(text);
}

void PrintSettingsSummary(const CliArgs& args, const EscSettings& q) {
  const bool json = args.IsSet(QStringLiteral("json"));
  QList<QStringList> rows;
  // The summary's lines show the texts escaped, so each setting is one line.
  for (const QString& line : q.SummaryText().split(QLatin1String("\r\n"), Qt::SkipEmptyParts)) {
    // Splits at the first ": " only, so "Name: ab: c" gives key "Name" and value "ab: c"; a line
    // without ": " becomes a key with an empty value.
    const qsizetype colon = line.indexOf(QLatin1String(": "));
    const QString key = colon < 0 ? line : line.left(colon);
    QString value = colon < 0 ? QString() : line.mid(colon + 2);
    if (json) {
      value = UnescapeControlChars(value);  // JSON escapes them itself
    } else if (const std::optional<EepParam> param = EepParamFromName(key)) {
      if (const std::optional<QString> allowed = AllowedValuesIfOutside(q, *param))
        value += QStringLiteral(" (outside the allowed values: %1)").arg(*allowed);
    }
    rows << QStringList{key, value};
  }
  // With ": " as separator, the text form gives back the summary's lines plus any marks.
  PrintListing(args, {QStringLiteral("key"), QStringLiteral("value")}, rows, QStringLiteral(": "));
}

std::optional<qint64> ParseNumber(const QString& text) {
  bool ok = false;
  // The 0x prefix is matched in any case: "0X1F" gives 31 and "-12" gives -12, while "-0x5" and an
  // empty text give nullopt.
  const qint64 value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                           ? text.mid(2).toLongLong(&ok, 16)
                           : text.toLongLong(&ok, 10);
  return ok ? std::optional<qint64>(value) : std::nullopt;
}

int Number(const QString& text, const QString& what, qint64 min, qint64 max) {
  const std::optional<qint64> value = ParseNumber(text);
  // The range is checked on the 64-bit value before it is narrowed to int, so "300" against 0..255
  // throws and the message names the argument and the range.
  if (!value || *value < min || *value > max)
    throw UsageError{QStringLiteral("%1: expected a number from %2 to %3, not \"%4\"")
                         .arg(what)
                         .arg(min)
                         .arg(max)
                         .arg(text)};
  return int(*value);
}

const CliOption& AcceptUnlistedOption() {
  static const CliOption option{QStringLiteral("accept-unlisted"),
                                {},
                                QStringLiteral("accept layouts that are not listed and newer revisions")};
  return option;
}

LibraryLoader& CliLibraryLoader() {
  static LibraryLoader loader(SharedFirmwareLibrary());
  return loader;
}

LibrarySources LibrarySourcesOf(const CliArgs& args) {
  if (args.IsSet(kLayoutsResource) && (args.IsSet(kHexDir) || args.IsSet(kHexLibrary)))
    throw UsageError{QStringLiteral("--layouts-resource cannot be combined with --hex-dir or --hex-library")};
  return {OptionValue(args, kHexDir), OptionValue(args, kHexLibrary), OptionValue(args, kLayoutsResource),
          OptionValue(args, kLayouts)};
}

SettingsFileReader SettingsReaderOf(const CliArgs& args) {
  // The reader calls back with the family it needs, and the lists are then loaded from these
  // options; the callback holds args by reference.
  return {[&args](McuFamilyKind family) { LoadLayoutLists(args, family); },
          args.IsSet(AcceptUnlistedOption().name)};
}

bool DecodeImageFile(const QString& fileName, const CliArgs& args, EscSettings& q, QByteArray& image) {
  return SettingsReaderOf(args).DecodeImageFile(fileName, q, image, InputKindOf(args, fileName));
}

const CliOption& FormatOption() {
  static const CliOption option{QStringLiteral("format"), QStringLiteral("hex|bin"),
                                QStringLiteral("the kind of an image read from standard input or written to "
                                               "standard output (-)")};
  return option;
}

std::optional<FileKind> StreamKindOf(const CliArgs& args, const QString& otherFile) {
  // --format comes first and is read in any case, so "HEX" gives Hex; any other value is a
  // UsageError. Without it, the kind comes from the other file's name, and an empty name, "-", or
  // a name FileKindOf rejects gives none.
  if (args.IsSet(FormatOption().name)) {
    const QString format = args.Value(FormatOption().name).toLower();
    if (format == QLatin1String("hex")) return FileKind::Hex;
    if (format == QLatin1String("bin")) return FileKind::Binary;
    throw UsageError{QStringLiteral("--format must be hex or bin")};
  }
  if (otherFile.isEmpty() || IsStandardStream(otherFile)) return std::nullopt;
  try {
    return FileKindOf(otherFile);
  } catch (const InputError&) {
    return std::nullopt;
  }
}

namespace {
// The first byte of standard input, left there to be read; EOF when it is empty.
int PeekStandardInput() {
  // The C library always allows one pushed-back character, so the next read of stdin starts with
  // this byte.
  const int c = std::getc(stdin);
  if (c != EOF) std::ungetc(c, stdin);
  return c;
}
}  // namespace

std::optional<FileKind> InputKindOf(const CliArgs& args, const QString& fileName) {
  if (!IsStandardStream(fileName)) return std::nullopt;
  if (args.IsSet(FormatOption().name)) return StreamKindOf(args);
  // Empty standard input peeks EOF and counts as binary.
  return PeekStandardInput() == ':' ? FileKind::Hex : FileKind::Binary;
}

bool IsSetupInput(const QString& fileName) {
  if (!IsStandardStream(fileName))
    return QFileInfo(fileName).suffix().compare(QLatin1String("ini"), Qt::CaseInsensitive) == 0;
  const int first = PeekStandardInput();
  return first == '[' || first == ';';
}

QString SetupFileOf(const QString& fileName) {
  if (!IsStandardStream(fileName)) return fileName;
  // Made once per process; as a QTemporaryDir it is removed with its contents when destroyed at
  // exit. Every call writes the same file name in it.
  static const QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("quorix-cli-XXXXXX")));
  if (!folder.isValid())
    throw OperationError(
        QStringLiteral("Cannot keep standard input in a temporary folder: %1").arg(folder.errorString()));
  const QString copy = folder.filePath(QStringLiteral("standard input.ini"));
  // All of standard input is read here, so nothing is left for a later read.
  WriteBinaryFile(ReadStandardInput(), copy);
  return copy;
}

std::vector<CliOption> HexLibraryOptions() {
  return {{kHexDir, QStringLiteral("DIR"),
           QStringLiteral("folder of external firmware files (and its ESC.cfg) for the image's MCU family")},
          {kHexLibrary, QStringLiteral("FILE"),
           QStringLiteral("hex library file to use instead of the one beside the program")}};
}

std::vector<CliOption> LayoutListOptions() {
  return {{kLayoutsResource, QStringLiteral("FILE"),
           QStringLiteral("ESC layout list in the hex library's binary format, in place of the library")},
          {kLayouts, QStringLiteral("FILE"),
           QStringLiteral("ESC layout list in text form, as ESC.cfg (adds entries or replaces them)")},
          HexLibraryOptions()[0],
          HexLibraryOptions()[1]};
}

void LoadHexLibrary(const CliArgs& args, McuFamilyKind family) {
  CliLibraryLoader().LoadHexLibrary(family, LibrarySourcesOf(args));
}

void LoadLayoutLists(const CliArgs& args, McuFamilyKind family) {
  CliLibraryLoader().LoadLayoutLists(family, LibrarySourcesOf(args));
}

CliMessages& CommandMessages() {
  static CliMessages messages;
  // Its texts go out as the commands' own do, with the file names given.
  static const bool sinkSet = (messages.SetSink(Err), true);
  Q_UNUSED(sinkSet);
  // Questions are asked where the user types: on standard input when it is a terminal.
  static const bool asked = [] {
    const bool terminal = isatty(STDIN_FILENO) != 0;
    if (terminal)
      messages.SetTerminalInput([]() -> std::optional<QString> {
        char line[256];
        if (!std::fgets(line, sizeof line, stdin)) return std::nullopt;
        return QString::fromLocal8Bit(line);
      });
    return terminal;
  }();
  (void)asked;
  return messages;
}

}  // namespace quorix
