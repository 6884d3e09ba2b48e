/*
 * Builds the confirmation shown before a flash from FlashFindings: brand, question, image and file
 * texts, a warning banner, and the severe, ordinary and bootloader notes. With an IspOffer it also
 * adds a bootloader panel of option and pin radio buttons and a fuse panel. The hex fields, the
 * lock check box, the fuse editor and the undo button of that panel all edit one AvrFuses value,
 * fuses_. Choosing a bootloader option recomputes fuses_ through IspFlashPlan::FusesFor, and
 * Answer reads the choice, the pin and the fuses back, applying FusesFor once more. The static Run
 * functions centre the dialog on the parent and run it modally.
 */
#include "app/ui/ConfirmFlashDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "logging/ui/MessageBoxDialog.h"
#include "programmers/ui/FuseEditor.h"

namespace quorix {

namespace {

// A label with empty text is hidden, so an absent finding takes no room in the layout; its text
// stays selectable with the mouse.
QLabel* TextLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setVisible(!text.isEmpty());
  return label;
}

// Turns Windows line breaks into plain ones and trims the ends, so a text that is only blank lines
// becomes empty and its label is hidden.
QString Shown(QString text) {
  return text.replace(QLatin1String("\r\n"), QLatin1String("\n")).trimmed();
}

}  // namespace

ConfirmFlashDialog::ConfirmFlashDialog(const FlashFindings& findings, QWidget* parent, const IspOffer* isp)
    : QDialog(parent), isp_(isp) {
  setObjectName(QStringLiteral("frmConfirmFlash"));
  setWindowTitle(QStringLiteral("Just one last question  ..."));
  setWindowFlag(Qt::Tool);
  setSizeGripEnabled(true);
  auto* v = new QVBoxLayout(this);
  v->setSpacing(8);

  auto* brand = new QLabel(findings.brand, this);
  brand->setObjectName(QStringLiteral("lblBrand"));
  QFont big = brand->font();
  big.setBold(true);
  // The brand and the warning title share this font at 1.6 times the default size, so 9 pt becomes
  // 14.4 pt.
  big.setPointSizeF(big.pointSizeF() * 1.6);
  brand->setFont(big);
  if (findings.brand == QLatin1String("Atmel")) {
    QPalette p = brand->palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    brand->setPalette(p);
  }
  v->addWidget(brand);

  auto* info = TextLabel(this, "lblInfo", Shown(findings.question));
  QFont bold = info->font();
  bold.setBold(true);
  auto* flashTo = TextLabel(this, "lblFlashTo", Shown(findings.imageText));
  flashTo->setFont(bold);
  auto* flashTo2 = TextLabel(this, "lblFlashTo2", Shown(findings.fileNote));
  v->addWidget(info);
  v->addWidget(flashTo);
  v->addWidget(flashTo2);

  // A severe finding makes the banner red with white text, ordinary warnings alone make it pale
  // yellow with black text, and with neither it is hidden.
  const bool severe = !findings.severe.isEmpty();
  const bool warning = !findings.warnings.isEmpty();
  auto* title = new QLabel(QStringLiteral("W A R N I N G"), this);
  title->setObjectName(QStringLiteral("lblWarningTitle"));
  title->setAlignment(Qt::AlignCenter);
  title->setFont(big);
  title->setAutoFillBackground(true);
  QPalette tp = title->palette();
  tp.setColor(QPalette::Window, severe ? QColor(Qt::red) : QColor(255, 255, 192));
  tp.setColor(QPalette::WindowText, severe ? QColor(Qt::white) : QColor(Qt::black));
  title->setPalette(tp);
  title->setVisible(severe || warning);
  v->addWidget(title);
  auto* severeLabel = TextLabel(this, "lbSevereWarning", Shown(findings.severe));
  QPalette sp = severeLabel->palette();
  sp.setColor(QPalette::WindowText, Qt::red);
  severeLabel->setPalette(sp);
  severeLabel->setFont(bold);
  v->addWidget(severeLabel);
  v->addWidget(TextLabel(this, "lblWarning", Shown(findings.warnings)));
  auto* bootloader = TextLabel(this, "lblBootloader", Shown(findings.bootloader));
  QFont note = bootloader->font();
  note.setItalic(true);
  bootloader->setFont(note);
  v->addWidget(bootloader);
  if (isp_) BuildIspPanels(*isp_, v);

  auto* buttons = new QHBoxLayout;
  // The lambda holds its own copy of findings.Text() taken now, so the screenshot text does not
  // depend on findings after construction.
  buttons->addWidget(ScreenshotButton(this, QStringLiteral("QuorixSuiteConfirmFlashDlg"),
                                      [text = findings.Text()] { return text; }));
  buttons->addStretch(1);
  auto* yes = new QPushButton(QStringLiteral("&Yes"), this);
  yes->setObjectName(QStringLiteral("btnYes"));
  auto* no = new QPushButton(QStringLiteral("&No"), this);
  no->setObjectName(QStringLiteral("btnNo"));
  // A severe finding does not flash on Enter.
  no->setDefault(severe);
  yes->setDefault(!severe);
  buttons->addWidget(yes);
  buttons->addWidget(no);
  v->addLayout(buttons);

  connect(yes, &QPushButton::clicked, this, &QDialog::accept);
  connect(no, &QPushButton::clicked, this, &QDialog::reject);
  setMinimumWidth(480);
  // As high as the wrapped texts need at the dialog's width, no higher.
  constexpr int kWidth = 520;
  // std::max keeps at least the minimum size hint, even when the layout's height for the width
  // comes out smaller.
  resize(kWidth, std::max(minimumSizeHint().height(), v->heightForWidth(kWidth)));
}

