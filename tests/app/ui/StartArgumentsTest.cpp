// QuorixSuite's command line: its options, the files it opens as a drop on the window opens them, and the
// exit code of a bad command line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

#include "app/StartArguments.h"
#include "app/ui/MainWindow.h"
#include "base/DataFolder.h"
#include "base/IntelHex.h"
#include "firmware/DemoFirmware.h"
#include "firmware/FirmwareLibrary.h"
#include "settings/EscSettings.h"
#include "support/FlashCases.h"
#include "support/ScriptedMessages.h"
#include "support/TempFolder.h"

using namespace quorix;

namespace {

// Each row goes straight into Parse. The rows show these rules. A word without a leading dash is a
// file. "--" ends the options, so "--odd.eep" becomes a file. A bare --demo means SiLabs, and a
// following word that is no family name ("x.hex") stays a file. Family names match in any case
// ("C2", "FC", "SimonK", "AVR"). "--demo=silabs" is still refused.
TEST(StartArgumentsTest, OptionsFilesAndErrors) {
  using F = DemoBench::Family;
  const struct {
    QStringList args;
    // Set on rows where window-system options may still be in the list. The "-platform offscreen
    // a.hex" row expects neither a file nor an error, and the rows "--bogus" and a lone
    // "--data-dir" expect an error with it set.
    bool qtOptionsLeft;
    QString dataDir;
    std::optional<F> demo;
    QStringList files;
    // Empty when the row expects no error. When it is set, the other fields are not compared.
    QString error;
  } cases[] = {
      {{"a.hex"}, false, {}, {}, {"a.hex"}, {}},
      {{"--data-dir", "d", "s.ini", "--demo"}, false, "d", F::SiLabs, {"s.ini"}, {}},
      {{"--demo", "atmel", "--data-dir=d"}, false, "d", F::Atmel, {}, {}},
      {{"--demo=atmel", "--", "--odd.eep"}, false, {}, F::Atmel, {"--odd.eep"}, {}},
      {{"--demo", "x.hex"}, false, {}, F::SiLabs, {"x.hex"}, {}},
      {{"--demo", "isp"}, false, {}, F::Isp, {}, {}},
      {{"--demo", "c2"}, false, {}, F::C2, {}, {}},
      {{"--demo=C2", "x.hex"}, false, {}, F::C2, {"x.hex"}, {}},
      // Before the window system took its options, "-platform offscreen" is its own.
      {{"-platform", "offscreen", "a.hex"}, true, {}, {}, {}, {}},
      {{"--bogus"}, true, {}, {}, {}, "unknown option: --bogus"},
      {{"a.hex", "--bogus"}, false, {}, {}, {"a.hex"}, "unknown option: --bogus"},
      {{"-bogus"}, false, {}, {}, {}, "unknown option: -bogus"},
      {{"--demo", "fc", "b.hex"}, false, {}, F::FlightController, {"b.hex"}, {}},
      {{"--demo=FC"}, false, {}, F::FlightController, {}, {}},
      {{"--demo=silabs"},
       false,
       {},
       F::SiLabs,
       {},
       "--demo takes atmel, fc, simonk, c2, avr, isp or no value, not \"silabs\""},
      {{"--demo", "SimonK"}, false, {}, F::SimonK, {}, {}},
      {{"--demo=simonk", "y.hex"}, false, {}, F::SimonK, {"y.hex"}, {}},
      {{"--demo", "AVR", "y.hex"}, false, {}, F::Avr, {"y.hex"}, {}},
      {{"--demo=avr"}, false, {}, F::Avr, {}, {}},
      {{"--data-dir"}, true, {}, {}, {}, "--data-dir needs a value (DIR)"},
  };
  for (const auto& c : cases) {
    const std::string what = c.args.join(' ').toStdString();
    // The joined arguments in what label every failure, so a broken row can be found among the
    // others.
    const StartArguments parsed = StartArguments::Parse(c.args, c.qtOptionsLeft);
    EXPECT_EQ(parsed.error, c.error) << what;
    // Once an error is expected, the remaining fields are left unchecked. So F::SiLabs in the
    // "--demo=silabs" row is never compared.
    if (!c.error.isEmpty()) continue;
    EXPECT_EQ(parsed.dataDir, c.dataDir) << what;
    EXPECT_EQ(parsed.demo, c.demo) << what;
    EXPECT_EQ(parsed.files, c.files) << what;
  }
}

// An unknown option ends the program with exit code 2 and says so, before a window opens.
TEST(StartArgumentsTest, TheProgramRefusesUnknownOptions) {
  // The temporary folder serves as --data-dir, so the started program works in a throwaway data
  // folder.
  QTemporaryDir data;
  for (const QString& bad : {QStringLiteral("--bogus"), QStringLiteral("-bogus")}) {
    QProcess program;
    // No "-platform offscreen" is passed here, so the check has to end the program before any
    // window is made.
    program.start(QStringLiteral(QUORIX_SUITE), {QStringLiteral("--data-dir"), data.path(), bad});
    // 20 seconds to exit. A program that got past the option check would not end by itself.
    ASSERT_TRUE(program.waitForFinished(20000)) << "the program started anyway: " << bad.toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 2) << bad.toStdString();
    // The error goes to standard error, with the program name in front of the parser's own text.
    EXPECT_TRUE(QString::fromLocal8Bit(program.readAllStandardError())
                    .contains(QStringLiteral("QuorixSuite: unknown option: ") + bad));
  }
}

