/*
 * Checks that ESC settings survive being saved to setup (.ini) and EEPROM (.eep) files and loaded
 * back, and checks which keys, defaults, messages and proposed file names result. SetUp installs
 * the test layout catalogue and the TestFirmware catalogue into SettingsServices, and TearDown
 * removes them, so every test sees the same known layouts and firmware releases. Esc builds
 * settings for one mode, layout revision and MCU tag, and gives each available parameter its own
 * value before passing them through an encode/decode of the EEPROM block. ScriptedMessages stands
 * in for the dialogs: it answers file questions with the given paths and records each message
 * shown, so a test can check both the written file and the texts shown. Files are created in the
 * fixture's temporary folder through Path, WriteFile and ReadFile.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "base/Errors.h"
#include "base/IntelHex.h"
#include "base/Messages.h"
#include "base/TextTools.h"
#include "settings/EscSettings.h"
#include "settings/IniFile.h"
#include "settings/SetupFiles.h"
#include "support/ScriptedMessages.h"
#include "support/TempFolder.h"
#include "support/TestLayouts.h"

using namespace quorix;

namespace {

using P = EepParam;

// Two releases of layout 1 (XP_7A) in MULTI mode: 14.4 and 12.0.
class TestFirmware : public FirmwareLookup {
 public:
  // Returns an entry index only for layout index 1 in escMode 2, and -1 means the release is not
  // in the catalogue. For example, firmware 14.4 arrives as 144 and maps to entry 0, 12.0 arrives
  // as 120 and maps to entry 1, and 14.0 (140) gives -1.
  int FindFirmware(int firmwareRevision, int layoutIndex, int escMode) const override {
    if (layoutIndex != 1 || escMode != 2) return -1;
    return firmwareRevision == 144 ? 0 : firmwareRevision == 120 ? 1 : -1;
  }
  // Entry 0 (14.4) and entry 1 (12.0) differ only in their first value.
  // MissingKeysTakeTheirDefaults expects Eep_Pgm_Startup_Pwr to be 9 for 14.4 and 6 for 12.0, and
  // 11 for 14.0, which has no entry.
  std::optional<FirmwareDefaultValues> FirmwareDefaults(int entryIndex) const override {
    if (entryIndex == 0) return FirmwareDefaultValues{9, 3, 12};
    if (entryIndex == 1) return FirmwareDefaultValues{6, 3, 12};
    return std::nullopt;
  }
};

// A default-constructed case is MAIN on layout revision 20 with the XP_7A layout, the F330 tag and
// the name "Front left". Tests override single fields with designated initializers.
struct EscCase {
  EscModeKind mode = EscModeKind::Main;
  int rev = 20;
  QString layout = QStringLiteral("XP_7A");
  QString mcu = QStringLiteral("#QUORIX#F330#");
  QString name = QStringLiteral("Front left");
  int fw = -1;  // main x 10 + sub; -1: the release of the layout revision
};

// The modes table is indexed by the enum's integer value, so it relies on Main, Tail and Multi
// being 0, 1 and 2. The name is left out because the cases that use this label keep the default
// name.
std::string Describe(const EscCase& e) {
  static const char* modes[] = {"MAIN", "TAIL", "MULTI"};
  return std::string(modes[int(e.mode)]) + " rev " + std::to_string(e.rev) + " " + e.mcu.toStdString() + " " +
         e.layout.toStdString();
}

// Settings as the program reads them from an ESC: every parameter the ESC has holds a value of its own.
EscSettings Esc(const EscCase& e) {
  EscSettings q;
  q.EscMode = e.mode;
  q.Eep_Layout_Revision = static_cast<std::uint8_t>(e.rev);
  // Derives the firmware revision from the layout revision. A non-negative fw then overrides it,
  // for example fw 144 sets main 14 and sub 4.
  q.SetRevisionForLayout();
  if (e.fw >= 0) {
    q.Eep_FW_Main_Revision = static_cast<std::uint8_t>(e.fw / 10);
    q.Eep_FW_Sub_Revision = static_cast<std::uint8_t>(e.fw % 10);
  }
  q.LayoutName = e.layout;
  q.McuTag = e.mcu;
  // The family is taken from the identity found for the tag, so only tags known to
  // McuIdentityOfTag can be used in a case.
  q.McuFamily = McuIdentityOfTag(e.mcu)->family;
  q.Name = e.name;
  // Walks the parameter enum from Gov_P_Gain to Pwm_Dither and writes p*3+1 into every parameter
  // this mode and revision have, so a parameter with enum value 2 gets 7. Because no two
  // parameters share a value, a key written under the wrong parameter shows up as a wrong number.
  for (int p = int(P::Eep_Pgm_Gov_P_Gain); p <= int(P::Eep_Pgm_Pwm_Dither); ++p)
    if (q.ParamByte(P(p)) && q.IsParamAvailable(P(p))) *q.ParamByte(P(p)) = std::uint8_t(p * 3 + 1);
  QByteArray block;
  // Encoding and decoding drops anything the block cannot carry. The returned object therefore
  // matches what a read from a real ESC gives, and the round-trip tests compare against exactly
  // that.
  q.EncodeBlock(block, true, false);
  EscSettings decoded;
  EXPECT_TRUE(decoded.DecodeBlock(block, false, true)) << Describe(e);
  return decoded;
}

// Uses the same encode flags as Esc, so two blocks made here can be compared byte for byte.
QByteArray Block(const EscSettings& q) {
  QByteArray block;
  q.EncodeBlock(block, true, false);
  return block;
}

class SetupFilesTest : public ::testing::Test, protected TempFolder {
 protected:
  // The services hold pointers to the fixture's own members. TearDown resets them to null so that
  // nothing points at a fixture that has already been destroyed.
  void SetUp() override {
    SettingsServices::SetLayouts(&layouts);
    SettingsServices::SetFirmware(&firmware);
  }
  void TearDown() override {
    SettingsServices::SetLayouts(nullptr);
    SettingsServices::SetFirmware(nullptr);
  }

  // Lists only plain files, so a test can prove that a cancelled or failed save wrote nothing.
  QStringList Files() const { return QDir(dir.path()).entryList(QDir::Files); }

  // Saves through the save question, answered with `path`.
  void Save(const EscSettings& q, const QString& path) {
    ScriptedMessages messages;
    messages.AnswerFiles({path});
    EXPECT_TRUE(SaveToIniFile(q));
    // A successful save must show no message at all, and the recorded texts are joined into the
    // failure output.
    EXPECT_EQ(messages.Count(), 0) << messages.Texts().join('|').toStdString();
  }
  // Loads a setup file that must load.
  EscSettings Load(const QString& path) {
    ScriptedMessages messages;
    EscSettings q;
    EXPECT_TRUE(LoadFromIniFile(q, path)) << messages.Texts().join('|').toStdString();
    return q;
  }
  // Writes to the same load.ini every time, so each call replaces the previous text.
  EscSettings LoadText(const QByteArray& text) { return Load(WriteFile("load.ini", text)); }

  TestLayouts layouts;
  TestFirmware firmware;
};

TEST_F(SetupFilesTest, KeysWrittenByModeAndRevision) {
  // The five Hardware keys every saved file starts with, in this order. Each case appends its own
  // mode key to them.
  const QString identity =
      "Eep_FW_Main_Revision Eep_FW_Sub_Revision Eep_Layout_Revision Eep_ESC_Layout Eep_ESC_MCU ";
  struct {
    EscCase esc;
    QString mode;  // the last Hardware key and its value
    QString setup;
  } cases[] = {
      {{EscModeKind::Main, 7},
       "Eep_IsTail=0",
       "Eep_Pgm_Gov_P_Gain Eep_Pgm_Gov_I_Gain Eep_Pgm_Gov_Mode Eep_Pgm_Low_Voltage_Lim Eep_Pgm_Startup_Pwr "
       "Eep_Pgm_Pwm_Freq Eep_Pgm_Input_Pol Eep_Pgm_Direction_Rev"},
      {{EscModeKind::Tail, 10},
       "Eep_IsTail=1",
       "Eep_Pgm_Tail_Gain Eep_Pgm_Tail_Idle Eep_Pgm_Startup_Pwr Eep_Pgm_Pwm_Freq Eep_Pgm_Input_Pol "
       "Eep_Pgm_Direction_Rev Eep_Enable_TX_Setup Eep_Pgm_Startup_Rpm Eep_Pgm_Startup_Accel "
       "Eep_Pgm_Volt_Comp"},
      {{EscModeKind::Multi, 9},
       "Eep_IsTail=2",
       "Eep_Pgm_Low_Voltage_Lim Eep_Pgm_Tail_Gain Eep_Pgm_Startup_Pwr Eep_Pgm_Pwm_Freq Eep_Pgm_Input_Pol "
       "Eep_Pgm_Direction_Rev Eep_Enable_TX_Setup"},
      {{EscModeKind::Tail, 11, "XP_7A", "#QUORIX#Am168#"},
       "Eep_ESC_Mode=1",
       "Eep_Pgm_Motor_Gain Eep_Pgm_Motor_Idle Eep_Pgm_Startup_Pwr Eep_Pgm_Pwm_Freq Eep_Pgm_Input_Pol "
       "Eep_Pgm_Direction_Rev Eep_Enable_TX_Setup Eep_Pgm_Comm_Timing Eep_Pgm_Damping_Force "
       "Eep_Pgm_Volt_Comp"},
      {{EscModeKind::Main, 13},
       "Eep_ESC_Mode=0",
       "Eep_Pgm_Gov_P_Gain Eep_Pgm_Gov_I_Gain Eep_Pgm_Gov_Mode Eep_Pgm_Low_Voltage_Lim Eep_Pgm_Startup_Pwr "
       "Eep_Pgm_Pwm_Freq Eep_Pgm_Input_Pol Eep_Pgm_Direction_Rev Eep_Enable_TX_Setup Eep_Gov_Rearm_Start "
       "Eep_Pgm_Gov_Setup_Target Eep_Pgm_Startup_Rpm Eep_Pgm_Startup_Accel Eep_Pgm_Comm_Timing "
       "Eep_Pgm_Damping_Force Eep_Pgm_Gov_Range Eep_Pgm_Startup_Method Eep_Pgm_Ppm_Min_Throttle "
       "Eep_Pgm_Ppm_Max_Throttle Eep_Pgm_Beep_Strength Eep_Pgm_Beacon_Strength Eep_Pgm_Beacon_Delay "
       "Eep_Pgm_Throttle_Rate Eep_Pgm_Volt_Comp"},
      {{EscModeKind::Multi, 16, "Bec_18A"},
       "Eep_ESC_Mode=2",
       "Eep_Pgm_Gov_P_Gain Eep_Pgm_Gov_I_Gain Eep_Pgm_Gov_Mode Eep_Pgm_Low_Voltage_Lim Eep_Pgm_Motor_Gain "
       "Eep_Pgm_Startup_Pwr Eep_Pgm_Pwm_Freq Eep_Pgm_Input_Pol Eep_Pgm_Direction_Rev Eep_Enable_TX_Setup "
       "Eep_Pgm_Startup_Rpm Eep_Pgm_Startup_Accel Eep_Pgm_Comm_Timing Eep_Pgm_Damping_Force "
       "Eep_Pgm_Startup_Method Eep_Pgm_Ppm_Min_Throttle Eep_Pgm_Ppm_Max_Throttle Eep_Pgm_Beep_Strength "
       "Eep_Pgm_Beacon_Strength Eep_Pgm_Beacon_Delay Eep_Pgm_Throttle_Rate Eep_Pgm_Demag_Comp "
       "Eep_Pgm_BEC_Voltage_High"},
      {{EscModeKind::Tail, 17, "XP_7A", "#QUORIX#Am168#"},
       "Eep_ESC_Mode=1",
       "Eep_Pgm_Motor_Gain Eep_Pgm_Motor_Idle Eep_Pgm_Startup_Pwr Eep_Pgm_Pwm_Freq Eep_Pgm_Input_Pol "
       "Eep_Pgm_Direction Eep_Enable_TX_Setup Eep_Pgm_Comm_Timing Eep_Pgm_Damping_Force "
       "Eep_Pgm_Ppm_Min_Throttle Eep_Pgm_Ppm_Max_Throttle Eep_Pgm_Beep_Strength Eep_Pgm_Beacon_Strength "
       "Eep_Pgm_Beacon_Delay Eep_Pgm_Throttle_Rate Eep_Pgm_Demag_Comp Eep_Pgm_Ppm_Center_Throttle"},
      {{EscModeKind::Main, 20},
       "Eep_ESC_Mode=0",
       "Eep_Pgm_Gov_P_Gain Eep_Pgm_Gov_I_Gain Eep_Pgm_Gov_Mode Eep_Pgm_Low_Voltage_Lim Eep_Pgm_Startup_Pwr "
       "Eep_Pgm_Pwm_Freq Eep_Pgm_Input_Pol Eep_Pgm_Direction Eep_Enable_TX_Setup Eep_Gov_Rearm_Start "
       "Eep_Pgm_Gov_Setup_Target Eep_Pgm_Comm_Timing Eep_Pgm_Gov_Range Eep_Pgm_Ppm_Min_Throttle "
       "Eep_Pgm_Ppm_Max_Throttle Eep_Pgm_Beep_Strength Eep_Pgm_Beacon_Strength Eep_Pgm_Beacon_Delay "
       "Eep_Pgm_Demag_Comp Eep_Pgm_Main_Spoolup_Time Eep_Pgm_Temp_Prot_Enable Eep_Pgm_Enable_Power_Prot "
       "Eep_Pgm_Enable_Pwm_Input"},
      {{EscModeKind::Multi, 20},
       "Eep_ESC_Mode=2",
       "Eep_Pgm_Gov_P_Gain Eep_Pgm_Gov_I_Gain Eep_Pgm_Gov_Mode Eep_Pgm_Motor_Gain Eep_Pgm_Startup_Pwr "
       "Eep_Pgm_Pwm_Freq Eep_Pgm_Input_Pol Eep_Pgm_Direction Eep_Enable_TX_Setup Eep_Pgm_Comm_Timing "
       "Eep_Pgm_Ppm_Min_Throttle Eep_Pgm_Ppm_Max_Throttle Eep_Pgm_Beep_Strength Eep_Pgm_Beacon_Strength "
       "Eep_Pgm_Beacon_Delay Eep_Pgm_Demag_Comp Eep_Pgm_Ppm_Center_Throttle Eep_Pgm_Temp_Prot_Enable "
       "Eep_Pgm_Enable_Power_Prot Eep_Pgm_Enable_Pwm_Input Eep_Pgm_Pwm_Dither"},
  };
  // The cases pin down the key renames: up to layout revision 10 the mode is written as
  // Eep_IsTail, and from 11 on as Eep_ESC_Mode. Before 17 the direction is written as
  // Eep_Pgm_Direction_Rev, and from 17 on as Eep_Pgm_Direction.
  for (const auto& c : cases) {
    const EscSettings q = Esc(c.esc);
    const QString path = Path("keys.ini");
    // Removing the old file matters because saving over an existing file keeps its other entries,
    // and those would otherwise leak into the next case's key lists.
    QFile::remove(path);
    Save(q, path);
    const IniFile ini(path);
    const std::string where = Describe(c.esc);
    EXPECT_EQ(ini.Sections().join(' ').toStdString(), "DateTime Name Hardware Setup") << where;
    // section('=', 0, 0) keeps the text before the '=' as the key, and section('=', 1) keeps the
    // expected value after it.
    const QString modeKey = c.mode.section('=', 0, 0);
    EXPECT_EQ(ini.Keys("Hardware").join(' ').toStdString(), (identity + modeKey).toStdString()) << where;
    EXPECT_EQ(ini.ReadString("Hardware", modeKey, {}), c.mode.section('=', 1)) << where;
    EXPECT_EQ(ini.Keys("Setup").join(' ').toStdString(), c.setup.toStdString()) << where;
    EXPECT_EQ(ini.ReadString("Hardware", "Eep_ESC_Layout", {}), c.esc.layout) << where;
    EXPECT_EQ(ini.ReadString("Hardware", "Eep_ESC_MCU", {}), c.esc.mcu) << where;
    EXPECT_EQ(ini.ReadInteger("Hardware", "Eep_Layout_Revision", 0), c.esc.rev) << where;
    EXPECT_EQ(ini.ReadString("Name", "Name", {}), QStringLiteral("Front left")) << where;
    // The creation time changes from run to run, so only its yyyy-MM-dd hh:mm:ss shape is checked.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(ini.ReadString("DateTime", "Created", {}))
                    .hasMatch())
        << where;
    // The renamed keys carry the parameters they stand for.
    const auto value = [&](const char* key) { return ini.ReadInteger("Setup", key, -1); };
    // Each old key name must carry the value of the parameter it stands for. These conditions
    // match the revisions and modes at which the cases above list the old names.
    if (c.esc.rev < 17) {
      EXPECT_EQ(value("Eep_Pgm_Direction_Rev"), q.Eep_Pgm_Direction) << where;
    }
    if (c.esc.rev <= 10 && c.esc.mode != EscModeKind::Main) {
      EXPECT_EQ(value("Eep_Pgm_Tail_Gain"), q.Eep_Pgm_Motor_Gain) << where;
    }
    if (c.esc.rev <= 10 && c.esc.mode == EscModeKind::Tail) {
      EXPECT_EQ(value("Eep_Pgm_Tail_Idle"), q.Eep_Pgm_Motor_Idle) << where;
    }
    EXPECT_EQ(value("Eep_Pgm_Startup_Pwr"), q.Eep_Pgm_Startup_Pwr) << where;
  }
}

TEST_F(SetupFilesTest, ImageToSetupFileToImageForEveryModeAndRevision) {
  // Covers 2 MCU tags × 3 modes × 14 layout revisions (7 to 20), which is 84 save/load round
  // trips, all on the Bec_18A layout.
  for (const char* mcu : {"#QUORIX#F330#", "#QUORIX#Am168#"}) {
    for (EscModeKind mode : {EscModeKind::Main, EscModeKind::Tail, EscModeKind::Multi}) {
      for (int rev = 7; rev <= 20; ++rev) {
        const EscCase esc{mode, rev, QStringLiteral("Bec_18A"), QString::fromLatin1(mcu)};
        const EscSettings original = Esc(esc);
        const QString path = Path(QStringLiteral("trip.ini"));
        QFile::remove(path);
        Save(original, path);
        const EscSettings loaded = Load(path);
        const std::string where = Describe(esc);
        EXPECT_TRUE(loaded.IsSameSettings(&original, true, true, true)) << where;
        EXPECT_EQ(loaded.SummaryText().toStdString(), original.SummaryText().toStdString()) << where;
        // Bec_18A has index 3 in the test layouts, as withFacts in IdentityAndOldKeys also shows.
        EXPECT_EQ(loaded.LayoutIndex, 3) << where;
        EXPECT_EQ(loaded.McuId, original.McuId) << where;
        const QByteArray before = Block(original), after = Block(loaded);
        // ASSERT stops at the first differing byte and reports its offset, instead of reporting
        // every later byte as well.
        for (int i = 0; i < kEepBlockSize; ++i)
          ASSERT_EQ(std::uint8_t(after[i]), std::uint8_t(before[i])) << where << ", block offset " << i;
      }
    }
  }
}

TEST_F(SetupFilesTest, EepFileHoldsTheFreshBlock) {
  for (EscModeKind mode : {EscModeKind::Main, EscModeKind::Tail, EscModeKind::Multi}) {
    EscSettings q = Esc({mode, 16, QStringLiteral("Bec_18A"), QStringLiteral("#QUORIX#Am168#")});
    // With the flash-failed marker as the name, the test shows that the .eep file carries the
    // block as EncodeBlock produces it.
    q.Name = QString::fromLatin1(kFlashFailedMarker);
    const QString path = Path("block.eep");
    ScriptedMessages messages;
    messages.AnswerFiles({path});
    ASSERT_TRUE(SaveToEepFile(q));
    const QByteArray image = ReadHexFileImage(path);
    // The written file must decode to exactly one block of kEepBlockSize bytes.
    ASSERT_EQ(image.size(), kEepBlockSize);
    QByteArray expected;
    q.EncodeBlock(expected, true, false);
    EXPECT_EQ(image.toHex().toStdString(), expected.toHex().toStdString());
    // The last 16 bytes, from offset 96, are spaces. Since mid(96) must hold 16 bytes, the block
    // is 112 bytes long, and the marker name is not written into it.
    EXPECT_EQ(image.mid(96), QByteArray(16, ' ')) << "the failed marker is not kept";
    QByteArray again = image;
    EscSettings decoded;
    ASSERT_TRUE(decoded.DecodeBlock(again, false, true));
    EXPECT_TRUE(decoded.IsSameSettings(&q, false, true, true));
    // In Intel HEX, ":10000000" opens a data record of 16 bytes at address 0, so the file starts
    // with the first 16 bytes of the block.
    EXPECT_TRUE(ReadFile(path).startsWith(":10000000"));
  }
}

// The defaults depend on mode, layout revision, layout, MCU and firmware. Without firmware keys
// the firmware revision is derived from the layout revision, so rev 14 gives 8.0 and a
// Beacon_Delay of 1, while rev 15 (9.4) and a given 9.2 both give 4. MULTI rev 20 with only a sub
// revision of 4 becomes 14.4, which is in the catalogue, so Startup_Pwr is 9; without the sub
// revision it becomes 14.0, which is not in the catalogue, so Startup_Pwr is 11.
TEST_F(SetupFilesTest, MissingKeysTakeTheirDefaults) {
  struct {
    const char* what;
    QByteArray hardware;  // the Hardware section's lines; there is no Setup section
    QMap<P, int> expect;
  } cases[] = {
      {"MAIN rev 9",
       "Eep_Layout_Revision=9\nEep_ESC_Layout=XP_7A\nEep_IsTail=0\n",
       {{P::Eep_Pgm_Low_Voltage_Lim, 2},
        {P::Eep_Pgm_Gov_P_Gain, 4},
        {P::Eep_Pgm_Gov_I_Gain, 4},
        {P::Eep_Pgm_Gov_Mode, 1},
        {P::Eep_Pgm_Startup_Pwr, 11},
        {P::Eep_Pgm_Pwm_Freq, 2},
        {P::Eep_Pgm_Input_Pol, 1},
        {P::Eep_Pgm_Direction, 1},
        {P::Eep_Enable_TX_Setup, 1},
        {P::Eep_Gov_Rearm_Start, 1}}},
      {"MAIN rev 12",
       "Eep_Layout_Revision=12\nEep_ESC_Layout=XP_7A\nEep_ESC_Mode=0\n",
       {{P::Eep_Pgm_Low_Voltage_Lim, 3},
        {P::Eep_Pgm_Gov_P_Gain, 7},
        {P::Eep_Gov_Rearm_Start, 0},
        {P::Eep_Pgm_Gov_Setup_Target, 180},
        {P::Eep_Pgm_Startup_Rpm, 3},
        {P::Eep_Pgm_Startup_Accel, 1},
        {P::Eep_Pgm_Comm_Timing, 3},
        {P::Eep_Pgm_Damping_Force, 1},
        {P::Eep_Pgm_Gov_Range, 1},
        {P::Eep_Pgm_Volt_Comp, 1}}},
      {"MAIN rev 14, firmware 8.0",
       "Eep_Layout_Revision=14\nEep_ESC_Layout=XP_7A\nEep_ESC_Mode=0\n",
       {{P::Eep_Pgm_Low_Voltage_Lim, 4},
        {P::Eep_Pgm_Ppm_Min_Throttle, 37},
        {P::Eep_Pgm_Ppm_Max_Throttle, 208},
        {P::Eep_Pgm_Beep_Strength, 120},
        {P::Eep_Pgm_Beacon_Strength, 200},
        {P::Eep_Pgm_Beacon_Delay, 1},
        {P::Eep_Pgm_Throttle_Rate, 13},
        {P::Eep_Pgm_Demag_Comp, 1},
        {P::Eep_Pgm_Startup_Method, 1}}},
      {"MAIN rev 15, firmware 9.4",
       "Eep_Layout_Revision=15\nEep_ESC_Layout=XP_7A\nEep_ESC_Mode=0\n",
       {{P::Eep_Pgm_Beacon_Delay, 4}}},
      {"MAIN rev 14 with firmware 9.2 given",
       "Eep_Layout_Revision=14\nEep_FW_Main_Revision=9\nEep_FW_Sub_Revision=2\n"
       "Eep_ESC_Layout=XP_7A\nEep_ESC_Mode=0\n",
       {{P::Eep_Pgm_Beacon_Delay, 4}}},
      {"TAIL rev 10, not damped",
       "Eep_Layout_Revision=10\nEep_ESC_Layout=XP_7A\n",
       {{P::Eep_Pgm_Pwm_Freq, 1},
        {P::Eep_Pgm_Motor_Gain, 3},
        {P::Eep_Pgm_Motor_Idle, 3},
        {P::Eep_Pgm_Startup_Rpm, 3},
        {P::Eep_Pgm_Startup_Accel, 5}}},
      {"TAIL rev 10, damped",
       "Eep_Layout_Revision=10\nEep_ESC_Layout=Damped_6A\n",
       {{P::Eep_Pgm_Pwm_Freq, 3}}},
      {"TAIL rev 14, damped",
       "Eep_Layout_Revision=14\nEep_ESC_Layout=Damped_6A\nEep_ESC_Mode=1\n",
       {{P::Eep_Pgm_Pwm_Freq, 4},
        {P::Eep_Pgm_Motor_Idle, 4},
        {P::Eep_Pgm_Damping_Force, 5},
        {P::Eep_Pgm_Beep_Strength, 250},
        {P::Eep_Pgm_Beacon_Strength, 250}}},
      {"TAIL rev 14, not damped",
       "Eep_Layout_Revision=14\nEep_ESC_Layout=Plain_12A\nEep_ESC_Mode=1\n",
       {{P::Eep_Pgm_Pwm_Freq, 3}}},
      {"TAIL rev 18, damped",
       "Eep_Layout_Revision=18\nEep_ESC_Layout=Damped_6A\nEep_ESC_Mode=1\n",
       {{P::Eep_Pgm_Pwm_Freq, 3},
        {P::Eep_Pgm_Damping_Force, 6},
        {P::Eep_Pgm_Temp_Prot_Enable, 1},
        {P::Eep_Pgm_Ppm_Center_Throttle, 122}}},
      {"TAIL rev 18, not damped",
       "Eep_Layout_Revision=18\nEep_ESC_Layout=Plain_12A\nEep_ESC_Mode=1\n",
       {{P::Eep_Pgm_Pwm_Freq, 1}}},
      {"MULTI rev 13",
       "Eep_Layout_Revision=13\nEep_ESC_Layout=XP_7A\nEep_ESC_Mode=2\n",
       {{P::Eep_Pgm_Low_Voltage_Lim, 3},
        {P::Eep_Pgm_Startup_Rpm, 1},
        {P::Eep_Pgm_Startup_Accel, 5},
        {P::Eep_Pgm_Damping_Force, 2},
        {P::Eep_Pgm_Beep_Strength, 40},
        {P::Eep_Pgm_Beacon_Strength, 80},
        {P::Eep_Pgm_Startup_Method, 2},
        {P::Eep_Pgm_Pwm_Freq, 1},
        {P::Eep_Pgm_Gov_P_Gain, 7}}},
      {"MULTI rev 16, firmware 10.4",
       "Eep_Layout_Revision=16\nEep_ESC_Layout=Damped_6A\nEep_ESC_Mode=2\n",
       {{P::Eep_Pgm_Low_Voltage_Lim, 1},
        {P::Eep_Pgm_Gov_Mode, 4},
        {P::Eep_Pgm_Gov_P_Gain, 9},
        {P::Eep_Pgm_Gov_I_Gain, 9},
        {P::Eep_Pgm_Damping_Force, 6},
        {P::Eep_Pgm_Demag_Comp, 2},
        {P::Eep_Pgm_Pwm_Freq, 1}}},
      {"MULTI rev 18, firmware 12.0 in the catalogue",
       "Eep_Layout_Revision=18\nEep_ESC_Layout=XP_7A\nEep_ESC_Mode=2\n",
       {{P::Eep_Pgm_Startup_Method, 3}, {P::Eep_Pgm_Startup_Pwr, 6}}},
      {"MULTI rev 20, firmware 14.4 in the catalogue",
       "Eep_Layout_Revision=20\nEep_FW_Sub_Revision=4\n"
       "Eep_ESC_Layout=XP_7A\nEep_ESC_Mode=2\n",
       {{P::Eep_Pgm_Pwm_Freq, 3},
        {P::Eep_Pgm_Startup_Pwr, 9},
        {P::Eep_Pgm_Pwm_Dither, 3},
        {P::Eep_Pgm_Enable_Power_Prot, 1},
        {P::Eep_Pgm_Enable_Pwm_Input, 0},
        {P::Eep_Pgm_Ppm_Center_Throttle, 122},
        {P::Eep_Pgm_Temp_Prot_Enable, 1},
        {P::Eep_Pgm_Low_Voltage_Lim, 4}}},
      {"MULTI rev 20, firmware 14.0",
       "Eep_Layout_Revision=20\nEep_ESC_Layout=XP_7A\nEep_ESC_Mode=2\n",
       {{P::Eep_Pgm_Pwm_Freq, 1}, {P::Eep_Pgm_Startup_Pwr, 11}}},
      {"MAIN rev 18, Atmel",
       "Eep_Layout_Revision=18\nEep_ESC_Layout=XP_7A\nEep_ESC_Mode=0\n"
       "Eep_ESC_MCU=#QUORIX#Am8A#\n",
       {{P::Eep_Pgm_Temp_Prot_Enable, 1}, {P::Eep_Pgm_Main_Spoolup_Time, 9}, {P::Eep_Pgm_Startup_Rpm, 255}}},
      {"MAIN rev 19, Atmel",
       "Eep_Layout_Revision=19\nEep_ESC_Layout=XP_7A\nEep_ESC_Mode=0\n"
       "Eep_ESC_MCU=#QUORIX#Am8A#\n",
       {{P::Eep_Pgm_Temp_Prot_Enable, 0}}},
  };
  for (const auto& c : cases) {
    // Only the listed parameters are compared. Every other parameter may hold any default.
    const EscSettings q = LoadText("[Hardware]\n" + c.hardware);
    for (auto it = c.expect.begin(); it != c.expect.end(); ++it)
      EXPECT_EQ(*q.ParamByte(it.key()), it.value()) << c.what << ": " << EepParamName(it.key()).toStdString();
  }
}

// Older files name the Hardware keys Eep_BESC_*. They are read when the Eep_ESC_* key is missing,
// and the new key wins when both are present. Layout names match regardless of case, so "xp_7a"
// loads as XP_7A.
TEST_F(SetupFilesTest, IdentityAndOldKeys) {
  struct {
    const char* what;
    QByteArray text;
    QString layout;
    EscModeKind mode;
    McuFamilyKind family;
    QString revision;
  } cases[] = {
      {"old keys only",
       "[Hardware]\nEep_BESC_Layout=xp_7a\nEep_Layout_Revision=14\nEep_BESC_MCU=#QUORIX#Am168#\nEep_BESC_"
       "Mode=2\n",
       "XP_7A", EscModeKind::Multi, McuFamilyKind::Atmel, "8.0"},
      {"new keys win",
       "[Hardware]\nEep_BESC_Layout=XP_7A\nEep_ESC_Layout=Bec_18A\nEep_Layout_Revision=16\nEep_BESC_MCU=#"
       "QUORIX#Am168#\n"
       "Eep_ESC_MCU=#QUORIX#F390#\nEep_BESC_Mode=2\nEep_ESC_Mode=0\n",
       "Bec_18A", EscModeKind::Main, McuFamilyKind::SiLabs, "10.4"},
      {"no MCU and no mode: F330, TAIL", "[Hardware]\nEep_ESC_Layout=XP_7A\nEep_Layout_Revision=18\n",
       "XP_7A", EscModeKind::Tail, McuFamilyKind::SiLabs, "12.0"},
      {"no revision: 7", "[Hardware]\nEep_ESC_Layout=XP_7A\nEep_IsTail=0\n", "XP_7A", EscModeKind::Main,
       McuFamilyKind::SiLabs, "2.0"},
      {"up to layout 10 the mode comes from Eep_IsTail only",
       "[Hardware]\nEep_ESC_Layout=XP_7A\nEep_Layout_Revision=10\nEep_ESC_Mode=2\nEep_BESC_Mode=0\n", "XP_7A",
       EscModeKind::Tail, McuFamilyKind::SiLabs, "4.1"},
      {"firmware given",
       "[Hardware]\nEep_ESC_Layout=XP_7A\nEep_Layout_Revision=20\nEep_FW_Main_Revision=14\n"
       "Eep_FW_Sub_Revision=4\nEep_ESC_Mode=0\n",
       "XP_7A", EscModeKind::Main, McuFamilyKind::SiLabs, "14.4"},
  };
  for (const auto& c : cases) {
    const EscSettings q = LoadText(c.text);
    EXPECT_EQ(q.LayoutName, c.layout) << c.what;
    EXPECT_EQ(q.EscMode, c.mode) << c.what;
    EXPECT_EQ(q.McuFamily, c.family) << c.what;
    EXPECT_EQ(q.RevisionText(), c.revision) << c.what;
    // Every case must leave a known layout set.
    EXPECT_TRUE(q.HasLayout()) << c.what;
  }
  // Loading fills the layout facts from the catalogue: index, description, BEC steps and whether
  // the layout can be damped.
  const EscSettings withFacts =
      LoadText("[Hardware]\nEep_ESC_Layout=bec_18a\nEep_Layout_Revision=16\nEep_ESC_Mode=0\n");
  EXPECT_EQ(withFacts.LayoutIndex, 3);
  EXPECT_EQ(withFacts.LayoutDescription, QStringLiteral("Test 18A with BEC"));
  EXPECT_EQ(withFacts.BecSteps, 2);
  EXPECT_FALSE(withFacts.DampedCapable);
  // For XP_7A, DampedCapable holds from layout revision 14 on and not at 13.
  EXPECT_TRUE(LoadText("[Hardware]\nEep_ESC_Layout=XP_7A\nEep_Layout_Revision=14\n").DampedCapable);
  EXPECT_FALSE(LoadText("[Hardware]\nEep_ESC_Layout=XP_7A\nEep_Layout_Revision=13\n").DampedCapable);
}

TEST_F(SetupFilesTest, RenamedKeysOfOlderLayouts) {
  const QByteArray rev10 = "[Hardware]\nEep_ESC_Layout=XP_7A\nEep_Layout_Revision=10\nEep_IsTail=1\n";
  // At revision 10 the Tail_Gain and Tail_Idle keys are read into the Motor_ parameters. The
  // Motor_ keys with value 9 are ignored, so the result is 6 and 2.
  const EscSettings tail10 = LoadText(
      rev10 +
      "[Setup]\nEep_Pgm_Tail_Gain=6\nEep_Pgm_Tail_Idle=2\nEep_Pgm_Motor_Gain=9\nEep_Pgm_Motor_Idle=9\n");
  EXPECT_EQ(tail10.EscMode, EscModeKind::Tail);
  EXPECT_EQ(tail10.Eep_Pgm_Motor_Gain, 6);
  EXPECT_EQ(tail10.Eep_Pgm_Motor_Idle, 2);

  struct {
    int rev;
    QByteArray setup;
    int direction;
  } cases[] = {
      {16, "Eep_Pgm_Direction_Rev=2\nEep_Pgm_Direction=3\n", 2},
      {17, "Eep_Pgm_Direction_Rev=2\nEep_Pgm_Direction=3\n", 3},
      {17, "Eep_Pgm_Direction_Rev=2\n", 1},
      {16, "Eep_Pgm_Direction=2\n", 1},
  };
  for (const auto& c : cases) {
    const EscSettings q = LoadText("[Hardware]\nEep_ESC_Layout=XP_7A\nEep_ESC_Mode=1\nEep_Layout_Revision=" +
                                   QByteArray::number(c.rev) + "\n[Setup]\n" + c.setup);
    EXPECT_EQ(q.Eep_Pgm_Direction, c.direction) << c.rev << " " << c.setup.constData();
  }
}

TEST_F(SetupFilesTest, ValuesAreTakenAsStored) {
  struct {
    const char* value;
    int expected;
  } cases[] = {{"80", 80}, {"0", 0}, {"255", 255}, {" 12 ", 12}, {"007", 7}, {"0000000000000000000042", 42}};
  for (const auto& c : cases) {
    const EscSettings q =
        LoadText(QByteArray("[Hardware]\nEep_ESC_Layout=XP_7A\nEep_ESC_Mode=0\nEep_Layout_Revision=20\n"
                            "[Setup]\nEep_Pgm_Beep_Strength=") +
                 c.value + "\n");
    EXPECT_EQ(q.Eep_Pgm_Beep_Strength, c.expected) << c.value;
  }
  const EscSettings named = LoadText(
      "[Name]\nName=  A very long name of an ESC  "
      "\n[Hardware]\nEep_ESC_Layout=XP_7A\nEep_Layout_Revision=20\n");
  // The name is trimmed and then cut to 16 characters, so "A very long name of an ESC" keeps
  // exactly "A very long name".
  EXPECT_EQ(named.Name, QStringLiteral("A very long name"));
}

// A value that is no byte is neither cut to 8 bits nor replaced by the default: the file is refused with
// a message that names the key and the value, and the object is left reset.
TEST_F(SetupFilesTest, ValuesThatAreNoByteRefuseTheFile) {
  struct {
    const char* key;
    const char* value;
  } cases[] = {
      {"Eep_Pgm_Beep_Strength", "999"},
      {"Eep_Pgm_Beep_Strength", "-5"},
      {"Eep_Pgm_Ppm_Min_Throttle", "300"},
      {"Eep_Pgm_Ppm_Min_Throttle", "256"},
      {"Eep_Pgm_Beep_Strength", "loud"},
      {"Eep_Pgm_Beep_Strength", "12345678901234567890123"},
      {"Eep_Pgm_Beep_Strength", "0x10"},
      {"Eep_Pgm_Beep_Strength", "+5"},
      {"Eep_Pgm_Beep_Strength", "1 2"},
      {"Eep_Pgm_Beep_Strength", "3.5"},
      {"Eep_Pgm_Beep_Strength", ""},
      {"Eep_Pgm_Beep_Strength", "\x1b]0;x\x07"},
      {"Eep_Layout_Revision", "276"},
      {"Eep_FW_Main_Revision", "-1"},
      {"Eep_ESC_Mode", "one"},
  };
  for (const auto& c : cases) {
    const QByteArray key(c.key);
    // The base Hardware entries describe MAIN rev 20 on XP_7A. QMap iterates in key order, so the
    // written lines are sorted, and a Hardware case replaces the base value instead of adding a
    // second line.
    QMap<QByteArray, QByteArray> hardware{
        {"Eep_ESC_Layout", "XP_7A"}, {"Eep_ESC_Mode", "0"}, {"Eep_Layout_Revision", "20"}};
    // Identity keys such as Eep_Layout_Revision, Eep_FW_Main_Revision and Eep_ESC_Mode go into
    // Hardware. Only Eep_Pgm_* keys get a Setup section.
    const bool inHardware = key.startsWith("Eep_ESC_") || !key.startsWith("Eep_Pgm_");
    if (inHardware) hardware[key] = c.value;
    QByteArray text = "[Hardware]\n";
    for (auto it = hardware.cbegin(); it != hardware.cend(); ++it) text += it.key() + '=' + it.value() + '\n';
    if (!inHardware) text += "[Setup]\n" + key + '=' + c.value + '\n';
    const QString path = WriteFile("bad-value.ini", text);
    // q starts with Esc's distinct values, so the 120 and LayoutIndex 0 checked afterwards can
    // only come from the reset.
    EscSettings q = Esc({});
    ScriptedMessages messages;
    EXPECT_FALSE(LoadFromIniFile(q, path)) << c.key << "=" << c.value;
    // The expected message shows ESC and BEL as the four-character text \x1b and \x07, so the
    // shown message carries no raw control characters from the file.
    const QString shown = QString::fromLatin1(c.value)
                              .replace(QChar(0x1b), QStringLiteral("\\x1b"))
                              .replace(QChar(7), QStringLiteral("\\x07"));
    EXPECT_EQ(
        messages.Texts().join('|'),
        QStringLiteral("Invalid value in the setup file: %1=%2\n\nEvery setting must be a whole number from "
                       "0 to 255.\nNothing was loaded.")
            .arg(QString::fromLatin1(c.key), shown))
        << c.key << "=" << c.value;
    EXPECT_EQ(messages.Shown().value(0).kind, MsgKind::Error);
    EXPECT_EQ(q.LayoutIndex, 0) << "nothing loaded: " << c.key << "=" << c.value;
    EXPECT_EQ(q.Eep_Pgm_Beep_Strength, 120) << "nothing loaded: " << c.key << "=" << c.value;
  }
}

// The name is written with its control characters escaped: the file stays plain text and loads the very
// name again; a plain name is written as it is, and one in an older file reads as it did.
TEST_F(SetupFilesTest, NamesWithControlCharactersRoundTrip) {
  const QString names[] = {
      QStringLiteral("Front left"),
      QString::fromLatin1("AB\0CD", 5),
      QStringLiteral("X\x1b]0;pwned\x07Y"),
      QStringLiteral("Z\x1b[2J\x1b[31mred"),
      QStringLiteral("Tab\tCR\rLF\nEnd"),
      QStringLiteral("C:\\x1b\\temp"),
      QStringLiteral("A") + QChar(0x9B) + QChar(0x85) + QChar(0xA0),
      QStringLiteral("Caf") + QChar(0xE9) + QStringLiteral(" = ; [x]"),
  };
  for (const QString& name : names) {
    // Only the name changes, and the other fields keep the MAIN rev 20 defaults.
    const EscSettings q = Esc({.name = name});
    // Esc passes the name through the block, so this checks that the block keeps these names
    // unchanged before the file is tested.
    ASSERT_EQ(q.Name, name) << "the block holds the name";
    const QString path = Path("named.ini");
    QFile::remove(path);
    Save(q, path);
    const QString text = QString::fromUtf8(ReadFile(path));
    // Only CR and LF may appear among control characters in the file, and every other one must
    // have been escaped.
    for (const QChar c : text)
      EXPECT_TRUE(c == QLatin1Char('\r') || c == QLatin1Char('\n') || !IsControlChar(c))
          << "control character " << int(c.unicode()) << " in the file for " << name.toStdString();
    // Every LF is preceded by a CR, so all lines end in CR LF.
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), text.count(QLatin1Char('\n')));
    // The name holding the literal text \x1b must come back as typed, so the escaping must keep
    // backslashes apart from escaped characters.
    EXPECT_EQ(Load(path).Name, name) << text.toStdString();
  }
  const QString plain = Path("plain.ini");
  Save(Esc({.name = QStringLiteral("Front left")}), plain);
  EXPECT_TRUE(ReadFile(plain).contains("\r\nName=Front left\r\n"));
  // A name from an older file, with backslashes and a \x followed by no hex digits, reads back
  // letter for letter.
  const EscSettings old =
      LoadText("[Name]\nName=C:\\temp\\x\n[Hardware]\nEep_ESC_Layout=XP_7A\nEep_Layout_Revision=20\n");
  EXPECT_EQ(old.Name, QStringLiteral("C:\\temp\\x"));
}

TEST_F(SetupFilesTest, LoadFailuresLeaveTheObjectReset) {
  struct {
    const char* what;
    QByteArray text;
    QString message;
  } cases[] = {
      {"no Hardware entries", "[Setup]\nEep_Pgm_Beep_Strength=1\n", "Unsupported or invald ESC Type: \"\""},
      {"empty file", "", "Unsupported or invald ESC Type: \"\""},
      {"unknown layout", "[Hardware]\nEep_ESC_Layout=NoSuch_30A\nEep_Layout_Revision=20\n",
       "Unsupported or invald ESC Type: \"NoSuch_30A\""},
      {"mode out of range", "[Hardware]\nEep_ESC_Layout=XP_7A\nEep_Layout_Revision=20\nEep_ESC_Mode=3\n",
       "Unsupported or invald ESC Mode: 3"},
  };
  for (const auto& c : cases) {
    const QString path = WriteFile("bad.ini", c.text);
    EscSettings q;
    // The values set here differ from those of a reset object, so the checks below prove the
    // reset. The expected results are Beep_Strength 120, LayoutIndex 0 and Layout_Revision 20.
    q.Eep_Pgm_Beep_Strength = 1;
    q.LayoutIndex = 2;
    ScriptedMessages messages;
    EXPECT_FALSE(LoadFromIniFile(q, path)) << c.what;
    EXPECT_EQ(messages.Texts().join('|'), c.message) << c.what;
    EXPECT_EQ(messages.Shown().value(0).kind, MsgKind::Error) << c.what;
    EXPECT_EQ(q.LayoutIndex, 0) << c.what;
    EXPECT_EQ(q.Eep_Pgm_Beep_Strength, 120) << c.what;
    EXPECT_EQ(q.Eep_Layout_Revision, 20) << c.what;
  }

  const QString badMcu = WriteFile(
      "mcu.ini", "[Hardware]\nEep_ESC_Layout=XP_7A\nEep_Layout_Revision=20\nEep_ESC_MCU=#QUORIX#F999#\n");
  EscSettings q;
  ScriptedMessages messages;
  // An unknown MCU tag shows its message and then throws SilentAbort instead of returning false,
  // and it still leaves the layout unset.
  EXPECT_THROW(LoadFromIniFile(q, badMcu), SilentAbort);
  EXPECT_EQ(messages.Texts().join('|'),
            QStringLiteral("MCU ID error!\n\"#QUORIX#F999#\"\n\nUnflashed, erased or invald ESC type?"));
  EXPECT_EQ(q.LayoutIndex, 0);
}

TEST_F(SetupFilesTest, LoadAsksForTheFileOrReadsTheOneNamed) {
  const QString path =
      WriteFile("asked.ini",
                "[Hardware]\nEep_ESC_Layout=XP_7A\nEep_Layout_Revision=20\n[Setup]\nEep_Pgm_Motor_Gain=5\n");
  EscSettings q = Esc({});
  const EscSettings before = q;
  {
    ScriptedMessages messages;
    // An empty answer to the file question cancels the load. The call returns false and leaves
    // every setting as it was.
    messages.AnswerFiles({QString()});
    EXPECT_FALSE(LoadFromIniFile(q));
    ASSERT_EQ(messages.FileQuestions().size(), 1);
    // The filter holds a description and a pattern separated by '|'.
    EXPECT_EQ(messages.FileQuestions()[0].filter, QStringLiteral("Quorix setup file (*.ini)|*.ini"));
    EXPECT_EQ(messages.FileQuestions()[0].defaultExtension, QStringLiteral("ini"));
    EXPECT_TRUE(q.IsSameSettings(&before, true, true, true)) << "cancelled: nothing changes";
    EXPECT_EQ(q.LayoutIndex, before.LayoutIndex);
  }
  {
    ScriptedMessages messages;
    messages.AnswerFiles({path});
    EXPECT_TRUE(LoadFromIniFile(q));
    // The file has no mode key at revision 20, so it loads as Tail.
    EXPECT_EQ(q.EscMode, EscModeKind::Tail);
    EXPECT_EQ(q.Eep_Pgm_Motor_Gain, 5);
  }
  EscSettings untouched = Esc({});
  // A named file that does not exist throws OperationError before anything in the object changes.
  EXPECT_THROW(LoadFromIniFile(untouched, Path("missing.ini")), OperationError);
  EXPECT_TRUE(untouched.IsSameSettings(&before, true, true, true)) << "a missing file changes nothing";
}

TEST_F(SetupFilesTest, SavingSettingsThatCannotBeSaved) {
  const QString notInitialized = "Settings are not initialized and cannnot be saved.\n\nOperation aborted";
  const QString tooOld = "Settings of Version < 2.0 cannot be saved by this application.";
  EscSettings noLayout;
  EscSettings old = Esc({});
  old.Eep_Layout_Revision = 6;
  for (bool eep : {false, true}) {
    ScriptedMessages messages;
    // Settings without a layout are refused with SilentAbort before any file question is asked,
    // for both formats.
    EXPECT_THROW(eep ? SaveToEepFile(noLayout) : SaveToIniFile(noLayout), SilentAbort);
    EXPECT_EQ(messages.Texts().join('|'), notInitialized);
    EXPECT_TRUE(messages.FileQuestions().isEmpty());
  }
  {
    ScriptedMessages messages;
    // A layout revision below 7, here 6, is refused. The .ini save returns false after an OK error
    // message, and the .eep save throws SilentAbort with "Operation aborted" appended to the same
    // text.
    EXPECT_FALSE(SaveToIniFile(old));
    EXPECT_EQ(messages.Texts().join('|'), tooOld);
    EXPECT_EQ(messages.Shown().value(0).kind, MsgKind::Error);
    EXPECT_EQ(messages.Shown().value(0).buttons, MsgButtons::OK);
  }
  {
    ScriptedMessages messages;
    EXPECT_THROW(SaveToEepFile(old), SilentAbort);
    EXPECT_EQ(messages.Texts().join('|'), tooOld + "\n\nOperation aborted");
  }
  EXPECT_TRUE(Files().isEmpty());
}

TEST_F(SetupFilesTest, SaveQuestionsAndCancel) {
  const EscSettings q = Esc({});
  // The date is read before and after the call, so a run that crosses midnight still matches one
  // of the two proposed names.
  const QString dayBefore = QDate::currentDate().toString(QStringLiteral("yyMMdd"));
  struct {
    bool eep;
    QString filter, extension;
  } cases[] = {{false, "Quorix setup file (*.ini)|*.ini", "ini"},
               {true, "Quorix EEprom file (*.eep)|*.eep", "eep"}};
  for (const auto& c : cases) {
    ScriptedMessages messages;
    messages.AnswerFiles({QString()});
    EXPECT_FALSE(c.eep ? SaveToEepFile(q) : SaveToIniFile(q));
    ASSERT_EQ(messages.FileQuestions().size(), 1);
    const FileQuestion& question = messages.FileQuestions()[0];
    EXPECT_EQ(question.filter, c.filter);
    EXPECT_EQ(question.defaultExtension, c.extension);
    const QString dayAfter = QDate::currentDate().toString(QStringLiteral("yyMMdd"));
    // The proposed name is a prefix, the ESC name and the date in yyMMdd form, without an
    // extension, which the question supplies separately.
    EXPECT_TRUE(question.fileName == "Quorix_Front left_" + dayBefore ||
                question.fileName == "Quorix_Front left_" + dayAfter)
        << question.fileName.toStdString();
  }
  EXPECT_TRUE(Files().isEmpty()) << "cancelled: no file written";
}

TEST_F(SetupFilesTest, FilesThatCannotBeWrittenAreErrors) {
  const EscSettings q = Esc({});
  const QString blocker = WriteFile("file", "x");
  // Two paths that cannot be written are tried: one in a folder that does not exist, and one under
  // an existing plain file. Both formats must throw OperationError for each.
  for (const QString& path : {Path("no/such/folder/x.ini"), blocker + "/x.ini"}) {
    for (bool eep : {false, true}) {
      ScriptedMessages messages;
      messages.AnswerFiles({path});
      EXPECT_THROW(eep ? SaveToEepFile(q) : SaveToIniFile(q), OperationError) << path.toStdString();
    }
  }
  EXPECT_EQ(Files().join(',').toStdString(), "file");
}

TEST_F(SetupFilesTest, SavingOverAFileKeepsItsOtherEntries) {
  // The old file uses LF line ends and holds a foreign section, a foreign Setup key and an old
  // name.
  const QString path = WriteFile("kept.ini",
                                 "[Mine]\nColour=blue\n"
                                 "[Setup]\nOld=1\nEep_Pgm_Beep_Strength=1\n"
                                 "[Name]\nName=Someone\n");
  EscSettings q = Esc({});
  q.Eep_Pgm_Beep_Strength = 42;
  Save(q, path);
  const IniFile ini(path);
  // Existing sections keep their places, and the missing DateTime and Hardware sections are
  // appended after them.
  EXPECT_EQ(ini.Sections().join(' ').toStdString(), "Mine Setup Name DateTime Hardware");
  EXPECT_EQ(ini.ReadString("Mine", "Colour", {}), QStringLiteral("blue"));
  EXPECT_EQ(ini.ReadInteger("Setup", "Old", 0), 1);
  EXPECT_EQ(ini.ReadInteger("Setup", "Eep_Pgm_Beep_Strength", 0), 42);
  // Eep_Pgm_Beep_Strength stays second in Setup after Old, so an existing key is rewritten in
  // place rather than moved.
  EXPECT_EQ(ini.Keys("Setup").value(1), QStringLiteral("Eep_Pgm_Beep_Strength"))
      << "overwritten where it stood";
  EXPECT_EQ(ini.ReadString("Name", "Name", {}), QStringLiteral("Front left"));
  const QByteArray text = ReadFile(path);
  // The whole file is rewritten with CR LF, including the lines that came from the LF file.
  EXPECT_EQ(text.count("\r\n"), text.count('\n')) << "CR LF line ends throughout";
}

TEST_F(SetupFilesTest, FlashFailedMarkerIsSavedAsNoName) {
  EscSettings q = Esc({});
  q.Name = QString::fromLatin1(kFlashFailedMarker);
  Save(q, Path("marker.ini"));
  // The marker is written as an empty Name value.
  EXPECT_EQ(IniFile(Path("marker.ini")).Value("Name", "Name"), QString());
}

TEST_F(SetupFilesTest, ProposedFileName) {
  const QDate date(2024, 5, 6);
  struct {
    QString name;
    QString expected;
  } cases[] = {
      {"A/B:C", "Quorix_ABC_240506"},
      {" Rear \"*<>?|\\", "Quorix_Rear_240506"},
      {"", "Quorix_Noname - XP_7A - Rev. 14.0 - Main_240506"},
      {QString::fromLatin1(kFlashFailedMarker), "Quorix_FLASHFAILED_240506"},
      {"a/:b", "Quorix_ab_240506"},
      {"/:", "Quorix_- XP_7A - Rev. 14.0 - Main_240506"},
  };
  EscSettings q = Esc({});
  for (const auto& c : cases) {
    q.Name = c.name;
    EXPECT_EQ(ProposedSetupFileName(q, date), c.expected) << c.name.toStdString();
  }
  q.Name = QStringLiteral("X");
  // Two-digit year, month and day: 2 November 2009 gives 091102.
  EXPECT_EQ(ProposedSetupFileName(q, QDate(2009, 11, 2)), QStringLiteral("Quorix_X_091102"));
}

}  // namespace
