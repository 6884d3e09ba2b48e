#pragma once

#include <QString>
#include <optional>
#include <span>

#include "settings/EscSettings.h"

namespace quorix {

// The parameter catalogue: what the settings page shows for each parameter of a EscSettings object. The block
// stores small step numbers; the catalogue gives each parameter's caption, slider range, the text for the
// current step, the hint that lists all steps and whether the group is drawn grey. Which variant applies
// depends on the layout revision, the firmware revision, the ESC mode, the layout's damped and BEC abilities
// and the current values of the parameters it depends on, so a view is built afresh from the object.
//
// Hints keep their line breaks as the two characters backslash and n; ConvertLineBreaks turns them into
// real line breaks before display.

namespace ParameterCatalogue {

// The longest ESC name the block holds.
inline constexpr int kNameMaxLength = 16;

// How the settings page edits a parameter.
enum class ControlKind { NameField, CheckBox, Slider, TrackBar };

// One parameter as the settings page shows it.
struct ParamView {
  EepParam Param = EepParam::Eep_Invalid;
  ControlKind Control = ControlKind::Slider;
  QString Caption;
  // Lowest and highest step the slider (or check box) allows; steps outside are kept but shown as
  // "Unknown". Both 0 for the name.
  int Min = 0;
  int Max = 0;
  bool SliderVisible = true;
  int TickInterval = 1;  // 16 on the governor target's track bar
  int Value = 0;         // the parameter's byte; 0 for the name
  QString ValueText;     // for the name: the name itself
  QString Hint;
  bool Greyed = false;  // drawn grey because the parameter has no effect; still editable
  bool Enabled = true;
};

// The parameters of the settings page in the page's order, the name first. The motor/gear setup group is no
// parameter: it stands right before Eep_Pgm_Gov_Setup_Target and is shown together with it.
std::span<const EepParam> SettingsPageOrder();

// Whether the settings page shows the parameter for `q`: the availability rule, and for the BEC voltage a
// layout with a switchable BEC (BecSteps > 0).
bool IsShownOnPage(const EscSettings& q, EepParam param);

// The motor and gear data from which the governor target's head speed is computed.
struct MotorGearSetup {
  int LipoCells = 0;
  int KV = 0;  // rpm per volt
  int Poles = 0;
  int PinionTeeth = 0;
  int MainGearTeeth = 0;
  int KVCompensation = 81;  // percent: Lipo voltage drop and KV loss under load
};

// Where the motor speed stands against the motor's maximum.
enum class MotorLoad {
  Normal,  // up to 85 % of the maximum (green)
  High,    // above 85 % (blue)
  Over,    // above the maximum (red)
};

// The governor target worked out for one motor/gear setup.
struct GovernorTargetValue {
  double Reference = 0;  // the governor reference of the target step
  double ElectricalRpm = 0;
  long MotorRpm = 0;
  double HeadSpeed = 0;
  long MaxMotorRpm = 0;     // at full throttle, after compensation
  double MotorPercent = 0;  // motor rpm against that maximum
  long Mark85 = 0;          // 85 % of the maximum
  MotorLoad Load = MotorLoad::Normal;
  QString MotorHint;   // "Motor: 23392 RPM = 65%"
  QString MotorLabel;  // "Motor @65%"
};

// The governor target of `q` (target step, governor range, layout revision) for `setup`; nullopt when the
// setup has a count of zero or less, from which no speed follows, or a maximum motor speed that rounds to 0.
std::optional<GovernorTargetValue> GovernorTarget(const EscSettings& q, const MotorGearSetup& setup);

// The view of one parameter of `q`, whether or not the page shows it (see IsShownOnPage); nullopt for the
// identifiers that have no control on the page. `escNumber` is the number of the selected ESC, which the
// name's caption quotes. Without `motor` the governor target's value text gives the throttle only, since the
// head speed needs the motor and gear data.
std::optional<ParamView> DescribeParam(const EscSettings& q, EepParam param, int escNumber = 1,
                                       const MotorGearSetup* motor = nullptr);

// The hint of the group that holds the two check boxes: it explains why programming by TX is disabled, and
// is empty otherwise.
QString MiscGroupHint(const EscSettings& q);

}  // namespace ParameterCatalogue

}  // namespace quorix
