/*
 * Implements four image commands. decode prints the settings block of an ESC image. convert
 * decodes an image, applies the --set and --name changes and writes it again. hex2bin and bin2hex
 * convert between Intel HEX and raw binary. Decoding fills an EscSettings through DecodeImageFile;
 * the changes are made on that object, and EncodeBlock writes the block either into a fresh buffer
 * or into the input image. ImageCommands registers the four commands with their options.
 */
#include <QFileInfo>

#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "base/Errors.h"
#include "base/IntelHex.h"
#include "settings/EscSettings.h"

namespace quorix {

namespace {

int Decode(const CliArgs& args) {
  EscSettings q;
  QByteArray image;
  // When decoding fails the result is Failed; no further message is printed here.
  if (!DecodeImageFile(args.Positional()[0], args, q, image)) return CliExit::Failed;
  PrintSettingsSummary(args, q);
  return CliExit::Ok;
}

// eq <= 0 rejects both a missing '=' (indexOf gives -1) and an empty identifier such as "=5". The
// identifier must name an EepParam that q has a byte for, and the value must be 0..255. For
// example, "Eep_Pgm_Beep_Strength=80" stores 80 in that byte.
void ApplySetting(EscSettings& q, const QString& assignment) {
  const int eq = assignment.indexOf(QLatin1Char('='));
  if (eq <= 0) throw UsageError{QStringLiteral("--set %1: expected IDENT=VALUE").arg(assignment)};
  const QString ident = assignment.left(eq);
  const std::optional<EepParam> param = EepParamFromName(ident);
  std::uint8_t* byte = param ? q.ParamByte(*param) : nullptr;
  if (!byte) throw UsageError{QStringLiteral("--set: unknown parameter identifier: %1").arg(ident)};
  const std::optional<qint64> value = ParseNumber(assignment.mid(eq + 1));
  if (!value || *value < 0 || *value > 255)
    throw UsageError{QStringLiteral("--set %1: the value must be a number from 0 to 255").arg(assignment)};
  // The three revision parameters may be set even where IsParamAvailable would refuse them. Every
  // other parameter must be used by the decoded mode and layout revision.
  const bool identity = *param == EepParam::Eep_FW_Main_Revision || *param == EepParam::Eep_FW_Sub_Revision ||
                        *param == EepParam::Eep_Layout_Revision;
  if (!identity && !q.IsParamAvailable(*param))
    throw UsageError{QStringLiteral("--set: %1 is not used by this ESC (%2 mode, layout revision %3)")
                         .arg(ident, q.ModeName())
                         .arg(q.Eep_Layout_Revision)};
  *byte = static_cast<std::uint8_t>(*value);
}

// Convert decodes IN, applies the changes and writes OUT. When IN and OUT are both standard
// streams there is no file name to take the kind from, so --format is required.
int Convert(const CliArgs& args) {
  const QString in = args.Positional()[0];
  const QString out = args.Positional()[1];
  if (IsStandardStream(in) && IsStandardStream(out) && !args.IsSet(FormatOption().name))
    throw UsageError{QStringLiteral("IN and OUT are both -: give --format hex or bin")};
  // The kind worked out from the options and IN is passed to FileKindOf here and to WriteImageFile
  // at the end.
  const std::optional<FileKind> outKind = StreamKindOf(args, in);
  FileKindOf(out, outKind);  // an OUT of no image kind is refused before anything is read
  EscSettings q;
  QByteArray image;
  if (!DecodeImageFile(in, args, q, image)) return CliExit::Failed;
  // Every --set is applied in the order given, so a later value for the same identifier wins. A
  // bad assignment throws before anything is written.
  for (const QString& assignment : args.Values(QStringLiteral("set"))) ApplySetting(q, assignment);
  if (args.IsSet(QStringLiteral("name"))) {
    const QString name = args.Value(QStringLiteral("name"));
    // The limit counts Latin-1 bytes. A 20-character name keeps its first 16, and a space left at
    // the cut is trimmed away.
    if (name.toLatin1().size() > 16) Note(QStringLiteral("Note: the name is cut to 16 characters.\n"));
    q.Name = QString::fromLatin1(name.toLatin1().left(16)).trimmed();
  }

  // The suffix is compared without regard to case, so "OUT.EEP" is treated as an .eep file.
  const bool eepFile = QFileInfo(out).suffix().compare(QLatin1String("eep"), Qt::CaseInsensitive) == 0;
  // An .eep file holds a fresh block; a .hex or .bin file is the input image with its block replaced.
  QByteArray target = eepFile ? QByteArray() : image;
  // A false result means this layout revision cannot be encoded, and nothing is written.
  if (!q.EncodeBlock(target, true, false)) {
    Err(QStringLiteral("Error: layout revision %1 cannot be encoded.\n").arg(q.Eep_Layout_Revision));
    return CliExit::Failed;
  }
  // WriteImageFile returning false means the target holds no data.
  if (!WriteImageFile(target, out, outKind))
    throw OperationError(QStringLiteral("Nothing to write: the image holds no data."));
  return CliExit::Ok;
}

// IN must be of the Intel HEX kind. Its memory image, as ReadImageFile builds it, is written out
// as raw binary.
int HexToBin(const CliArgs& args) {
  const QString in = args.Positional()[0];
  if (FileKindOf(in, FileKind::Hex) != FileKind::Hex)
    throw UsageError{QStringLiteral("%1: not an Intel HEX file").arg(in)};
  WriteBinaryFile(ReadImageFile(in, FileKind::Hex), args.Positional()[1]);
  return CliExit::Ok;
}

int BinToHex(const CliArgs& args) {
  const QString out = args.Positional()[1];
  // The output name must be of the Intel HEX kind; the input is raw binary.
  if (FileKindOf(out, FileKind::Hex) != FileKind::Hex)
    throw UsageError{QStringLiteral("%1: not an Intel HEX file name").arg(out)};
  // The start address defaults to 0 and may be any 32-bit value. For example, --start 0x1A00
  // places the first byte at 0x1A00.
  quint32 start = 0;
  if (args.IsSet(QStringLiteral("start"))) {
    const std::optional<qint64> value = ParseNumber(args.Value(QStringLiteral("start")));
    if (!value || *value < 0 || *value > 0xFFFFFFFF)
      throw UsageError{
          QStringLiteral("--start: not an address: %1").arg(args.Value(QStringLiteral("start")))};
    start = static_cast<quint32>(*value);
  }
  const QString in = args.Positional()[0];
  const bool skipBlank = args.IsSet(QStringLiteral("skip-blank"));
  // A file is converted as it is read. Standard input, and a file that cannot be converted so, are read
  // whole first, which also tells what is wrong with such a file.
  std::optional<bool> written;
  // Streaming is tried only when both ends are real files. When WriteHexFileOf cannot convert the
  // file it leaves written empty, and the next line reads the input whole instead. In either path
  // a false result means nothing was written.
  if (!IsStandardStream(in) && !IsStandardStream(out)) written = WriteHexFileOf(in, start, out, skipBlank);
  if (!written) written = WriteHexImage(ReadFileBytes(in), start, out, skipBlank);
  if (!*written) {
    Err(QStringLiteral("Error: nothing to write: the image holds no data.\n"));
    return CliExit::Failed;
  }
  return CliExit::Ok;
}

}  // namespace

// Each option list is built in a lambda that runs at once, so that the shared listing, format and
// layout options are appended to the command's own.
std::vector<CliCommand> ImageCommands() {
  return {
      {{QStringLiteral("decode"),
        {QStringLiteral("FILE")},
        [] {
          std::vector<CliOption> options = ListingOptions();
          options.push_back(AcceptUnlistedOption());
          options.push_back(FormatOption());
          for (const CliOption& o : LayoutListOptions()) options.push_back(o);
          return options;
        }(),
        QStringLiteral(
            "Decodes the settings block of an image and prints its settings, one \"key: value\" pair "
            "a line."),
        QStringLiteral(
            "FILE is Intel HEX (.hex, .eep) or raw binary (.bin): a bare settings block, or a whole\n"
            "SiLabs flash image with the block at 0x1A00; - reads standard input (Intel HEX when it starts\n"
            "with ':', else raw binary, unless --format says). Exit codes: 0 decoded, 1 the block does not\n"
            "decode (the reason is on stderr), 2 the file cannot be read or parsed.")},
       Decode},
      {{QStringLiteral("convert"),
        {QStringLiteral("IN"), QStringLiteral("OUT")},
        [] {
          std::vector<CliOption> options{
              {QStringLiteral("set"), QStringLiteral("IDENT=VALUE"),
               QStringLiteral("change a parameter (e.g. Eep_Pgm_Beep_Strength=80; values 0..255)"), true},
              {QStringLiteral("name"), QStringLiteral("TEXT"),
               QStringLiteral("the ESC's name (16 characters at most)")},
              AcceptUnlistedOption(),
              FormatOption()};
          for (const CliOption& o : LayoutListOptions()) options.push_back(o);
          return options;
        }(),
        QStringLiteral("Decodes IN, changes the given settings and writes OUT."),
        QStringLiteral(
            "OUT .eep: a fresh 112-byte settings block. OUT .hex or .bin: IN's whole image with the\n"
            "block replaced in place. IN - reads standard input (Intel HEX when it starts with ':', else\n"
            "raw binary, unless --format says); OUT - writes standard output, of IN's kind or --format's.")},
       Convert},
      {{QStringLiteral("hex2bin"),
        {QStringLiteral("IN"), QStringLiteral("OUT")},
        {},
        QStringLiteral("Writes the memory image of an Intel HEX file as raw binary (gaps are 0xFF)."),
        QStringLiteral("IN - reads standard input, OUT - writes standard output.")},
       HexToBin},
      {{QStringLiteral("bin2hex"),
        {QStringLiteral("IN"), QStringLiteral("OUT")},
        {{QStringLiteral("start"), QStringLiteral("ADDR"),
          QStringLiteral("address of the first byte (0x.. for hex)")},
         {QStringLiteral("skip-blank"), {}, QStringLiteral("leave out runs of 0xFF")}},
        QStringLiteral("Writes a raw binary image as Intel HEX."),
        QStringLiteral("IN - reads standard input, OUT - writes standard output.")},
       BinToHex},
  };
}

}  // namespace quorix
