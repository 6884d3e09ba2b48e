#pragma once

#include <QColor>
#include <QWidget>
#include <map>

#include "settings/EscSettings.h"

class QGroupBox;
class QGridLayout;
class QLabel;

namespace quorix {

// The settings page as far as it shows what was read: one group per parameter of the page's order, with
// the caption, the value text and the number of the catalogue, read-only. Groups a setting does not have
// are hidden; the group above all carries the ESC's description.
class SetupValuesView : public QWidget {
 public:
  explicit SetupValuesView(QWidget* parent = nullptr);

  // Shows `q` (the settings of ESC number `escNumber`); nothing but an empty description without a layout.
  void Show(const EscSettings& q, int escNumber);
  void SetValueBackground(const QColor& colour);
  // The value text shown for a parameter ("" when hidden).
  QString ValueText(EepParam param) const;

 private:
  struct ParamControls {
    QGroupBox* group = nullptr;
    QLabel* value = nullptr;   // lbl_ + identifier
    QLabel* number = nullptr;  // led_ + identifier
  };

  void CreateGroups();

  QGroupBox* description_;
  QLabel* empty_;
  std::map<EepParam, ParamControls> controls_;
  QColor background_;
};

}  // namespace quorix
