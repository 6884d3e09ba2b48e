/*
 * Builds and runs the firmware-picking dialog on top of FlashAssistantModel: the model holds the
 * catalogue entries, the filters and the favourites, and the dialog mirrors it into three combo
 * boxes and a list and passes each user choice back. The constructor builds the widgets, restores
 * the stored size and position, loads the favourites, hands the ESC's settings block to the model
 * and opens it at the preferred revision before filling the boxes and the list. Each filter change
 * calls the model, then ShowBoxes and/or ShowList redraw from it. done stores the placement, the
 * favourites-only flag and the favourites file on every close.
 */
#include "app/ui/FlashAssistant.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "firmware/FirmwareLibrary.h"
#include "logging/ui/MessageBoxDialog.h"
#include "settings/ConfigStore.h"

namespace quorix {

namespace {

// Applied to every child widget at the end of Build, so each tooltip stays up for two seconds.
constexpr int kToolTipMs = 2000;

// Shared by the current-mode label and the list entries, so an entry's colour matches the label of
// an ESC in that mode; a mode outside 0..2 is drawn black.
QColor ModeColor(int mode) {
  switch (mode) {
    case 0:
      return QColor(0, 128, 128);  // teal
    case 1:
      return QColor(Qt::red);
    case 2:
      return QColor(Qt::blue);
    default:
      return QColor(Qt::black);
  }
}

}  // namespace

FlashAssistant::FlashAssistant(const QByteArray& block, int escNumber, const QString& caption,
                               const QString& preferredRevision, QWidget* parent)
    : QDialog(parent),
      model_(SharedFirmwareLibrary().Entries()),
      store_(std::make_unique<ConfigStore>(ConfigStore::ProgramFileName())),
      escNumber_(escNumber) {
  setObjectName(QStringLiteral("frmFlashAssistant"));
  const QString section = QLatin1String(kStoreSection);
  Build();
  // The stored placement first, where a screen still shows it.
  const int width = store_->ReadInteger(section, QStringLiteral("Width"), 0);
  const int height = store_->ReadInteger(section, QStringLiteral("Height"), 0);
  if (width > 0 && height > 0) resize(width, height);
  if (store_->ValueExists(section, QStringLiteral("Left"))) {
    const QPoint topLeft(store_->ReadInteger(section, QStringLiteral("Left"), 0),
                         store_->ReadInteger(section, QStringLiteral("Top"), 0));
    // The stored corner is used only if the point 20 pixels inside it lies on a screen, so a
    // window stored on a display that is gone opens where Qt places it.
    if (QGuiApplication::screenAt(topLeft + QPoint(20, 20)) != nullptr) move(topLeft);
  }

  model_.SetFavourites(FlashAssistantModel::LoadFavourites(FlashAssistantModel::FavouritesFileName()));
  model_.SetEscBlock(block);
  // The favourites-only flag defaults to false when it was never stored.
  model_.SetFavouritesOnlyChecked(store_->ReadBool(section, QStringLiteral("actShowFavoritesOnly"), false));
  // With caption "Flash Assistant" and escNumber 3 the title reads "Flash Assistant for Target ESC
  // #3:".
  setWindowTitle(caption + QStringLiteral(" for ") + QStringLiteral("Target ESC #%1:").arg(escNumber));
  model_.Open(preferredRevision);
  // Setting the action's enabled and checked state fires QAction::changed, which copies both onto
  // the checkbox; the toggled handler then finds the model already holds the value and returns
  // without rebuilding.
  actShowFavoritesOnly_->setEnabled(model_.FavouritesOnlyEnabled());
  actShowFavoritesOnly_->setChecked(model_.FavouritesOnlyChecked());

  lblCurrentLayout_->setText(model_.CurrentLayout());
  lblCurrentRevision_->setText(model_.CurrentRevision());
  lblCurrentMode_->setText(FlashAssistantModel::ModeText(model_.CurrentMode()));
  // The mode label's text colour is set through its palette's WindowText role.
  QPalette palette = lblCurrentMode_->palette();
  palette.setColor(QPalette::WindowText, ModeColor(model_.CurrentMode()));
  lblCurrentMode_->setPalette(palette);
  ShowBoxes();
  ShowList();
}

FlashAssistant::~FlashAssistant() = default;

int FlashAssistant::ShowFlashAssistant(QWidget* parent, const QByteArray& block, int escNumber,
                                       const QString& caption, const QString& preferredRevision) {
  // The dialog lives on the stack; exec blocks until done has run, so Chosen already holds the
  // final answer.
  FlashAssistant dialog(block, escNumber, caption, preferredRevision, parent);
  dialog.exec();
  return dialog.Chosen();
}

void FlashAssistant::Build() {
  setSizeGripEnabled(true);
  resize(560, 460);
  auto* v = new QVBoxLayout(this);

  auto* current = new QGroupBox(this);
  auto* grid = new QGridLayout(current);
  auto* target = new QLabel(QStringLiteral("Target ESC #%1:").arg(escNumber_), current);
  target->setObjectName(QStringLiteral("lblTargetEsc"));
  QFont bold = target->font();
  bold.setBold(true);
  target->setFont(bold);
  grid->addWidget(target, 0, 0, 1, 4);
  auto* currentLabel = new QLabel(QStringLiteral("Current:"), current);
  currentLabel->setObjectName(QStringLiteral("lblCurrent"));
  grid->addWidget(currentLabel, 1, 0);
  lblCurrentLayout_ = new QLabel(current);
  lblCurrentLayout_->setObjectName(QStringLiteral("lblCurrentLayout"));
  lblCurrentLayout_->setFont(bold);
  grid->addWidget(lblCurrentLayout_, 1, 1);
  lblCurrentMode_ = new QLabel(current);
  lblCurrentMode_->setObjectName(QStringLiteral("lblCurrentMode"));
  lblCurrentMode_->setFont(bold);
  grid->addWidget(lblCurrentMode_, 1, 2);
  auto* revisionLabel = new QLabel(QStringLiteral("Firmware Rev.:"), current);
  grid->addWidget(revisionLabel, 2, 0);
  lblCurrentRevision_ = new QLabel(current);
  lblCurrentRevision_->setObjectName(QStringLiteral("lblCurrentRevision"));
  grid->addWidget(lblCurrentRevision_, 2, 1);
  // Column 2 gets a minimum width and column 3 takes all spare width, which keeps the labels
  // packed to the left.
  grid->setColumnMinimumWidth(2, 60);
  grid->setColumnStretch(3, 1);
  v->addWidget(current);

  auto* flashTo = new QLabel(QStringLiteral("Flash to:"), this);
  flashTo->setObjectName(QStringLiteral("lblFlashTo"));
  flashTo->setFont(bold);
  v->addWidget(flashTo);
  auto* filters = new QHBoxLayout;
  cbxLayout_ = new QComboBox(this);
  cbxLayout_->setObjectName(QStringLiteral("cbxESCLayout"));
  cbxLayout_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbxLayout_->setMinimumContentsLength(16);
  // The stretch factors 3, 1 and 2 share the row between the layout, mode and revision boxes.
  filters->addWidget(cbxLayout_, 3);
  cbxMode_ = new QComboBox(this);
  cbxMode_->setObjectName(QStringLiteral("cbxESCMode"));
  // The mode items are filled once here; ShowBoxes only moves the mode box's index, while the
  // layout and revision boxes are refilled from the model.
  cbxMode_->addItems(FlashAssistantModel::ModeItems());
  filters->addWidget(cbxMode_, 1);
  cbxRevision_ = new QComboBox(this);
  cbxRevision_->setObjectName(QStringLiteral("cbxRevision"));
  cbxRevision_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbxRevision_->setMinimumContentsLength(12);
  filters->addWidget(cbxRevision_, 2);
  v->addLayout(filters);

  lbxFirmware_ = new QListWidget(this);
  lbxFirmware_->setObjectName(QStringLiteral("lbxFirmware"));
  lbxFirmware_->setToolTip(QStringLiteral(
      " LEFT to select a specific firmware.\r\nClick RIGTH to select/deselect ESC as Favorite (*)"));
  // With a custom context menu policy a right click emits customContextMenuRequested, which
  // ListMenu handles to toggle favourites.
  lbxFirmware_->setContextMenuPolicy(Qt::CustomContextMenu);
  v->addWidget(lbxFirmware_, 1);

  actShowFavoritesOnly_ = new QAction(QStringLiteral("Show Favorites only"), this);
  actShowFavoritesOnly_->setObjectName(QStringLiteral("actShowFavoritesOnly"));
  actShowFavoritesOnly_->setCheckable(true);
  // The checkbox mirrors the action: ticking it sets the action, and the action's changed signal
  // pushes its enabled and checked state back onto the box.
  chkFavoritesOnly_ = new QCheckBox(actShowFavoritesOnly_->text(), this);
  chkFavoritesOnly_->setObjectName(QStringLiteral("chkShowFavoritesOnly"));
  v->addWidget(chkFavoritesOnly_);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ScreenshotButton(this, QStringLiteral("FlashAssistant")));
  buttons->addStretch(1);
  auto* pick = new QPushButton(QStringLiteral("&Ignore the list, pick a file..."), this);
  pick->setObjectName(QStringLiteral("btnPickFile"));
  // Not auto-default, so Enter goes to OK, the one default button.
  pick->setAutoDefault(false);
  buttons->addWidget(pick);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  buttons->addWidget(ok);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  cancel->setAutoDefault(false);
  buttons->addWidget(cancel);
  v->addLayout(buttons);

