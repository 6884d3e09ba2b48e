#include "settings/SettingsTranslator.h"

#include <initializer_list>
#include <utility>

#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "settings/EscSettings.h"

namespace quorix {

namespace {

using P = EepParam;
// Source value -> destination value; a source value that is not listed keeps the destination's value.
using ValueMap = std::initializer_list<std::pair<int, int>>;

bool In(int value, int low, int high) {
  return value >= low && value <= high;
}

// One translation from a source object onto a destination object. S and D are the layout revisions,
// FS and FD the firmware revisions (main x 10 + sub) of source and destination. To copy is to take the
// source's value; a rule that does not apply keeps the destination's value.
class Translation {
 public:
  Translation(const EscSettings& source, EscSettings& destination)
      : src_(source),
        dst_(destination),
        s_(source.Eep_Layout_Revision),
        d_(destination.Eep_Layout_Revision),
        fs_(source.FirmwareRevision()),
        fd_(destination.FirmwareRevision()),
        mode_(source.EscMode) {}

  void Run(bool includeThrottle, bool includeDirection, bool copyName);

 private:
  bool BothAtLeast(int n) const { return s_ >= n && d_ >= n; }
  bool BothAtMost(int n) const { return s_ <= n && d_ <= n; }
  bool BothIn(int low, int high) const { return BothAtLeast(low) && BothAtMost(high); }
  bool IsMain() const { return mode_ == EscModeKind::Main; }
  bool IsTail() const { return mode_ == EscModeKind::Tail; }
  bool IsMulti() const { return mode_ == EscModeKind::Multi; }

  int Source(P param) const { return *src_.ParamByte(param); }
  void Set(P param, int value) { *dst_.ParamByte(param) = static_cast<std::uint8_t>(value); }
  void Copy(P param) { Set(param, Source(param)); }
  void CopyIf(P param, bool condition) {
    if (condition) Copy(param);
  }
  void Map(P param, ValueMap map) {
    const int v = Source(param);
    for (const auto& [from, to] : map) {
      if (from == v) {
        Set(param, to);
        return;
      }
    }
  }

  void GovernorGain(P param);
  void GovernorMode();
  void LowVoltageLimit();
  void StartupPower();
  void PwmFrequency();
  void Direction();
  void GovernorRange();
  void DemagCompensation();

  EscSettings src_;  // a copy: the governor range is adjusted before the rules read it
  EscSettings& dst_;
  const int s_, d_, fs_, fd_;
  const EscModeKind mode_;
};

void Translation::Run(bool includeThrottle, bool includeDirection, bool copyName) {
  // Firmware 6.2 to 10.0 runs the governor in the high range whatever the byte holds.
  if (In(fs_, 62, 100)) src_.Eep_Pgm_Gov_Range = 1;

  GovernorGain(P::Eep_Pgm_Gov_P_Gain);
  GovernorGain(P::Eep_Pgm_Gov_I_Gain);
  GovernorMode();
  LowVoltageLimit();
  CopyIf(P::Eep_Pgm_Motor_Gain, IsTail() || IsMulti());
  CopyIf(P::Eep_Pgm_Motor_Idle, IsTail());
  StartupPower();
  PwmFrequency();
  if (includeDirection) Direction();
  Copy(P::Eep_Pgm_Input_Pol);
  CopyIf(P::Eep_Enable_TX_Setup, BothAtLeast(8));
  CopyIf(P::Eep_Gov_Rearm_Start, BothAtLeast(9));
  CopyIf(P::Eep_Pgm_Gov_Setup_Target, IsMain() && BothAtLeast(10));
  const bool silabs = src_.IsSiLabs();
  CopyIf(P::Eep_Pgm_Startup_Rpm, silabs && BothIn(10, 18));
  CopyIf(P::Eep_Pgm_Startup_Accel, silabs && BothIn(10, 18));
  CopyIf(P::Eep_Pgm_Volt_Comp, BothIn(10, 13));
  CopyIf(P::Eep_Pgm_Comm_Timing, BothAtLeast(11));
  CopyIf(P::Eep_Pgm_Damping_Force, BothIn(11, 18));
  GovernorRange();
  CopyIf(P::Eep_Pgm_Startup_Method, silabs && BothIn(13, 18));
  CopyIf(P::Eep_Pgm_Ppm_Max_Throttle, includeThrottle && BothAtLeast(13));
  CopyIf(P::Eep_Pgm_Ppm_Min_Throttle, includeThrottle && BothAtLeast(13));
  CopyIf(P::Eep_Pgm_Beep_Strength, BothAtLeast(13));
  CopyIf(P::Eep_Pgm_Beacon_Strength, BothAtLeast(13));
  CopyIf(P::Eep_Pgm_Beacon_Delay, BothAtLeast(13));
  CopyIf(P::Eep_Pgm_Throttle_Rate, BothIn(13, 18));
  DemagCompensation();
  CopyIf(P::Eep_Pgm_BEC_Voltage_High, BothAtLeast(16) && src_.BecSteps == dst_.BecSteps);
  CopyIf(P::Eep_Pgm_Ppm_Center_Throttle, includeThrottle && BothAtLeast(17) && (IsTail() || IsMulti()));
  CopyIf(P::Eep_Pgm_Main_Spoolup_Time, IsMain() && BothAtLeast(18));
  CopyIf(P::Eep_Pgm_Temp_Prot_Enable, BothAtLeast(18));
  CopyIf(P::Eep_Pgm_Enable_Power_Prot, BothAtLeast(20));
  CopyIf(P::Eep_Pgm_Enable_Pwm_Input, BothAtLeast(20));
  CopyIf(P::Eep_Pgm_Pwm_Dither, BothAtLeast(20) && (IsTail() || IsMulti()));
  if (copyName && dst_.Name != src_.Name) dst_.Name = src_.Name;
}

// Scales: five steps (layout 7-9), nine steps (layout 10 and up, firmware below 4.0) and thirteen steps
// (layout 10 and up, firmware 4.0 and up), whose first nine steps are the nine-step scale.
void Translation::GovernorGain(P param) {
  if (IsMulti()) {
    CopyIf(param, BothAtLeast(16));
    return;
  }
  if (!IsMain()) return;
  const int v = Source(param);
  if ((fs_ >= 40 && fd_ >= 40) || (s_ >= 10 && d_ >= 10 && fs_ < 40 && fd_ < 40) || BothIn(7, 9)) {
    Copy(param);
  } else if (In(s_, 7, 9) && ((d_ > 9 && fd_ < 40) || fd_ >= 40)) {
    if (In(v, 1, 5)) Set(param, v + 3);
  } else if (s_ > 9 && fs_ < 40) {
    if (In(d_, 7, 9))
      Map(param, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 3}, {7, 4}, {8, 5}, {9, 5}});
    else if (fd_ >= 40 && In(v, 1, 9))
      Set(param, v);
  }
}

