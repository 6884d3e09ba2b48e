// The main window's menus, its pages and the bars below them.
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/ActionButton.h"
#include "app/ui/ConnectionBar.h"
#include "app/ui/EscButtonBar.h"
#include "app/ui/ExpertPage.h"
#include "app/ui/InfoMenus.h"
#include "app/ui/MainWindow.h"
#include "app/ui/SettingsPage.h"
#include "motortest/ui/MotorTestPage.h"
#include "programmers/ui/MakeInterfacesPage.h"

namespace quorix {

namespace {

// Makes one of the two status lamps below the settings page: a fixed 14 by 14 label whose look is
// given by SetLamp, which is why both lamps are set off right after they are made.
QLabel* Lamp(QWidget* parent, const char* name, const QString& tip) {
  auto* l = new QLabel(parent);
  l->setObjectName(QLatin1String(name));
  l->setFixedSize(14, 14);
  l->setToolTip(tip);
  return l;
}

}  // namespace

// Builds the menu bar from actions that already exist, looked up by object name through Action, so
// the window's actions must be made before this runs.
void MainWindow::CreateMenus() {
  const auto menu = [this](const char* name, const QString& title, std::initializer_list<const char*> items) {
    QMenu* m = menuBar()->addMenu(title);
    m->setObjectName(QLatin1String(name));
    for (const char* item : items) {
      // An item starting with '-' becomes a separator; every other item is the object name of an
      // action.
      if (*item == '-')
        m->addSeparator();
      else
        m->addAction(Action(QLatin1String(item)));
    }
    return m;
  };
  // Kept in setupMenus_ so that the "ESC setup" and "ESC tools" menus can be enabled on the
  // settings page only.
  setupMenus_[0] = menu("mnuESCSetup", QStringLiteral("&ESC setup"),
                        {"actSaveSetupToIniFile", "actReadSetupFromIniFile", "actAtmSaveSetupAsEEpromFile",
                         "actSaveSetupToHexFile", "-", "actReadSetupFromHexFile", "-", "actConnect",
                         "actReadSetup", "actWriteSetup", "actFlashQuorix", "actFlashOther", "actRestartESC",
                         "actCheckMultiESC", "-", "actExit"});
  setupMenus_[1] =
      menu("mnuESCTools", QStringLiteral("ESC &tools"),
           {"actVerifyFlashMemory", "actIdentifyFlashMemoryAtmel", "-", "actReadMem", "actWriteMem",
            "actFlashAnyFile", "actShowHexFile", "actShowBinaryFile", "actEraseChip", "actDeviceErasePage",
            "actDeviceEraseMultiplePages", "actTargetRestart", "actTargetKeepReset", "actEditFuses"});
  QMenu* interfaces = menuBar()->addMenu(QStringLiteral("&Select ATMEL / SILABS Interface"));
  interfaces->setObjectName(QStringLiteral("mnuInterfaces"));
  // One entry per catalogue row, in catalogue order; the None row has no action and is skipped,
  // and a row marked as a group start gets a separator above it.
  for (const InterfaceRow& row : InterfaceCatalogue()) {
    if (row.id == InterfaceId::None) continue;
    if (row.menuGroupStart) interfaces->addSeparator();
    interfaces->addAction(Action(QLatin1String(row.action)));
  }
  // The linker's setup sits apart from the interfaces below a last separator.
  interfaces->addSeparator();
  interfaces->addAction(Action(QStringLiteral("actSetupArduinoUSBLinker")));
  QMenu* options = menu("mnuOptions", QStringLiteral("&Options"),
                        {"actCheckForUpdateEnabled", "actShowSuccessMsg", "actLogOn", "actLogStayOnTop",
                         "actDesignSimple", "actSelectValBackColor", "actExpertMode",
                         "actQuorixRevisionCheckDisabled", "actMergeThrottle", "actMergeMotorDir"});
  // The log actions are brought up to date each time the options menu opens, not only on the idle
  // pass.
  connect(options, &QMenu::aboutToShow, this, &MainWindow::UpdateLogActions);
  QMenu* help =
      menu("mnuHelp", QStringLiteral("&?"), {"actHelpOnControl", "-", "actShowAbout", "actCheckForUpdate"});
  InfoMenus(this).AddTo(menuBar(), help);
  // The screenshot action sits on the menu bar itself, as a top-level item with no menu.
  menuBar()->addAction(Action(QStringLiteral("actScreenshot")));
}

QWidget* MainWindow::CreatePages() {
  pgcMain_ = new QTabWidget(this);
  pgcMain_->setObjectName(QStringLiteral("pgcMain"));
  tbsESCSetup_ = new QWidget(pgcMain_);
  tbsESCSetup_->setObjectName(QStringLiteral("tbsESCSetup"));
  auto* setupLayout = new QVBoxLayout(tbsESCSetup_);
  setupLayout->setContentsMargins(0, 0, 0, 0);
  // The clipboard actions given here are the same copy and paste actions the ESC button bar gets
  // in CreateBottomArea.
  setupView_ = new SettingsPage(session_, tbsESCSetup_);
  setupView_->SetClipboardActions(Action(QStringLiteral("actCopyQuorix")),
                                  Action(QStringLiteral("actPasteQuorix")));
  setupLayout->addWidget(setupView_);
  pgcMain_->addTab(tbsESCSetup_, QStringLiteral("ESC setup"));
  tbsCFMotors_ = new QWidget(pgcMain_);
  tbsCFMotors_->setObjectName(QStringLiteral("tbsCFMotors"));
  auto* motorsLayout = new QVBoxLayout(tbsCFMotors_);
  motorPage_ = new MotorTestPage(tbsCFMotors_);
  motorsLayout->addWidget(motorPage_);
  tbsExpertTools_ = new QWidget(pgcMain_);
  tbsExpertTools_->setObjectName(QStringLiteral("tbsExpertTools"));
  auto* expertLayout = new QVBoxLayout(tbsExpertTools_);
  expertLayout->setContentsMargins(0, 0, 0, 0);
  // The page scrolls rather than making the window taller than the user wants it.
  auto* expertScroll = new QScrollArea(tbsExpertTools_);
  expertScroll->setWidgetResizable(true);
  expertScroll->setFrameShape(QFrame::NoFrame);
  // The page gets the folders of the family selected now; SelectInterface switches them through
  // the store when the family changes.
  expertPage_ = new ExpertPage(flow_, store_.Folders(), expertScroll);
  expertScroll->setWidget(expertPage_);
  expertLayout->addWidget(expertScroll);
  tbsMakeInterfaces_ = new QWidget(pgcMain_);
  tbsMakeInterfaces_->setObjectName(QStringLiteral("tbsMakeInterfaces"));
  // The first callback refills the connection bar's port box before listing it, so the page sees
  // the ports present now; the second opens the linker setup, which closes all connections first.
  makeInterfaces_ = new MakeInterfacesPage(
      [this] {
        connectionBar_->FillPortBox();
        return connectionBar_->ListedPorts();
      },
      [this](const QString& port) { OpenUsbLinkerSetup(port); }, tbsMakeInterfaces_);
  (new QVBoxLayout(tbsMakeInterfaces_))->addWidget(makeInterfaces_);
  // The order of the tabs matters: Motors must be index 1 and Expert tools index 2, as
  // SelectInterface shows or hides index 1 by the flight-controller trait.
  pgcMain_->addTab(tbsCFMotors_, QStringLiteral("Motors"));
  pgcMain_->addTab(tbsExpertTools_, QStringLiteral("Expert tools"));
  pgcMain_->addTab(tbsMakeInterfaces_, QStringLiteral("Make interfaces"));
  pgcMain_->setTabVisible(1, false);
  pgcMain_->setTabVisible(2, false);
  return pgcMain_;
}

// LayOutPanels shows the button row on the settings page only and the ESC buttons in multiple-ESC
// mode only.
QWidget* MainWindow::CreateBottomArea() {
  auto* area = new QWidget(this);
  area->setObjectName(QStringLiteral("pnlBottom"));
  auto* v = new QVBoxLayout(area);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(4);

  pnlButtons_ = new QWidget(area);
  pnlButtons_->setObjectName(QStringLiteral("pnlButtons"));
  auto* buttons = new QHBoxLayout(pnlButtons_);
  buttons->setContentsMargins(0, 0, 0, 0);
  // Each lamp stands beside the button whose work it shows: read left of Read Setup, write right
  // of Write Setup.
  shpRead_ = Lamp(pnlButtons_, "shpRead", QStringLiteral("Reading"));
  shpWrite_ = Lamp(pnlButtons_, "shpWrite", QStringLiteral("Writing"));
  SetLamp(false, false);
  SetLamp(true, false);
  buttons->addWidget(shpRead_);
  buttons->addWidget(ActionButton(pnlButtons_, "btnReadSetuo", Action(QStringLiteral("actReadSetup"))));
  buttons->addWidget(ActionButton(pnlButtons_, "btnWriteSetup", Action(QStringLiteral("actWriteSetup"))));
  buttons->addWidget(shpWrite_);
  buttons->addStretch(1);
  buttons->addWidget(
      ActionButton(pnlButtons_, "btnFlashQuorixHexFile", Action(QStringLiteral("actFlashQuorix"))));
  // SelectInterface finds this button by its object name to show it only for the C2 interfaces, so
  // the name must stay as it is.
  buttons->addWidget(ActionButton(pnlButtons_, "btnStartESC", Action(QStringLiteral("actRestartESC"))));
  buttons->addWidget(ActionButton(pnlButtons_, "btnFlashOther", Action(QStringLiteral("actFlashOther"))));
  v->addWidget(pnlButtons_);

  auto* row = new QWidget(area);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  connectionBar_ = new ConnectionBar(*target_, Action(QStringLiteral("actConnect")), row);
  // The programmer the user picks is kept at once in the store, for the next run.
  connect(connectionBar_, &ConnectionBar::programmerChosen, this,
          [this](const QString& id) { store_.WriteAvrdudeProgrammer(id); });
  h->addWidget(connectionBar_);
  // flashActions_ may not exist yet when the bar is made, so a missing one yields an empty outcome
  // text.
  escButtons_ = new EscButtonBar(
      session_,
      {Action(QStringLiteral("actCheckMultiESC")), Action(QStringLiteral("actCopyQuorix")),
       Action(QStringLiteral("actPasteQuorix"))},
      [this](int n) { return flashActions_ ? flashActions_->Outcome(n) : QString(); }, row);
  h->addWidget(escButtons_);
  h->addStretch(1);
  // The row keeps the bar's height whether LayOutPanels shows or hides the ESC buttons, so the
  // window does not jump when switching pages.
  row->setMinimumHeight(escButtons_->minimumSizeHint().height());
  v->addWidget(row);
  return area;
}

}  // namespace quorix
