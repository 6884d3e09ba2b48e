#include "app/cli/CliCommands.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>
#include <functional>

#include "app/cli/CliArgs.h"
#include "firmware/hexfile.h"
#include "logging/CliMessages.h"
#include "logging/amMisc.h"
#include "settings/Quorix.h"

namespace {

void Out(const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stdout);
  std::fflush(stdout);
}

void Err(const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stderr);
  std::fflush(stderr);
}

// A failure of the command line or of its input: the message goes to stderr, the exit code is Usage.
struct TUsageError {
  QString text;
};

enum class TFileKind { Hex, Binary };

TFileKind FileKindOf(const QString& fileName) {
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (suffix == QLatin1String("hex") || suffix == QLatin1String("eep")) return TFileKind::Hex;
  if (suffix == QLatin1String("bin")) return TFileKind::Binary;
  throw TUsageError{QStringLiteral("%1: unknown file type (use .hex, .eep or .bin)").arg(fileName)};
}

// The memory image of an Intel HEX file (.hex, .eep) or a raw binary file (.bin).
QByteArray ReadImageFile(const QString& fileName) {
  const TFileKind kind = FileKindOf(fileName);
  try {
    return kind == TFileKind::Hex ? ReadHexFileImage(fileName) : ReadFileText(fileName);
  } catch (const EOperationError& e) {
    throw TUsageError{e.Text()};
  }
}

void WriteBinaryFile(const QByteArray& data, const QString& fileName) {
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
    throw EOperationError(QStringLiteral("Cannot write file %1: %2").arg(fileName, file.errorString()));
}

// Reads an integer in decimal or, with 0x, hexadecimal.
std::optional<qint64> ParseNumber(const QString& text) {
  bool ok = false;
  const qint64 value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toLongLong(&ok, 16)
                                                                                    : text.toLongLong(&ok, 10);
  return ok ? std::optional<qint64>(value) : std::nullopt;
}

const TCliOption kAcceptUnlisted{QStringLiteral("accept-unlisted"), {},
                                 QStringLiteral("accept layouts that are not listed and newer revisions")};

// Decodes an image file into `q`; false (after the decoder's message) when the block does not decode.
bool DecodeImageFile(const QString& fileName, const TCliArgs& args, TQuorix& q, QByteArray& image) {
  image = ReadImageFile(fileName);
  q.AcceptUnlisted = args.IsSet(kAcceptUnlisted.name);
  return q.DecodeBlock(image, true, true);
}

int Decode(const TCliArgs& args) {
  TQuorix q;
  QByteArray image;
  if (!DecodeImageFile(args.Positional()[0], args, q, image)) return CliExit::Failed;
  Out(q.SummaryText().replace(QLatin1String("\r\n"), QLatin1String("\n")));
  return CliExit::Ok;
}

void ApplySetting(TQuorix& q, const QString& assignment) {
  const int eq = assignment.indexOf(QLatin1Char('='));
  if (eq <= 0) throw TUsageError{QStringLiteral("--set %1: expected IDENT=VALUE").arg(assignment)};
  const QString ident = assignment.left(eq);
  const std::optional<EepParam> param = EepParamFromName(ident);
  std::uint8_t* byte = param ? q.ParamByte(*param) : nullptr;
  if (!byte) throw TUsageError{QStringLiteral("--set: unknown parameter identifier: %1").arg(ident)};
  const std::optional<qint64> value = ParseNumber(assignment.mid(eq + 1));
  if (!value || *value < 0 || *value > 255)
    throw TUsageError{QStringLiteral("--set %1: the value must be a number from 0 to 255").arg(assignment)};
  const bool identity = *param == EepParam::Eep_FW_Main_Revision || *param == EepParam::Eep_FW_Sub_Revision ||
                        *param == EepParam::Eep_Layout_Revision;
  if (!identity && !q.IsParamAvailable(*param))
    throw TUsageError{QStringLiteral("--set: %1 is not used by this ESC (%2 mode, layout revision %3)")
                          .arg(ident, q.ModeName())
                          .arg(q.Eep_Layout_Revision)};
  *byte = static_cast<std::uint8_t>(*value);
}

