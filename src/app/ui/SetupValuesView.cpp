/*
 * Shows read settings as a read-only grid of group boxes, one per parameter, inside a single
 * description group box. The groups are created lazily on the first Show whose settings have a
 * layout, and are kept in a map keyed by EepParam. Each Show fills every group's caption, hint,
 * value text and number from ParameterCatalogue::DescribeParam and hides the groups not shown. It
 * then re-places the visible groups in page order so they fill the grid without gaps. A new value
 * background takes effect only at the next Show.
 */
#include "app/ui/SetupValuesView.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "base/MessageFormat.h"
#include "settings/ParameterCatalogue.h"

namespace quorix {

namespace {

// Groups per grid row; row 0 holds the no-settings label across all columns, so groups start at
// row 1.
constexpr int kColumns = 4;

// Greyed values lose background and frame and only get grey text; others get the background as its
// hex name, e.g. #ffff80 for the default 255,255,128.
QString StyleOf(const QColor& background, bool greyed) {
  if (greyed) return QStringLiteral("QLabel { color: grey; padding: 1px 3px; }");
  return QStringLiteral(
             "QLabel { background: %1; border: 1px solid grey; border-radius: 2px; padding: 1px 3px; }")
      .arg(background.name());
}

}  // namespace

SetupValuesView::SetupValuesView(QWidget* parent)
    : QWidget(parent),
      description_(new QGroupBox(this)),
      empty_(new QLabel(this)),
      background_(255, 255, 128) {
  setObjectName(QStringLiteral("pnlSetup"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  description_->setObjectName(QStringLiteral("grb_ESC_Description"));
  auto* grid = new QGridLayout(description_);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(4);
  empty_->setText(QStringLiteral("No settings read yet: connect an ESC and press Read Setup."));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setObjectName(QStringLiteral("lblNoSettings"));
  grid->addWidget(empty_, 0, 0, 1, kColumns);
  outer->addWidget(description_);
}

void SetupValuesView::CreateGroups() {
  auto* grid = static_cast<QGridLayout*>(description_->layout());
  int i = 0;
  for (const EepParam param : ParameterCatalogue::SettingsPageOrder()) {
    const QString id = EepParamName(param);
    ParamControls c;
    c.group = new QGroupBox(description_);
    c.group->setObjectName(QStringLiteral("grb_") + id);
    auto* row = new QHBoxLayout(c.group);
    row->setContentsMargins(4, 2, 4, 4);
    c.number = new QLabel(c.group);
    c.number->setObjectName(QStringLiteral("led_") + id);
    c.number->setMinimumWidth(32);
    c.number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    c.number->setStyleSheet(QStringLiteral("QLabel { color: lime; background: grey; padding: 1px 3px; }"));
    c.value = new QLabel(c.group);
    c.value->setObjectName(QStringLiteral("lbl_") + id);
    c.value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    c.value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(c.number);
    row->addWidget(c.value, 1);
    // Example: the sixth parameter (i = 5) goes to row 1 + 5/4 = 2, column 5 % 4 = 1.
    grid->addWidget(c.group, 1 + i / kColumns, i % kColumns);
    c.group->hide();
    controls_[param] = c;
    ++i;
  }
  for (int col = 0; col < kColumns; ++col) grid->setColumnStretch(col, 1);
  // Stretches the first row after the groups so they stay packed at the top; with 9 parameters
  // rows 1 to 3 are used and row 1 + (9+3)/4 = 4 stretches.
  grid->setRowStretch(1 + (i + kColumns - 1) / kColumns, 1);
}

void SetupValuesView::SetValueBackground(const QColor& colour) {
  background_ = colour;
}

void SetupValuesView::Show(const EscSettings& q, int escNumber) {
  // Repaints are suspended while many widgets change; no path returns early, so they are always
  // re-enabled at the end.
  setUpdatesEnabled(false);
  const bool has = q.HasLayout();
  // The groups are made when there is something to show: a window without settings starts quicker.
  if (has && controls_.empty()) CreateGroups();
  description_->setTitle(has ? q.LayoutDescription : QString());
  empty_->setVisible(!has);
  for (auto& [param, c] : controls_) {
    // Without a layout every view is empty, so all groups are hidden.
    const auto view = has && ParameterCatalogue::IsShownOnPage(q, param)
                          ? ParameterCatalogue::DescribeParam(q, param, escNumber)
                          : std::nullopt;
    c.group->setVisible(view.has_value());
    if (!view) continue;
    c.group->setTitle(view->Caption);
    c.group->setToolTip(ConvertLineBreaks(view->Hint));
    c.group->setEnabled(view->Enabled);
    c.value->setText(view->ValueText);
    c.value->setStyleSheet(StyleOf(background_, view->Greyed));
    const bool isName = view->Control == ParameterCatalogue::ControlKind::NameField;
    c.number->setVisible(!isName);
    // The name field shows no number.
    c.number->setText(isName ? QString() : QString::number(view->Value));
  }
  // Keep the rows in page order: a group hidden leaves no hole.
  auto* grid = static_cast<QGridLayout*>(description_->layout());
  int i = 0;
  for (const EepParam param : ParameterCatalogue::SettingsPageOrder()) {
    const auto it = controls_.find(param);
    // isVisibleTo(description_) tests the group's own visibility, so hidden groups are skipped
    // even while the page itself is not on screen.
    if (it == controls_.end() || !it->second.group->isVisibleTo(description_)) continue;
    const ParamControls& c = it->second;
    // Removing before adding keeps a group from occupying two cells.
    grid->removeWidget(c.group);
    grid->addWidget(c.group, 1 + i / kColumns, i % kColumns);
    ++i;
  }
  setUpdatesEnabled(true);
}

QString SetupValuesView::ValueText(EepParam param) const {
  const auto it = controls_.find(param);
  // Returns empty both before the groups exist and for a hidden group.
  if (it == controls_.end() || !it->second.group->isVisibleTo(description_)) return {};
  return it->second.value->text();
}

}  // namespace quorix