namespace {

// Gives two upper-case hex digits with a leading zero: 5 gives "05", 0xde gives "DE".
QString Hex2(std::uint8_t value) {
  return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

// Subtracting the dialog's centre in its own coordinates from the parent's frame centre gives the
// top-left point that centres the dialog at its current size; without a parent the window system
// places it.
void CentreOn(QDialog& dialog, QWidget* parent) {
  if (!parent) return;
  const QRect frame = parent->frameGeometry();
  dialog.move(frame.center() - dialog.rect().center());
}

}  // namespace

// fuses_ starts from the offer's proposed values, and every control built below reads or writes
// that one value. The final ShowFuses fills the fields from it.
void ConfirmFlashDialog::BuildIspPanels(const IspOffer& offer, QVBoxLayout* v) {
  fuses_.Assign(offer.proposed);

  auto* bootPanel = new QWidget(this);
  bootPanel->setObjectName(QStringLiteral("pnlBootloader"));
  // The panel is built even when the offer hides it, so options_ and pins_ exist for Choice and
  // Answer.
  bootPanel->setVisible(offer.bootloaderPanel);
  auto* bootRow = new QHBoxLayout(bootPanel);
  bootRow->setContentsMargins(0, 0, 0, 0);
  auto* optionsBox = new QGroupBox(QStringLiteral("Bootloader Options"), bootPanel);
  optionsBox->setObjectName(QStringLiteral("rgBootloaderOptions"));
  auto* optionsColumn = new QVBoxLayout(optionsBox);
  options_ = new QButtonGroup(this);
  for (const IspBootOption& o : offer.options) {
    auto* radio = new QRadioButton(o.text, optionsBox);
    radio->setObjectName(QStringLiteral("rbBootloader%1").arg(o.code));
    // Each option's code is its button id, so checkedId returns the code directly.
    options_->addButton(radio, o.code);
    optionsColumn->addWidget(radio);
    // The buttons are checked before the idToggled connection below is made, so the first choice
    // does not run FusesFor here, and fuses_ stays as proposed until the user picks another
    // option.
    radio->setChecked(o.code == offer.FirstChoice());
  }
  auto* pinBox = new QGroupBox(QStringLiteral("Bootloader at Pin"), bootPanel);
  pinBox->setObjectName(QStringLiteral("rgBootloaderPin"));
  auto* pinColumn = new QVBoxLayout(pinBox);
  pins_ = new QButtonGroup(this);
  for (const QString& pin : offer.pins) {
    auto* radio = new QRadioButton(pin, pinBox);
    radio->setObjectName(QStringLiteral("rbPin") + pin);
    pins_->addButton(radio);
    pinColumn->addWidget(radio);
    // After its own addButton the first pin makes the group's size 1, so it is the one checked;
    // the group is exclusive, so later pins are not checked.
    radio->setChecked(pins_->buttons().size() == 1);
  }
  bootRow->addWidget(optionsBox, 2);
  bootRow->addWidget(pinBox, 1);
  v->addWidget(bootPanel);

  auto* fusePanel = new QGroupBox(QStringLiteral("Fuses"), this);
  fusePanel->setObjectName(QStringLiteral("pnlFuses"));
  auto* grid = new QHBoxLayout(fusePanel);
  const struct {
    const char* label;
    const char* name;
    AvrFuses::Byte byte;
  } fields[] = {{"l-fuse 0x", "edLFuse", AvrFuses::Low},
                {"h-fuse 0x", "edHFuse", AvrFuses::High},
                {"e-fuse 0x", "edEFuse", AvrFuses::Extended}};
  for (const auto& field : fields) {
    // Without an extended fuse no e-fuse field is made, its slot in fuseEdits_ stays null, and
    // ShowFuses skips it.
    if (field.byte == AvrFuses::Extended && !fuses_.HasExtendedFuse()) continue;
    grid->addWidget(new QLabel(QLatin1String(field.label), fusePanel));
    auto* edit = new QLineEdit(fusePanel);
    edit->setObjectName(QLatin1String(field.name));
    // The length limit and the validator allow zero to two hex digits; while the field is empty,
    // toInt fails and fuses_ keeps its old byte.
    edit->setMaxLength(2);
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("WWW")) + 8);
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,2}")), edit));
    const AvrFuses::Byte byte = field.byte;
    // textEdited fires only on the user's typing, not on setText, so ShowFuses refilling the
    // fields does not call FuseEdited back.
    connect(edit, &QLineEdit::textEdited, this,
            [this, byte](const QString& text) { FuseEdited(byte, text); });
    fuseEdits_[size_t(byte)] = edit;
    grid->addWidget(edit);
  }
  lockBootloader_ = new QCheckBox(QStringLiteral("Lock Bootloader"), fusePanel);
  lockBootloader_->setObjectName(QStringLiteral("chkLockBootloader"));
  lockBootloader_->setToolTip(
      QStringLiteral("Protect the bootloader section from being overwritten [BLB11]"));
  // The lock byte is changed only through LockWithBootloaderLocked; ShowFuses blocks this box so
  // that showing fuses_ does not write it back.
  connect(lockBootloader_, &QCheckBox::toggled, this, [this](bool on) {
    fuses_.Set(AvrFuses::LockByte,
               IspFlashPlan::LockWithBootloaderLocked(fuses_.Get(AvrFuses::LockByte), on));
  });
  grid->addWidget(lockBootloader_);
  grid->addStretch(1);
  auto* edit = new QPushButton(QStringLiteral("Edit fuses"), fusePanel);
  edit->setObjectName(QStringLiteral("btnEditFuses"));
  connect(edit, &QPushButton::clicked, this, [this] {
    // fuses_ is replaced only when the editor is accepted; cancelling leaves the fields as they
    // were.
    FuseEditor editor(fuses_, nullptr, false, false, this);
    if (editor.exec() != QDialog::Accepted) return;
    fuses_.Assign(editor.Fuses());
    ShowFuses();
  });
  grid->addWidget(edit);
  auto* undo = new QToolButton(fusePanel);
  undo->setObjectName(QStringLiteral("btnUndoFuses"));
  undo->setText(QStringLiteral("\u21B6"));
  undo->setToolTip(QStringLiteral("Undo changes and reload current/default vales"));
  connect(undo, &QToolButton::clicked, this, [this] {
    // Undo starts again from the offer's proposed fuses with the current bootloader choice
    // applied, dropping typed values and lock changes.
    fuses_ = IspFlashPlan::FusesFor(isp_->proposed, Choice());
    ShowFuses();
  });
  grid->addWidget(undo);
  v->addWidget(fusePanel);
  // Another bootloader takes the boot section and the reset into it that start it.
  connect(options_, &QButtonGroup::idToggled, this, [this](int code, bool on) {
    // idToggled also fires for the button being unchecked; only the newly checked one recomputes
    // the fuses.
    if (!on) return;
    fuses_ = IspFlashPlan::FusesFor(fuses_, code);
    ShowFuses();
  });
  ShowFuses();
}