int Convert(const TCliArgs& args) {
  const QString in = args.Positional()[0];
  const QString out = args.Positional()[1];
  const TFileKind outKind = FileKindOf(out);
  TQuorix q;
  QByteArray image;
  if (!DecodeImageFile(in, args, q, image)) return CliExit::Failed;
  for (const QString& assignment : args.Values(QStringLiteral("set"))) ApplySetting(q, assignment);
  if (args.IsSet(QStringLiteral("name"))) {
    const QString name = args.Value(QStringLiteral("name"));
    if (name.toLatin1().size() > 16) Err(QStringLiteral("Note: the name is cut to 16 characters.\n"));
    q.Name = QString::fromLatin1(name.toLatin1().left(16)).trimmed();
  }

  const bool eepFile = QFileInfo(out).suffix().compare(QLatin1String("eep"), Qt::CaseInsensitive) == 0;
  // An .eep file holds a fresh block; a .hex or .bin file is the input image with its block replaced.
  QByteArray target = eepFile ? QByteArray() : image;
  if (!q.EncodeBlock(target, true, false)) {
    Err(QStringLiteral("Error: layout revision %1 cannot be encoded.\n").arg(q.Eep_Layout_Revision));
    return CliExit::Failed;
  }
  if (outKind == TFileKind::Binary)
    WriteBinaryFile(target, out);
  else if (!WriteHexFile(target, 0, out, true))
    throw EOperationError(QStringLiteral("Nothing to write: the image holds no data."));
  return CliExit::Ok;
}

int HexToBin(const TCliArgs& args) {
  const QString in = args.Positional()[0];
  if (FileKindOf(in) != TFileKind::Hex) throw TUsageError{QStringLiteral("%1: not an Intel HEX file").arg(in)};
  WriteBinaryFile(ReadImageFile(in), args.Positional()[1]);
  return CliExit::Ok;
}

int BinToHex(const TCliArgs& args) {
  const QString out = args.Positional()[1];
  if (FileKindOf(out) != TFileKind::Hex) throw TUsageError{QStringLiteral("%1: not an Intel HEX file name").arg(out)};
  quint32 start = 0;
  if (args.IsSet(QStringLiteral("start"))) {
    const std::optional<qint64> value = ParseNumber(args.Value(QStringLiteral("start")));
    if (!value || *value < 0 || *value > 0xFFFFFFFF)
      throw TUsageError{QStringLiteral("--start: not an address: %1").arg(args.Value(QStringLiteral("start")))};
    start = static_cast<quint32>(*value);
  }
  QByteArray image;
  try {
    image = ReadFileText(args.Positional()[0]);
  } catch (const EOperationError& e) {
    throw TUsageError{e.Text()};
  }
  if (!WriteHexFile(image, start, out, args.IsSet(QStringLiteral("skip-blank")))) {
    Err(QStringLiteral("Error: nothing to write: the image holds no data.\n"));
    return CliExit::Failed;
  }
  return CliExit::Ok;
}

struct TCommand {
  TCliCommandSyntax syntax;
  std::function<int(const TCliArgs&)> run;
};