// Layout 7-9: 1 Tx, 2 Arm, 3 Off; from layout 10: 1 Tx, 2 Arm, 3 Setup, 4 Off.
void Translation::GovernorMode() {
  const P param = P::Eep_Pgm_Gov_Mode;
  if (IsMulti()) {
    CopyIf(param, BothAtLeast(16));
    return;
  }
  if (!IsMain()) return;
  if (BothAtLeast(10) || BothIn(7, 9))
    Copy(param);
  else if (In(s_, 7, 9) && d_ >= 10)
    Map(param, {{1, 1}, {2, 2}, {3, 4}});
  else if (s_ >= 10 && In(d_, 7, 9))
    Map(param, {{1, 1}, {2, 2}, {3, 1}, {4, 3}});
}

// Layout 7-9: 2.7/3.0/3.3 V; 10-13: 3.0 to 3.4 V in five steps; from 14: Off, then 3.0 to 3.4 V.
void Translation::LowVoltageLimit() {
  const P param = P::Eep_Pgm_Low_Voltage_Lim;
  if (!IsMain() && !(IsMulti() && BothAtMost(19))) return;
  if (BothAtLeast(14) || BothIn(10, 13) || BothIn(7, 9)) {
    Copy(param);
  } else if (In(s_, 7, 9)) {
    if (In(d_, 10, 13))
      Map(param, {{1, 1}, {2, 1}, {3, 4}});
    else if (d_ >= 14)
      Map(param, {{1, 2}, {2, 2}, {3, 5}});
  } else if (s_ >= 14) {
    if (In(d_, 10, 13))
      Map(param, {{1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}});
    else if (In(d_, 7, 9))
      Map(param, {{1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}, {6, 3}});
  } else if (In(s_, 10, 13)) {
    if (In(d_, 7, 9))
      Map(param, {{1, 2}, {2, 2}, {3, 3}, {4, 3}, {5, 3}});
    else if (d_ >= 14)
      Map(param, {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}});
  }
}

// Layout 7-14: 0.50 to 1.50 in five steps; 15: 0.25 to 1.50 in seven; from 16: 0.031 to 1.50 in thirteen.
void Translation::StartupPower() {
  const P param = P::Eep_Pgm_Startup_Pwr;
  if (BothAtLeast(16) || (s_ == 15 && d_ == 15) || BothIn(7, 14)) {
    Copy(param);
  } else if (In(s_, 7, 14)) {
    if (d_ == 15)
      Map(param, {{1, 3}, {2, 4}, {3, 5}, {4, 6}, {5, 7}});
    else if (d_ >= 16)
      Map(param, {{1, 9}, {2, 10}, {3, 11}, {4, 12}, {5, 13}});
  } else if (s_ == 15) {
    if (In(d_, 10, 14))
      Map(param, {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 5}});
    else if (d_ >= 16)
      Map(param, {{1, 7}, {2, 8}, {3, 9}, {4, 10}, {5, 11}, {6, 12}, {7, 13}});
  } else if (s_ >= 16) {
    if (In(d_, 7, 14))
      Map(param, {{1, 1},
                  {2, 1},
                  {3, 1},
                  {4, 1},
                  {5, 1},
                  {6, 1},
                  {7, 1},
                  {8, 1},
                  {9, 1},
                  {10, 2},
                  {11, 3},
                  {12, 4},
                  {13, 5}});
    else if (d_ == 15)
      Map(param, {{1, 1},
                  {2, 1},
                  {3, 1},
                  {4, 1},
                  {5, 1},
                  {6, 1},
                  {7, 1},
                  {8, 2},
                  {9, 3},
                  {10, 4},
                  {11, 5},
                  {12, 6},
                  {13, 7}});
  }
}

