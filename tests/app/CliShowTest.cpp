/*
 * Checks the CLI's show command, which prints a tab-separated row for each setting: identifier,
 * caption, stored value and text, with a hints column on request. Blocks come from MakeBlock and
 * WithBytes in the test support and are written as Intel HEX or inside a flash image. Without a
 * layout list they show only with --accept-unlisted. The tests cover row order, escaping of the
 * name, rows that depend on the listed layout, and input errors, which must leave standard output
 * empty.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "base/IntelHex.h"
#include "settings/EscSettings.h"
#include "support/CliRun.h"
#include "support/TempFolder.h"
#include "support/TestBlocks.h"

using namespace quorix;

namespace {

// An erased block with identity, mode word, texts and the given parameter bytes. Unless a layout list names
// its layout, the block decodes only with --accept-unlisted.
QByteArray Block(int rev, int main, int sub, EscModeKind mode, const QByteArray& name,
                 std::initializer_list<std::pair<int, int>> bytes,
                 const QByteArray& layout = "NoSuchLayout") {
  // Builds the block from mode, revisions, layout, MCU tag and name, then writes the given
  // parameter bytes over it.
  return WithBytes(MakeBlock({mode, rev, main, sub, layout, "#QUORIX#F330#", name}), bytes);
}

// The expected table in MainEscInPageOrder is read off these pairs, so changing one changes a row
// there.
QByteArray MainBlock() {
  return Block(20, 14, 4, EscModeKind::Main, "Front left",
               {{3, 9},    {4, 14}, {5, 3},    {6, 1},  {9, 11}, {10, 2},  {11, 2},   {12, 1},
                {15, 1},   {16, 0}, {17, 180}, {21, 3}, {23, 3}, {25, 37}, {26, 208}, {27, 120},
                {28, 200}, {29, 4}, {31, 2},   {34, 9}, {35, 1}, {36, 0},  {37, 1}});
}

class CliShowTest : public ::testing::Test, protected TempFolder {
 protected:
  // Uses EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that
  // returns a value.
  QString EepFile(const QString& name, const QByteArray& block) const {
    const QString path = dir.filePath(name);
    EXPECT_TRUE(WriteHexFile(block, 0, path, true));
    return path;
  }
};

TEST_F(CliShowTest, MainEscInPageOrder) {
  // Places the same block at the settings address of an erased 8192-byte image.
  QByteArray image(8192, char(0xFF));
  image.replace(kEepSiLabsAddress, kEepBlockSize, MainBlock());
  // A header row, then one row per setting in page order. A stored value outside the allowed ones
  // shows as Unknown with its range, and captions keep their trailing spaces.
  const std::string expected =
      "identifier\tcaption\tvalue\ttext\n"
      "Eep_Name\tESC# 1 - Name\tFront left\tFront left\n"
      "Eep_Enable_TX_Setup\tProgramming by TX\t1\tChecked\n"
      "Eep_Gov_Rearm_Start\tRearming every Start\t0\tUnchecked\n"
      "Eep_Pgm_Low_Voltage_Lim\tLow Voltage Limiter\t1\tOff\n"
      "Eep_Pgm_Gov_Mode\tGovernor Mode\t3\tSetup\n"
      "Eep_Pgm_Gov_P_Gain\tGovernor P-Gain\t9\tx 2.00\n"
      "Eep_Pgm_Gov_I_Gain\tGovernor I-Gain\t14\tUnknown (allowed: 1 to 13)\n"
      "Eep_Pgm_Gov_Range\tGovernor Range \t3\tLow\n"
      "Eep_Pgm_Gov_Setup_Target\tGovernor Target RPM\t180\tTHR 70 %\n"
      "Eep_Pgm_Startup_Pwr\tStartup Power\t11\tx 1.00\n"
      "Eep_Pgm_Direction\tMotor Direction \t2\tReversed\n"
      "Eep_Pgm_Demag_Comp\tDemag Compensation\t2\tLow\n"
      "Eep_Pgm_Pwm_Freq\tPWM Frequency/Damped\t2\tLow\n"
      "Eep_Pgm_Comm_Timing\tMotor Timing\t3\tMedium\n"
      "Eep_Pgm_Input_Pol\tInput Polarity\t1\tPositive\n"
      "Eep_Pgm_Ppm_Min_Throttle\tPPM Min Throttle\t37\t1.148 ms\n"
      "Eep_Pgm_Ppm_Max_Throttle\tPPM Max Throttle\t208\t1.832 ms\n"
      "Eep_Pgm_Beep_Strength\tBeep Strength\t120\t120\n"
      "Eep_Pgm_Beacon_Strength\tBeacon Strength\t200\t200\n"
      "Eep_Pgm_Beacon_Delay\tBeacon Delay\t4\t10 min\n"
      "Eep_Pgm_Main_Spoolup_Time\tSpoolup Time\t9\t9\n"
      "Eep_Pgm_Temp_Prot_Enable\tTemperature Protection\t1\tOn\n"
      "Eep_Pgm_Enable_Power_Prot\tLow RPM Power Protect\t0\tOff\n"
      "Eep_Pgm_Enable_Pwm_Input\tEnable PWM Input\t1\tOn\n";
  // A bare block in Intel HEX and a whole flash image in binary show the same.
  for (const QString& file :
       {EepFile(QStringLiteral("main.eep"), MainBlock()), WriteFile(QStringLiteral("flash.bin"), image)}) {
    // The whole output must match exactly, both for the bare block and for the flash image.
    const CliRun run = RunQuorixCli({QStringLiteral("show"), file, QStringLiteral("--accept-unlisted")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.toStdString(), expected);
  }
}

// Builds a TAIL block of revision 14 with a few bytes set and a tab inside the name.
TEST_F(CliShowTest, HintsColumnKeepsOneLinePerSetting) {
  // A TAIL ESC of layout revision 14 on an unlisted (so not damped-capable) layout; the name holds a tab.
  const QString eep = EepFile(QStringLiteral("tail.eep"), Block(14, 8, 0, EscModeKind::Tail, "Tail\tone",
                                                                {{7, 3}, {8, 2}, {10, 3}, {22, 2}}));
  // --no-header drops the header row, so every line is a setting.
  const CliRun run = RunQuorixCli({QStringLiteral("show"), eep, QStringLiteral("--hints"),
                                   QStringLiteral("--accept-unlisted"), QStringLiteral("--no-header")});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  std::string identifiers;
  for (const QString& line : lines) {
    // Four tabs means five columns. The tab in the name has to come out escaped, or it would add a
    // column.
    EXPECT_EQ(line.count(QLatin1Char('\t')), 4) << line.toStdString();
    identifiers += line.section(QLatin1Char('\t'), 0, 0).toStdString() + " ";
  }
  // The identifiers in output order, each followed by a space, give the exact row set and page
  // order for a TAIL ESC.
  EXPECT_EQ(identifiers,
            "Eep_Name Eep_Enable_TX_Setup Eep_Pgm_Motor_Gain Eep_Pgm_Motor_Idle Eep_Pgm_Startup_Pwr "
            "Eep_Pgm_Startup_Rpm Eep_Pgm_Startup_Accel Eep_Pgm_Startup_Method Eep_Pgm_Throttle_Rate "
            "Eep_Pgm_Direction Eep_Pgm_Demag_Comp Eep_Pgm_Pwm_Freq Eep_Pgm_Damping_Force Eep_Pgm_Comm_Timing "
            "Eep_Pgm_Input_Pol Eep_Pgm_Ppm_Min_Throttle Eep_Pgm_Ppm_Max_Throttle Eep_Pgm_Beep_Strength "
            "Eep_Pgm_Beacon_Strength Eep_Pgm_Beacon_Delay ");
  // Raw strings hold a backslash and n: the newlines of a hint are printed as \n, so each setting
  // stays on one line.
  const std::string expected[] = {
      "Eep_Name\tESC# 1 - Name\tTail\\x09one\tTail\\x09one\t"
      R"(ESC# 1 - Name:\nName of the individual ESC.\nMay help to avoid confusion.)",
      "Eep_Pgm_Motor_Idle\tMotor Idle\t2\tMedium Low\t"
      R"(Motor Idle:\n1=Low\n2=Medium Low\n3=Medium\n4=Medium High\n5=High)",
      "Eep_Pgm_Pwm_Freq\tPWM Frequency/Damped\t3\tDamped Light\t"
      R"(PWM Frequency/Damped Mode:\n1=High\n2=Low\n3=Damped Light)",
      "Eep_Pgm_Damping_Force\tDamping Force\t2\tLow\t"
      R"(Damping Force:\n1=Very Low\n2=Low\n3=Medium Low\n4=Medium High\n5=High)",
  };
  for (const std::string& line : expected)
    EXPECT_TRUE(lines.contains(QString::fromStdString(line))) << line << "\n" << run.out.toStdString();
}

TEST_F(CliShowTest, ListedLayoutBringsBecVoltageAndDampedMode) {
  // The layout runs damped from layout revision 14 and has three BEC voltages (steps 0 to 2).
  const QString layouts = WriteFile(QStringLiteral("ESC.cfg"), "Bec_18A;0;14;2;Test 18A with BEC;\n");
  const QString eep = EepFile(QStringLiteral("multi.eep"),
                              Block(20, 14, 4, EscModeKind::Multi, "Quad", {{10, 3}, {32, 2}}, "Bec_18A"));
  const struct {
    QStringList options;
    QStringList lines;     // lines that must be there
    QString absentPrefix;  // no line may start with this
  } cases[] = {
      {{"--layouts", layouts},
       {"Eep_Pgm_Pwm_Freq\tPWM Frequency/Damped\t3\tDamped Light",
        "Eep_Pgm_BEC_Voltage_High\tBEC Output Voltage\t2\tHigher"},
       {}},
      // Unlisted: not damped-capable and no switchable BEC, so the BEC byte is neither read nor shown.
      {{"--accept-unlisted"},
       {"Eep_Pgm_Pwm_Freq\tPWM Frequency/Damped\t3\tUnknown (allowed: 1 or 2)"},
       "Eep_Pgm_BEC_Voltage_High"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunQuorixCli(QStringList{QStringLiteral("show"), eep} + c.options);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : c.lines)
      EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << run.out.toStdString();
    // Only the unlisted case names a prefix that must be absent.
    if (!c.absentPrefix.isEmpty()) {
      for (const QString& line : lines) EXPECT_FALSE(line.startsWith(c.absentPrefix)) << line.toStdString();
    }
    // The page order puts the BEC voltage after the beacon delay and before the PWM dither.
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Eep_Pgm_Pwm_Dither\t"))) << run.out.toStdString();
  }
}

// Each case gives the arguments, the exit code and a text standard error must contain. Standard
// output must stay empty every time.
TEST_F(CliShowTest, BadInput) {
  const QString unlisted = EepFile(QStringLiteral("main.eep"), MainBlock());
  QByteArray badMode = MainBlock();
  // Changes byte 13 so that the mode no longer decodes, and show must report it as unsupported.
  badMode[13] = 0x12;
  const QString badModeFile = WriteFile(QStringLiteral("badmode.bin"), badMode);
  // Only the first 100 bytes of the block, too short a settings section.
  const QString shortFile = WriteFile(QStringLiteral("short.bin"), MainBlock().left(100));
  // A one-record HEX file that must be refused with a checksum error.
  const QString corrupt = WriteFile(QStringLiteral("corrupt.hex"), ":0100000041BF\r\n:00000001FF\r\n");
  struct {
    QStringList args;
    int exitCode;
    QString errContains;
  } cases[] = {
      {{"show", unlisted}, 1, "ESC not in list: NoSuchLayout"},
      {{"show", badModeFile, "--accept-unlisted"}, 1, "Unsupported or invald ESC Mode: 0x5a 0x12"},
      {{"show", shortFile, "--accept-unlisted"}, 1, "Setup section size too small: 100"},
      {{"show", corrupt}, 2, "Checksum error."},
      {{"show", dir.filePath("missing.eep")}, 2, "missing.eep"},
      {{"show", dir.filePath("settings.ini")}, 2, "unknown file type"},
      {{"show"}, 2, "missing argument: IMAGE"},
      {{"show", unlisted, "other.eep"}, 2, "unexpected argument: other.eep"},
      {{"show", unlisted, "--hint"}, 2, "unknown option: --hint"},
      {{"show", unlisted, "--hints=yes"}, 2, "--hints takes no value"},
  };
  // The settings.ini case names a file that is never written, yet it must report the file type and
  // not a missing file.
  for (const auto& c : cases) {
    const CliRun run = RunQuorixCli(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString();
    EXPECT_TRUE(run.err.contains(c.errContains)) << c.args.join(' ').toStdString() << "\n"
                                                 << run.err.toStdString();
    // No error case prints to standard output.
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
  }
}

// show --help names its options, and the top-level help lists show among the commands.
TEST_F(CliShowTest, HelpAndCommandList) {
  const CliRun help = RunQuorixCli({QStringLiteral("show"), QStringLiteral("--help")});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: quorix-cli show IMAGE"))) << help.out.toStdString();
  EXPECT_TRUE(help.out.contains(QStringLiteral("--hints"))) << help.out.toStdString();
  EXPECT_TRUE(help.out.contains(QStringLiteral("--accept-unlisted"))) << help.out.toStdString();
  const CliRun all = RunQuorixCli({QStringLiteral("--help")});
  EXPECT_TRUE(all.out.contains(QStringLiteral("\n  show "))) << all.out.toStdString();
}

}  // namespace
