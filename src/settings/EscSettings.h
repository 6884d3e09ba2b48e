#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#include "settings/SettingsServices.h"

namespace quorix {

// The 112-byte settings block of the Quorix firmware (SiLabs flash at 0x1A00, Atmel EEPROM at 0) and
// EscSettings, one ESC's decoded settings.

inline constexpr int kEepBlockSize = 112;
inline constexpr int kEepSiLabsAddress = 0x1A00;
// A whole SiLabs flash image must reach past the block's end.
inline constexpr int kEepSiLabsImageMinSize = kEepSiLabsAddress + kEepBlockSize;

inline constexpr int kHighestLayoutRevision = 20;
inline constexpr int kHighestMainRevision = 14;
inline constexpr int kHighestSubRevision = 4;

inline constexpr const char* kFlashFailedMarker = "**FLASH*FAILED**";

// The parameter identifiers in block order; the text of each is its enumerator name.
enum class EepParam : std::uint8_t {
  Eep_Invalid,
  Eep_FW_Main_Revision,
  Eep_FW_Sub_Revision,
  Eep_Layout_Revision,
  Eep_Pgm_Gov_P_Gain,
  Eep_Pgm_Gov_I_Gain,
  Eep_Pgm_Gov_Mode,
  Eep_Pgm_Low_Voltage_Lim,
  Eep_Pgm_Motor_Gain,
  Eep_Pgm_Motor_Idle,
  Eep_Pgm_Startup_Pwr,
  Eep_Pgm_Pwm_Freq,
  Eep_Pgm_Direction,
  Eep_Pgm_Input_Pol,
  Eep_Initialized_L,
  Eep_Initialized_H,
  Eep_Enable_TX_Setup,
  Eep_Gov_Rearm_Start,
  Eep_Pgm_Gov_Setup_Target,
  Eep_Pgm_Startup_Rpm,
  Eep_Pgm_Startup_Accel,
  Eep_Pgm_Volt_Comp,
  Eep_Pgm_Comm_Timing,
  Eep_Pgm_Damping_Force,
  Eep_Pgm_Gov_Range,
  Eep_Pgm_Startup_Method,
  Eep_Pgm_Ppm_Min_Throttle,
  Eep_Pgm_Ppm_Max_Throttle,
  Eep_Pgm_Beep_Strength,
  Eep_Pgm_Beacon_Strength,
  Eep_Pgm_Beacon_Delay,
  Eep_Pgm_Throttle_Rate,
  Eep_Pgm_Demag_Comp,
  Eep_Pgm_BEC_Voltage_High,
  Eep_Pgm_Ppm_Center_Throttle,
  Eep_Pgm_Main_Spoolup_Time,
  Eep_Pgm_Temp_Prot_Enable,
  Eep_Pgm_Enable_Power_Prot,
  Eep_Pgm_Enable_Pwm_Input,
  Eep_Pgm_Pwm_Dither,
  Eep_Dummy,
  Eep_ESC_Layout,
  Eep_ESC_MCU,
  Eep_Name,
};

inline constexpr int kEepParamCount = static_cast<int>(EepParam::Eep_Name) + 1;

// The block offset of an identifier (0xFF for Eep_Invalid).
std::uint8_t EepOffset(EepParam param);
// "Eep_Pgm_Motor_Gain" and back (case-sensitive); nullopt for an unknown text.
QString EepParamName(EepParam param);
std::optional<EepParam> EepParamFromName(const QString& name);

enum class EscModeKind { Main = 0, Tail = 1, Multi = 2 };

// The MCU family and id an MCU tag (e.g. "#QUORIX#F330#") stands for; nullopt for an unknown tag.
struct McuIdentity {
  McuFamilyKind family;
  int id;
};
std::optional<McuIdentity> McuIdentityOfTag(const QString& tag);

class EscSettings {
 public:
  EscSettings();

  void Reset();

  // Decodes a bare block (fewer than 6657 bytes) or a whole SiLabs flash image (block at 0x1A00). The
  // firmware 9.0/9.10 correction is written back into `buffer`. On failure the object is reset, the
  // message logged and, with showErrors, shown; the result is false.
  bool DecodeBlock(QByteArray& buffer, bool showErrors, bool lookupFirmware);
  // Writes the object into `buffer`: empty (becomes a fresh 112-byte block), exactly 112 bytes, or a
  // whole flash image of at least 6768 bytes; any other size throws OperationError. True when the layout
  // revision is at least 7.
  bool EncodeBlock(QByteArray& buffer, bool writeIdentity, bool keepFailedMarker) const;

