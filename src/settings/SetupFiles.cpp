/*
 * Saves the settings of one ESC to a setup ini file, loads them back, and saves them as an EEprom
 * image. A setup file has four sections: the creation time, the name, the identity (revisions,
 * layout, MCU, mode) and one integer per parameter. Which parameters exist, and under which key,
 * depends on the layout revision, the ESC mode and the MCU family. Loading resets the object and
 * reads the identity first, because every later default depends on it. It asks SettingsServices
 * for the layout facts and the firmware defaults, then reads each parameter. A value that is not a
 * byte throws BadValue, which ReadSetupEntriesChecked turns into a refused load.
 */
#include "settings/SetupFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "base/Errors.h"
#include "base/FileOutput.h"
#include "base/IntelHex.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "base/Messages.h"
#include "base/TextTools.h"
#include "settings/EscSettings.h"
#include "settings/IniFile.h"

namespace quorix {

namespace {

// Section names: DateTime holds the creation time, Name the name, Hardware the identity and Setup
// the parameter bytes.
const QString kDateTime = QStringLiteral("DateTime");
const QString kName = QStringLiteral("Name");
const QString kHardware = QStringLiteral("Hardware");
const QString kSetup = QStringLiteral("Setup");

// SaveToIniFile shows kTooOld in a box and returns false, while CheckSavableAsImage aborts with
// it.
const QString kNotInitialized = QStringLiteral("Settings are not initialized and cannnot be saved.");
const QString kTooOld = QStringLiteral("Settings of Version < 2.0 cannot be saved by this application.");

// On load the stored name keeps at most its first 16 characters, and is trimmed only after that
// cut.
constexpr int kNameLength = 16;

using P = EepParam;

// Both bounds are inclusive, so In(18, 11, 18) is true.
bool In(int value, int low, int high) {
  return value >= low && value <= high;
}

// The setup key of a parameter: its identifier.
QString Key(P param) {
  return EepParamName(param);
}

// The direction and the tail gain and idle had other keys in older layouts.
QString DirectionKey(int rev) {
  // Layout 16 uses the key Eep_Pgm_Direction_Rev; layout 17 and up use the parameter's own
  // identifier.
  return rev < 17 ? QStringLiteral("Eep_Pgm_Direction_Rev") : Key(P::Eep_Pgm_Direction);
}
QString MotorGainKey(int rev) {
  // Layout 10 and below store the gain as Eep_Pgm_Tail_Gain; layout 11 and up use the identifier.
  return rev > 10 ? Key(P::Eep_Pgm_Motor_Gain) : QStringLiteral("Eep_Pgm_Tail_Gain");
}
QString MotorIdleKey(int rev) {
  return rev > 10 ? Key(P::Eep_Pgm_Motor_Idle) : QStringLiteral("Eep_Pgm_Tail_Idle");
}

// The same cut at layout 10 applies to the mode: Eep_IsTail up to 10, Eep_ESC_Mode from 11.
QString ModeKey(int rev) {
  return rev > 10 ? QStringLiteral("Eep_ESC_Mode") : QStringLiteral("Eep_IsTail");
}

// The value of `key`, or of the key older versions wrote instead, or the default.
QString ReadWithFallback(const IniFile& ini, const QString& key, const QString& oldKey,
                         const QString& defaultValue) {
  // A present new key wins even if its value is empty. The old key is read only when the new one
  // is absent, and the default applies only when both are missing.
  if (const auto value = ini.Value(kHardware, key)) return *value;
  return ini.ReadString(kHardware, oldKey, defaultValue);
}

}  // namespace

// Writes every parameter under the same condition ReadSetupEntries reads it with. Keep the two
// functions in step when a parameter is added or its range of layouts changes.
void WriteSetupEntries(const EscSettings& q, IniFile& ini, const QDateTime& created) {
  // Example of the stamp format: four-digit year, then month, day, hour, minute and second, each
  // zero-padded to two digits.
  ini.WriteString(kDateTime, QStringLiteral("Created"),
                  created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
  // The name is written with its control characters escaped (EscapeControlChars): the file stays plain
  // text, and a name without control characters or such escapes is written as it is.
  ini.WriteString(kName, kName, q.IsFlashFailedMarker() ? QString() : EscapeControlChars(q.Name));

  // The layout revision chooses the keys (DirectionKey, MotorGainKey, MotorIdleKey, ModeKey) and
  // which parameters are written at all.
  const int rev = q.Eep_Layout_Revision;
  ini.WriteInteger(kHardware, Key(P::Eep_FW_Main_Revision), q.Eep_FW_Main_Revision);
  ini.WriteInteger(kHardware, Key(P::Eep_FW_Sub_Revision), q.Eep_FW_Sub_Revision);
  ini.WriteInteger(kHardware, Key(P::Eep_Layout_Revision), rev);
  ini.WriteString(kHardware, Key(P::Eep_ESC_Layout), q.LayoutName);
  ini.WriteString(kHardware, Key(P::Eep_ESC_MCU), q.McuTag);
  // Up to layout 10 the mode is a flag, 1 for TAIL and 0 for MAIN; a MULTI ESC writes its mode number, 2,
  // which reads back as the mode it is.
  ini.WriteInteger(kHardware, ModeKey(rev), static_cast<int>(q.EscMode));

  const bool main_ = q.EscMode == EscModeKind::Main;
  const bool tail = q.EscMode == EscModeKind::Tail;
  const bool multi = q.EscMode == EscModeKind::Multi;
  const bool silabs = q.IsSiLabs();
  // A parameter whose condition is false leaves no key in the file, so reading it back takes its
  // default.
  const auto write = [&](const QString& key, P param, bool condition) {
    if (condition) ini.WriteInteger(kSetup, key, *q.ParamByte(param));
  };
  const auto writeParam = [&](P param, bool condition) { write(Key(param), param, condition); };

  // The governor entries exist for MAIN, and for MULTI only from layout 16.
  for (P p : {P::Eep_Pgm_Gov_P_Gain, P::Eep_Pgm_Gov_I_Gain, P::Eep_Pgm_Gov_Mode})
    writeParam(p, main_ || (multi && rev > 15));
  // MULTI loses the low-voltage limit from layout 20 on.
  writeParam(P::Eep_Pgm_Low_Voltage_Lim, main_ || (multi && rev < 20));
  write(MotorGainKey(rev), P::Eep_Pgm_Motor_Gain, tail || multi);
  write(MotorIdleKey(rev), P::Eep_Pgm_Motor_Idle, tail);
  writeParam(P::Eep_Pgm_Startup_Pwr, true);
  writeParam(P::Eep_Pgm_Pwm_Freq, true);
  writeParam(P::Eep_Pgm_Input_Pol, true);
  write(DirectionKey(rev), P::Eep_Pgm_Direction, true);
  writeParam(P::Eep_Enable_TX_Setup, rev > 7);
  writeParam(P::Eep_Gov_Rearm_Start, rev > 8 && main_);
  writeParam(P::Eep_Pgm_Gov_Setup_Target, rev > 9 && main_);
  // Startup RPM and acceleration exist only on SiLabs MCUs, and only for layouts 10 to 18.
  writeParam(P::Eep_Pgm_Startup_Rpm, rev > 9 && silabs && rev <= 18);
  writeParam(P::Eep_Pgm_Startup_Accel, rev > 9 && silabs && rev <= 18);
  writeParam(P::Eep_Pgm_Comm_Timing, rev > 10);
  writeParam(P::Eep_Pgm_Damping_Force, In(rev, 11, 18));
  writeParam(P::Eep_Pgm_Gov_Range, rev > 11 && main_);
  writeParam(P::Eep_Pgm_Startup_Method, rev > 12 && silabs && rev <= 18);
  for (P p : {P::Eep_Pgm_Ppm_Min_Throttle, P::Eep_Pgm_Ppm_Max_Throttle, P::Eep_Pgm_Beep_Strength,
              P::Eep_Pgm_Beacon_Strength, P::Eep_Pgm_Beacon_Delay})
    writeParam(p, rev > 12);
  writeParam(P::Eep_Pgm_Throttle_Rate, In(rev, 13, 18));
  writeParam(P::Eep_Pgm_Demag_Comp, rev > 13);
  writeParam(P::Eep_Pgm_Volt_Comp, In(rev, 10, 13));
  // The BEC entry is written only for a layout that lists BEC steps.
  writeParam(P::Eep_Pgm_BEC_Voltage_High, rev > 15 && q.BecSteps > 0);
  writeParam(P::Eep_Pgm_Ppm_Center_Throttle, rev > 16 && !main_);
  writeParam(P::Eep_Pgm_Main_Spoolup_Time, rev > 17 && main_);
  writeParam(P::Eep_Pgm_Temp_Prot_Enable, rev > 17);
  writeParam(P::Eep_Pgm_Enable_Power_Prot, rev > 19);
  writeParam(P::Eep_Pgm_Enable_Pwm_Input, rev > 19);
  writeParam(P::Eep_Pgm_Pwm_Dither, rev > 19 && !main_);
}

namespace {

// Resets the object, keeping what belongs to its use rather than to its content.
void ResetForLoad(EscSettings& q) {
  // AcceptUnlisted is saved before Reset and put back after it, so it keeps its value through any
  // load. Every failing load path ends here, leaving the object reset.
  const bool accept = q.AcceptUnlisted;
  q.Reset();
  q.AcceptUnlisted = accept;
}

// A value of the file that is no byte: the load stops with a message that names it.
struct BadValue {
  QString key;
  QString value;
};

// An integer entry of the file: missing, the default; present, a decimal number from 0 to 255 (spaces
// around it allowed). Anything else (a sign, hex digits, a word, a larger number) throws BadValue rather
// than being cut to 8 bits or replaced by the default.
int ReadByte(const IniFile& ini, const QString& section, const QString& key, int defaultValue) {
  // Examples: " 007 " reads as 7 and "0000" as 0. "256", "1000", "-5", "0x10" and a present but
  // empty value all throw. A missing key returns the default without any check.
  const std::optional<QString> value = ini.Value(section, key);
  if (!value) return defaultValue;
  const QString digits = value->trimmed();
  const bool decimal = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
  });
  // The loop stops one character before the end, so at least one digit is always left to convert.
  qsizetype first = 0;  // leading zeros change nothing
  while (first + 1 < digits.size() && digits[first] == QLatin1Char('0')) ++first;
  // Capping the stripped digits at three keeps toInt from meeting a long digit string that would
  // overflow.
  const int number = decimal && digits.size() - first <= 3 ? digits.mid(first).toInt() : -1;
  if (number < 0 || number > 255) throw BadValue{key, *value};
  return number;
}

// Returns false after an error box for an unknown layout or mode. It throws SilentAbort for an
// unknown MCU tag and lets BadValue propagate. The identity is read before the parameters because
// their defaults depend on the revision, layout, MCU, mode and firmware entry.
bool ReadSetupEntries(EscSettings& q, const IniFile& ini) {
  ResetForLoad(q);

  // Identity
  const QString layoutName =
      ReadWithFallback(ini, Key(P::Eep_ESC_Layout), QStringLiteral("Eep_BESC_Layout"), {});
  // A file without a layout revision is read as layout 7. ReadByte returns at most 255, so the
  // cast loses nothing.
  q.Eep_Layout_Revision = static_cast<std::uint8_t>(ReadByte(ini, kHardware, Key(P::Eep_Layout_Revision), 7));
  const int rev = q.Eep_Layout_Revision;
  // This call must come before the two firmware reads: the values it leaves in the firmware
  // revision fields are their defaults.
  q.SetRevisionForLayout();
  q.Eep_FW_Main_Revision = static_cast<std::uint8_t>(
      ReadByte(ini, kHardware, Key(P::Eep_FW_Main_Revision), q.Eep_FW_Main_Revision));
  q.Eep_FW_Sub_Revision =
      static_cast<std::uint8_t>(ReadByte(ini, kHardware, Key(P::Eep_FW_Sub_Revision), q.Eep_FW_Sub_Revision));

  // FindLayout returns 0 or less when the name is not found, so only a positive index is passed to
  // LayoutFacts.
  const int found = SettingsServices::Layouts().FindLayout(layoutName);
  const std::optional<EscLayoutFacts> facts =
      found > 0 ? SettingsServices::Layouts().LayoutFacts(found) : std::nullopt;
  if (!facts) {
    ResetForLoad(q);
    ErrorBox(FormatMessage(QStringLiteral("Unsupported or invald ESC Type: \"%s\""),
                           {EscapeControlChars(layoutName)}));
    return false;
  }
  q.LayoutIndex = found;
  q.LayoutName = facts->Name;
  q.LayoutDescription = facts->Description;
  // Example: a layout-14 file whose layout entry has DampedMinRevision 12 is damped-capable; with
  // a minimum of 15 it is not.
  q.DampedCapable = rev >= facts->DampedMinRevision;
  q.BecSteps = facts->BecSteps;

  // UnescapeControlChars undoes the escaping WriteSetupEntries applied to the name.
  q.Name = TrimText(UnescapeControlChars(ini.ReadString(kName, kName, {})).left(kNameLength));

  q.McuTag = ReadWithFallback(ini, Key(P::Eep_ESC_MCU), QStringLiteral("Eep_BESC_MCU"),
                              QStringLiteral("#QUORIX#F330#"));
  const std::optional<McuIdentity> mcu = McuIdentityOfTag(q.McuTag);
  if (!mcu) {
    // The tag is copied first so the message can still show it after q is reset.
    const QString tag = q.McuTag;
    ResetForLoad(q);
    ErrorBox(
        FormatMessage(QStringLiteral("MCU ID error!\\n\"%s\"\\n\\nUnflashed, erased or invald ESC type?"),
                      {EscapeControlChars(tag)}));
    // Unlike the other refusals this one throws after its own error box, so the caller gets no
    // return value.
    throw SilentAbort();
  }
  q.McuFamily = mcu->family;
  q.McuId = mcu->id;

  // From layout 11 a file without Eep_ESC_Mode is read from Eep_BESC_Mode. Up to layout 10 the
  // Eep_IsTail flag is read, and 1 is the default either way.
  int mode = 1;
  if (rev > 10 && !ini.ValueExists(kHardware, ModeKey(rev)))
    mode = ReadByte(ini, kHardware, QStringLiteral("Eep_BESC_Mode"), 1);
  else
    mode = ReadByte(ini, kHardware, ModeKey(rev), 1);
  // ReadByte accepts any value up to 255, but only 0 to 2 name a mode, so 3 is refused here.
  if (!In(mode, 0, 2)) {
    ResetForLoad(q);
    ErrorBox(FormatMessage(QStringLiteral("Unsupported or invald ESC Mode: %d"), {mode}));
    return false;
  }
  q.EscMode = static_cast<EscModeKind>(mode);

  // Defaults of the firmware release
  const bool main_ = q.EscMode == EscModeKind::Main;
  const bool tail = q.EscMode == EscModeKind::Tail;
  const bool multi = q.EscMode == EscModeKind::Multi;
  // The firmware lookup returns -1 when no entry matches, and then the fixed defaults below apply.
  // Until a catalogue registers itself with SettingsServices, every lookup finds nothing.
  q.FirmwareEntryIndex = SettingsServices::Firmware().FindFirmware(q.FirmwareRevision(), q.LayoutIndex, mode);
  const std::optional<FirmwareDefaultValues> defaults =
      q.FirmwareEntryIndex >= 0 ? SettingsServices::Firmware().FirmwareDefaults(q.FirmwareEntryIndex)
                                : std::nullopt;
  // Example: a MULTI ESC with no catalogue entry gets startup method 2, and MAIN or TAIL gets 1.
  q.DefaultStartupMethod = defaults ? defaults->StartupMethod : (multi ? 2 : 1);
  q.DefaultStartupPower = defaults ? defaults->StartupPower : 11;
  q.DefaultSpoolupTime = defaults ? defaults->SpoolupTime : 9;

  // Settings: values are bytes, taken as stored; whether the catalogue allows them is for the writer to ask.
  const bool silabs = q.IsSiLabs();
  // A parameter whose condition is false is not touched and keeps the value Reset gave it.
  const auto read = [&](const QString& key, P param, bool condition, int defaultValue) {
    if (condition) *q.ParamByte(param) = static_cast<std::uint8_t>(ReadByte(ini, kSetup, key, defaultValue));
  };
  const auto readParam = [&](P param, bool condition, int defaultValue) {
    read(Key(param), param, condition, defaultValue);
  };

  read(MotorGainKey(rev), P::Eep_Pgm_Motor_Gain, tail || multi, 3);
  read(MotorIdleKey(rev), P::Eep_Pgm_Motor_Idle, tail, rev > 10 ? 4 : 3);
  // A TAIL ESC has neither block, so its governor and low-voltage bytes stay as reset.
  if (multi) {
    readParam(P::Eep_Pgm_Low_Voltage_Lim, rev < 20, In(rev, 14, 19) ? 1 : 3);
    readParam(P::Eep_Pgm_Gov_Mode, rev > 15, 4);
    readParam(P::Eep_Pgm_Gov_P_Gain, rev > 15, 9);
    readParam(P::Eep_Pgm_Gov_I_Gain, rev > 15, 9);
  }
  if (main_) {
    // Default examples: layout 9 gives 2, layout 12 gives 3, layout 14 gives 4.
    readParam(P::Eep_Pgm_Low_Voltage_Lim, true, rev < 10 ? 2 : rev <= 13 ? 3 : 4);
    readParam(P::Eep_Pgm_Gov_P_Gain, true, rev < 10 ? 4 : 7);
    readParam(P::Eep_Pgm_Gov_I_Gain, true, rev < 10 ? 4 : 7);
    readParam(P::Eep_Pgm_Gov_Mode, true, 1);
  }
  readParam(P::Eep_Pgm_Startup_Pwr, true, q.DefaultStartupPower);
  // MAIN keeps 2. A damped-capable TAIL at layout 15 gets 4 and a non-capable one 3. A capable
  // MULTI on firmware 14.4 (144) or later gets 3.
  int pwmDefault = 2;
  if (tail) {
    if (q.DampedCapable)
      pwmDefault = rev <= 10 ? 3 : rev <= 17 ? 4 : 3;
    else
      pwmDefault = rev <= 10 ? 1 : rev <= 17 ? 3 : 1;
  } else if (multi) {
    pwmDefault = q.DampedCapable && q.FirmwareRevision() >= 144 ? 3 : 1;
  }
  readParam(P::Eep_Pgm_Pwm_Freq, true, pwmDefault);
  readParam(P::Eep_Pgm_Input_Pol, true, 1);
  read(DirectionKey(rev), P::Eep_Pgm_Direction, true, 1);
  readParam(P::Eep_Enable_TX_Setup, rev > 7, 1);
  // The rearm default is 1 only for layout 9 and 0 from layout 10.
  readParam(P::Eep_Gov_Rearm_Start, main_ && rev > 8, rev == 9 ? 1 : 0);
  readParam(P::Eep_Pgm_Gov_Setup_Target, main_ && rev > 9, 180);
  const bool startupSettings = rev > 9 && silabs && rev <= 18;
  readParam(P::Eep_Pgm_Startup_Rpm, startupSettings, multi ? 1 : 3);
  readParam(P::Eep_Pgm_Startup_Accel, startupSettings, main_ ? 1 : 5);
  readParam(P::Eep_Pgm_Comm_Timing, rev > 10, 3);
  int dampingDefault = 1;
  // Example: a TAIL at layout 17 defaults to 5 and at layout 18 to 6; a MULTI at layout 15
  // defaults to 2.
  if (tail) dampingDefault = rev < 18 ? 5 : 6;
  if (multi) dampingDefault = rev < 16 ? 2 : 6;
  readParam(P::Eep_Pgm_Damping_Force, In(rev, 11, 18), dampingDefault);
  readParam(P::Eep_Pgm_Gov_Range, main_ && rev > 11, 1);
  readParam(P::Eep_Pgm_Ppm_Min_Throttle, rev > 12, 37);
  readParam(P::Eep_Pgm_Ppm_Max_Throttle, rev > 12, 208);
  readParam(P::Eep_Pgm_Startup_Method, rev > 12 && silabs && rev <= 18, q.DefaultStartupMethod);
  readParam(P::Eep_Pgm_Beep_Strength, rev > 12, main_ ? 120 : tail ? 250 : 40);
  readParam(P::Eep_Pgm_Beacon_Strength, rev > 12, main_ ? 200 : tail ? 250 : 80);
  // Firmware below 9.2 (revision 92) defaults to 1, later firmware to 4.
  readParam(P::Eep_Pgm_Beacon_Delay, rev > 12, q.FirmwareRevision() < 92 ? 1 : 4);
  readParam(P::Eep_Pgm_Throttle_Rate, In(rev, 13, 18), 13);
  readParam(P::Eep_Pgm_Demag_Comp, rev > 13, multi ? 2 : 1);
  readParam(P::Eep_Pgm_Volt_Comp, In(rev, 10, 13), 1);
  readParam(P::Eep_Pgm_BEC_Voltage_High, rev > 15 && q.BecSteps > 0, 0);
  readParam(P::Eep_Pgm_Ppm_Center_Throttle, rev > 16 && !main_, 122);
  readParam(P::Eep_Pgm_Main_Spoolup_Time, rev > 17 && main_, 9);
  // From layout 19 an Atmel ESC defaults to temperature protection 0, everything else to 1.
  readParam(P::Eep_Pgm_Temp_Prot_Enable, rev > 17, rev > 18 && q.IsAtmel() ? 0 : 1);
  readParam(P::Eep_Pgm_Enable_Power_Prot, rev > 19, 1);
  readParam(P::Eep_Pgm_Enable_Pwm_Input, rev > 19, 0);
  readParam(P::Eep_Pgm_Pwm_Dither, rev > 19 && !main_, 3);
  return true;
}

// Loads the entries, refusing the whole file when one value is no byte: the object is left reset.
bool ReadSetupEntriesChecked(EscSettings& q, const IniFile& ini) {
  // Only BadValue is caught here; SilentAbort and any other exception pass to the caller.
  try {
    return ReadSetupEntries(q, ini);
  } catch (const BadValue& bad) {
    ResetForLoad(q);
    ErrorBox(FormatMessage(
        QStringLiteral("Invalid value in the setup file: %s=%s\\n\\nEvery setting must be a whole number "
                       "from 0 to 255.\\nNothing was loaded."),
        {bad.key, EscapeControlChars(bad.value)}));
    return false;
  }
}

// The proposed file name is dated today.
FileQuestion SaveQuestion(const EscSettings& q, const QString& title, const QString& filter,
                          const QString& extension) {
  FileQuestion question;
  question.title = title;
  question.fileName = ProposedSetupFileName(q, QDate::currentDate());
  question.filter = filter;
  question.defaultExtension = extension;
  return question;
}

}  // namespace

