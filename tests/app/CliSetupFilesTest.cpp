/*
 * Runs the CLI's save-ini, load-ini, apply, decode and show commands on settings blocks built in
 * the test, then checks exit codes, standard error and the bytes written. Block encodes an
 * EscSettings that holds its own value in each available parameter, and FlashImage places such a
 * block at kEepSiLabsAddress inside an 8192-byte image. The fixture writes the layout list in
 * SetUp, and Run appends it through --layouts to every command it starts. Round trips compare hex
 * dumps of the block going in with the block coming out, and refusals also check that no output
 * file is left behind.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "base/IntelHex.h"
#include "base/TextTools.h"
#include "settings/EscSettings.h"
#include "support/CliRun.h"
#include "support/TempFolder.h"

using namespace quorix;

namespace {

// The layout list the commands are given: XP_7A runs damped from layout 14, Plain_12A never, Bec_18A has
// two BEC steps.
const QByteArray kLayouts =
    "XP_7A;0;14;0;Test XP 7A;\r\n"
    "Plain_12A;0;255;0;Test plain 12A;\r\n"
    "Bec_18A;0;255;2;Test 18A with BEC;\r\n";

// Inputs for Block. The defaults describe a MAIN ESC of layout revision 20 on Bec_18A named Front
// left, and Block({}) uses all of them.
struct Esc {
  EscModeKind mode = EscModeKind::Main;
  int rev = 20;
  QString layout = QStringLiteral("Bec_18A");
  QString name = QStringLiteral("Front left");
  int salt = 0;  // shifts every parameter value, so that two blocks differ everywhere
};

// A settings block as the program writes it: every parameter the ESC has holds a value of its own.
QByteArray Block(const Esc& e) {
  // Builds the identity fields first and then fills the parameters, so the values depend on the
  // mode and revision chosen above.
  EscSettings q;
  q.EscMode = e.mode;
  q.Eep_Layout_Revision = static_cast<std::uint8_t>(e.rev);
  q.SetRevisionForLayout();
  q.LayoutName = e.layout;
  q.McuTag = QStringLiteral("#QUORIX#F330#");
  q.McuFamily = McuFamilyKind::SiLabs;
  q.Name = e.name;
  // Walks the parameters in enum order from Gov_P_Gain to Pwm_Dither. It skips any parameter
  // without a byte (null ParamByte) and any that IsParamAvailable rejects. Each remaining
  // parameter gets p*3+1+salt, cut to a byte: enum value 5 with salt 0 gives 16, and with salt 2
  // gives 18.
  for (int p = int(EepParam::Eep_Pgm_Gov_P_Gain); p <= int(EepParam::Eep_Pgm_Pwm_Dither); ++p)
    if (q.ParamByte(EepParam(p)) && q.IsParamAvailable(EepParam(p)))
      *q.ParamByte(EepParam(p)) = std::uint8_t(p * 3 + 1 + e.salt);
  QByteArray block;
  // The encoded bytes are the expected block in every later comparison, so any change here moves
  // all the round trips together.
  q.EncodeBlock(block, true, false);
  return block;
}

QByteArray FlashImage(const QByteArray& block) {
  // The image starts erased to 0xFF. Every byte before the settings address is then set to i*7,
  // wrapping as char, so the region is not uniform and the apply test can check that it survives
  // unchanged.
  QByteArray image(8192, char(0xFF));
  for (int i = 0; i < kEepSiLabsAddress; ++i) image[i] = char(i * 7);
  image.replace(kEepSiLabsAddress, kEepBlockSize, block);
  return image;
}

// Space-separated hex, so a failing comparison prints bytes that can be read.
std::string Hex(const QByteArray& bytes) {
  return bytes.toHex(' ').toStdString();
}

// Gets Path, WriteFile and ReadFile from TempFolder. Every file a test writes or reads lives in
// that folder.
class CliSetupFilesTest : public ::testing::Test, protected TempFolder {
 protected:
  // Each test gets a fresh layout list file, and Run passes its path to the CLI.
  void SetUp() override { layouts = WriteFile("layouts.cfg", kLayouts); }

  // Writes the block as Intel HEX starting at address 0 and returns its path, so a call can be
  // written straight into an argument list.
  QString WriteEep(const QString& name, const QByteArray& block) const {
    WriteHexFile(block, 0, Path(name), true);
    return Path(name);
  }
  // Runs a command with the layout list.
  CliRun Run(QStringList args) const {
    // The Atmel and help tests call RunQuorixCli directly because they must run without this
    // option.
    args << QStringLiteral("--layouts") << layouts;
    return RunQuorixCli(args);
  }

  QString layouts;
};

TEST_F(CliSetupFilesTest, SaveIniAndLoadIniGiveTheBlockBack) {
  // Covers all three modes, several layout revisions and all three listed layouts, including
  // Plain_12A, which never runs damped.
  const Esc escs[] = {
      {EscModeKind::Main, 20},          {EscModeKind::Tail, 14, "XP_7A"},     {EscModeKind::Multi, 20},
      {EscModeKind::Multi, 9, "XP_7A"}, {EscModeKind::Tail, 10, "Plain_12A"}, {EscModeKind::Main, 16},
  };
  for (const Esc& esc : escs) {
    const QByteArray block = Block(esc);
    const std::string where = std::to_string(int(esc.mode)) + " rev " + std::to_string(esc.rev);
    // From an .eep block and from a whole flash image alike.
    for (const QString& image : {WriteEep("in.eep", block), WriteFile("in.bin", FlashImage(block))}) {
      // Removing the previous output means a save that writes nothing cannot pass by reading the
      // last iteration's file.
      QFile::remove(Path("out.ini"));
      const CliRun save = Run({"save-ini", image, Path("out.ini")});
      ASSERT_EQ(save.exitCode, 0) << where << save.err.toStdString();
      // save-ini reports only on standard error and prints nothing to standard output.
      EXPECT_TRUE(save.out.isEmpty());
      const QByteArray ini = ReadFile(Path("out.ini"));
      // The setup file uses CRLF line endings and opens with a DateTime section.
      EXPECT_TRUE(ini.startsWith("[DateTime]\r\nCreated=")) << ini.constData();
      EXPECT_TRUE(ini.contains("\r\n[Name]\r\nName=Front left\r\n")) << ini.constData();

      // load-ini chooses its output format from the extension. A .bin file holds the raw block,
      // even when the input was a whole flash image, while a .eep file holds Intel HEX that
      // ReadHexFileImage turns back into the block.
      const CliRun toBin = Run({"load-ini", Path("out.ini"), Path("back.bin")});
      ASSERT_EQ(toBin.exitCode, 0) << where << toBin.err.toStdString();
      EXPECT_EQ(Hex(ReadFile(Path("back.bin"))), Hex(block)) << where;

      const CliRun toEep = Run({"load-ini", Path("out.ini"), Path("back.eep")});
      ASSERT_EQ(toEep.exitCode, 0) << where << toEep.err.toStdString();
      EXPECT_EQ(Hex(ReadHexFileImage(Path("back.eep"))), Hex(block)) << where;
    }
  }
}

// Runs without --layouts: the family in the MCU tag must lead load-ini to a layout library of its
// own.
TEST_F(CliSetupFilesTest, AnAtmelSetupFileFindsItsLayoutInTheAtmelLibrary) {
  // No layout options: the shipped library of the family the file names holds the layout.
  EscSettings q;
  q.EscMode = EscModeKind::Multi;
  q.SetRevisionForLayout();
  q.LayoutName = QStringLiteral("Kestrel_8");
  q.McuTag = QStringLiteral("#QUORIX#Am8A#");
  q.McuFamily = McuFamilyKind::Atmel;
  q.Name = QStringLiteral("Rear");
  QByteArray block;
  q.EncodeBlock(block, true, false);
  const QString eep = WriteEep("atmel.eep", block);
  // save-ini has to succeed first, because load-ini reads the setup file it writes.
  ASSERT_EQ(RunQuorixCli({"save-ini", eep, Path("atmel.ini")}).exitCode, 0);
  const CliRun load = RunQuorixCli({"load-ini", Path("atmel.ini"), Path("atmel-back.bin")});
  ASSERT_EQ(load.exitCode, 0) << load.err.toStdString();
  // An identical hex dump shows the layout was found and every byte came back.
  EXPECT_EQ(Hex(ReadFile(Path("atmel-back.bin"))), Hex(block));
}

// Source and destination differ in layout, name and salt, so every copied byte can be told apart
// from one the destination kept.
TEST_F(CliSetupFilesTest, ApplyOfTheSameRevisionReplacesOnlyTheSettings) {
  const QByteArray source = Block({EscModeKind::Main, 20, "Bec_18A", "Source", 1});
  const QByteArray dest = Block({EscModeKind::Main, 20, "XP_7A", "Dest", 2});
  const QString sourceFile = WriteEep("source.eep", source);
  const QString destFile = WriteFile("dest.bin", FlashImage(dest));
  // The destination is a flash image, so its parameters sit at kEepSiLabsAddress plus their offset
  // in the block, while the source is a bare block.
  const auto offset = [](EepParam p) { return kEepSiLabsAddress + EepOffset(p); };

  // An empty errContains places no demand on standard error. Without --yes, --rename is answered
  // No, as the recorded answer shows.
  struct {
    QStringList options;
    QString name;
    bool throttleCopied, directionCopied;
    QString errContains;
  } cases[] = {
      {{}, "Dest", true, true, {}},
      {{"--no-throttle", "--no-direction"}, "Dest", false, false, {}},
      {{"--rename", "--yes"}, "Source", true, true, "Change target name to \"Source\"?\n  -> answered: Yes"},
      {{"--rename"}, "Dest", true, true, "Change target name to \"Source\"?\n  -> answered: No"},
  };
  for (const auto& c : cases) {
    const std::string where = c.options.join(' ').toStdString();
    // Removed so that a run which writes nothing cannot pass on the previous case's file.
    QFile::remove(Path("out.bin"));
    const CliRun run = Run(QStringList{"apply", sourceFile, destFile, Path("out.bin")} + c.options);
    ASSERT_EQ(run.exitCode, 0) << where << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(c.errContains)) << where << run.err.toStdString();
    const QByteArray out = ReadFile(Path("out.bin"));
    // Output into a flash image keeps the image's full size.
    ASSERT_EQ(out.size(), 8192) << where;
    // Everything before the settings block must be exactly the destination's.
    EXPECT_EQ(out.left(kEepSiLabsAddress), FlashImage(dest).left(kEepSiLabsAddress)) << where;
    // The layout text stays the destination's, space-padded to 16 bytes, whatever the source
    // holds.
    EXPECT_EQ(out.mid(offset(EepParam::Eep_ESC_Layout), 16), QByteArray("#XP_7A#").leftJustified(16))
        << where;
    EXPECT_EQ(out.mid(offset(EepParam::Eep_Name), 16), c.name.toLatin1().leftJustified(16)) << where;
    // These three parameters come from the source in every case.
    for (EepParam p :
         {EepParam::Eep_Pgm_Gov_P_Gain, EepParam::Eep_Pgm_Beep_Strength, EepParam::Eep_Pgm_Main_Spoolup_Time})
      EXPECT_EQ(out[offset(p)], source[EepOffset(p)]) << where << " " << EepParamName(p).toStdString();
    // Checks one parameter against the source when copied is true and against the destination
    // otherwise.
    const auto expectFrom = [&](EepParam p, bool copied) {
      EXPECT_EQ(out[offset(p)], (copied ? source : dest)[EepOffset(p)])
          << where << " " << EepParamName(p).toStdString();
    };
    expectFrom(EepParam::Eep_Pgm_Ppm_Min_Throttle, c.throttleCopied);
    expectFrom(EepParam::Eep_Pgm_Ppm_Max_Throttle, c.throttleCopied);
    expectFrom(EepParam::Eep_Pgm_Direction, c.directionCopied);
  }
}

// A source of layout revision 9 meets a destination of revision 14, so apply asks before it
// translates.
TEST_F(CliSetupFilesTest, ApplyAcrossRevisionsTranslatesOnlyWhenAnsweredYes) {
  Esc old{EscModeKind::Main, 9, "XP_7A", "Old"};
  QByteArray source = Block(old);
  // Fixed source values make the translated results checked below predictable, independent of
  // Block's formula.
  source[EepOffset(EepParam::Eep_Pgm_Gov_P_Gain)] = 3;
  source[EepOffset(EepParam::Eep_Pgm_Gov_Mode)] = 3;
  const QString sourceFile = WriteEep("old.eep", source);
  const QByteArray dest = Block({EscModeKind::Main, 14, "XP_7A", "New"});
  const QString destFile = WriteEep("new.eep", dest);
  const QString question =
      "Question: Found different version of Quorix.\nSource: Rev.2.4 vs. destination: Rev.8.0\n"
      "Do you want to transform the parameters to the best match?\n";

  // The first run has no answer option: with standard input not a terminal, the question defaults
  // to No. The second run answers No explicitly.
  for (const QStringList& options : {QStringList{}, QStringList{"--no"}}) {
    const CliRun refused = Run(QStringList{"apply", sourceFile, destFile, Path("refused.eep")} + options);
    EXPECT_EQ(refused.exitCode, 1);
    // Without --no the question is not asked either: nothing answers it on a pipe.
    EXPECT_TRUE(refused.err.contains(
        question + (options.isEmpty() ? "  -> answered: No (not asked: no terminal; --yes answers Yes)\n"
                                      : "  -> answered: No\n")))
        << refused.err.toStdString();
    EXPECT_TRUE(
        refused.err.contains("Warning: Cannot apply settings: Found different version of EEprom structure "
                             "without transformation."))
        << refused.err.toStdString();
    // A refused apply must not create its output file.
    EXPECT_FALSE(QFile::exists(Path("refused.eep")));
  }

  const CliRun run = Run({"apply", sourceFile, destFile, Path("out.eep"), "--yes"});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains(question + "  -> answered: Yes\n")) << run.err.toStdString();
  const QByteArray out = ReadHexFileImage(Path("out.eep"));
  // A .eep output holds only the settings block, not a flash image.
  ASSERT_EQ(out.size(), kEepBlockSize);
  EXPECT_EQ(out.left(3), dest.left(3)) << "the destination keeps its revisions";
  EXPECT_EQ(out[EepOffset(EepParam::Eep_Pgm_Gov_Mode)], 4) << "Off on the newer scale";
  EXPECT_EQ(out[EepOffset(EepParam::Eep_Pgm_Gov_P_Gain)], 3 + 3) << "0.75 on the thirteen-step scale of 8.0";
  EXPECT_EQ(out[EepOffset(EepParam::Eep_Pgm_Comm_Timing)], dest[EepOffset(EepParam::Eep_Pgm_Comm_Timing)])
      << "a setting the source has not";
  // mid(96) takes everything from byte 96 to the end. Equality with a 16-byte name therefore means
  // the block ends 16 bytes after byte 96.
  EXPECT_EQ(out.mid(96), QByteArray("New").leftJustified(16));
}

// Uses a setup file as the source and a bare block in a .bin file as the destination.
TEST_F(CliSetupFilesTest, ApplyFromASetupFile) {
  const QByteArray source = Block({EscModeKind::Main, 20, "Bec_18A", "Heli", 5});
  ASSERT_EQ(Run({"save-ini", WriteEep("source.eep", source), Path("source.ini")}).exitCode, 0);
  // Same layout and revision as the source, but an empty name and a different salt.
  const QByteArray dest = Block({EscModeKind::Main, 20, "Bec_18A", "", 9});
  const CliRun run =
      Run({"apply", Path("source.ini"), WriteFile("dest.bin", dest), Path("out.hex"), "--rename"});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_TRUE(run.err.isEmpty()) << "an unnamed destination takes the name without asking: "
                                 << run.err.toStdString();
  // Every setting and the name come from the source, and the layout matches, so the output equals
  // the source block byte for byte.
  EXPECT_EQ(Hex(ReadHexFileImage(Path("out.hex"))), Hex(source));
}

// A damped setting applied to a target that never runs damped only warns, while a mode mismatch
// refuses.
TEST_F(CliSetupFilesTest, ApplyPrintsWhyItRefusesOrWarns) {
  QByteArray damped = Block({EscModeKind::Tail, 14, "XP_7A", "Damped"});
  // Sets a PWM frequency value on the XP_7A source, which the layout list lets run damped from
  // revision 14.
  damped[EepOffset(EepParam::Eep_Pgm_Pwm_Freq)] = 4;
  const QString dampedFile = WriteEep("damped.eep", damped);
  const QByteArray plain = Block({EscModeKind::Tail, 14, "Plain_12A", "Plain"});
  const QString plainFile = WriteEep("plain.eep", plain);
  const QString mainFile = WriteEep("main.eep", Block({EscModeKind::Main, 14, "XP_7A"}));

  const CliRun warned = Run({"apply", dampedFile, plainFile, Path("out.eep")});
  EXPECT_EQ(warned.exitCode, 0) << warned.err.toStdString();
  EXPECT_TRUE(warned.err.contains(
      "Warning: Target is not able to run in damped mode.\nPWM frequency setting will not be applied."))
      << warned.err.toStdString();
  // The target keeps its own PWM frequency byte, as the warning says.
  EXPECT_EQ(ReadHexFileImage(Path("out.eep"))[EepOffset(EepParam::Eep_Pgm_Pwm_Freq)],
            plain[EepOffset(EepParam::Eep_Pgm_Pwm_Freq)]);

  // A MAIN source on a TAIL target is refused with exit 1, and nothing is written.
  const CliRun refused = Run({"apply", mainFile, plainFile, Path("mode.eep")});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.err.contains("Cannot apply settings: ESC mode (MAIN - TAIL - MULTI) does not match."))
      << refused.err.toStdString();
  EXPECT_FALSE(QFile::exists(Path("mode.eep")));
}

// Each case pairs a bad input with its exit code and a text standard error must contain.
// Afterwards no x.* output may exist.
TEST_F(CliSetupFilesTest, BadInput) {
  const QString eep = WriteEep("main.eep", Block({}));
  // NoSuch_30A is not in kLayouts, so the block is unlisted.
  const QString unlisted = WriteEep("unlisted.eep", Block({EscModeKind::Main, 20, "NoSuch_30A"}));
  const QString saved = Path("saved.ini");
  ASSERT_EQ(Run({"save-ini", eep, saved}).exitCode, 0);
  // A setup file with no Hardware section, so no layout is named.
  const QString noLayout = WriteFile("nolayout.ini", "[Setup]\r\nEep_Pgm_Beep_Strength=1\r\n");
  const QString badMcu =
      WriteFile("badmcu.ini", "[Hardware]\r\nEep_ESC_Layout=XP_7A\r\nEep_ESC_MCU=#QUORIX#F999#\r\n");
  // A plain file, used below as if it were a folder, so writing beneath it fails.
  const QString blocker = WriteFile("blocker", "x");
  struct {
    QStringList args;
    int exitCode;
    QString errContains;
  } cases[] = {
      {{"save-ini", Path("missing.eep"), Path("x.ini")}, 2, "missing.eep"},
      {{"save-ini", eep, Path("x.txt")}, 2, "OUT must be an .ini file"},
      {{"save-ini", unlisted, Path("x.ini")}, 1, "ESC not in list: NoSuch_30A"},
      {{"save-ini", unlisted, Path("x.ini"), "--accept-unlisted"},
       1,
       "Settings are not initialized and cannnot be saved.\n\nOperation aborted"},
      {{"save-ini", eep, blocker + "/x.ini"}, 1, "Cannot write the file"},
      {{"save-ini", eep}, 2, "missing argument: OUT.ini"},
      {{"load-ini", Path("missing.ini"), Path("x.bin")}, 2, "missing.ini"},
      {{"load-ini", saved, Path("x.hex")}, 2, "OUT must be an .eep or .bin file"},
      {{"load-ini", noLayout, Path("x.bin")}, 1, "Unsupported or invald ESC Type: \"\""},
      {{"load-ini", badMcu, Path("x.bin")}, 2, "MCU ID error!\n\"#QUORIX#F999#\""},
      {{"load-ini", saved, blocker + "/x.eep"}, 1, "Cannot write the file"},
      {{"apply", eep, eep, Path("x.eep"), "--yes", "--no"}, 2, "--yes and --no exclude each other"},
      {{"apply", eep, eep, Path("x.txt")}, 2, "unknown file type"},
      {{"apply", Path("missing.ini"), eep, Path("x.eep")}, 2, "missing.ini"},
      {{"apply", noLayout, eep, Path("x.eep")}, 1, "Unsupported or invald ESC Type: \"\""},
      {{"apply", unlisted, eep, Path("x.eep")}, 1, "unlisted.eep: the settings block does not decode"},
      {{"apply", eep, unlisted, Path("x.eep")}, 1, "unlisted.eep: the settings block does not decode"},
      {{"apply", eep, eep, blocker + "/x.bin"}, 1, "Cannot write"},
  };
  for (const auto& c : cases) {
    const CliRun run = Run(c.args);
    const std::string where = c.args.join(' ').toStdString();
    EXPECT_EQ(run.exitCode, c.exitCode) << where << "\n" << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(c.errContains)) << where << "\n" << run.err.toStdString();
  }
  // One check after all cases: none of the failing runs above left an output behind.
  EXPECT_FALSE(QFile::exists(Path("x.ini")));
  EXPECT_FALSE(QFile::exists(Path("x.bin")));
  EXPECT_FALSE(QFile::exists(Path("x.eep")));
}

// A setup file value that is no byte is refused, naming the key and the value: nothing is written.
TEST_F(CliSetupFilesTest, ValuesThatAreNoByteAreRefusedAndNothingIsWritten) {
  // Starts from a setup file that loads, so each case differs from a good file by one value only.
  const QString eep = WriteEep("main.eep", Block({}));
  const QString saved = Path("saved.ini");
  ASSERT_EQ(Run({"save-ini", eep, saved}).exitCode, 0);
  const QByteArray text = ReadFile(saved);
  // Covers values above 255, a negative value, a number too big for 64 bits, a word instead of a
  // number, and a too-large value on a second key.
  for (const auto& [key, value] :
       {std::pair{"Eep_Pgm_Beep_Strength", "999"}, std::pair{"Eep_Pgm_Beep_Strength", "-5"},
        std::pair{"Eep_Pgm_Ppm_Min_Throttle", "300"}, std::pair{"Eep_Pgm_Beep_Strength", "loud"},
        std::pair{"Eep_Pgm_Beep_Strength", "12345678901234567890123"}}) {
    const QByteArray line = QByteArray(key) + '=' + value;
    QByteArray bad = text;
    // Finds the key's line in the saved file and replaces everything up to its CR, leaving the
    // CRLF structure intact.
    const int at = bad.indexOf(QByteArray(key) + '=');
    ASSERT_GE(at, 0) << key;
    bad.replace(at, bad.indexOf('\r', at) - at, line);
    const QString file = WriteFile("bad.ini", bad);
    // The same bad file goes through both load-ini outputs and through apply, and each must fail
    // the same way.
    for (const QStringList& args :
         {QStringList{"load-ini", file, Path("x.bin")}, QStringList{"load-ini", file, Path("x.eep")},
          QStringList{"apply", file, eep, Path("x.eep"), "--yes"}}) {
      const CliRun run = Run(args);
      EXPECT_EQ(run.exitCode, 1) << line.constData() << " " << args[0].toStdString();
      EXPECT_TRUE(run.err.contains(QStringLiteral("Error: Invalid value in the setup file: ") +
                                   QString::fromLatin1(line) + '\n'))
          << run.err.toStdString();
      // Neither output format may exist after any of these runs.
      EXPECT_FALSE(QFile::exists(Path("x.bin")) || QFile::exists(Path("x.eep"))) << line.constData();
    }
  }
}

// A byte the catalogue does not offer loads as it is, with a warning, and decode and show mark it.
TEST_F(CliSetupFilesTest, ValuesOutsideTheCatalogueLoadWithAWarningAndAreMarked) {
  // The bytes of 7 fits a byte but is not one of the direction values, so it loads rather than
  // being refused.
  const QString eep = WriteEep("main.eep", Block({}));
  const QString saved = Path("saved.ini");
  ASSERT_EQ(Run({"save-ini", eep, saved}).exitCode, 0);
  QByteArray text = ReadFile(saved);
  const int at = text.indexOf("Eep_Pgm_Direction=");
  ASSERT_GE(at, 0);
  // Replaces the direction line up to its CR, as in the test above.
  text.replace(at, text.indexOf('\r', at) - at, "Eep_Pgm_Direction=7");
  const QString file = WriteFile("direction.ini", text);
  const CliRun load = Run({"load-ini", file, Path("out.eep")});
  ASSERT_EQ(load.exitCode, 0) << load.err.toStdString();
  EXPECT_TRUE(
      load.err.contains("Warning: These settings hold values that the ESC's firmware does not offer:\n"))
      << load.err.toStdString();
  EXPECT_TRUE(load.err.contains("\nEep_Pgm_Direction=7 (Motor Direction: 1 or 2)\n"))
      << load.err.toStdString();
  // The out-of-catalogue value is stored as given.
  EXPECT_EQ(ReadHexFileImage(Path("out.eep"))[EepOffset(EepParam::Eep_Pgm_Direction)], char(7));

  // decode, show and decode --json all report the stored 7, and the first two also list the
  // allowed values.
  const CliRun decode = Run({"decode", Path("out.eep")});
  EXPECT_TRUE(decode.out.contains("\nEep_Pgm_Direction: 7 (outside the allowed values: 1 or 2)\n"))
      << decode.out.toStdString();
  const CliRun show = Run({"show", Path("out.eep")});
  EXPECT_TRUE(show.out.contains("\nEep_Pgm_Direction\tMotor Direction \t7\tUnknown (allowed: 1 or 2)\n"))
      << show.out.toStdString();
  const CliRun json = Run({"decode", Path("out.eep"), "--json"});
  EXPECT_TRUE(json.out.contains("\"value\": \"7\"")) << json.out.toStdString();
}

// Names with NUL, escape and title sequences: every line of decode and show is printed, with the name's
// control characters escaped and none on the terminal; the setup file keeps the name exactly.
TEST_F(CliSetupFilesTest, NamesWithControlCharactersAreShownEscapedAndKeptExactly) {
  // Byte positions in the block of the 16-byte name field and the 16-byte MCU tag field
  // overwritten below.
  constexpr int kName = 96;
  constexpr int kMcu = 80;
  // Pads the name with spaces to 16 bytes and puts it in place of Block({})'s name.
  const auto withName = [](const QByteArray& name) {
    QByteArray block = Block({});
    block.replace(kName, 16, name.leftJustified(16, ' '));
    return block;
  };
  // Runs on a normal name give the line counts that an escaped name must not change.
  const CliRun plainDecode = Run({"decode", WriteEep("plain.eep", Block({}))});
  const CliRun plainShow = Run({"show", WriteEep("plain.eep", Block({}))});
  ASSERT_EQ(plainDecode.exitCode, 0);
  const struct {
    QByteArray name;
    QString shown;
  } cases[] = {
      {QByteArray("AB\0CD", 5), "AB\\x00CD"},
      {"X\x1b]0;pwned\x07Y", "X\\x1b]0;pwned\\x07Y"},
      {"Z\x1b[2J\x1b[31mred", "Z\\x1b[2J\\x1b[31mred"},
      {"Tab\tLF\nCR\rEnd", "Tab\\x09LF\\x0aCR\\x0dEnd"},
  };
  // Fails on any control character other than a newline, and other than a tab when tabs is true,
  // since show separates its columns with tabs.
  const auto noControl = [](const QString& out, bool tabs) {
    for (const QChar c : out)
      if (c != QLatin1Char('\n') && !(tabs && c == QLatin1Char('\t')) && IsControlChar(c)) return false;
    return true;
  };
  for (const auto& c : cases) {
    const std::string what = c.shown.toStdString();
    const QString eep = WriteEep("named.eep", withName(c.name));
    const CliRun decode = Run({"decode", eep});
    ASSERT_EQ(decode.exitCode, 0) << what;
    // A newline or CR inside the name must not add lines to decode's output.
    EXPECT_EQ(decode.out.count('\n'), plainDecode.out.count('\n')) << what << decode.out.toStdString();
    EXPECT_TRUE(decode.out.contains("\nName: " + c.shown + "\n")) << what << decode.out.toStdString();
    EXPECT_TRUE(noControl(decode.out, false)) << what;
    const CliRun show = Run({"show", eep});
    ASSERT_EQ(show.exitCode, 0) << what;
    EXPECT_EQ(show.out.count('\n'), plainShow.out.count('\n')) << what << show.out.toStdString();
    // show prints the name twice, in the value column and the text column, escaped both times.
    EXPECT_TRUE(show.out.contains("\t" + c.shown + "\t" + c.shown + "\n")) << what << show.out.toStdString();
    EXPECT_TRUE(noControl(show.out, true)) << what;
    // JSON holds the name as it is, escaped as JSON escapes.
    const CliRun json = Run({"decode", eep, "--json"});
    const QJsonArray rows = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_FALSE(rows.isEmpty()) << what << json.out.toStdString();
    // JSON carries the original bytes, NUL included, read as Latin-1, while JSON escaping keeps
    // raw control characters off the output.
    EXPECT_EQ(rows[0].toObject().value("value").toString(), QString::fromLatin1(c.name)) << what;
    EXPECT_TRUE(noControl(json.out, false)) << what;

    // save-ini then load-ini: the same block, and a setup file without control characters.
    QFile::remove(Path("named.ini"));
    ASSERT_EQ(Run({"save-ini", eep, Path("named.ini")}).exitCode, 0) << what;
    const QString ini = QString::fromUtf8(ReadFile(Path("named.ini")));
    // The setup file stores the escaped form of the name.
    EXPECT_TRUE(ini.contains("\r\nName=" + c.shown + "\r\n")) << what << ini.toStdString();
    // CRs are removed first, since every line of the setup file ends in CRLF.
    EXPECT_TRUE(noControl(QString(ini).remove('\r'), false)) << what;
    ASSERT_EQ(Run({"load-ini", Path("named.ini"), Path("named.bin")}).exitCode, 0) << what;
    // load-ini reverses the escaping, so the original name bytes come back exactly.
    EXPECT_EQ(Hex(ReadFile(Path("named.bin"))), Hex(withName(c.name))) << what;
  }
  // An MCU tag with a title sequence is quoted escaped in the error.
  QByteArray badMcu = Block({});
  // Puts a title sequence inside the MCU tag, which decode must reject.
  badMcu.replace(kMcu, 16, QByteArray("#QX#\x1b]0;x\x07#").leftJustified(16, ' '));
  const CliRun mcu = Run({"decode", WriteEep("mcu.eep", badMcu)});
  EXPECT_EQ(mcu.exitCode, 1);
  EXPECT_TRUE(mcu.err.contains("MCU ID error!\n\"#QX#\\x1b]0;x\\x07#\"")) << mcu.err.toStdString();
  // The error message quotes the tag escaped as well.
  EXPECT_TRUE(noControl(mcu.err, false)) << mcu.err.toStdString();
}

// Every setup-file command documents both the layout-list option and --accept-unlisted.
TEST_F(CliSetupFilesTest, EveryCommandHasHelp) {
  for (const char* command : {"save-ini", "load-ini", "apply"}) {
    const CliRun run = RunQuorixCli({QString::fromLatin1(command), QStringLiteral("--help")});
    EXPECT_EQ(run.exitCode, 0) << command;
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Usage: quorix-cli %1 ").arg(command)))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("--layouts FILE")) << command;
    EXPECT_TRUE(run.out.contains("--accept-unlisted")) << command;
  }
  // The top-level help lists save-ini among the commands.
  EXPECT_TRUE(RunQuorixCli({"--help"}).out.contains("  save-ini "));
}

}  // namespace