  // Runs after every child exists, so each widget built above gets the same tooltip duration.
  for (QWidget* w : findChildren<QWidget*>()) w->setToolTipDuration(kToolTipMs);

  connect(ok, &QPushButton::clicked, this, &FlashAssistant::Ok);
  // A double click goes through Ok, so it passes the same "nothing selected" check as the button.
  connect(lbxFirmware_, &QListWidget::itemDoubleClicked, this, &FlashAssistant::Ok);
  connect(pick, &QPushButton::clicked, this, [this] {
    // -2 is returned with accept; done keeps it, so the caller can tell "pick a file" from Cancel.
    chosen_ = -2;
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, [this] {
    chosen_ = -1;
    reject();
  });
  connect(lbxFirmware_, &QWidget::customContextMenuRequested, this, &FlashAssistant::ListMenu);
  // activated fires only on a user's choice, not on the setCurrentIndex calls in ShowBoxes; a
  // layout choice refills all boxes, while mode and revision choices only redraw the list.
  connect(cbxLayout_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
    model_.ChooseLayout(i);
    ShowBoxes();
    ShowList();
  });
  connect(cbxMode_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
    model_.ChooseMode(i);
    ShowList();
  });
  connect(cbxRevision_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
    model_.ChooseRevision(i);
    ShowList();
  });
  connect(chkFavoritesOnly_, &QCheckBox::toggled, actShowFavoritesOnly_, &QAction::setChecked);
  // changed fires for both enabled and checked changes, so the checkbox follows whichever one
  // moved.
  connect(actShowFavoritesOnly_, &QAction::changed, this, [this] {
    chkFavoritesOnly_->setEnabled(actShowFavoritesOnly_->isEnabled());
    chkFavoritesOnly_->setChecked(actShowFavoritesOnly_->isChecked());
  });
  connect(actShowFavoritesOnly_, &QAction::toggled, this, [this](bool on) {
    // Skips the rebuild when the model already holds the value, as happens when the constructor or
    // the checkbox sets the action to what the model reports.
    if (on == model_.FavouritesOnlyChecked()) return;
    model_.SetFavouritesOnlyChecked(on);
    ShowBoxes();
    ShowList();
  });
}

