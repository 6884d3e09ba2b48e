// quorix-hexlib: builds a hex library file from a folder of firmware files.

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

#include "base/CliArgs.h"
#include "base/CliDocs.h"
#include "base/CliMessages.h"
#include "base/Errors.h"
#include "base/Messages.h"
#include "base/SystemInfo.h"
#include "firmware/HexLibBuilder.h"

using namespace quorix;

namespace {

// Run returns these, and BuildSyntax and Program() describe them. 0: the library was built, or
// help was asked for. 1: the build threw OperationError or SilentAbort. 2: Run refused the command
// line.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The text is converted to the local 8-bit encoding and flushed at once, so lines sent to stdout
// and stderr show up in the order Run writes them.
void Print(FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  std::fflush(stream);
}

// A fresh value is built on each call. Run adds the verbosity options to its own copy before
// parsing, and that change never reaches the copy stored in Program().
CliCommandSyntax BuildSyntax() {
  return {
      QStringLiteral("build"),
      {QStringLiteral("FOLDER"), QStringLiteral("OUT.rcc")},
      {{QStringLiteral("family"), QStringLiteral("silabs|atmel"),
        QStringLiteral("the MCU family of the images")},
       {QStringLiteral("file-version"), QStringLiteral("TEXT"),
        QStringLiteral("the version the library reports when it is loaded (default: this program's)")}},
      QStringLiteral("Builds a hex library file from a folder of firmware files."),
      QStringLiteral(
          "FOLDER holds an ESC layout list in text form (ESC.cfg, or BESC.cfg) and the firmware images,\n"
          "also in sub-folders: SiLabs images as .hex files, Atmel images as a .hex file with an .eep file\n"
          "of the same name. Each image's settings block gives its revision, layout, mode and defaults.\n"
          "Name OUT QuorixSiLabsHex.rcc or QuorixAtmelHex.rcc and put it beside the program to use it.\n"
          "Exit codes: 0 built, 1 an image or the layout list is not right (the reason is on stderr),\n"
          "2 bad command line.")};
}

// The lambda runs only on the first call and fills a function-local static. Every later call gets
// a reference to that same object, which lasts until the program ends.
const CliProgramSyntax& Program() {
  static const CliProgramSyntax program = [] {
    CliProgramSyntax p;
    p.name = QStringLiteral("quorix-hexlib");
    p.version = ProgramVersion();
    p.summary = QStringLiteral("builds the hex library file of Quorix ESC firmware images");
    p.description = QStringLiteral(
        "quorix-hexlib builds the hex library file that QuorixSuite and quorix-cli read their firmware\n"
        "catalogue and ESC layout list from, out of a folder of firmware files and a layout list.");
    p.commands.push_back(BuildSyntax());
    p.options = StandardOptions();
    p.options.insert(p.options.end(), VerbosityOptions().begin(), VerbosityOptions().end());
    p.exitStatus = QStringLiteral(
        "0 built\n"
        "1 an image or the layout list is not right (the reason is on stderr)\n"
        "2 bad command line\n");
    p.files = DataFolderFilesText();
    p.seeAlso = QStringList{QStringLiteral("quorix-cli"), QStringLiteral("QuorixSuite")};
    return p;
  }();
  return program;
}

// `args` excludes the program name. The checks run in order: no arguments, then the standard
// options, then the command name, then parsing, then help, then the family. Each refusal returns
// before anything is built.
int Run(const QStringList& args) {
  if (args.isEmpty()) {
    Print(stderr, ProgramUsage(Program()));
    return kExitUsage;
  }
  // A value here means the options were fully handled, and that value is the exit code.
  if (const std::optional<int> answered = RunStandardOptions(Program(), args)) return *answered;
  CliCommandSyntax syntax = BuildSyntax();
  if (args.first() != syntax.name) {
    Print(stderr, QStringLiteral("quorix-hexlib: unknown command: %1\n\n").arg(args.first()) +
                      ProgramUsage(Program()));
    return kExitUsage;
  }
  syntax.options.insert(syntax.options.end(), VerbosityOptions().begin(), VerbosityOptions().end());
  CliArgs parsed;
  // The command name "build" is dropped, so only its own options and its FOLDER and OUT.rcc
  // arguments are parsed.
  if (!parsed.Parse(syntax, args.mid(1))) {
    Print(stderr, QStringLiteral("quorix-hexlib build: %1\n\n").arg(parsed.Error()) +
                      UsageText(syntax, Program().name));
    return kExitUsage;
  }
  if (parsed.HelpRequested()) {
    Print(stdout, UsageText(syntax, Program().name));
    return kExitOk;
  }
  // The family is lowercased before comparing, so "SiLabs" and "ATMEL" are accepted. Any other
  // text maps to None and ends with exit 2.
  const QString familyName = parsed.Value(QStringLiteral("family")).toLower();
  const McuFamilyKind family = familyName == QLatin1String("silabs")  ? McuFamilyKind::SiLabs
                               : familyName == QLatin1String("atmel") ? McuFamilyKind::Atmel
                                                                      : McuFamilyKind::None;
  if (family == McuFamilyKind::None) {
    Print(stderr, QStringLiteral("quorix-hexlib build: --family must be silabs or atmel\n"));
    return kExitUsage;
  }
  const QString version = parsed.IsSet(QStringLiteral("file-version"))
                              ? parsed.Value(QStringLiteral("file-version"))
                              : ProgramVersion();

  // These messages stay installed until Run returns, so they are in place for the whole build. Any
  // verbosity below zero makes them quiet.
  CliMessages messages;
  messages.SetQuiet(parsed.Verbosity() < 0);
  const ScopedMessages installed(messages);
  // The two positionals are read in the order the syntax names them: the folder first, then the
  // output file.
  const QString folder = parsed.Positional()[0];
  const QString out = parsed.Positional()[1];
  try {
    const HexLibraryContent content = BuildHexLibrary(folder, out, family, version);
    // -v: every image taken, on stderr; -q: not even the summary.
    if (parsed.Verbosity() > 0)
      for (const FirmwareEntry& e : content.entries)
        Print(stderr, QStringLiteral("%1 %2 %3\n").arg(e.RevisionText, e.LayoutName, e.ModeName()));
    // The summary is printed at normal and higher verbosity. For example, it reads "out.rcc: 12
    // ESC layouts, 40 firmware images", with the path shown in native separators.
    if (parsed.Verbosity() >= 0)
      Print(stdout, QStringLiteral("%1: %2 ESC layouts, %3 firmware images\n")
                        .arg(QDir::toNativeSeparators(out))
                        .arg(content.layoutCount)
                        .arg(content.entries.size()));
    return kExitOk;
  } catch (const OperationError& e) {
    // CRLF pairs in the error text become plain newlines before it goes to stderr.
    Print(stderr, QStringLiteral("Error: %1\n")
                      .arg(QString(e.Text()).replace(QLatin1String("\r\n"), QLatin1String("\n"))));
    return kExitFailed;
  } catch (const SilentAbort&) {
    return kExitFailed;
  }
}

}  // namespace

// The QCoreApplication must exist before arguments() is read. mid(1) drops the program name, so
// Run sees the command first.
int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("quorix-hexlib"));
  return Run(QCoreApplication::arguments().mid(1));
}