void ConfirmFlashDialog::ShowFuses() {
  for (int b = 0; b < 3; ++b)
    if (QLineEdit* edit = fuseEdits_[size_t(b)]) edit->setText(Hex2(fuses_.Get(AvrFuses::Byte(b))));
  // Blocking keeps setChecked from running the toggled handler, which would rewrite the lock byte
  // from the box.
  const QSignalBlocker quiet(lockBootloader_);
  lockBootloader_->setChecked(IspFlashPlan::BootloaderLocked(fuses_));
}

// Forces upper case and puts the cursor back where it was, so typing "a" after "F" gives "FA" with
// the cursor still at 2. setText does not emit textEdited, so this does not recurse. A value that
// parses as hex then goes into fuses_.
void ConfirmFlashDialog::FuseEdited(AvrFuses::Byte byte, const QString& text) {
  const QString upper = text.toUpper();
  if (upper != text) {
    QLineEdit* edit = fuseEdits_[size_t(byte)];
    const int at = edit->cursorPosition();
    edit->setText(upper);
    edit->setCursorPosition(at);
  }
  bool ok = false;
  const int value = upper.toInt(&ok, 16);
  if (ok) fuses_.Set(byte, std::uint8_t(value));
}

int ConfirmFlashDialog::Choice() const {
  // checkedId is -1 when nothing is checked, and a checked code of 0 or below also counts as
  // NoneChosen.
  return options_ && options_->checkedId() > 0 ? options_->checkedId() : IspChoice::NoneChosen;
}

