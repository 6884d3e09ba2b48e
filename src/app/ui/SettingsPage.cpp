/*
 * Lays out an ESC's parameters as small group boxes on a scrolling panel, in a four-column grid.
 * It also holds a misc box with two switches and a motor/gear box that spans two cells in front of
 * the governor target. Rebuild is the one refresh. It reads the session's edited settings, makes
 * the controls on first use, describes each parameter and places the visible groups. It then
 * colours them and enables the default, undo, copy and paste controls. Each change handler writes
 * one byte or the name into the edited settings and calls Rebuild; the flags rebuilding_ and
 * loadingMotor_ stop signals raised by that refresh from writing back or rebuilding again.
 */
#include "app/ui/SettingsPage.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/MessageFormat.h"
#include "base/ScopeGuard.h"
#include "logging/Log.h"
#include "settings/ParameterDefaults.h"
#include "workflow/EscSession.h"

namespace quorix {

namespace {

using ParameterCatalogue::ControlKind;
using ParameterCatalogue::MotorGearSetup;
using ParameterCatalogue::MotorLoad;

// The grid of groups: four columns, rows 58 apart.
constexpr int kColumns = 4;
// Groups are 178 by 54 and cells are 184 by 58 apart, which leaves 6 px between columns and 4 px
// between rows.
constexpr int kGroupWidth = 178;
constexpr int kGroupHeight = 54;
constexpr int kColumnStep = 184;
constexpr int kRowStep = 58;
constexpr int kGridLeft = 8;
constexpr int kGridTop = 22;

// Inside a group: the expert and the simple design.
constexpr QRect kNumberRect(3, 16, 33, 15);
// In the expert design the value box starts after the number box; in the simple design the number
// box is hidden and the value takes its place.
constexpr QRect kValueExpert(39, 16, 115, 15);
constexpr QRect kValueSimple(3, 16, 151, 15);
constexpr QRect kSliderExpert(40, 34, 115, 15);
constexpr QRect kSliderSimple(3, 34, 152, 15);
// The governor target's value text is longer ("THR 100 % = 3600 rpm"): it takes the whole row in both
// designs, and its number stands beside the track bar.
constexpr QRect kTargetValue(3, 16, 151, 15);
constexpr QRect kTargetNumber(3, 33, 33, 15);
// The governor target's track bar is taller and starts higher, under its full-width value row.
constexpr QRect kTrackBarExpert(40, 29, 115, 23);
constexpr QRect kTrackBarSimple(3, 29, 152, 23);
// At the right edge of each group, the default button sits above the undo button.
constexpr QRect kDefaultButton(157, 15, 18, 16);
constexpr QRect kUndoButton(157, 33, 18, 16);

const QColor kLime(0, 255, 0);
const QColor kGrey(128, 128, 128);
const QColor kSilver(192, 192, 192);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kGreen(0, 128, 0);

// The motor inputs, in the order of MotorGearSetup: object name, hint, range, suffix and the value they start
// with.
struct MotorInput {
  const char* name;
  const char* hint;
  int min;
  int max;
  const char* suffix;
  int start;
  // A member pointer, so MotorSetup and LoadMotorInputs can copy between the spin boxes and a
  // MotorGearSetup by index.
  int MotorGearSetup::*field;
};
// The index of each entry must match motorInputs_ and kMotorInputRects.
const MotorInput kMotorInputs[] = {
    {"spe_LipoCells", "Enter specific Lipo Cell-Count here", 1, 16, " S", 3, &MotorGearSetup::LipoCells},
    {"spe_KV", "Enter Motor-specific KV Value here (rpm/Volt)", 1, 30000, " KV", 3500, &MotorGearSetup::KV},
    {"spe_Pole", "Enter Motor Pole-Count here", 2, 60, " P", 10, &MotorGearSetup::Poles},
    {"spe_Teeth", "Enter Motor Pinion Teeth-Count here", 1, 200, " T", 13, &MotorGearSetup::PinionTeeth},
    {"spe_MainGearTeeth", "Enter Main Gear Teeth-Count here", 1, 999, " T", 150,
     &MotorGearSetup::MainGearTeeth},
    {"spe_KVCompensation",
     R"(Enter compensation factor (%% Value) for Lipo\nvoltage drop and Motor KV loss under load.\nDefault is 81%%)",
     1, 200, " %", 81, &MotorGearSetup::KVCompensation},
};
// Where they sit in the motor group (two rows below the setups list's row).
constexpr QRect kMotorInputRects[] = {
    {156, 15, 50, 18}, {208, 15, 82, 18}, {292, 15, 62, 18},
    {3, 35, 56, 18},   {71, 35, 62, 18},  {137, 35, 58, 18},
};

// Runs a hint through FormatMessage and then ConvertLineBreaks.
QString Hint(const char* text) {
  return ConvertLineBreaks(FormatMessage(QString::fromUtf8(text)));
}

}  // namespace

// ---- ValueBox -------------------------------------------------------------------------------------------

void ValueBox::SetLook(const QColor& text, const QColor& background, const QColor& frame, int radius) {
  // This is called for every group on each Rebuild, so a look that has not changed causes no
  // repaint.
  if (text == text_ && background == background_ && frame == frame_ && radius == radius_) return;
  text_ = text;
  background_ = background;
  frame_ = frame;
  radius_ = radius;
  update();
}

void ValueBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // An invalid QColor means none, so a box with neither a background nor a frame draws only its
  // text.
  if (background_.isValid() || frame_.isValid()) {
    p.setRenderHint(QPainter::Antialiasing, radius_ > 0);
    p.setPen(frame_.isValid() ? QPen(frame_) : QPen(Qt::NoPen));
    p.setBrush(background_.isValid() ? QBrush(background_) : QBrush(Qt::NoBrush));
    // The half-pixel inset keeps a one-pixel pen inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
  }
  p.setPen(text_);
  // The text keeps 3 px free at each side and is cut short with an ellipsis when it does not fit.
  p.drawText(rect().adjusted(3, 0, -3, 0), int(alignment()),
             fontMetrics().elidedText(text(), Qt::ElideRight, width() - 6));
}

