// The firmware catalogue on the command line.

#include <QDir>

#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "base/Errors.h"
#include "base/FileOutput.h"
#include "firmware/BootloaderImages.h"
#include "firmware/FirmwareLibrary.h"
#include "settings/EscLayoutList.h"
#include "settings/EscSettings.h"

namespace quorix {

namespace {

// Tabs and line breaks would split a tab-separated row or spill it onto the next line, so each one
// becomes a space.
QString Field(QString text) {
  text.replace(QLatin1Char('\t'), QLatin1Char(' '));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}

// Without --family the result is SiLabs. The value is compared in lower case, so "Atmel" is
// accepted too.
McuFamilyKind FamilyOption(const CliArgs& args) {
  if (!args.IsSet(QStringLiteral("family"))) return McuFamilyKind::SiLabs;
  const QString name = args.Value(QStringLiteral("family")).toLower();
  if (name == QLatin1String("silabs")) return McuFamilyKind::SiLabs;
  if (name == QLatin1String("atmel")) return McuFamilyKind::Atmel;
  throw UsageError{QStringLiteral("--family must be silabs or atmel")};
}

// The MCU an entry's image is for, from the MCU tag of its settings block ("#QUORIX#F330#": "F330").
QString EntryMcu(int index, McuFamilyKind family) {
  // An Atmel entry keeps its settings block in the EEPROM image, while a SiLabs entry keeps it in
  // the firmware image.
  QByteArray image =
      GetFirmwareImage(index, family == McuFamilyKind::Atmel ? ImageKind::Eeprom : ImageKind::Firmware);
  EscSettings q;
  q.AcceptUnlisted = true;
  // An unreadable or empty image gives "?" rather than an error, so one bad entry does not stop
  // the listing.
  if (image.isEmpty() || !q.DecodeBlock(image, false, false)) return QStringLiteral("?");
  const QStringList parts = q.McuTag.split(QLatin1Char('#'), Qt::SkipEmptyParts);
  return parts.isEmpty() ? QStringLiteral("?") : parts.last();
}

int Extract(const CliArgs& args, McuFamilyKind family) {
  const QString indexText = args.Value(QStringLiteral("extract"));
  if (args.Positional().isEmpty())
    throw UsageError{QStringLiteral("--extract N needs the file to write: OUT.hex")};
  const QString out = args.Positional().first();
  const bool withEep = args.IsSet(QStringLiteral("eep"));
  const QString eepOut = args.Value(QStringLiteral("eep"));
  const std::optional<FileKind> streamKind = StreamKindOf(args);
  // Settles the output's file kind before anything is read. The result is not kept.
  FileKindOf(out, streamKind);
  if (withEep) {
    if (family != McuFamilyKind::Atmel)
      throw UsageError{QStringLiteral("--eep: SiLabs firmware has no EEPROM image")};
    // Both images cannot be interleaved on one stream.
    if (IsStandardStream(out) && IsStandardStream(eepOut))
      throw UsageError{QStringLiteral("OUT.hex and --eep cannot both be standard output")};
    FileKindOf(eepOut, streamKind);
  }
  const std::optional<qint64> index = ParseNumber(indexText);
  const int count = SharedFirmwareLibrary().Count();
  // With a catalogue of 10 entries, indexes 0 through 9 pass, and "-1", "10" or a non-number is a
  // usage error.
  if (!index || *index < 0 || *index >= count)
    throw UsageError{QStringLiteral("--extract %1: no such catalogue entry (the catalogue holds %2)")
                         .arg(indexText)
                         .arg(count)};

  const QByteArray image = GetFirmwareImage(static_cast<int>(*index), ImageKind::Firmware);
  const QByteArray eeprom =
      withEep ? GetFirmwareImage(static_cast<int>(*index), ImageKind::Eeprom) : QByteArray();
  // Both images are read before either is written, so a read failure leaves no partial output.
  if (image.isEmpty() || (withEep && eeprom.isEmpty()))
    throw OperationError(QStringLiteral("the image of catalogue entry %1 cannot be read").arg(*index));
  WriteImageFile(image, out, streamKind);
  if (withEep) WriteImageFile(eeprom, eepOut, streamKind);
  return CliExit::Ok;
}

int Catalogue(const CliArgs& args) {
  const McuFamilyKind family = FamilyOption(args);
  // OUT.hex and --eep mean nothing without --extract, so they are rejected before the library is
  // loaded.
  if (!args.IsSet(QStringLiteral("extract")) &&
      (!args.Positional().isEmpty() || args.IsSet(QStringLiteral("eep"))))
    throw UsageError{QStringLiteral("OUT.hex and --eep go with --extract N")};
  bool loaded = false;
  try {
    loaded = CliLibraryLoader().LoadHexLibrary(family, LibrarySourcesOf(args));
  } catch (const OperationError& e) {
    // Normalises CRLF line breaks in the loader's message to plain LF for the terminal.
    throw OperationError(QString(e.Text()).replace(QLatin1String("\r\n"), QLatin1String("\n")));
  }
  if (!loaded) return CliExit::Failed;  // the reason has been printed
  // Extracting happens only after the library has loaded, so the index check in Extract sees the
  // real count.
  if (args.IsSet(QStringLiteral("extract"))) return Extract(args, family);

  QList<QStringList> rows;
  const std::vector<FirmwareEntry>& entries = SharedFirmwareLibrary().Entries();
  // The loop position is printed as the index, which is the same number --extract takes.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const FirmwareEntry& e = entries[i];
    const QStringList fields{
        QString::number(i),
        e.RevisionText,
        QString::number(e.LayoutRevision),
        e.LayoutName,
        e.LayoutDescription,
        e.ModeName(),
        EntryMcu(static_cast<int>(i), family),
        e.IsExternal() ? QDir::toNativeSeparators(e.FileName) : QString::number(e.ResourceNumber)};
    QStringList cleaned;
    for (const QString& f : fields) cleaned << Field(f);
    rows << cleaned;
  }
  // The column names passed here must match the order of the fields built above.
  PrintListing(args,
               {QStringLiteral("index"), QStringLiteral("revision"), QStringLiteral("layout_revision"),
                QStringLiteral("layout"), QStringLiteral("description"), QStringLiteral("mode"),
                QStringLiteral("mcu"), QStringLiteral("source")},
               rows);
  return CliExit::Ok;
}

// A text of a layout line: ';' separates the fields and "//" starts a comment, so neither may stay in it.
QString LayoutText(QString text) {
  // ';' becomes ',' and "//" becomes "/ /". So "a;b//c" is written as "a,b/ /c".
  text.replace(QLatin1Char(';'), QLatin1Char(','));
  text.replace(QLatin1String("//"), QLatin1String("/ /"));
  return Field(text);
}

// The line of the text format (ESC.cfg) that ParseLayoutLine reads back as `e`.
QString LayoutLine(const EscLayout& e) {
  const auto hex = [](std::uint8_t b) {
    // Two uppercase hex digits with a leading zero, so 0x0F is written as "0F".
    return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
  };
  // The field order matches the header comment that Layouts prints and the order ParseLayoutLine
  // reads.
  return QStringList{LayoutText(e.Name),
                     QString::number(e.Reserved),
                     QString::number(e.DampedMinRevision),
                     QString::number(e.BecSteps),
                     LayoutText(e.Description),
                     QString::number(e.ClockMHz),
                     e.OwnHardwareData ? QStringLiteral("1") : QStringLiteral("0"),
                     LayoutText(e.BootloaderPin1),
                     LayoutText(e.BootloaderPin2),
                     hex(e.FuseLow),
                     hex(e.FuseHigh),
                     hex(e.FuseExtended)}
      .join(QLatin1Char(';'));
}

int Layouts(const CliArgs& args) {
  const McuFamilyKind family = FamilyOption(args);
  LoadLayoutLists(args, family);
  QString text = QStringLiteral(
      "// ESC layout list: name;reserved;damped min rev;BEC steps;description;clock MHz;own hardware data;\n"
      "// bootloader pin 1;bootloader pin 2;fuse low;fuse high;fuse extended\n");
  const std::vector<EscLayout>& entries = ESCLayouts().Entries();
  // Entry 0 is the list's placeholder.
  for (std::size_t i = 1; i < entries.size(); ++i) text += LayoutLine(entries[i]) + QLatin1Char('\n');
  Out(text);
  return CliExit::Ok;
}

int Bootloaders(const CliArgs& args) {
  // Without --extract, every built-in image is listed and any positional argument is an error.
  if (!args.IsSet(QStringLiteral("extract"))) {
    if (!args.Positional().isEmpty()) throw UsageError{QStringLiteral("OUT.hex goes with --extract NAME")};
    QString text = QStringLiteral("name\tsize\tload address\tchecksum\n");
    for (const QString& name : BootloaderImageNames()) {
      const std::optional<QByteArray> hex = BootloaderImageText(name);
      // A name listed by BootloaderImageNames but missing its text counts as an operation error,
      // not a usage error.
      if (!hex) throw OperationError(QStringLiteral("the bootloader image %1 is missing").arg(name));
      const BootloaderImageFacts facts = BootloaderImageFactsOf(name, *hex);
      // The load address is zero-padded to 4 hex digits and the checksum to 8.
      text += QStringLiteral("%1\t%2\t0x%3\t0x%4\n")
                  .arg(name)
                  .arg(facts.size)
                  .arg(facts.loadAddress, 4, 16, QLatin1Char('0'))
                  .arg(facts.checksum, 8, 16, QLatin1Char('0'));
    }
    Out(text);
    return CliExit::Ok;
  }
  const QString name = args.Value(QStringLiteral("extract"));
  // Exactly one output file is required. Zero or two are both usage errors.
  if (args.Positional().size() != 1)
    throw UsageError{QStringLiteral("--extract NAME needs the file to write: OUT.hex")};
  const std::optional<QByteArray> hex = BootloaderImageText(name);
  if (!hex)
    throw UsageError{
        QStringLiteral("--extract %1: no such bootloader image (quorix-cli bootloaders lists them)")
            .arg(name)};
  // The stored Intel HEX text is written byte for byte, with no conversion to binary.
  WriteWholeFile(args.Positional().first(), *hex);
  return CliExit::Ok;
}

}  // namespace

