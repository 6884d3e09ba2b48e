// The firmware catalogue on the command line.

#include <QDir>

#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "base/Errors.h"
#include "firmware/FirmwareLibrary.h"

namespace quorix {

namespace {

QString Field(QString text) {
  text.replace(QLatin1Char('\t'), QLatin1Char(' '));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}

McuFamilyKind FamilyOption(const CliArgs& args) {
  if (!args.IsSet(QStringLiteral("family"))) return McuFamilyKind::SiLabs;
  const QString name = args.Value(QStringLiteral("family")).toLower();
  if (name == QLatin1String("silabs")) return McuFamilyKind::SiLabs;
  if (name == QLatin1String("atmel")) return McuFamilyKind::Atmel;
  throw UsageError{QStringLiteral("--family must be silabs or atmel")};
}

int Extract(const CliArgs& args, McuFamilyKind family) {
  const QString indexText = args.Value(QStringLiteral("extract"));
  if (args.Positional().isEmpty())
    throw UsageError{QStringLiteral("--extract N needs the file to write: OUT.hex")};
  const QString out = args.Positional().first();
  const bool withEep = args.IsSet(QStringLiteral("eep"));
  const QString eepOut = args.Value(QStringLiteral("eep"));
  FileKindOf(out);
  if (withEep) {
    if (family != McuFamilyKind::Atmel)
      throw UsageError{QStringLiteral("--eep: SiLabs firmware has no EEPROM image")};
    FileKindOf(eepOut);
  }
  const std::optional<qint64> index = ParseNumber(indexText);
  const int count = SharedFirmwareLibrary().Count();
  if (!index || *index < 0 || *index >= count)
    throw UsageError{QStringLiteral("--extract %1: no such catalogue entry (the catalogue holds %2)")
                         .arg(indexText)
                         .arg(count)};

  const QByteArray image = GetFirmwareImage(static_cast<int>(*index), ImageKind::Firmware);
  const QByteArray eeprom =
      withEep ? GetFirmwareImage(static_cast<int>(*index), ImageKind::Eeprom) : QByteArray();
  if (image.isEmpty() || (withEep && eeprom.isEmpty()))
    throw OperationError(QStringLiteral("the image of catalogue entry %1 cannot be read").arg(*index));
  WriteImageFile(image, out);
  if (withEep) WriteImageFile(eeprom, eepOut);
  return CliExit::Ok;
}

int Catalogue(const CliArgs& args) {
  const McuFamilyKind family = FamilyOption(args);
  if (!args.IsSet(QStringLiteral("extract")) &&
      (!args.Positional().isEmpty() || args.IsSet(QStringLiteral("eep"))))
    throw UsageError{QStringLiteral("OUT.hex and --eep go with --extract N")};
  bool loaded = false;
  try {
    loaded = CliLibraryLoader().LoadHexLibrary(family, LibrarySourcesOf(args));
  } catch (const OperationError& e) {
    throw OperationError(QString(e.Text()).replace(QLatin1String("\r\n"), QLatin1String("\n")));
  }
  if (!loaded) return CliExit::Failed;  // the reason has been printed
  if (args.IsSet(QStringLiteral("extract"))) return Extract(args, family);

  QString text;
  const std::vector<FirmwareEntry>& entries = SharedFirmwareLibrary().Entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const FirmwareEntry& e = entries[i];
    const QStringList fields{
        QString::number(i),
        e.RevisionText,
        QString::number(e.LayoutRevision),
        e.LayoutName,
        e.LayoutDescription,
        e.ModeName(),
        e.IsExternal() ? QDir::toNativeSeparators(e.FileName) : QString::number(e.ResourceNumber)};
    QStringList cleaned;
    for (const QString& f : fields) cleaned << Field(f);
    text += cleaned.join(QLatin1Char('\t')) + QLatin1Char('\n');
  }
  Out(text);
  return CliExit::Ok;
}

}  // namespace

std::vector<CliCommand> CatalogueCommands() {
  return {
      {{QStringLiteral("catalogue"),
        {QStringLiteral("[OUT.hex]")},
        [] {
          std::vector<CliOption> options{
              {QStringLiteral("family"), QStringLiteral("silabs|atmel"),
               QStringLiteral("the MCU family whose library is listed (default silabs)")}};
          for (const CliOption& o : HexLibraryOptions()) options.push_back(o);
          options.push_back(
              {QStringLiteral("extract"), QStringLiteral("N"),
               QStringLiteral("write the firmware image of entry N to OUT.hex instead of listing")});
          options.push_back(
              {QStringLiteral("eep"), QStringLiteral("OUT.eep"),
               QStringLiteral("with --extract: also write the EEPROM image of an Atmel entry")});
          return options;
        }(),
        QStringLiteral("Lists the firmware catalogue, or writes the images of one entry."),
        QStringLiteral(
            "The catalogue is built from the hex library file beside the program (or --hex-library) and the\n"
            "external firmware files of --hex-dir, in catalogue order. Each line holds, separated by tabs:\n"
            "index, firmware revision, layout revision, layout name, layout description, mode, and the\n"
            "resource number of a library entry or the file of an external one.\n"
            "With --extract N the firmware image of entry N is written to OUT.hex (.bin: raw binary).\n"
            "Exit codes: 0 done, 1 the library cannot be loaded or an image cannot be read (the reason is "
            "on\n"
            "stderr), 2 bad command line.")},
       Catalogue},
  };
}

}  // namespace quorix