// ---- Construction -----------------------------------------------------------------------------------------

SettingsPage::SettingsPage(EscSession& session, QWidget* parent) : QWidget(parent), session_(session) {
  setObjectName(QStringLiteral("pnlSetup"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("sbxSetup"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  description_ = new QGroupBox(scroll_);
  description_->setObjectName(QStringLiteral("grb_ESC_Description"));
  QFont small = description_->font();
  small.setPointSize(8);
  description_->setFont(small);
  empty_ =
      new QLabel(QStringLiteral("No settings read yet: connect an ESC and press Read Setup."), description_);
  empty_->setObjectName(QStringLiteral("lblNoSettings"));
  // The label spans all four columns.
  empty_->setGeometry(kGridLeft, kGridTop, kColumns * kColumnStep, 40);
  empty_->setAlignment(Qt::AlignCenter);
  scroll_->setWidget(description_);
  outer->addWidget(scroll_);
}

SettingsPage::~SettingsPage() = default;

QToolButton* SettingsPage::MakeButton(QWidget* parent, const QString& name, bool isDefault) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);
  b->setIcon(style()->standardIcon(isDefault ? QStyle::SP_DialogResetButton : QStyle::SP_ArrowBack));
  b->setIconSize(QSize(12, 12));
  b->setToolTip(isDefault ? QStringLiteral("Restore factory default value") : QStringLiteral("Undo changes"));
  b->setGeometry(isDefault ? kDefaultButton : kUndoButton);
  return b;
}

// The group starts hidden; LayOutGroups shows and places it.
SettingsPage::Group SettingsPage::MakeSliderGroup(EepParam param) {
  const QString id = EepParamName(param);
  Group g;
  g.param = param;
  g.box = new QGroupBox(description_);
  g.box->setObjectName(QStringLiteral("grb_") + id);
  g.number = new ValueBox(g.box);
  g.number->setObjectName(QStringLiteral("led_") + id);
  g.number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  g.number->setGeometry(kNumberRect);
  g.value = new ValueBox(g.box);
  g.value->setObjectName(QStringLiteral("lbl_") + id);
  g.value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  g.slider = new QSlider(Qt::Horizontal, g.box);
  g.slider->setObjectName(QStringLiteral("scb_") + id);
  g.slider->setFocusPolicy(Qt::StrongFocus);
  if (param == EepParam::Eep_Pgm_Gov_Setup_Target) {
    g.slider->setTickPosition(QSlider::TicksBelow);
    g.slider->setTickInterval(16);
  }
  // valueChanged also fires when Rebuild sets the range or value; SliderMoved ignores those calls
  // while rebuilding_ is set.
  connect(g.slider, &QSlider::valueChanged, this, [this, param](int v) { SliderMoved(param, v); });
  g.toDefault = MakeButton(g.box, QStringLiteral("sbtnDefault_") + id, true);
  g.undo = MakeButton(g.box, QStringLiteral("sbtnUndo_") + id, false);
  connect(g.toDefault, &QToolButton::clicked, this, [this, param] { SetToDefault(param); });
  connect(g.undo, &QToolButton::clicked, this, [this, param] { Undo(param); });
  g.box->hide();
  return g;
}

void SettingsPage::MakeNameGroup() {
  Group g;
  g.param = EepParam::Eep_Name;
  g.box = new QGroupBox(description_);
  g.box->setObjectName(QStringLiteral("grb_Eep_Name"));
  name_ = new QLineEdit(g.box);
  name_->setObjectName(QStringLiteral("edt_Eep_Name"));
  name_->setMaxLength(ParameterCatalogue::kNameMaxLength);
  // The block holds the name as Latin-1 bytes: other characters would be written as '?'.
  name_->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[\\x{20}-\\x{7E}\\x{A0}-\\x{FF}]*")), name_));
  name_->setGeometry(3, 18, 151, 22);
  connect(name_, &QLineEdit::textChanged, this, &SettingsPage::NameEdited);
  g.toDefault = MakeButton(g.box, QStringLiteral("sbtnDEFAULT_Eep_Name"), true);
  g.undo = MakeButton(g.box, QStringLiteral("sbtnUNDO_Eep_Name"), false);
  connect(g.toDefault, &QToolButton::clicked, this, [this] { SetToDefault(EepParam::Eep_Name); });
  connect(g.undo, &QToolButton::clicked, this, [this] { Undo(EepParam::Eep_Name); });
  g.box->hide();
  // Unlike the slider groups, the name group is added to groups_ here.
  groups_.push_back(g);
}

// Both switches share misc_ as their box and have no slider, but each has its own entry in
// groups_; the switches stand 18 px apart from y 15.
void SettingsPage::MakeMiscGroup() {
  misc_ = new QGroupBox(QStringLiteral("Misc"), description_);
  misc_->setObjectName(QStringLiteral("grb_Misc"));
  miscDefault_ = MakeButton(misc_, QStringLiteral("sbtnDefault_Misc"), true);
  connect(miscDefault_, &QToolButton::clicked, this, &SettingsPage::MiscToDefault);
  int top = 15;
  for (const EepParam param : {EepParam::Eep_Enable_TX_Setup, EepParam::Eep_Gov_Rearm_Start}) {
    Group g;
    g.param = param;
    g.box = misc_;
    g.check = new QCheckBox(misc_);
    g.check->setObjectName(QStringLiteral("cbx_") + EepParamName(param));
    g.check->setGeometry(6, top, 148, 18);
    top += 18;
    // clicked fires only on user action, so setChecked in ShowParam does not write back.
    connect(g.check, &QCheckBox::clicked, this, [this, param](bool on) { SwitchClicked(param, on); });
    groups_.push_back(g);
  }
  misc_->hide();
}

void SettingsPage::MakeMotorGroup() {
  motor_ = new QGroupBox(QStringLiteral("Motor / Gear Setup"), description_);
  motor_->setObjectName(QStringLiteral("grb_MotorGearSetup"));
  motor_->setToolTip(Hint(
      R"(Set specific LipoCells + Motor KV + Pole Count + Pinion teeth + Main Gear teeth here.\nThis serves for illustration only and has no influence on parameters stored in the ESC.)"));
  motorSetups_ = new QComboBox(motor_);
  motorSetups_->setObjectName(QStringLiteral("cbxMotorSetups"));
  motorSetups_->setEditable(true);
  motorSetups_->setInsertPolicy(QComboBox::NoInsert);
  motorSetups_->setGeometry(3, 15, 150, 18);
  motorSetups_->setToolTip(QStringLiteral("Load different setups from the list, or define a new name."));
  connect(motorSetups_, &QComboBox::textActivated, this, &SettingsPage::MotorSetupChosen);
  // Typing a name that matches a list entry (not case-sensitive) loads it as if it had been
  // picked.
  connect(motorSetups_, &QComboBox::editTextChanged, this, [this](const QString& text) {
    if (!loadingMotor_ && motorSetups_->findText(text, Qt::MatchFixedString) >= 0) MotorSetupChosen(text);
  });
  // Loops over motorInputs_, so it and kMotorInputs must hold the same number of entries.
  for (std::size_t i = 0; i < motorInputs_.size(); ++i) {
    const MotorInput& in = kMotorInputs[i];
    auto* spin = new QSpinBox(motor_);
    spin->setObjectName(QLatin1String(in.name));
    spin->setRange(in.min, in.max);
    spin->setSuffix(QLatin1String(in.suffix));
    spin->setValue(in.start);
    spin->setToolTip(Hint(in.hint));
    spin->setGeometry(kMotorInputRects[i]);
    // Changed inputs refresh the page, but not while a setup is loading or while a rebuild sets
    // them.
    connect(spin, &QSpinBox::valueChanged, this, [this] {
      if (!loadingMotor_ && !rebuilding_) Rebuild();
    });
    motorInputs_[i] = spin;
  }
  // The ':' stands between the pinion and main gear teeth inputs.
  auto* ratio = new QLabel(QStringLiteral(":"), motor_);
  ratio->setGeometry(61, 35, 8, 18);
  motorPercent_ = new QLabel(motor_);
  motorPercent_->setObjectName(QStringLiteral("lblMotorPercent"));
  motorPercent_->setGeometry(202, 35, 150, 18);
  RefillMotorSetups();
  motor_->hide();
}

// groups_ follows SettingsPageOrder, which is also the layout and tab order; the motor box is made
// right before the governor target so that it is placed ahead of it.
void SettingsPage::CreateControls() {
  for (const EepParam param : ParameterCatalogue::SettingsPageOrder()) {
    if (param == EepParam::Eep_Name)
      MakeNameGroup();
    else if (param == EepParam::Eep_Enable_TX_Setup)
      MakeMiscGroup();
    else if (param == EepParam::Eep_Gov_Rearm_Start)
      continue;  // in the misc group
    else if (param == EepParam::Eep_Pgm_Gov_Setup_Target) {
      MakeMotorGroup();
      groups_.push_back(MakeSliderGroup(param));
    } else {
      groups_.push_back(MakeSliderGroup(param));
    }
  }
  for (Group& g : groups_) PlaceControls(g);
  SetTabOrder();
}

void SettingsPage::SetTabOrder() {
  QList<QWidget*> chain;
  for (const Group& g : groups_) {
    if (g.param == EepParam::Eep_Pgm_Gov_Setup_Target) {
      chain << motorSetups_;
      for (QSpinBox* spin : motorInputs_) chain << spin;
    }
    if (g.param == EepParam::Eep_Name) chain << name_;
    if (g.check) chain << g.check;
    if (g.slider) chain << g.slider;
  }
  // Chains each widget to the next.
  for (qsizetype i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void SettingsPage::SetClipboardActions(QAction* copy, QAction* paste) {
  copy_ = copy;
  paste_ = paste;
  UpdateClipboardActions();
}

// ---- Rebuild ----------------------------------------------------------------------------------------------

void SettingsPage::Rebuild() {
  // ScopedValue clears rebuilding_ on every exit, and the ScopeGuard turns updates back on even if
  // a step returns early.
  if (rebuilding_) return;
  const ScopedValue guard(rebuilding_, true);
  description_->setUpdatesEnabled(false);
  const ScopeGuard updates([this] { description_->setUpdatesEnabled(true); });

  const EscSettings& q = session_.EditedSettings();
  const bool has = q.HasLayout();
  // The groups are made when there is something to show: a window without settings starts quicker.
  if (has && groups_.empty()) CreateControls();
  const QString title = has ? q.LayoutDescription : QString();
  if (description_->title() != title) description_->setTitle(title);
  empty_->setVisible(!has);

  const MotorGearSetup motor = MotorSetup();
  // With no ESC chosen (0 or less), ESC 1 is described.
  const int escNumber = session_.CurrentEsc() > 0 ? session_.CurrentEsc() : 1;
  for (Group& g : groups_) {
    // Visibility is decided twice: first by IsShownOnPage, then ShowParam hides the group again if
    // DescribeParam gives no view.
    g.visible = has && ParameterCatalogue::IsShownOnPage(q, g.param);
    if (g.visible) ShowParam(g, q, escNumber, motor);
  }
  LayOutGroups();
  StyleGroups();
  UpdateButtons();
  UpdateClipboardActions();
}

void SettingsPage::ShowParam(Group& g, const EscSettings& q, int escNumber, const MotorGearSetup& motor) {
  const std::optional<ParameterCatalogue::ParamView> view =
      ParameterCatalogue::DescribeParam(q, g.param, escNumber, &motor);
  if (!view) {
    g.visible = false;
    return;
  }
  g.greyed = view->Greyed;
  const QString hint = ConvertLineBreaks(view->Hint);
  if (g.check) {
    g.check->setText(view->Caption);
    g.check->setToolTip(hint);
    // A switch is checked only for the value 1.
    g.check->setChecked(view->Value == 1);
    g.check->setEnabled(view->Enabled);
    return;
  }
  // Title and tooltip are set only when they change, to avoid repainting.
  if (g.box->title() != view->Caption) g.box->setTitle(view->Caption);
  if (g.box->toolTip() != hint) g.box->setToolTip(hint);
  g.box->setEnabled(view->Enabled);
  if (name_ && g.param == EepParam::Eep_Name) {
    // The field holds what is typed; the name is its trimmed text.
    if (name_->text().trimmed() != q.Name) name_->setText(q.Name);
    return;
  }
  g.slider->setRange(view->Min, view->Max);
  // The page step is 16 for ranges of 32 or more, for example 0 to 255, and 1 for smaller ones,
  // for example 0 to 10.
  g.slider->setPageStep(view->Max - view->Min >= 32 ? 16 : 1);
  // The range is set first, so the value is not clamped to the previous range.
  g.slider->setValue(view->Value);
  g.slider->setVisible(view->SliderVisible);
  g.number->setText(QString::number(view->Value));
  g.value->setText(view->ValueText);
  if (g.param == EepParam::Eep_Pgm_Gov_Setup_Target) {
    const auto reading = ParameterCatalogue::GovernorTarget(q, motor);
    g.value->setToolTip(reading ? reading->MotorHint : QString());
    motorPercent_->setText(reading ? reading->MotorLabel : QString());
  }
}

// Places the visible boxes row by row; a box that does not fit in what is left of a row moves to
// the next row. For example, at cell 3 a span of 2 gives 3+2 > 4, so cell becomes 4 (row 1, column
// 0) and the box is 178+184 = 362 wide.
void SettingsPage::LayOutGroups() {
  if (groups_.empty()) return;
  int cell = 0;  // the next free place in the grid, row by row
  const auto place = [&](QGroupBox* box, int span) {
    if (cell % kColumns + span > kColumns) cell += kColumns - cell % kColumns;
    const QRect r(kGridLeft + (cell % kColumns) * kColumnStep, kGridTop + (cell / kColumns) * kRowStep,
                  kGroupWidth + (span - 1) * kColumnStep, kGroupHeight);
    if (box->geometry() != r) box->setGeometry(r);
    box->setVisible(true);
    cell += span;
  };
  for (const Group& g : groups_) {
    if (g.check) {
      g.check->setVisible(g.visible);
      // The misc group stands where its first switch is due.
      if (g.param == EepParam::Eep_Enable_TX_Setup) {
        const Group* rearm = Find(EepParam::Eep_Gov_Rearm_Start);
        if (g.visible || (rearm && rearm->visible))
          place(misc_, 1);
        else
          misc_->setVisible(false);
      }
      // The rearm switch's entry also ends here, since misc_ is placed for both.
      continue;
    }
    // The motor box takes two cells in front of the target's own box.
    if (g.param == EepParam::Eep_Pgm_Gov_Setup_Target) {
      if (g.visible)
        place(motor_, 2);
      else
        motor_->setVisible(false);
    }
    if (g.visible)
      place(g.box, 1);
    else
      g.box->setVisible(false);
  }
  // The height rounds up to whole rows, for example 9 cells give 3 rows, which is 22+3*58 = 196;
  // the width is 16+4*184 = 752.
  const QSize size(kGridLeft * 2 + kColumns * kColumnStep,
                   kGridTop + (cell + kColumns - 1) / kColumns * kRowStep);
  if (description_->minimumSize() != size) description_->setMinimumSize(size);
}

// Only slider groups have controls to move; the number box is hidden in the simple design.
void SettingsPage::PlaceControls(Group& g) {
  if (!g.slider) return;
  const bool target = g.param == EepParam::Eep_Pgm_Gov_Setup_Target;
  if (target) {
    // The governor target's value text keeps its place.
    g.value->setGeometry(kTargetValue);
    g.number->setGeometry(kTargetNumber);
    g.slider->setGeometry(simple_ ? kTrackBarSimple : kTrackBarExpert);
  } else {
    g.value->setGeometry(simple_ ? kValueSimple : kValueExpert);
    g.slider->setGeometry(simple_ ? kSliderSimple : kSliderExpert);
  }
  g.number->setVisible(!simple_);
}

void SettingsPage::StyleGroups() {
  const EscSettings& q = session_.EditedSettings();
  std::optional<ParameterCatalogue::GovernorTargetValue> reading;
  bool targetGreyed = true;
  for (const Group& g : groups_) {
    // The name group and the switches have no slider and are skipped.
    if (!g.visible || !g.slider) continue;
    QPalette palette = g.box->palette();
    const QColor title = g.greyed ? kGrey : description_->palette().color(QPalette::WindowText);
    if (palette.color(QPalette::WindowText) != title) {
      palette.setColor(QPalette::WindowText, title);
      g.box->setPalette(palette);
    }
    if (g.greyed)
      g.number->SetLook(kGrey, kSilver, kSilver, 0);
    else
      g.number->SetLook(kLime, kGrey, kGrey, 0);
    QColor text = g.greyed ? kGrey : QColor(Qt::black);
    if (g.param == EepParam::Eep_Pgm_Gov_Setup_Target) {
      targetGreyed = g.greyed;
      reading = ParameterCatalogue::GovernorTarget(q, MotorSetup());
      if (reading)
        text = reading->Load == MotorLoad::Over ? kRed : reading->Load == MotorLoad::High ? kBlue : kGreen;
    }
    if (g.greyed)
      g.value->SetLook(text, QColor(), QColor(), 0);
    else
      g.value->SetLook(text, valueBackground_, kGrey, 2);
    // In the simple design the number box is hidden, so the slider's tooltip shows the number
    // instead.
    const QString sliderHint = simple_ ? QString::number(g.slider->value()) : QString();
    if (g.slider->toolTip() != sliderHint) g.slider->setToolTip(sliderHint);
  }
  // The motor box title greys with the governor target.
  if (motor_ && motor_->isVisibleTo(description_)) {
    QPalette palette = motor_->palette();
    const QColor title = targetGreyed ? kGrey : description_->palette().color(QPalette::WindowText);
    if (palette.color(QPalette::WindowText) != title) {
      palette.setColor(QPalette::WindowText, title);
      motor_->setPalette(palette);
    }
  }
  if (misc_) misc_->setToolTip(ParameterCatalogue::MiscGroupHint(q));
}

void SettingsPage::UpdateButtons() {
  const EscSettings& q = session_.EditedSettings();
  const EscSettings* source = UndoSource();
  bool miscDiffers = false;
  for (const Group& g : groups_) {
    if (!g.visible) continue;
    if (g.param == EepParam::Eep_Name) {
      // The name's default is empty, so its default button works only while a name is set.
      g.toDefault->setEnabled(!q.Name.isEmpty());
      g.undo->setEnabled(source && source->Name != q.Name);
      continue;
    }
    const int value = *q.ParamByte(g.param);
    const std::optional<int> byDefault = ParameterDefaults::DefaultValue(q, g.param);
    if (g.check) {
      // The misc default button is enabled when any visible switch differs from its default.
      miscDiffers = miscDiffers || (byDefault && value != *byDefault);
      continue;
    }
    g.toDefault->setEnabled(byDefault && value != *byDefault);
    g.undo->setEnabled(source && *source->ParamByte(g.param) != value);
  }
  if (miscDefault_) miscDefault_->setEnabled(miscDiffers);
}

void SettingsPage::UpdateClipboardActions() {
  if (!copy_ || !paste_) return;
  const EscSettings& edited = session_.EditedSettings();
  const EscSettings& clipboard = session_.Clipboard();
  // Copy and paste are offered only when exactly one ESC is selected.
  const bool offered = session_.SelectedEscCount() == 1;
  const bool same = clipboard.HasLayout() &&
                    edited.IsSameSettings(&clipboard, true, session_.mergeThrottle, session_.mergeMotorDir);
  copy_->setVisible(offered);
  paste_->setVisible(offered);
  copy_->setEnabled(edited.HasLayout());
  // Paste also needs a matching ESC mode, no flash-failed marker and clipboard settings that
  // differ from the edited ones.
  paste_->setEnabled(clipboard.HasLayout() && edited.HasLayout() && !edited.IsFlashFailedMarker() &&
                     clipboard.EscMode == edited.EscMode && !same);
  const QString copyHint = clipboard.HasLayout()
                               ? QStringLiteral("Clipboard:\r\n") + clipboard.SummaryText()
                               : QStringLiteral("Copy current Quorix paramter values to clipboard");
  const QString pasteHint = QStringLiteral("Paste:\r\n") + clipboard.SummaryText();
  if (copy_->toolTip() != copyHint) copy_->setToolTip(copyHint);
  if (paste_->toolTip() != pasteHint) paste_->setToolTip(pasteHint);
  // The buttons that show the two actions.
  for (QAction* action : {copy_, paste_}) {
    for (QObject* o : action->associatedObjects()) {
      auto* button = qobject_cast<QToolButton*>(o);
      if (!button) continue;
      button->setVisible(offered);
      if (action != copy_) continue;
      QPalette palette = button->palette();
      const QColor text = same ? kGreen : button->parentWidget()->palette().color(QPalette::ButtonText);
      if (palette.color(QPalette::ButtonText) != text) {
        palette.setColor(QPalette::ButtonText, text);
        button->setPalette(palette);
      }
    }
  }
}

// ---- Design -----------------------------------------------------------------------------------------------

void SettingsPage::SetSimpleDesign(bool simple) {
  // Only the controls move here; colours and slider hints follow at the next Rebuild.
  if (simple == simple_) return;
  simple_ = simple;
  for (Group& g : groups_) PlaceControls(g);
}

void SettingsPage::SetValueBackground(const QColor& colour) {
  // Used at the next StyleGroups.
  valueBackground_ = colour;
}

// ---- Change handlers --------------------------------------------------------------------------------------

void SettingsPage::SliderMoved(EepParam param, int position) {
  if (rebuilding_) return;
  // The slider position is stored as one byte of the edited settings.
  if (std::uint8_t* byte = session_.EditedSettings().ParamByte(param))
    *byte = static_cast<std::uint8_t>(position);
  Rebuild();
}

void SettingsPage::SwitchClicked(EepParam param, bool checked) {
  if (rebuilding_) return;
  // Switches store 1 or 0.
  if (std::uint8_t* byte = session_.EditedSettings().ParamByte(param)) *byte = checked ? 1 : 0;
  Rebuild();
}

void SettingsPage::NameEdited(const QString& text) {
  if (rebuilding_) return;
  // The name is stored trimmed, and the motor setup for that name is looked up before the refresh.
  session_.EditedSettings().Name = text.trimmed();
  LoadMotorSetupOfName();
  Rebuild();
}

void SettingsPage::SetToDefault(EepParam param) {
  if (param == EepParam::Eep_Name) {
    // Clearing the field fires textChanged, and NameEdited does the rest.
    name_->setText(QString());
    return;
  }
  EscSettings& q = session_.EditedSettings();
  const std::optional<int> value = ParameterDefaults::DefaultValue(q, param);
  std::uint8_t* byte = q.ParamByte(param);
  if (!value || !byte) return;
  // Stored as such: a slider would hold a default outside its range at its end.
  *byte = static_cast<std::uint8_t>(*value);
  Rebuild();
}

void SettingsPage::MiscToDefault() {
  EscSettings& q = session_.EditedSettings();
  // Only switches shown for these settings are reset.
  if (ParameterCatalogue::IsShownOnPage(q, EepParam::Eep_Enable_TX_Setup))
    q.Eep_Enable_TX_Setup = ParameterDefaults::kTxSetupDefault;
  if (ParameterCatalogue::IsShownOnPage(q, EepParam::Eep_Gov_Rearm_Start))
    q.Eep_Gov_Rearm_Start = static_cast<std::uint8_t>(ParameterDefaults::RearmStartDefault(q));
  Rebuild();
}

void SettingsPage::Undo(EepParam param) {
  const EscSettings* source = UndoSource();
  if (!source) return;
  if (param == EepParam::Eep_Name) {
    // As with the default, the name goes through the field and NameEdited.
    name_->setText(source->Name);
    return;
  }
  std::uint8_t* byte = session_.EditedSettings().ParamByte(param);
  if (!byte) return;
  *byte = *source->ParamByte(param);
  Rebuild();
}

const EscSettings* SettingsPage::UndoSource() const {
  const EscSettings& q = session_.EditedSettings();
  // Undo compares with the settings read into the current ESC's slot.
  const EscSettings& read = session_.Slot(session_.CurrentEsc()).settings;
  // Values of another revision or mode stand for other things.
  if (!read.HasLayout() || read.Eep_Layout_Revision != q.Eep_Layout_Revision || read.EscMode != q.EscMode)
    return nullptr;
  return &read;
}

// ---- Copy and paste ---------------------------------------------------------------------------------------

void SettingsPage::Copy() {
  EscSettings& clipboard = session_.Clipboard();
  // The clipboard is reset first so no earlier values remain.
  clipboard.Reset();
  session_.EditedSettings().CopyTo(clipboard);
  UpdateClipboardActions();
}

void SettingsPage::Paste() {
  EscSettings& edited = session_.EditedSettings();
  const EscSettings& clipboard = session_.Clipboard();
  // Nothing is done when the clipboard already matches under the merge flags.
  if (edited.IsSameSettings(&clipboard, true, session_.mergeThrottle, session_.mergeMotorDir)) return;
  EscSettings scratch;
  clipboard.CopyTo(scratch);
  // The values are applied from a scratch copy of the clipboard; the page is rebuilt only when
  // ApplySettingsFrom returns true.
  if (edited.ApplySettingsFrom(&scratch, false, true, false, session_.mergeThrottle, session_.mergeMotorDir))
    Rebuild();
  else
    UpdateClipboardActions();
}

// ---- Motor setups -----------------------------------------------------------------------------------------

MotorGearSetup SettingsPage::MotorSetup() const {
  MotorGearSetup setup;
  for (std::size_t i = 0; i < motorInputs_.size(); ++i)
    setup.*kMotorInputs[i].field = motorInputs_[i] ? motorInputs_[i]->value() : kMotorInputs[i].start;
  return setup;
}

QString SettingsPage::MotorSetupName() const {
  return motorSetups_ ? motorSetups_->currentText() : QString();
}

void SettingsPage::RefillMotorSetups() {
  const ScopedValue loading(loadingMotor_, true);
  // The typed text is kept across clear; loadingMotor_ stops the edit signal from loading a setup.
  const QString text = motorSetups_->currentText();
  motorSetups_->clear();
  motorSetups_->addItems(motorStore_.SetupNames());
  motorSetups_->setEditText(text);
}

void SettingsPage::MotorSetupChosen(const QString& name) {
  if (loadingMotor_) return;
  LoadMotorInputs(name);
  Rebuild();
}

// Called after a setup is read, so the inputs follow the ESC's name.
void SettingsPage::LookUpMotorSetup() {
  LoadMotorSetupOfName();
  Rebuild();
}

void SettingsPage::LoadMotorSetupOfName() {
  const EscSettings& q = session_.EditedSettings();
  // Motor setups apply only in Main mode.
  if (!motorSetups_ || q.EscMode != EscModeKind::Main) return;
  const QString name = motorStore_.SetupNameForEsc(q.Name, motorSetups_->currentText());
  {
    // The edit text is set under loadingMotor_ so it does not also fire MotorSetupChosen.
    const ScopedValue loading(loadingMotor_, true);
    motorSetups_->setEditText(name);
  }
  LoadMotorInputs(name);
}

void SettingsPage::LoadMotorInputs(const QString& name) {
  const ScopedValue loading(loadingMotor_, true);
  MotorGearSetup setup = MotorSetup();
  // This starts from the current inputs, and they change only when LoadSetup succeeds;
  // loadingMotor_ stops each setValue from rebuilding, so callers rebuild afterwards.
  if (motorStore_.LoadSetup(name, setup))
    for (std::size_t i = 0; i < motorInputs_.size(); ++i)
      motorInputs_[i]->setValue(setup.*kMotorInputs[i].field);
}

void SettingsPage::StoreMotorSetup() {
  const EscSettings& q = session_.EditedSettings();
  if (!motorSetups_ || q.EscMode != EscModeKind::Main) return;
  QString name = motorSetups_->currentText().trimmed();
  // With no name typed, the setup is stored under the ESC's name, or kUnnamedEsc when that is
  // empty too.
  if (name.isEmpty()) name = q.Name.isEmpty() ? QLatin1String(MotorSetupStore::kUnnamedEsc) : q.Name;
  const bool stored =
      motorStore_.StoreSetup(name, MotorSetup()) && motorStore_.StoreSetupForEsc(q.Name, name);
  RefillMotorSetups();
  motorSetups_->setEditText(name);
  if (!stored) LogWriteLn(QStringLiteral("Motor setup \"%1\" not stored").arg(name), LogColor::Red);
}

// ---- Queries ----------------------------------------------------------------------------------------------

SettingsPage::Group* SettingsPage::Find(EepParam param) {
  // Returns the first group for the parameter, or null before the controls exist.
  for (Group& g : groups_)
    if (g.param == param) return &g;
  return nullptr;
}

const SettingsPage::Group* SettingsPage::Find(EepParam param) const {
  for (const Group& g : groups_)
    if (g.param == param) return &g;
  return nullptr;
}

QString SettingsPage::ValueText(EepParam param) const {
  const Group* g = Find(param);
  // Hidden or unknown parameters give an empty string.
  if (!g || !g->visible) return {};
  if (g->param == EepParam::Eep_Name) return name_->text();
  if (g->check) return g->check->isChecked() ? QStringLiteral("Checked") : QStringLiteral("Unchecked");
  return g->value->text();
}

}  // namespace quorix