// Each command pairs its name, positional usage, options, summary and help text with the function
// that runs it.
std::vector<CliCommand> CatalogueCommands() {
  return {
      {{QStringLiteral("catalogue"),
        {QStringLiteral("[OUT.hex]")},
        [] {
          // The options are assembled in the order shown here: family, library sources, listing
          // options, extract, eep, then format.
          std::vector<CliOption> options{
              {QStringLiteral("family"), QStringLiteral("silabs|atmel"),
               QStringLiteral("the MCU family whose library is listed (default silabs)")}};
          for (const CliOption& o : HexLibraryOptions()) options.push_back(o);
          for (const CliOption& o : ListingOptions()) options.push_back(o);
          options.push_back(
              {QStringLiteral("extract"), QStringLiteral("N"),
               QStringLiteral("write the firmware image of entry N to OUT.hex instead of listing")});
          options.push_back(
              {QStringLiteral("eep"), QStringLiteral("OUT.eep"),
               QStringLiteral("with --extract: also write the EEPROM image of an Atmel entry")});
          options.push_back(FormatOption());
          return options;
        }(),
        QStringLiteral("Lists the firmware catalogue, or writes the images of one entry."),
        QStringLiteral(
            "The catalogue is built from the hex library file beside the program (or --hex-library) and the\n"
            "external firmware files of --hex-dir, in catalogue order. Below a line of the column names, "
            "each\n"
            "line holds, separated by tabs: index, firmware revision, layout revision, layout name, layout\n"
            "description, mode, MCU, and the resource number of a library entry or the file of an external\n"
            "one.\n"
            "With --extract N the firmware image of entry N is written to OUT.hex (.bin: raw binary; -\n"
            "with --format: standard output).\n"
            "Exit codes: 0 done, 1 the library cannot be loaded or an image cannot be read (the reason is "
            "on\n"
            "stderr), 2 bad command line.")},
       Catalogue},
      {{QStringLiteral("layouts"),
        {},
        [] {
          // Layouts accepts the family and the layout-list options, and takes no positional
          // argument.
          std::vector<CliOption> options{
              {QStringLiteral("family"), QStringLiteral("silabs|atmel"),
               QStringLiteral("the MCU family whose layout list is printed (default silabs)")}};
          for (const CliOption& o : LayoutListOptions()) options.push_back(o);
          return options;
        }(),
        QStringLiteral("Prints the ESC layout list in use in the text format of ESC.cfg."),
        QStringLiteral(
            "The list comes from the hex library (or --layouts-resource), with the entries of --hex-dir's\n"
            "ESC.cfg and --layouts added or replaced. The output is an ESC.cfg to start one's own from:\n"
            "one layout a line, the fields separated by ';', \"//\" starting a comment.")},
       Layouts},
      {{QStringLiteral("bootloaders"),
        {QStringLiteral("[OUT.hex]")},
        {{QStringLiteral("extract"), QStringLiteral("NAME"),
          QStringLiteral("write the Intel HEX text of the image NAME to OUT.hex instead of listing")}},
        QStringLiteral("Lists the AVR bootloader images the program carries, or writes one out."),
        QStringLiteral(
            "The images are QUORIX (the one-wire Quorix bootloader, the last 512 bytes of the flash) and\n"
            "SKBOOT (an STK500v2 bootloader, the last 1024 bytes), each for the MCUs M8, M168 and M168PA, "
            "the\n"
            "clocks 8 and 16 MHz and the signal pins PB0, PB4, PD2 and PD5, named as QUORIX_M8_16_PD2. Below "
            "a\n"
            "line of the column names each line holds, separated by tabs: name, size (bytes), load address\n"
            "and the CRC-32 of the whole flash image (0xFF below the bootloader).\n"
            "With --extract NAME the image is written to OUT.hex as it is stored.\n"
            "Exit codes: 0 done, 1 an image cannot be read or written, 2 bad command line.")},
       Bootloaders},
  };
}

}  // namespace quorix