// When the trimmed name has nothing left after removing file-name characters, the description is
// used instead. The date part is two digits each for year minus 2000, month and day, so it is six
// digits for years 2000 to 2099.
QString ProposedSetupFileName(const EscSettings& q, const QDate& date) {
  QString name = RemoveFileNameChars(q.Name.trimmed()).trimmed();
  if (name.isEmpty()) name = RemoveFileNameChars(q.Description()).trimmed();
  const QString day =
      FormatMessage(QStringLiteral("%.2d%.2d%.2d"), {date.year() - 2000, date.month(), date.day()});
  return QStringLiteral("Quorix_%1_%2").arg(name, day);
}

bool SaveToIniFile(const EscSettings& q) {
  // A missing layout aborts, but a revision below 7 only shows a box and returns false.
  if (!q.HasLayout()) AbortWithMessage(kNotInitialized);
  if (q.Eep_Layout_Revision < 7) {
    MessageBox(kTooOld, MsgKind::Error, MsgButtons::OK);
    return false;
  }
  const QString fileName = Messages().AskSaveFileName(
      SaveQuestion(q, QStringLiteral("Save setup to ini file"),
                   QStringLiteral("Quorix setup file (*.ini)|*.ini"), QStringLiteral("ini")));
  // An empty answer means the user cancelled, and nothing is written.
  if (fileName.isEmpty()) return false;
  IniFile ini(fileName);
  WriteSetupEntries(q, ini, QDateTime::currentDateTime());
  ini.UpdateFile();
  return true;
}