const std::vector<TCommand>& Commands() {
  static const std::vector<TCommand> commands = {
      {{QStringLiteral("decode"),
        {QStringLiteral("FILE")},
        {kAcceptUnlisted},
        QStringLiteral("Decodes the settings block of an image and prints its settings, one \"key value\" pair "
                       "a line."),
        QStringLiteral("FILE is Intel HEX (.hex, .eep) or raw binary (.bin): a bare settings block, or a whole\n"
                       "SiLabs flash image with the block at 0x1A00. Exit codes: 0 decoded, 1 the block does not\n"
                       "decode (the reason is on stderr), 2 the file cannot be read or parsed.")},
       Decode},
      {{QStringLiteral("convert"),
        {QStringLiteral("IN"), QStringLiteral("OUT")},
        {{QStringLiteral("set"), QStringLiteral("IDENT=VALUE"),
          QStringLiteral("change a parameter (e.g. Eep_Pgm_Beep_Strength=80; values 0..255)"), true},
         {QStringLiteral("name"), QStringLiteral("TEXT"), QStringLiteral("the ESC's name (16 characters at most)")},
         kAcceptUnlisted},
        QStringLiteral("Decodes IN, changes the given settings and writes OUT."),
        QStringLiteral("OUT .eep: a fresh 112-byte settings block. OUT .hex or .bin: IN's whole image with the\n"
                       "block replaced in place.")},
       Convert},
      {{QStringLiteral("hex2bin"),
        {QStringLiteral("IN"), QStringLiteral("OUT")},
        {},
        QStringLiteral("Writes the memory image of an Intel HEX file as raw binary (gaps are 0xFF)."),
        {}},
       HexToBin},
      {{QStringLiteral("bin2hex"),
        {QStringLiteral("IN"), QStringLiteral("OUT")},
        {{QStringLiteral("start"), QStringLiteral("ADDR"), QStringLiteral("address of the first byte (0x.. for hex)")},
         {QStringLiteral("skip-blank"), {}, QStringLiteral("leave out runs of 0xFF")}},
        QStringLiteral("Writes a raw binary image as Intel HEX."),
        {}},
       BinToHex},
  };
  return commands;
}

QString GeneralUsage() {
  QString text = QStringLiteral("Usage: quorix-cli COMMAND [ARGUMENTS] [OPTIONS]\n\nCommands:\n");
  for (const TCommand& c : Commands())
    text += QLatin1String("  ") + c.syntax.name.leftJustified(10) + QLatin1Char(' ') + c.syntax.summary + QLatin1Char('\n');
  text += QStringLiteral("\n'quorix-cli COMMAND --help' describes a command.\n");
  return text;
}

}  // namespace

int RunCli(const QStringList& args) {
  if (args.isEmpty()) {
    Err(GeneralUsage());
    return CliExit::Usage;
  }
  const QString& name = args.first();
  if (name == QLatin1String("--help") || name == QLatin1String("help")) {
    Out(GeneralUsage());
    return CliExit::Ok;
  }
  if (name == QLatin1String("--version")) {
    Out(ProductName() + QLatin1Char(' ') + ProgramVersion() + QLatin1Char('\n'));
    return CliExit::Ok;
  }
  const auto& commands = Commands();
  const auto command = std::find_if(commands.begin(), commands.end(),
                                    [&](const TCommand& c) { return c.syntax.name == name; });
  if (command == commands.end()) {
    Err(QStringLiteral("quorix-cli: unknown command: %1\n\n").arg(name) + GeneralUsage());
    return CliExit::Usage;
  }

  TCliArgs parsed;
  if (!parsed.Parse(command->syntax, args.mid(1))) {
    Err(QStringLiteral("quorix-cli %1: %2\n\n").arg(name, parsed.Error()) + UsageText(command->syntax));
    return CliExit::Usage;
  }
  if (parsed.HelpRequested()) {
    Out(UsageText(command->syntax));
    return CliExit::Ok;
  }

  TCliMessages messages;
  const TScopedMessages installed(messages);
  try {
    return command->run(parsed);
  } catch (const TUsageError& e) {
    Err(QStringLiteral("Error: %1\n").arg(e.text));
    return CliExit::Usage;
  } catch (const ESilentAbort&) {
    // The reason has been shown already; what could not be read or parsed is the input's fault.
    return CliExit::Usage;
  } catch (const EOperationError& e) {
    Err(QStringLiteral("Error: %1\n").arg(e.Text()));
    return CliExit::Failed;
  }
}