// Layout up to 10: 1 High, 2 Low, 3 Damped; 11-17: 1 High, 2 Low, 3 Damped Light, 4 Damped; from 18:
// 1 High, 2 Low, 3 Damped Light. Damped settings go only to a destination that can run them.
void Translation::PwmFrequency() {
  const P param = P::Eep_Pgm_Pwm_Freq;
  const int v = Source(param);
  const bool capable = dst_.DampedCapable;
  const auto copyUnlessDamped = [&] { CopyIf(param, !(v == 3 && !capable)); };
  if (BothAtLeast(18) || BothAtMost(10)) {
    copyUnlessDamped();
  } else if (BothIn(11, 17)) {
    if (v == 4 && (!capable || IsMain()))
      Set(param, 3);
    else
      Copy(param);
  } else if (s_ >= 18 && In(d_, 11, 17)) {
    Copy(param);
  } else if (In(s_, 11, 17) && d_ >= 18) {
    if (v == 1 || v == 2)
      Copy(param);
    else if ((v == 3 || v == 4) && capable)
      Set(param, 3);
  } else if (In(s_, 11, 17) && d_ <= 10) {
    if (v == 1 || v == 2)
      Copy(param);
    else if ((v == 3 || v == 4) && capable && !IsMain())
      Set(param, 3);
  } else if (s_ <= 10 && In(d_, 11, 17)) {
    if (v == 1 || v == 2)
      Copy(param);
    else if (v == 3)
      Set(param, capable ? 4 : 3);
  } else if ((s_ <= 10 && d_ >= 18) || (s_ >= 18 && d_ <= 10)) {
    copyUnlessDamped();
  }
}

// From layout 17 on, TAIL and MULTI have 3 = Bidirectional.
void Translation::Direction() {
  const P param = P::Eep_Pgm_Direction;
  if (BothAtLeast(17) || BothAtMost(16))
    Copy(param);
  else if (s_ <= 16 && d_ >= 17)
    Map(param, {{1, 1}, {2, 2}});
  else if (s_ >= 17 && d_ <= 16)
    Map(param, {{1, 1}, {3, 1}, {2, 2}});
}

// Layout 12-16: 1 High, 2 Low; from 17: 1 High, 2 Middle, 3 Low.
void Translation::GovernorRange() {
  const P param = P::Eep_Pgm_Gov_Range;
  if (!IsMain() || !BothAtLeast(12)) return;
  const int v = Source(param);
  if (BothAtLeast(17) || BothIn(12, 16)) {
    Copy(param);
  } else if (In(s_, 12, 16) && d_ >= 17) {
    Map(param, {{1, 1}, {2, 3}});
  } else if (s_ >= 17 && In(d_, 12, 16)) {
    if (In(fd_, 62, 100) || v == 1)
      Set(param, 1);
    else if (v == 3)
      Set(param, 2);
  }
}

// Layout 14-16: Off, 15/0, 15/7.5, 7.5/7.5, 7.5/15; from 17: Off, Low, High.
void Translation::DemagCompensation() {
  const P param = P::Eep_Pgm_Demag_Comp;
  if (!BothAtLeast(14)) return;
  if (BothAtLeast(17) || BothAtMost(16))
    Copy(param);
  else if (s_ >= 17 && d_ <= 16)
    Map(param, {{1, 1}, {2, 3}, {3, 5}});
  else if (s_ <= 16 && d_ >= 17)
    Map(param, {{1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}});
}

}  // namespace

bool SettingsTranslator::Translate(const EscSettings& source, EscSettings& destination, bool showMessages,
                                   bool includeThrottle, bool includeDirection, bool copyName,
                                   QString& message) {
  message = ConvertLineBreaks(QStringLiteral("Unable to translate parameters!\\nReason: "));
  if (source.EscMode != destination.EscMode) {
    message += QLatin1String("ESC Mode (MAIN-TAIL-MULTI) is different.");
    if (showMessages) ErrorBox(message);
    return false;
  }
  Translation(source, destination).Run(includeThrottle, includeDirection, copyName);
  message.clear();
  return true;
}

}  // namespace quorix