void FlashAssistant::ShowBoxes() {
  // The blockers keep the boxes silent while they are cleared, refilled and repositioned, and
  // release them when the function returns.
  const QSignalBlocker a(cbxLayout_);
  const QSignalBlocker b(cbxMode_);
  const QSignalBlocker c(cbxRevision_);
  cbxLayout_->clear();
  cbxLayout_->addItems(model_.LayoutItems());
  cbxLayout_->setCurrentIndex(model_.LayoutIndex());
  cbxMode_->setCurrentIndex(model_.ModeIndex());
  cbxRevision_->clear();
  cbxRevision_->addItems(model_.RevisionItems());
  cbxRevision_->setCurrentIndex(model_.RevisionIndex());
}

void FlashAssistant::ShowList() {
  lbxFirmware_->clear();
  for (const FlashAssistantModel::Line& line : model_.Lines()) {
    auto* item =
        new QListWidgetItem(line.favourite ? line.text + QStringLiteral(" *") : line.text, lbxFirmware_);
    item->setData(Qt::UserRole, line.entry);
    const int mode = model_.Entries()[static_cast<size_t>(line.entry)].EscMode;
    item->setForeground(ModeColor(mode));
    if (line.favourite) {
      QFont f = item->font();
      f.setBold(true);
      item->setFont(f);
    }
  }
  {
    // The revision box is set back to the model's index after every list rebuild, blocked so no
    // handler fires.
    const QSignalBlocker c(cbxRevision_);
    cbxRevision_->setCurrentIndex(model_.RevisionIndex());
  }
}

