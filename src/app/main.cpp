#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/DemoBench.h"
#include "app/StartArguments.h"
#include "app/ui/MainWindow.h"
#include "base/CliArgs.h"
#include "base/CliDocs.h"
#include "base/DataFolder.h"
#include "base/Errors.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "base/Messages.h"
#include "base/StopSignals.h"
#include "base/SystemInfo.h"
#include "comm/ui/ProgressWindow.h"
#include "firmware/FirmwareLibrary.h"
#include "logging/ui/MessageBoxDialog.h"
#include "logging/ui/QtMessages.h"

using namespace quorix;

namespace {

CliProgramSyntax Program() {
  CliProgramSyntax p;
  p.name = ProductName();
  p.version = ProgramVersion();
  p.summary = QStringLiteral("configures and flashes ESCs that run the Quorix firmware");
  p.description = QStringLiteral(
      "QuorixSuite reads, changes and writes the settings of brushless-motor speed controllers (ESCs)\n"
      "that run the Quorix firmware, and flashes their firmware, through a 4-way interface or a\n"
      "programmer on a serial port.\n"
      "\n"
      "The FILEs given (.hex, .eep or .ini) are opened as a file dropped on the window is: a setup file\n"
      "or the settings of an image are read into the settings page, after a question.\n"
      "\n"
      "Qt's own options (such as -platform or -style) are taken as well.");
  p.arguments = QStringLiteral("[FILE...]");
  p.options = StandardOptions();
  p.options.push_back({QStringLiteral("data-dir"), QStringLiteral("DIR"),
                       QStringLiteral("keep the data and settings below DIR")});
  p.options.push_back(
      {QStringLiteral("demo"), QStringLiteral("[atmel|fc|simonk|c2|avr|isp]"),
       QStringLiteral("try it without hardware: an emulated 4-way interface with four ESCs (fc: a flight "
                      "controller with four ESCs behind its passthroughs; simonk: one Atmel ESC with the "
                      "SimonK bootloader behind an emulated USB linker; c2: an emulated C2 adapter with one "
                      "SiLabs ESC; avr: one ATmega8 ESC running the QUORIX bootloader on the simulated AVR, "
                      "interface [1]; isp: an emulated ArduinoISP with an ATmega8 ESC)")});
  p.exitStatus = QStringLiteral(
      "0 the window was closed\n1 a hex library file is missing, or --demo could not start\n2 bad command "
      "line\n");
  p.files = DataFolderFilesText();
  p.seeAlso = QStringList{QStringLiteral("quorix-cli"), QStringLiteral("quorix-hexlib"),
                          QStringLiteral("quorix-sim")};
  return p;
}

// The refusal to start when a hex library file is missing (empty when both are there): the two names and
// the folder they are looked for in.
QString MissingHexLibrariesText() {
  const QString siLabs = HexLibraryFileName(McuFamilyKind::SiLabs);
  const QString atmel = HexLibraryFileName(McuFamilyKind::Atmel);
  QString missing;
  for (const QString& name : {siLabs, atmel})
    if (!QFileInfo::exists(ShippedFileName(name)) && missing.isEmpty()) missing = ShippedFileName(name);
  if (missing.isEmpty()) return {};
  return FormatMessage(
      QStringLiteral("One or more hex file librarys not found!\\nPlease copy \"%s\" and \"%s\" into the "
                     "application folder \"%s\""),
      {siLabs, atmel, QDir::toNativeSeparators(QFileInfo(missing).absolutePath() + QLatin1Char('/'))});
}

}  // namespace

int main(int argc, char* argv[]) {
  // --help and --version are answered before anything of the window system is started.
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  if (const std::optional<int> answered = RunStandardOptions(Program(), args)) return *answered;
  // A bad command line ends the run before the window system starts, and again after it took its own
  // options.
  const auto refuse = [](const StartArguments& start) {
    std::fprintf(stderr, "QuorixSuite: %s\n'QuorixSuite --help' lists the options.\n",
                 qPrintable(start.error));
    return 2;
  };
  if (const StartArguments early = StartArguments::Parse(args, true); !early.error.isEmpty())
    return refuse(early);

  QApplication app(argc, argv);
  const StartArguments start = StartArguments::Parse(QApplication::arguments().mid(1), false);
  if (!start.error.isEmpty()) return refuse(start);
  // A file that is not there would otherwise be passed over without a word.
  for (const QString& file : start.files) {
    if (!QFileInfo(file).isFile()) {
      StartArguments missing;
      missing.error = QStringLiteral("%1: no such file").arg(file);
      return refuse(missing);
    }
  }
  if (!start.dataDir.isEmpty()) SetDataFolder(start.dataDir);
  QApplication::setApplicationName(ProductName());
  QApplication::setApplicationDisplayName(ProductName());
  QApplication::setApplicationVersion(ProgramVersion());
  InstallGuiServices();

  // Without both hex library files the program does not start. The box needs a screen to be seen on;
  // the text also goes to stderr.
  if (const QString missing = MissingHexLibrariesText(); !missing.isEmpty()) {
    const QString platform = QGuiApplication::platformName();
    QtMessages messages;
    std::optional<ScopedMessages> installed;
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
      installed.emplace(messages);
    try {
      AbortWithMessage(missing);
    } catch (const SilentAbort&) {
    }
    if (installed)
      std::fprintf(stderr, "QuorixSuite: %s\n",
                   qPrintable(QString(missing).replace(QLatin1String("\r\n"), QLatin1String("\n"))));
    return 1;
  }

  // The emulated board runs on a thread of this program and ends with it.
  std::unique_ptr<DemoBench> demo;
  if (start.demo) {
    try {
      demo = std::make_unique<DemoBench>(*start.demo);
    } catch (const std::runtime_error& e) {
      std::fprintf(stderr, "QuorixSuite: --demo: %s\n", e.what());
      return 1;
    }
  }

  MainWindow window;
  if (demo) {
    // Listing the ports lets events run, the first idle pass among them: the start interface comes first.
    window.SetStartInterface(demo->Interface(), demo->PortPath());
    // A serial ISP programmer is chosen on the same port list as a serial interface.
    if (InterfaceOf(demo->Interface()).panel != ConnectionPanel::C2AdapterList)
      window.AddExtraPort(demo->PortPath(), demo->Description());
    window.GetTarget().SetPortName(demo->PortPath());
    window.GetTarget().MarkEmulatedPort(demo->PortPath());
    if (!demo->IspProgrammer().isEmpty()) window.ChooseIspProgrammer(demo->IspProgrammer());
  }
  QtMessages messages(&window);
  const ScopedMessages installedMessages(messages);
  QtProgressDisplay progress(&window);
  const ScopedProgressDisplay installedProgress(progress);
  // SIGINT and SIGTERM stop the motors before the program ends.
  StopSignals stopSignals;
  QObject::connect(&stopSignals, &StopSignals::requested, &window, [&window] {
    window.StopOnSignal();
    QApplication::quit();
  });
  window.show();
  // Files named on the command line (by the desktop entry, say) open as a drop on the window does.
  window.OpenFiles(start.files);
  return QApplication::exec();
}
