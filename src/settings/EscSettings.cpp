/*
 * Decodes and encodes the settings block of an ESC's EEPROM image into EscSettings fields, driven
 * by the rows of SettingsBlockRules. Each row holds a parameter's offset, its member pointer and
 * the conditions under which it is read, written, compared, applied or available. DecodeBlock
 * first Resets and then checks in turn the MCU tag, the revisions, the mode word and the layout
 * name against the installed layout lookup. Only then does it copy the parameter bytes and fill
 * erased ones. EncodeBlock writes the same rows back, into a bare block or a whole SiLabs image.
 * Comparing, applying and copying settings reuse these rows, and a mismatched revision goes
 * through the installed translator.
 */
#include "settings/EscSettings.h"

#include <array>

#include "base/Errors.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "base/Messages.h"
#include "base/TextTools.h"
#include "logging/Log.h"
#include "settings/SettingsBlockRules.h"

namespace quorix {

namespace {

// The MCU tag, layout name and ESC name each occupy 16 bytes in the block.
constexpr int kTextFieldSize = 16;

// Indexed by the EepParam value, so the order must follow the enum. EepParamFromName matches
// exactly, letter case included.
constexpr std::array<const char*, kEepParamCount> kParamNames = {
    "Eep_Invalid",
    "Eep_FW_Main_Revision",
    "Eep_FW_Sub_Revision",
    "Eep_Layout_Revision",
    "Eep_Pgm_Gov_P_Gain",
    "Eep_Pgm_Gov_I_Gain",
    "Eep_Pgm_Gov_Mode",
    "Eep_Pgm_Low_Voltage_Lim",
    "Eep_Pgm_Motor_Gain",
    "Eep_Pgm_Motor_Idle",
    "Eep_Pgm_Startup_Pwr",
    "Eep_Pgm_Pwm_Freq",
    "Eep_Pgm_Direction",
    "Eep_Pgm_Input_Pol",
    "Eep_Initialized_L",
    "Eep_Initialized_H",
    "Eep_Enable_TX_Setup",
    "Eep_Gov_Rearm_Start",
    "Eep_Pgm_Gov_Setup_Target",
    "Eep_Pgm_Startup_Rpm",
    "Eep_Pgm_Startup_Accel",
    "Eep_Pgm_Volt_Comp",
    "Eep_Pgm_Comm_Timing",
    "Eep_Pgm_Damping_Force",
    "Eep_Pgm_Gov_Range",
    "Eep_Pgm_Startup_Method",
    "Eep_Pgm_Ppm_Min_Throttle",
    "Eep_Pgm_Ppm_Max_Throttle",
    "Eep_Pgm_Beep_Strength",
    "Eep_Pgm_Beacon_Strength",
    "Eep_Pgm_Beacon_Delay",
    "Eep_Pgm_Throttle_Rate",
    "Eep_Pgm_Demag_Comp",
    "Eep_Pgm_BEC_Voltage_High",
    "Eep_Pgm_Ppm_Center_Throttle",
    "Eep_Pgm_Main_Spoolup_Time",
    "Eep_Pgm_Temp_Prot_Enable",
    "Eep_Pgm_Enable_Power_Prot",
    "Eep_Pgm_Enable_Pwm_Input",
    "Eep_Pgm_Pwm_Dither",
    "Eep_Dummy",
    "Eep_ESC_Layout",
    "Eep_ESC_MCU",
    "Eep_Name",
};

using SettingsBlockRules::Condition;
using SettingsBlockRules::ParamRule;

struct McuTagInfo {
  const char* tag;
  McuFamilyKind family;
  int id;
};

// Compared with the trimmed 16-byte MCU field for an exact match. Several tags share a family and
// an id.
constexpr std::array<McuTagInfo, 9> kMcuTags = {{
    {"#QUORIX#F330#", McuFamilyKind::SiLabs, 0x0A},
    {"#QUORIX#F310#", McuFamilyKind::SiLabs, 0x08},
    {"#QUORIX#F390#", McuFamilyKind::SiLabs, 0x2B},
    {"#QUORIX#F850#", McuFamilyKind::SiLabs, 0x30},
    {"#QUORIX#EFM8B10#", McuFamilyKind::SiLabs, 0x30},
    {"#QUORIX#Am8A#", McuFamilyKind::Atmel, 0x1E9307},
    {"#QUORIX#Am8L#", McuFamilyKind::Atmel, 0x1E9307},
    {"#QUORIX#Am168#", McuFamilyKind::Atmel, 0x1E9406},
    {"#QUORIX#Am168PA#", McuFamilyKind::Atmel, 0x1E940B},
}};

struct ModeWordBytes {
  std::uint8_t low;
  std::uint8_t high;
};

// The two bytes expected at Eep_Initialized_L and Eep_Initialized_H for each mode. The fallback
// pair matches none of the three modes, so DecodeBlock rejects it.
ModeWordBytes ModeWord(EscModeKind mode) {
  switch (mode) {
    case EscModeKind::Main:
      return {0xA5, 0x5A};
    case EscModeKind::Tail:
      return {0x5A, 0xA5};
    case EscModeKind::Multi:
      return {0x55, 0xAA};
  }
  return {0xFF, 0xFF};
}

// A 16-byte text field of the block with its erased (0xFF) bytes removed, trimmed.
QString TextField(const QByteArray& buffer, int at) {
  // 0xFF bytes are removed wherever they stand, not only at the end: "AB" followed by fourteen
  // 0xFF bytes gives "AB".
  QByteArray raw = buffer.mid(at, kTextFieldSize);
  raw.removeIf([](char c) { return static_cast<std::uint8_t>(c) == 0xFF; });
  return TrimText(QString::fromLatin1(raw));
}

// 16 spaces at `at`, overwritten from the start by `text` (cut to fit).
void WriteTextField(QByteArray& buffer, int at, const QString& text) {
  // For example, "Front" is stored as "Front" followed by 11 spaces; a longer text keeps its first
  // 16 Latin-1 bytes.
  QByteArray field(kTextFieldSize, ' ');
  const QByteArray bytes = text.toLatin1().left(kTextFieldSize);
  field.replace(0, bytes.size(), bytes);
  buffer.replace(at, kTextFieldSize, field);
}

QString SizeTooSmall(int size) {
  return FormatMessage(QStringLiteral("Setup section size too small: %d"), {size});
}

}  // namespace

// The offset is relative to the start of the block, not of the buffer.
std::uint8_t EepOffset(EepParam param) {
  return SettingsBlockRules::RuleOf(param).Offset;
}

// An exact, case-sensitive match against the tag table; an unknown tag gives nothing.
std::optional<McuIdentity> McuIdentityOfTag(const QString& tag) {
  for (const McuTagInfo& t : kMcuTags)
    if (tag == QLatin1String(t.tag)) return McuIdentity{t.family, t.id};
  return std::nullopt;
}

QString EepParamName(EepParam param) {
  return QString::fromLatin1(kParamNames[static_cast<int>(param)]);
}

std::optional<EepParam> EepParamFromName(const QString& name) {
  for (int i = 0; i < kEepParamCount; ++i)
    if (name == QLatin1String(kParamNames[i])) return static_cast<EepParam>(i);
  return std::nullopt;
}

EscSettings::EscSettings() {
  Reset();
}

// The factory defaults, kept in the struct's fields. The temperature protection default at the end
// depends on McuFamily, so it must stay after McuFamily is set.
void EscSettings::Reset() {
  Eep_FW_Main_Revision = kHighestMainRevision;
  Eep_FW_Sub_Revision = kHighestSubRevision;
  Eep_Layout_Revision = kHighestLayoutRevision;
  Eep_Pgm_Gov_P_Gain = 7;
  Eep_Pgm_Gov_I_Gain = 7;
  Eep_Pgm_Gov_Mode = 1;
  Eep_Pgm_Low_Voltage_Lim = 4;
  Eep_Pgm_Motor_Gain = 3;
  Eep_Pgm_Motor_Idle = 4;
  Eep_Pgm_Startup_Pwr = 11;
  Eep_Pgm_Pwm_Freq = 2;
  Eep_Pgm_Direction = 1;
  Eep_Pgm_Input_Pol = 1;
  Eep_Enable_TX_Setup = 1;
  Eep_Gov_Rearm_Start = 0;
  Eep_Pgm_Gov_Setup_Target = 180;
  Eep_Pgm_Startup_Rpm = 255;
  Eep_Pgm_Startup_Accel = 255;
  Eep_Pgm_Volt_Comp = 255;
  Eep_Pgm_Comm_Timing = 3;
  Eep_Pgm_Damping_Force = 1;
  Eep_Pgm_Gov_Range = 1;
  Eep_Pgm_Startup_Method = 255;
  Eep_Pgm_Ppm_Min_Throttle = 37;
  Eep_Pgm_Ppm_Max_Throttle = 208;
  Eep_Pgm_Beep_Strength = 120;
  Eep_Pgm_Beacon_Strength = 200;
  Eep_Pgm_Beacon_Delay = 4;
  Eep_Pgm_Throttle_Rate = 255;
  Eep_Pgm_Demag_Comp = 1;
  Eep_Pgm_BEC_Voltage_High = 0;
  Eep_Pgm_Ppm_Center_Throttle = 122;
  Eep_Pgm_Main_Spoolup_Time = 9;
  Eep_Pgm_Enable_Power_Prot = 1;
  Eep_Pgm_Enable_Pwm_Input = 0;
  Eep_Pgm_Pwm_Dither = 255;

  EscMode = EscModeKind::Main;
  LayoutName.clear();
  McuTag.clear();
  Name.clear();
  LayoutIndex = 0;
  DampedCapable = false;
  BecSteps = 0;
  LayoutDescription.clear();
  McuFamily = SettingsServices::SelectedMcuFamily();
  McuId = 0;
  FirmwareEntryIndex = -1;
  DefaultStartupPower = 11;
  DefaultStartupMethod = 1;
  DefaultSpoolupTime = 9;
  LastMessage.clear();
  AcceptUnlisted = false;
  Eep_Pgm_Temp_Prot_Enable = McuFamily == McuFamilyKind::Atmel ? 0 : 1;
}

// nullptr when the parameter's rule has no member.
std::uint8_t* EscSettings::ParamByte(EepParam param) {
  const SettingsBlockRules::ByteMember member = SettingsBlockRules::RuleOf(param).Member;
  return member ? &(this->*member) : nullptr;
}

const std::uint8_t* EscSettings::ParamByte(EepParam param) const {
  const SettingsBlockRules::ByteMember member = SettingsBlockRules::RuleOf(param).Member;
  return member ? &(this->*member) : nullptr;
}

// Logs the message on one line and shows it when asked. It then resets the object but keeps
// AcceptUnlisted, and returns false so that callers can write `return Fail(...)`. After a failure
// the object holds defaults, not partly decoded data.
bool EscSettings::Fail(const QString& message, bool showErrors) {
  if (LogActive()) LogRedLn(QString(message).replace(QLatin1String("\r\n"), QLatin1String(" ")));
  if (showErrors) MessageBox(message, MsgKind::Error, MsgButtons::OK);
  const bool accept = AcceptUnlisted;
  Reset();
  AcceptUnlisted = accept;
  return false;
}

bool EscSettings::DecodeBlock(QByteArray& buffer, bool showErrors, bool lookupFirmware) {
  // The accept flag belongs to the object's use, not to its decoded content: it outlives the reset.
  const bool accept = AcceptUnlisted;
  Reset();
  AcceptUnlisted = accept;
  // Unlisted layouts and newer revisions are accepted when either the object's flag or
  // RevisionCheckDisabled is set.
  const bool acceptNewer = AcceptUnlisted || RevisionCheckDisabled;

  const int size = static_cast<int>(buffer.size());
  // Between a bare block and a whole image the block at 0x1A00 would end past the buffer's end.
  if (size < kEepBlockSize || (size > kEepSiLabsAddress && size < kEepSiLabsImageMinSize))
    return Fail(SizeTooSmall(size), showErrors);
  // A buffer of at most kEepSiLabsAddress bytes is the bare block at offset 0. A larger one is a
  // whole SiLabs image, with the block at kEepSiLabsAddress.
  const int base = size <= kEepSiLabsAddress ? 0 : kEepSiLabsAddress;
  // All offsets below are block-relative; byteAt adds the base.
  const auto byteAt = [&](int offset) { return static_cast<std::uint8_t>(buffer[base + offset]); };

  // MCU
  McuTag = TextField(buffer, base + EepOffset(EepParam::Eep_ESC_MCU));
  bool knownMcu = false;
  for (const McuTagInfo& t : kMcuTags) {
    if (McuTag == QLatin1String(t.tag)) {
      McuFamily = t.family;
      McuId = t.id;
      knownMcu = true;
      break;
    }
  }
  if (!knownMcu) {
    McuFamily = McuFamilyKind::None;
    return Fail(
        FormatMessage(QStringLiteral("MCU ID error!\\n\"%s\"\\n\\nUnflashed, erased or invald ESC type?"),
                      {EscapeControlChars(McuTag)}),
        showErrors);
  }

  // Revisions, with the correction of the 9.0 / 9.10 releases written back into the caller's buffer.
  Eep_FW_Main_Revision = byteAt(EepOffset(EepParam::Eep_FW_Main_Revision));
  Eep_FW_Sub_Revision = byteAt(EepOffset(EepParam::Eep_FW_Sub_Revision));
  Eep_Layout_Revision = byteAt(EepOffset(EepParam::Eep_Layout_Revision));
  // The correction is also written into `buffer`, which is why the buffer is taken by non-const
  // reference: a later EncodeBlock of the caller's image keeps 9.0 with layout revision 15.
  if (Eep_FW_Main_Revision == 9 && (Eep_FW_Sub_Revision == 0 || Eep_FW_Sub_Revision == 10)) {
    Eep_FW_Sub_Revision = 0;
    Eep_Layout_Revision = 15;
    buffer[base + EepOffset(EepParam::Eep_FW_Sub_Revision)] = 0;
    buffer[base + EepOffset(EepParam::Eep_Layout_Revision)] = 15;
  }
  const int rev = Eep_Layout_Revision;
  const int mainRev = Eep_FW_Main_Revision;
  // Checked in this order for firmware below 15: the range 2 to 30 always applies, then the newest
  // supported revision unless acceptNewer, then the minimum of 7. Revision 31 fails even with
  // acceptNewer; revision 5 fails as firmware older than 2.0. Firmware 15 and above is taken only
  // with acceptNewer, and its layout revision is not checked at all.
  if (mainRev < 15) {
    if (rev < 2 || rev > 30)
      return Fail(
          FormatMessage(QStringLiteral("Firmware EEProm layout error!\\n(Found Rev.%d)\\nUnflashed, erased "
                                       "or invald ESC type?"),
                        {rev}),
          showErrors);
    if (rev > kHighestLayoutRevision && !acceptNewer)
      return Fail(
          FormatMessage(
              QStringLiteral("This application supports EEProm layouts up to revision %d.\\n\\n"
                             "Found Firmware revision: %s / EEProm layout revision: %d.\\n\\n"
                             "Please get the latest revision of QuorixSuite or reflash the ESC "
                             "with rev %d.%d ...\\n"),
              {kHighestLayoutRevision, RevisionText(), rev, kHighestMainRevision, kHighestSubRevision}),
          showErrors);
    if (rev < 7)
      return Fail(
          FormatMessage(
              QStringLiteral("Firmware revision <2.0 is not supported!\\nFound EEProm layout rev %d"), {rev}),
          showErrors);
  } else if (!acceptNewer) {
    return Fail(
        FormatMessage(QStringLiteral("This application supports firmware up to revision %d.%d.\\n"
                                     "Found Firmware revision: %s / EEProm layout revision: %d.\\n\\n"
                                     "Please get the latest revision of QuorixSuite or reflash the ESC "
                                     "with rev %d.%d ..."),
                      {kHighestMainRevision, kHighestSubRevision, RevisionText(), rev, kHighestMainRevision,
                       kHighestSubRevision}),
        showErrors);
  }

  // Mode word
  const std::uint8_t modeLow = byteAt(EepOffset(EepParam::Eep_Initialized_L));
  const std::uint8_t modeHigh = byteAt(EepOffset(EepParam::Eep_Initialized_H));
  bool knownMode = false;
  // The three pairs differ, so at most one mode matches.
  for (EscModeKind mode : {EscModeKind::Main, EscModeKind::Tail, EscModeKind::Multi}) {
    const ModeWordBytes word = ModeWord(mode);
    if (word.low == modeLow && word.high == modeHigh) {
      EscMode = mode;
      knownMode = true;
    }
  }
  if (!knownMode)
    return Fail(
        FormatMessage(QStringLiteral("Unsupported or invald ESC Mode: 0x%.2x 0x%.2x"), {modeHigh, modeLow}),
        showErrors);

  // Layout
  QByteArray layoutBytes = buffer.mid(base + EepOffset(EepParam::Eep_ESC_Layout), kTextFieldSize);
  layoutBytes.replace('#', ' ');
  layoutBytes.removeIf([](char c) { return static_cast<std::uint8_t>(c) == 0xFF; });
  LayoutName = TrimText(QString::fromLatin1(layoutBytes));
  // Goes through the installed lookup (SettingsServices::Layouts), not necessarily ESCLayouts().
  // Only an index above 0 counts as found.
  const int found = SettingsServices::Layouts().FindLayout(LayoutName);
  const std::optional<EscLayoutFacts> facts =
      found > 0 ? SettingsServices::Layouts().LayoutFacts(found) : std::nullopt;
  if (facts) {
    LayoutIndex = found;
    // The list's spelling replaces the block's, so "TGY" read from the block becomes the list's
    // "tgy".
    LayoutName = facts->Name;
    LayoutDescription = facts->Description;
    // For example, with DampedMinRevision 10, layout revision 12 gives true and revision 9 gives
    // false.
    DampedCapable = rev >= facts->DampedMinRevision;
    BecSteps = facts->BecSteps;
  } else {
    // An unlisted layout is kept only with acceptNewer, with index 0 and a description marked as
    // not in the list.
    LayoutIndex = found > 0 ? 0 : found;
    if (!acceptNewer)
      return Fail(FormatMessage(QStringLiteral("ESC not in list: %s"), {EscapeControlChars(LayoutName)}),
                  showErrors);
    LayoutDescription = LayoutName + QLatin1String(" [NOT in List]");
  }

  // Looks up the firmware release by revision, layout index and mode, as an integer. The result is
  // -1 when no lookup is asked for or nothing matches, and that drops the release defaults below.
  FirmwareEntryIndex = lookupFirmware ? SettingsServices::Firmware().FindFirmware(
                                            FirmwareRevision(), LayoutIndex, static_cast<int>(EscMode))
                                      : -1;

  Name = TextField(buffer, base + EepOffset(EepParam::Eep_Name));

  // Parameters, as their rows have the decoder read them.
  for (const ParamRule& rule : SettingsBlockRules::AllRules()) {
    if (!rule.Read.Holds(*this)) continue;
    if (rule.Extra == Condition::SwitchableBec && BecSteps <= 0) continue;
    this->*rule.Member = byteAt(rule.Offset);
  }

  // Defaults of the firmware release
  const std::optional<FirmwareDefaultValues> defaults =
      FirmwareEntryIndex >= 0 ? SettingsServices::Firmware().FirmwareDefaults(FirmwareEntryIndex)
                              : std::nullopt;
  // Without release defaults, each value falls back to what Reset set. The startup method default
  // applies only to SiLabs up to layout revision 18 (2 for Multi, otherwise 1); in every other
  // case it is 255. The spoolup default changes only for Main mode above revision 17.
  DefaultStartupPower = defaults ? defaults->StartupPower : 11;
  if (IsSiLabs() && rev <= 18)
    DefaultStartupMethod = defaults ? defaults->StartupMethod : (EscMode == EscModeKind::Multi ? 2 : 1);
  else
    DefaultStartupMethod = 255;
  if (rev > 17 && EscMode == EscModeKind::Main) DefaultSpoolupTime = defaults ? defaults->SpoolupTime : 9;

  // Runs last, because the substitutes may depend on the revision, the mode and other bytes
  // decoded above.
  FillErasedBytes();
  return true;
}

void EscSettings::FillErasedBytes() {
  // In block order: the motor idle rule looks at the PWM frequency byte before that is filled in turn.
  for (const ParamRule& rule : SettingsBlockRules::AllRules()) {
    // Only rules with an Erased function whose byte is still 0xFF are filled. A substitute of
    // nothing leaves 0xFF in place.
    if (!rule.Erased || this->*rule.Member != 0xFF) continue;
    if (const std::optional<std::uint8_t> substitute = rule.Erased(*this)) this->*rule.Member = *substitute;
  }
}

bool EscSettings::EncodeBlock(QByteArray& buffer, bool writeIdentity, bool keepFailedMarker) const {
  int base = 0;
  // An empty buffer becomes a fresh block of 0xFF bytes at base 0. A buffer of exactly the block
  // size is used at 0, and one of at least image size is used at kEepSiLabsAddress. Any other size
  // throws before anything is written.
  if (buffer.isEmpty())
    buffer = QByteArray(kEepBlockSize, static_cast<char>(0xFF));
  else if (buffer.size() == kEepBlockSize)
    base = 0;
  else if (buffer.size() >= kEepSiLabsImageMinSize)
    base = kEepSiLabsAddress;
  else
    throw OperationError(QStringLiteral("Wrong size of memory block to write to..."));

  const auto write = [&](EepParam param) {
    // Dereferences ParamByte, so it is used only for parameters that have a member.
    buffer[base + EepOffset(param)] = static_cast<char>(*ParamByte(param));
  };

  // Without writeIdentity, the revisions, mode word, layout and MCU fields keep what the buffer
  // already holds.
  if (writeIdentity) {
    write(EepParam::Eep_FW_Main_Revision);
    write(EepParam::Eep_FW_Sub_Revision);
    write(EepParam::Eep_Layout_Revision);
    const ModeWordBytes word = ModeWord(EscMode);
    buffer[base + EepOffset(EepParam::Eep_Initialized_L)] = static_cast<char>(word.low);
    buffer[base + EepOffset(EepParam::Eep_Initialized_H)] = static_cast<char>(word.high);
  }
  // Each rule's Written condition picks the bytes that are written; the others keep their old
  // bytes.
  for (const ParamRule& rule : SettingsBlockRules::AllRules())
    if (rule.Written.Holds(*this)) buffer[base + rule.Offset] = static_cast<char>(this->*rule.Member);

  if (writeIdentity) {
    // Two '#' frame the layout name, which leaves it 14 characters.
    WriteTextField(buffer, base + EepOffset(EepParam::Eep_ESC_Layout),
                   QLatin1Char('#') + LayoutName.left(kTextFieldSize - 2) + QLatin1Char('#'));
    WriteTextField(buffer, base + EepOffset(EepParam::Eep_ESC_MCU), McuTag);
  }
  // The name field is always written. A flash-failed marker is cleared to 16 spaces unless
  // keepFailedMarker is set.
  WriteTextField(buffer, base + EepOffset(EepParam::Eep_Name),
                 IsFlashFailedMarker() && !keepFailedMarker ? QString() : Name);
  // Below layout revision 7 the block holds none of the settings.
  return Eep_Layout_Revision >= 7;
}

// Asks the parameter's Available condition about this object.
bool EscSettings::IsParamAvailable(EepParam param) const {
  return SettingsBlockRules::RuleOf(param).Available.Holds(*this);
}

namespace {

// Whether the caller's choice takes in a setting of this condition.
bool IncludedByChoice(Condition condition, bool throttle, bool direction) {
  // Direction and throttle settings are included only when the caller asks for them; all other
  // conditions are always included.
  switch (condition) {
    case Condition::Direction:
      return direction;
    case Condition::Throttle:
      return throttle;
    default:
      return true;
  }
}

}  // namespace

// A null `other` is never the same. The name is compared only when asked, and the rules' Compared
// conditions are judged on this object, not on `other`.
bool EscSettings::IsSameSettings(const EscSettings* other, bool compareName, bool compareThrottle,
                                 bool compareDirection) const {
  if (!other) return false;
  const EscSettings& o = *other;
  if (Eep_Layout_Revision != o.Eep_Layout_Revision || EscMode != o.EscMode) return false;
  if (compareName && Name != o.Name) return false;

  for (const ParamRule& rule : SettingsBlockRules::AllRules()) {
    if (!rule.Compared.Holds(*this) || !IncludedByChoice(rule.Extra, compareThrottle, compareDirection))
      continue;
    // BEC bytes are ignored only when neither object has a switchable BEC. When only one has one,
    // the bytes are still compared.
    if (rule.Extra == Condition::SwitchableBec && BecSteps <= 0 && o.BecSteps <= 0) continue;
    if (this->*rule.Member != o.*rule.Member) return false;
  }
  return true;
}

bool EscSettings::ApplySettingsFrom(const EscSettings* source, bool askRename, bool allowTranslate,
                                    bool showMessages, bool includeThrottle, bool includeDirection) {
  LastMessage.clear();
  if (!source) return false;
  const EscSettings& src = *source;
  bool result = false;

  // Three paths: a mode mismatch never applies anything, not even through translation. Equal
  // layout and firmware revisions copy rule by rule. Otherwise the translator is used, when
  // allowed.
  if (EscMode != src.EscMode) {
    LastMessage = QStringLiteral("Cannot apply settings: ESC mode (MAIN - TAIL - MULTI) does not match.");
  } else if (Eep_Layout_Revision == src.Eep_Layout_Revision && FirmwareRevision() == src.FirmwareRevision()) {
    if (askRename && Name != src.Name) {
      // An unnamed target takes the source's name without asking. Cancel throws SilentAbort before
      // any parameter is copied.
      if (Name.isEmpty()) {
        Name = src.Name;
      } else {
        const int answer =
            MessageBox(FormatMessage(QStringLiteral("Target name is: \"%s\"\\nChange target name to \"%s\"?"),
                                     {EscapeControlChars(Name), EscapeControlChars(src.Name)}),
                       MsgKind::Confirmation, MsgButtons::YesNoCancel);
        if (answer == MsgResult::Cancel) throw SilentAbort();
        if (answer == MsgResult::Yes) Name = src.Name;
      }
    }

    for (const ParamRule& rule : SettingsBlockRules::AllRules()) {
      if (!rule.Applied.Holds(*this) || !IncludedByChoice(rule.Extra, includeThrottle, includeDirection))
        continue;
      // BEC bytes are copied only between equal BEC step counts.
      if (rule.Extra == Condition::SwitchableBec && BecSteps != src.BecSteps) continue;
      // Skipping the PWM frequency leaves the other rules and a true result unaffected; it only
      // sets LastMessage.
      if (rule.Extra == Condition::DampedPwm && !TakesPwmFrequencyOf(src)) {
        LastMessage = ConvertLineBreaks(QStringLiteral(
            "Target is not able to run in damped mode.\\nPWM frequency setting will not be applied."));
        continue;
      }
      this->*rule.Member = src.*rule.Member;
    }
    result = true;
  } else if (allowTranslate) {
    SettingsTranslation& translator = SettingsServices::Translator();
    QString message;
    // The trial runs on a copy made by CopyTo, so this object stays untouched unless the user
    // agrees. The user is asked only when the trial result still differs from the source.
    EscSettings scratch;
    CopyTo(scratch);
    translator.Translate(src, scratch, false, includeThrottle, includeDirection, askRename, message);
    if (!scratch.IsSameSettings(&src, askRename, includeThrottle, includeDirection)) {
      const int answer = MessageBox(
          FormatMessage(QStringLiteral("Found different version of Quorix.\\nSource: Rev.%s vs. destination: "
                                       "Rev.%s\\nDo you want to transform the parameters to the best match?"),
                        {src.RevisionText(), RevisionText()}),
          MsgKind::Confirmation, MsgButtons::YesNo);
      if (answer == MsgResult::Yes) {
        result = translator.Translate(src, *this, showMessages, includeThrottle, includeDirection, askRename,
                                      message);
        if (!result) LastMessage = message;
      } else {
        LastMessage = QStringLiteral(
            "Cannot apply settings: Found different version of EEprom structure without transformation.");
      }
    } else {
      result = translator.Translate(src, *this, false, includeThrottle, includeDirection, askRename, message);
    }
  } else {
    LastMessage = QStringLiteral("Cannot apply settings: Found different version of EEprom structure.");
  }

  // Every path that sets LastMessage ends here, so at most one warning box is shown.
  if (!LastMessage.isEmpty() && showMessages) MessageBox(LastMessage, MsgKind::Warning, MsgButtons::OK);
  return result;
}

bool EscSettings::TakesPwmFrequencyOf(const EscSettings& source) const {
  // Main-mode and damped-capable targets take any PWM frequency. Example: a Tail target, source
  // layout revision 10 with frequency 3: limit 2, so false; the same value at revision 11 gives
  // limit 3 and true.
  if (EscMode == EscModeKind::Main || DampedCapable) return true;
  // The damped modes begin above step 2 up to layout revision 10, above step 3 after it.
  const int dampedLimit = source.Eep_Layout_Revision <= 10 ? 2 : 3;
  return source.Eep_Pgm_Pwm_Freq <= dampedLimit;
}

void EscSettings::CopyTo(EscSettings& destination) const {
  // LogQuiet is held for the whole round trip.
  const LogQuiet quiet;
  QByteArray block;
  // Always a fresh erased block at base 0, with the identity and marker kept, so the decode below
  // sees the whole state that the block holds.
  EncodeBlock(block, true, true);
  // Set before decoding because DecodeBlock keeps this flag and uses it to accept unlisted layouts
  // and newer revisions. Fields outside the block, such as the Default values, are recomputed by
  // the decode.
  destination.AcceptUnlisted = AcceptUnlisted;
  destination.DecodeBlock(block, false, true);
}

// The sub revision is not padded: 9 and 4 give "9.4", 14 and 0 give "14.0".
QString EscSettings::RevisionText() const {
  return QString::number(Eep_FW_Main_Revision) + QLatin1Char('.') + QString::number(Eep_FW_Sub_Revision);
}

QString EscSettings::ModeName() const {
  switch (EscMode) {
    case EscModeKind::Main:
      return QStringLiteral("Main");
    case EscModeKind::Tail:
      return QStringLiteral("Tail");
    case EscModeKind::Multi:
      return QStringLiteral("Multi");
  }
  return {};
}

// Empty without a layout. Example: "Front - tgy - Rev. 14.0 - Multi"; an empty name shows as
// "Noname".
QString EscSettings::Description() const {
  if (!HasLayout()) return {};
  return (Name.isEmpty() ? QStringLiteral("Noname") : Name) + QLatin1String(" - ") + LayoutName +
         QLatin1String(" - Rev. ") + RevisionText() + QLatin1String(" - ") + ModeName();
}

QString EscSettings::ShortDescription() const {
  if (!HasLayout()) return {};
  return (Name.isEmpty() ? QString() : Name + QLatin1String(" - ")) + LayoutName + QLatin1String(" - Rev. ") +
         RevisionText() + QLatin1String(" - ") + ModeName();
}

namespace {

// The parameters of the summary, in the order it lists them; each appears where the object has it.
std::vector<EepParam> SummaryParams(EscModeKind mode) {
  using P = EepParam;
  // A mode-specific head (gains and limits) followed by a tail common to every mode; this order is
  // the order of the summary lines.
  std::vector<P> params;
  switch (mode) {
    case EscModeKind::Main:
      params = {P::Eep_Pgm_Gov_P_Gain, P::Eep_Pgm_Gov_I_Gain, P::Eep_Pgm_Gov_Mode,
                P::Eep_Pgm_Low_Voltage_Lim};
      break;
    case EscModeKind::Tail:
      params = {P::Eep_Pgm_Motor_Gain, P::Eep_Pgm_Motor_Idle};
      break;
    case EscModeKind::Multi:
      params = {P::Eep_Pgm_Gov_P_Gain, P::Eep_Pgm_Gov_I_Gain, P::Eep_Pgm_Gov_Mode, P::Eep_Pgm_Motor_Gain,
                P::Eep_Pgm_Low_Voltage_Lim};
      break;
  }
  params.insert(params.end(), {P::Eep_Pgm_Startup_Pwr,         P::Eep_Pgm_Pwm_Freq,
                               P::Eep_Pgm_Direction,           P::Eep_Pgm_Input_Pol,
                               P::Eep_Enable_TX_Setup,         P::Eep_Gov_Rearm_Start,
                               P::Eep_Pgm_Gov_Setup_Target,    P::Eep_Pgm_Startup_Rpm,
                               P::Eep_Pgm_Startup_Accel,       P::Eep_Pgm_Comm_Timing,
                               P::Eep_Pgm_Damping_Force,       P::Eep_Pgm_Gov_Range,
                               P::Eep_Pgm_Startup_Method,      P::Eep_Pgm_Ppm_Min_Throttle,
                               P::Eep_Pgm_Ppm_Max_Throttle,    P::Eep_Pgm_Beep_Strength,
                               P::Eep_Pgm_Beacon_Strength,     P::Eep_Pgm_Beacon_Delay,
                               P::Eep_Pgm_Throttle_Rate,       P::Eep_Pgm_Demag_Comp,
                               P::Eep_Pgm_Volt_Comp,           P::Eep_Pgm_BEC_Voltage_High,
                               P::Eep_Pgm_Ppm_Center_Throttle, P::Eep_Pgm_Main_Spoolup_Time,
                               P::Eep_Pgm_Temp_Prot_Enable,    P::Eep_Pgm_Enable_Power_Prot,
                               P::Eep_Pgm_Enable_Pwm_Input,    P::Eep_Pgm_Pwm_Dither});
  return params;
}

using SummaryPairList = std::vector<std::pair<QString, QString>>;

// The pairs as held: a name, layout name or MCU tag may hold control characters.
SummaryPairList SummaryPairs(const EscSettings& q) {
  // Six identity pairs come first, whatever the mode. Parameters follow only where
  // IsParamAvailable holds for this object.
  SummaryPairList pairs = {
      {QStringLiteral("Name:"), q.Name},
      {QStringLiteral("Quorix Rev.:"), q.RevisionText()},
      {QStringLiteral("Eep_ESC_Layout:"), q.LayoutName},
      {QStringLiteral("Eep_ESC_Mode:"), q.ModeName()},
      {QStringLiteral("Eep_ESC_MCU:"), q.McuTag},
      {QStringLiteral("Eep_Layout_Revision:"), QString::number(q.Eep_Layout_Revision)},
  };
  for (EepParam p : SummaryParams(q.EscMode))
    if (q.IsParamAvailable(p))
      pairs.emplace_back(EepParamName(p) + QLatin1Char(':'), QString::number(*q.ParamByte(p)));
  return pairs;
}

}  // namespace

// The texts with their control characters escaped (EscapeControlChars), as every text output shows them.
QString EscSettings::SummaryText() const {
  // One "key value" line per pair, each ending in CRLF: "Name: Front\r\n".
  QString text;
  for (const auto& [key, value] : SummaryPairs(*this))
    text += key + QLatin1Char(' ') + EscapeControlChars(value) + QLatin1String("\r\n");
  return text;
}

void EscSettings::LogSettings() const {
  // Logs nothing unless logging is active and the object has a layout or accepts an unlisted one.
  if (!LogActive() || !(HasLayout() || AcceptUnlisted)) return;
  for (const auto& [key, value] : SummaryPairs(*this)) {
    LogBlue(key + QLatin1Char(' '));
    LogGreenLn(EscapeControlChars(value));
  }
}

void EscSettings::SetRevisionForLayout() {
  struct Revision {
    std::uint8_t main, sub;
  };
  // Firmware revision of layout revisions 6 to 20.
  static constexpr std::array<Revision, 15> kRevisions = {{{1, 0},
                                                           {2, 0},
                                                           {2, 1},
                                                           {2, 4},
                                                           {4, 1},
                                                           {5, 0},
                                                           {6, 1},
                                                           {7, 0},
                                                           {8, 0},
                                                           {9, 4},
                                                           {10, 4},
                                                           {11, 0},
                                                           {12, 0},
                                                           {13, 0},
                                                           {14, 0}}};
  // Layout revisions 6 to 20 map to index rev - 6: revision 20 gives index 14 and firmware 14.0.
  // Outside that range the revisions stay as they are.
  const int rev = Eep_Layout_Revision;
  if (rev < 6 || rev > 20) return;
  Eep_FW_Main_Revision = kRevisions[rev - 6].main;
  Eep_FW_Sub_Revision = kRevisions[rev - 6].sub;
}

}  // namespace quorix