TEST(StartArgumentsTest, TheProgramRefusesAFileThatIsNotThere) {
  QTemporaryDir data;
  const QString missing = data.filePath(QStringLiteral("missing.hex"));
  QProcess program;
  // Here the window system runs offscreen, so only the file check stands between this start and a
  // window. The path lies inside an existing temporary folder but names no file.
  program.start(QStringLiteral(QUORIX_SUITE), {QStringLiteral("-platform"), QStringLiteral("offscreen"),
                                               QStringLiteral("--data-dir"), data.path(), missing});
  ASSERT_TRUE(program.waitForFinished(20000)) << "the program started anyway";
  EXPECT_EQ(program.exitCode(), 2);
  EXPECT_TRUE(QString::fromLocal8Bit(program.readAllStandardError())
                  .contains(QStringLiteral("QuorixSuite: %1: no such file").arg(missing)));
}

// Points the data folder at the TempFolder's directory and the firmware library at the program
// folder before each test.
class OpenFilesTest : public ::testing::Test, protected TempFolder {
 protected:
  void SetUp() override {
    SetDataFolder(dir.path());
    SharedFirmwareLibrary().SetLibraryFolder(QStringLiteral(QUORIX_PROGRAM_DIR));
  }
};

// A file the program is started with opens as a dropped one: after the question, the settings page shows
// the file's settings. More than one file is refused as a drop of more is.
TEST_F(OpenFilesTest, AFileGivenOnTheCommandLineOpensAsADroppedOne) {
  // AcceptUnlisted is set before decoding. The demo block is decoded, renamed and encoded again,
  // so the .eep file carries a name the page can only have read from it.
  EscSettings q;
  q.AcceptUnlisted = true;
  QByteArray block = DemoSettingsBlock(FlashRelease("Kestrel_8", "#QUORIX#Am8A#"));
  ASSERT_TRUE(q.DecodeBlock(block, false, false));
  q.Name = QStringLiteral("Command line");
  ASSERT_TRUE(q.EncodeBlock(block, true, true));
  const QString eep = Path(QStringLiteral("kestrel.eep"));
  // The block is written as an Intel hex file at address 0, the form the program opens as .eep.
  ASSERT_TRUE(WriteHexFile(block, 0, eep, true));

  ScriptedMessages messages;
  MainWindow window;
  window.show();
  // Up to five rounds of events until the window reports it has started. OpenFiles is called only
  // after that.
  for (int i = 0; i < 5 && !window.Started(); ++i) QApplication::processEvents();
  // The Yes is queued before OpenFiles, so it answers the "Read setup from hex file" question that
  // the file raises.
  messages.Answer({MsgResult::Yes});
  // The path goes through Parse, so the window gets the file list exactly as the command line
  // would give it.
  window.OpenFiles(StartArguments::Parse({eep}, false).files);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  ASSERT_EQ(messages.Texts().value(0), QStringLiteral("Read setup from hex file \"%1\"?").arg(eep));
  auto* name = window.findChild<QLineEdit*>(QStringLiteral("edt_Eep_Name"));
  ASSERT_TRUE(name);
  EXPECT_EQ(name->text(), QStringLiteral("Command line"));
  auto* description = window.findChild<QGroupBox*>(QStringLiteral("grb_ESC_Description"));
  ASSERT_TRUE(description);
  // The group box title must match the edited settings' layout description. The check on the next
  // line keeps an empty title from passing both sides.
  EXPECT_EQ(description->title(), window.Session().EditedSettings().LayoutDescription);
  EXPECT_FALSE(description->title().isEmpty());

  // Two files are refused with the drop's message. UnusedAnswers of 0 shows the single Yes went to
  // the first file's question and the refusal asked nothing.
  window.OpenFiles({eep, eep});
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_EQ(messages.Texts().last(), QStringLiteral("Drag and drop is only allowed for a single file."));
  EXPECT_EQ(messages.UnusedAnswers(), 0);
}

}  // namespace
