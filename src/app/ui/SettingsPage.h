#pragma once

#include <QColor>
#include <QLabel>
#include <QWidget>
#include <array>
#include <vector>

#include "settings/EscSettings.h"
#include "settings/MotorSetupStore.h"
#include "settings/ParameterCatalogue.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QScrollArea;
class QSlider;
class QSpinBox;
class QToolButton;

namespace quorix {

class EscSession;

// A value shown in a small framed box (the number and the value text of a setting): painted by itself, so a
// rebuild of the page changes colours without restyling widgets.
class ValueBox : public QLabel {
 public:
  explicit ValueBox(QWidget* parent) : QLabel(parent) {}
  // Colours of text, background and frame; no frame with an invalid frame colour. Radius of the frame's
  // corners.
  void SetLook(const QColor& text, const QColor& background, const QColor& frame, int radius);
  const QColor& TextColour() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor text_{Qt::black};
  QColor background_;
  QColor frame_;
  int radius_ = 0;
};

// The settings page: the edited settings of the ESC session as a grid of parameter groups in
// the catalogue's order, each with its slider (or check box, or the name field), number, value text and
// Default and Undo buttons; copy and paste of whole settings through the session's clipboard; the motor and
// gear calculator of the governor target with its setups kept in the settings folder; a simple and an expert
// look. Every change is stored into the edited settings and the page is rebuilt from them: no control keeps
// state of its own beyond the design, the value colour and the motor inputs.
class SettingsPage : public QWidget {
 public:
  explicit SettingsPage(EscSession& session, QWidget* parent = nullptr);
  ~SettingsPage() override;

  // The actions the page runs and keeps up to date: copy and paste of whole settings. The buttons that show
  // them follow their visibility, and the copy button turns green while the clipboard holds the edited
  // settings.
  void SetClipboardActions(QAction* copy, QAction* paste);
  void Copy();
  void Paste();
  // Offers copy and paste as the edited settings, the clipboard and the ESC selection allow.
  void UpdateClipboardActions();

  // Refreshes every control from the edited settings.
  void Rebuild();
  bool IsRebuilding() const { return rebuilding_; }
  // The simple design hides the numbers and widens value texts and sliders (shown by the next Rebuild).
  void SetSimpleDesign(bool simple);
  bool SimpleDesign() const { return simple_; }
  // The background of the value texts (the colour of the selected MCU family).
  void SetValueBackground(const QColor& colour);

  // Keeps the motor inputs under the setup name shown and that name as the setup of the edited ESC's name
  // (after the settings were written to a MAIN ESC); the setups list is refilled. Nothing for another mode.
  void StoreMotorSetup();
  // Shows the setup last used by the edited ESC's name and loads its inputs (after a MAIN ESC was read).
  void LookUpMotorSetup();
  ParameterCatalogue::MotorGearSetup MotorSetup() const;
  QString MotorSetupName() const;

  // What a parameter's group shows; empty when the group is hidden.
  QString ValueText(EepParam param) const;

 private:
  // The controls of one parameter; those it does not have stay null.
  struct Group {
    EepParam param = EepParam::Eep_Invalid;
    QGroupBox* box = nullptr;
    ValueBox* number = nullptr;  // led_
    ValueBox* value = nullptr;   // lbl_
    QSlider* slider = nullptr;   // scb_
    QCheckBox* check = nullptr;  // cbx_ (the two switches, in the misc group)
    QToolButton* toDefault = nullptr;
    QToolButton* undo = nullptr;
    bool visible = false;
    bool greyed = false;
  };

  void CreateControls();
  Group MakeSliderGroup(EepParam param);
  void MakeNameGroup();
  void MakeMiscGroup();
  void MakeMotorGroup();
  QToolButton* MakeButton(QWidget* parent, const QString& name, bool isDefault);
  void SetTabOrder();

  void ShowParam(Group& g, const EscSettings& q, int escNumber,
                 const ParameterCatalogue::MotorGearSetup& motor);
  void LayOutGroups();
  void StyleGroups();
  void PlaceControls(Group& g);
  void UpdateButtons();
  Group* Find(EepParam param);
  const Group* Find(EepParam param) const;

  // The change handlers: store into the edited settings, then rebuild.
  void SliderMoved(EepParam param, int position);
  void SwitchClicked(EepParam param, bool checked);
  void NameEdited(const QString& text);
  void SetToDefault(EepParam param);
  void MiscToDefault();
  void Undo(EepParam param);
  void MotorSetupChosen(const QString& name);
  void RefillMotorSetups();
  // Shows the setup of the edited name and loads its inputs (MAIN only), without rebuilding.
  void LoadMotorSetupOfName();
  // Fills the motor inputs from the stored setup `name` (as they are when there is none).
  void LoadMotorInputs(const QString& name);

  // The settings as last read from the selected ESC, which Undo restores; null when they cannot stand for
  // the edited settings (no layout, another layout revision or mode).
  const EscSettings* UndoSource() const;

  EscSession& session_;
  QScrollArea* scroll_ = nullptr;
  QGroupBox* description_ = nullptr;  // grb_ESC_Description
  QLabel* empty_ = nullptr;
  std::vector<Group> groups_;  // in page order
  QGroupBox* misc_ = nullptr;
  QToolButton* miscDefault_ = nullptr;
  QLineEdit* name_ = nullptr;
  QGroupBox* motor_ = nullptr;
  QComboBox* motorSetups_ = nullptr;
  std::array<QSpinBox*, 6> motorInputs_{};
  QLabel* motorPercent_ = nullptr;
  QAction* copy_ = nullptr;
  QAction* paste_ = nullptr;
  MotorSetupStore motorStore_;

  bool rebuilding_ = false;
  bool loadingMotor_ = false;
  bool simple_ = false;
  QColor valueBackground_{255, 255, 128};
};

}  // namespace quorix