void FlashAssistant::Ok() {
  // currentRow is -1 when no row is selected; the model turns the row into a catalogue entry, and
  // a negative answer keeps the dialog open with a hint.
  const int entry = model_.EntryForOk(lbxFirmware_->currentRow());
  if (entry < 0) {
    InfoBox(QStringLiteral("Please select a Hex File from the List first."));
    return;
  }
  chosen_ = entry;
  accept();
}

void FlashAssistant::ListMenu(const QPoint& at) {
  QListWidgetItem* item = lbxFirmware_->itemAt(at);
  // A right click beside every item opens no menu.
  if (!item) return;
  const int row = lbxFirmware_->row(item);
  // value() returns an empty Line when the row is out of range, so the key is then empty.
  const QString key = model_.Lines().value(row).key;
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("mnuFavorites"));
  QAction* toggle = menu.addAction(model_.FavouriteMenuText(key));
  // exec returns null when the menu is dismissed; only choosing the toggle entry changes the
  // favourites.
  if (menu.exec(lbxFirmware_->viewport()->mapToGlobal(at)) != toggle) return;
  model_.ToggleFavourite(key);
  // Both boxes and the list are redrawn because a favourite change can change what the
  // favourites-only filter lets through.
  ShowBoxes();
  ShowList();
}

void FlashAssistant::done(int result) {
  const QString section = QLatin1String(kStoreSection);
  {
    // The batch groups the five writes; its scope ends before the favourites file is saved.
    const ConfigStore::Batch batch(*store_);
    store_->WriteInteger(section, QStringLiteral("Left"), x());
    store_->WriteInteger(section, QStringLiteral("Top"), y());
    store_->WriteInteger(section, QStringLiteral("Width"), width());
    store_->WriteInteger(section, QStringLiteral("Height"), height());
    store_->WriteBool(section, QStringLiteral("actShowFavoritesOnly"), actShowFavoritesOnly_->isChecked());
  }
  FlashAssistantModel::SaveFavourites(FlashAssistantModel::FavouritesFileName(), model_.Favourites());
  // On rejection chosen_ is forced to -1 unless it already holds -2.
  if (result == QDialog::Rejected && chosen_ != -2) chosen_ = -1;
  QDialog::done(result);
}

}  // namespace quorix