bool LoadFromIniFile(EscSettings& q, const QString& fileName) {
  QString name = fileName;
  // With no name given the user is asked; cancelling returns false without touching q.
  if (name.isEmpty()) {
    FileQuestion question;
    question.title = QStringLiteral("Read Setup from ini file");
    question.filter = QStringLiteral("Quorix setup file (*.ini)|*.ini");
    question.defaultExtension = QStringLiteral("ini");
    question.overwritePrompt = false;
    name = Messages().AskOpenFileName(question);
    if (name.isEmpty()) return false;
  }
  // A missing file, a folder or a device is not an empty setup: say what it is rather than report an
  // unknown ESC type.
  const QFileInfo info(name);
  // Each refusal throws OperationError naming the file and the reason, so q is left as it was.
  const auto refuse = [&](const QString& reason) {
    throw OperationError(FileErrorText("read", name, reason));
  };
  // The directory check comes first, because a directory also exists and would otherwise fail only
  // the regular-file test.
  if (info.isDir()) refuse(QStringLiteral("it is a directory, not a setup file"));
  if (!info.exists()) refuse(QStringLiteral("the file does not exist"));
  if (!info.isFile()) refuse(QStringLiteral("it is not a setup file (not a regular file)"));
  const IniFile ini(name);
  return ReadSetupEntriesChecked(q, ini);
}