IspAnswer ConfirmFlashDialog::Answer() const {
  IspAnswer answer;
  // Without the bootloader panel the result is NoPanel, whatever radio button is checked.
  answer.result = isp_->bootloaderPanel ? Choice() : IspChoice::NoPanel;
  // The pin is the checked button's text in upper case; with no pins the pin stays as IspAnswer
  // defaults it.
  if (pins_ && pins_->checkedButton()) answer.pin = pins_->checkedButton()->text().toUpper();
  // The bootloader chosen takes the boot section of its size and the reset into it, whatever was typed.
  answer.fuses = IspFlashPlan::FusesFor(fuses_, answer.result).Value();
  return answer;
}

bool ConfirmFlashDialog::RunConfirmFlash(const FlashFindings& findings, QWidget* parent) {
  // The dialog lives on this stack frame and is gone once this returns.
  ConfirmFlashDialog dialog(findings, parent);
  CentreOn(dialog, parent);
  return dialog.exec() == QDialog::Accepted;
}

IspAnswer ConfirmFlashDialog::RunConfirmIspFlash(const FlashFindings& findings, const IspOffer& offer,
                                                 QWidget* parent) {
  ConfirmFlashDialog dialog(findings, parent, &offer);
  CentreOn(dialog, parent);
  // Any answer but Yes gives a default-constructed IspAnswer.
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.Answer();
}

}  // namespace quorix