  bool IsParamAvailable(EepParam param) const;
  bool IsSameSettings(const EscSettings* other, bool compareName, bool compareThrottle,
                      bool compareDirection) const;
  bool ApplySettingsFrom(const EscSettings* source, bool askRename, bool allowTranslate, bool showMessages,
                         bool includeThrottle, bool includeDirection);
  void CopyTo(EscSettings& destination) const;

  int FirmwareRevision() const { return Eep_FW_Main_Revision * 10 + Eep_FW_Sub_Revision; }
  QString RevisionText() const;
  bool HasLayout() const { return LayoutIndex > 0; }
  bool IsAtmel() const { return McuFamily == McuFamilyKind::Atmel; }
  bool IsSiLabs() const { return McuFamily == McuFamilyKind::SiLabs; }
  QString ModeName() const;
  bool IsFlashFailedMarker() const { return Name == QLatin1String(kFlashFailedMarker); }
  QString Description() const;
  QString ShortDescription() const;
  QString SummaryText() const;
  void LogSettings() const;
  void SetRevisionForLayout();

  // The byte member behind an identifier, or nullptr for identifiers that are not single bytes of the
  // object (the mode word, the strings, Eep_Invalid, Eep_Dummy).
  std::uint8_t* ParamByte(EepParam param);
  const std::uint8_t* ParamByte(EepParam param) const;

  // One byte per block parameter.
  std::uint8_t Eep_FW_Main_Revision;
  std::uint8_t Eep_FW_Sub_Revision;
  std::uint8_t Eep_Layout_Revision;
  std::uint8_t Eep_Pgm_Gov_P_Gain;
  std::uint8_t Eep_Pgm_Gov_I_Gain;
  std::uint8_t Eep_Pgm_Gov_Mode;
  std::uint8_t Eep_Pgm_Low_Voltage_Lim;
  std::uint8_t Eep_Pgm_Motor_Gain;
  std::uint8_t Eep_Pgm_Motor_Idle;
  std::uint8_t Eep_Pgm_Startup_Pwr;
  std::uint8_t Eep_Pgm_Pwm_Freq;
  std::uint8_t Eep_Pgm_Direction;
  std::uint8_t Eep_Pgm_Input_Pol;
  std::uint8_t Eep_Enable_TX_Setup;
  std::uint8_t Eep_Gov_Rearm_Start;
  std::uint8_t Eep_Pgm_Gov_Setup_Target;
  std::uint8_t Eep_Pgm_Startup_Rpm;
  std::uint8_t Eep_Pgm_Startup_Accel;
  std::uint8_t Eep_Pgm_Volt_Comp;
  std::uint8_t Eep_Pgm_Comm_Timing;
  std::uint8_t Eep_Pgm_Damping_Force;
  std::uint8_t Eep_Pgm_Gov_Range;
  std::uint8_t Eep_Pgm_Startup_Method;
  std::uint8_t Eep_Pgm_Ppm_Min_Throttle;
  std::uint8_t Eep_Pgm_Ppm_Max_Throttle;
  std::uint8_t Eep_Pgm_Beep_Strength;
  std::uint8_t Eep_Pgm_Beacon_Strength;
  std::uint8_t Eep_Pgm_Beacon_Delay;
  std::uint8_t Eep_Pgm_Throttle_Rate;
  std::uint8_t Eep_Pgm_Demag_Comp;
  std::uint8_t Eep_Pgm_BEC_Voltage_High;
  std::uint8_t Eep_Pgm_Ppm_Center_Throttle;
  std::uint8_t Eep_Pgm_Main_Spoolup_Time;
  std::uint8_t Eep_Pgm_Temp_Prot_Enable;
  std::uint8_t Eep_Pgm_Enable_Power_Prot;
  std::uint8_t Eep_Pgm_Enable_Pwm_Input;
  std::uint8_t Eep_Pgm_Pwm_Dither;

  EscModeKind EscMode;
  QString LayoutName;  // without the framing '#'
  QString McuTag;
  QString Name;
  int LayoutIndex;
  bool DampedCapable;
  int BecSteps;
  QString LayoutDescription;
  McuFamilyKind McuFamily;
  int McuId;
  int FirmwareEntryIndex;
  int DefaultStartupPower;
  int DefaultStartupMethod;
  int DefaultSpoolupTime;
  QString LastMessage;
  bool AcceptUnlisted;

 private:
  bool Fail(const QString& message, bool showErrors);
  void FillErasedBytes();
  // Whether an apply takes the source's PWM frequency: a TAIL or MULTI target that cannot run damped keeps
  // its own against a damped source value.
  bool TakesPwmFrequencyOf(const EscSettings& source) const;
};

}  // namespace quorix