// Both failures abort here, unlike SaveToIniFile, which returns false for a revision below 7.
void CheckSavableAsImage(const EscSettings& q) {
  if (!q.HasLayout()) AbortWithMessage(kNotInitialized);
  if (q.Eep_Layout_Revision < 7) AbortWithMessage(kTooOld);
}

bool SaveToEepFile(const EscSettings& q) {
  CheckSavableAsImage(q);
  const QString fileName = Messages().AskSaveFileName(
      SaveQuestion(q, QStringLiteral("Save Setup as EEprom File"),
                   QStringLiteral("Quorix EEprom file (*.eep)|*.eep"), QStringLiteral("eep")));
  if (fileName.isEmpty()) return false;
  QByteArray block;
  if (!q.EncodeBlock(block, true, false)) return false;
  // The encoded block is written as a hex file starting at address 0.
  return WriteHexFile(block, 0, fileName, true);
}

// Reads only the MCU tag, with the same fallback key and default tag as loading. An unknown tag,
// or an OperationError from opening the file, gives McuFamilyKind::None.
McuFamilyKind SetupFileMcuFamily(const QString& fileName) {
  try {
    const IniFile ini(fileName);
    const std::optional<McuIdentity> mcu = McuIdentityOfTag(ReadWithFallback(
        ini, Key(P::Eep_ESC_MCU), QStringLiteral("Eep_BESC_MCU"), QStringLiteral("#QUORIX#F330#")));
    return mcu ? mcu->family : McuFamilyKind::None;
  } catch (const OperationError&) {
    return McuFamilyKind::None;
  }
}

}  // namespace quorix
