#include "app/ui/MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QCursor>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWhatsThis>

#include "app/ui/AboutDialog.h"
#include "app/ui/ActionButton.h"
#include "app/ui/ConnectionBar.h"
#include "app/ui/EscButtonBar.h"
#include "app/ui/ExpertPage.h"
#include "app/ui/InfoMenus.h"
#include "app/ui/SettingsPage.h"
#include "app/ui/SetupFiles.h"
#include "base/DataFolder.h"
#include "base/Errors.h"
#include "base/EventLoop.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "base/ScopeGuard.h"
#include "base/SystemInfo.h"
#include "comm/bootloader/BootloaderConnection.h"
#include "comm/fc/FlightControllerConnection.h"
#include "logging/Log.h"
#include "logging/ui/LogWindow.h"
#include "logging/ui/MessageBoxDialog.h"
#include "motortest/FlightControllerMotors.h"
#include "motortest/ui/MotorTestPage.h"
#include "motortest/ui/MotorTestWindow.h"
#include "programmers/avrdude/AvrdudeRunner.h"
#include "programmers/ui/FuseEditor.h"
#include "programmers/ui/IspParamsDialog.h"
#include "programmers/ui/MakeInterfacesPage.h"
#include "programmers/ui/UsbLinkerSetupWindow.h"
#include "programmers/usblinker/UsbLinker.h"
#include "workflow/SetupWriter.h"

namespace quorix {

namespace {

constexpr int kIdleIntervalMs = 200;

QLabel* Lamp(QWidget* parent, const char* name, const QString& tip) {
  auto* l = new QLabel(parent);
  l->setObjectName(QLatin1String(name));
  l->setFixedSize(14, 14);
  l->setToolTip(tip);
  return l;
}

QPixmap LampPicture(const QColor& colour, qreal ratio) {
  QPixmap picture(QSize(14, 14) * ratio);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QColor(0x55, 0x55, 0x55));
  painter.setBrush(colour);
  painter.drawEllipse(QRectF(0.5, 0.5, 13, 13));
  return picture;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : MainWindow(std::make_unique<Target>(), parent) {}

MainWindow::MainWindow(std::unique_ptr<Target> target, QWidget* parent)
    : QMainWindow(parent),
      target_(std::move(target)),
      flow_(*target_, session_),
      setupActions_(flow_,
                    [this](InterfaceId id) {
                      SelectInterface(id);
                      return target_->SelectedInterface() == id;
                    }),
      actions_(this),
      usbLinker_(std::make_unique<UsbLinker>()) {
  setObjectName(QStringLiteral("frmQuorixSuiteMain"));
  setWindowTitle(ProductName());
  setAcceptDrops(true);
  logWindow_ = new LogWindowHost(this);

  CreateMenus();

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 0);
  layout->setSpacing(4);
  layout->addWidget(CreatePages(), 1);
  layout->addWidget(CreateBottomArea());
  setCentralWidget(central);

  lblStatus_ = new QLabel(this);
  lblStatus_->setObjectName(QStringLiteral("stbMainPanel0"));
  statusBar()->setObjectName(QStringLiteral("stbMain"));
  statusBar()->addWidget(lblStatus_, 1);

  WireSession();
  WireSetupActions();
  WireOptions();
  WireControls();
  // The ports are listed when an interface is chosen (and whenever the box drops down).
  connectionBar_->FillBaudBox();
  session_.ClearEscSlots();
  LayOutPanels();
  idle_ = new QTimer(this);
  idle_->setInterval(kIdleIntervalMs);
  connect(idle_, &QTimer::timeout, this, &MainWindow::IdleTick);
  idle_->start();
  QTimer::singleShot(0, this, &MainWindow::IdleTick);
  resize(1000, 700);
  RestoreState();
}

MainWindow::~MainWindow() {
  idle_->stop();
  // The page lets the flight controller go while the connection that holds it is still there.
  ReleaseMotors();
  SaveState();
  flow_.SetHooks({});
  SetActionHoldHandler({});
  session_.SetViews({});
  try {
    flow_.CloseAllConnections();
  } catch (const SilentAbort&) {
  }
  if (LogWindowOpen()) CloseLogWindow();
}

void MainWindow::OpenUsbLinkerSetup(const QString& port) {
  flow_.CloseAllConnections();
  UsbLinkerSetupWindow::Open(*usbLinker_, port.isEmpty() ? target_->PortName() : port, this);
}

// ---- Menus, pages and bars -----------------------------------------------------------------------------

void MainWindow::CreateMenus() {
  const auto menu = [this](const char* name, const QString& title, std::initializer_list<const char*> items) {
    QMenu* m = menuBar()->addMenu(title);
    m->setObjectName(QLatin1String(name));
    for (const char* item : items) {
      if (*item == '-')
        m->addSeparator();
      else
        m->addAction(Action(QLatin1String(item)));
    }
    return m;
  };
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
  for (const InterfaceRow& row : InterfaceCatalogue()) {
    if (row.id == InterfaceId::None) continue;
    if (row.menuGroupStart) interfaces->addSeparator();
    interfaces->addAction(Action(QLatin1String(row.action)));
  }
  interfaces->addSeparator();
  interfaces->addAction(Action(QStringLiteral("actSetupArduinoUSBLinker")));
  QMenu* options = menu("mnuOptions", QStringLiteral("&Options"),
                        {"actCheckForUpdateEnabled", "actShowSuccessMsg", "actLogOn", "actLogStayOnTop",
                         "actDesignSimple", "actSelectValBackColor", "actExpertMode",
                         "actQuorixRevisionCheckDisabled", "actMergeThrottle", "actMergeMotorDir"});
  connect(options, &QMenu::aboutToShow, this, &MainWindow::UpdateLogActions);
  QMenu* help =
      menu("mnuHelp", QStringLiteral("&?"), {"actHelpOnControl", "-", "actShowAbout", "actCheckForUpdate"});
  InfoMenus(this).AddTo(menuBar(), help);
  menuBar()->addAction(Action(QStringLiteral("actScreenshot")));
}

QWidget* MainWindow::CreatePages() {
  pgcMain_ = new QTabWidget(this);
  pgcMain_->setObjectName(QStringLiteral("pgcMain"));
  tbsESCSetup_ = new QWidget(pgcMain_);
  tbsESCSetup_->setObjectName(QStringLiteral("tbsESCSetup"));
  auto* setupLayout = new QVBoxLayout(tbsESCSetup_);
  setupLayout->setContentsMargins(0, 0, 0, 0);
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
  expertPage_ = new ExpertPage(flow_, store_.Folders(), expertScroll);
  expertScroll->setWidget(expertPage_);
  expertLayout->addWidget(expertScroll);
  tbsMakeInterfaces_ = new QWidget(pgcMain_);
  tbsMakeInterfaces_->setObjectName(QStringLiteral("tbsMakeInterfaces"));
  makeInterfaces_ = new MakeInterfacesPage(
      [this] {
        connectionBar_->FillPortBox();
        return connectionBar_->ListedPorts();
      },
      [this](const QString& port) { OpenUsbLinkerSetup(port); }, tbsMakeInterfaces_);
  (new QVBoxLayout(tbsMakeInterfaces_))->addWidget(makeInterfaces_);
  pgcMain_->addTab(tbsCFMotors_, QStringLiteral("Motors"));
  pgcMain_->addTab(tbsExpertTools_, QStringLiteral("Expert tools"));
  pgcMain_->addTab(tbsMakeInterfaces_, QStringLiteral("Make interfaces"));
  pgcMain_->setTabVisible(1, false);
  pgcMain_->setTabVisible(2, false);
  return pgcMain_;
}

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
  buttons->addWidget(ActionButton(pnlButtons_, "btnStartESC", Action(QStringLiteral("actRestartESC"))));
  buttons->addWidget(ActionButton(pnlButtons_, "btnFlashOther", Action(QStringLiteral("actFlashOther"))));
  v->addWidget(pnlButtons_);

  auto* row = new QWidget(area);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  connectionBar_ = new ConnectionBar(*target_, Action(QStringLiteral("actConnect")), row);
  connect(connectionBar_, &ConnectionBar::programmerChosen, this,
          [this](const QString& id) { store_.WriteAvrdudeProgrammer(id); });
  h->addWidget(connectionBar_);
  escButtons_ = new EscButtonBar(
      session_,
      {Action(QStringLiteral("actCheckMultiESC")), Action(QStringLiteral("actCopyQuorix")),
       Action(QStringLiteral("actPasteQuorix"))},
      [this](int n) { return flashActions_ ? flashActions_->Outcome(n) : QString(); }, row);
  h->addWidget(escButtons_);
  h->addStretch(1);
  row->setMinimumHeight(escButtons_->minimumSizeHint().height());
  v->addWidget(row);
  return area;
}

// ---- Wiring ------------------------------------------------------------------------------------------

template <typename Work>
void MainWindow::Run(Work work) {
  try {
    work();
  } catch (const SilentAbort&) {
  } catch (const OperationError& e) {
    ErrorBox(e.Text());
  } catch (const InputError& e) {
    ErrorBox(e.Text());
  }
  RefreshSettingsPage();
  UpdateActions();
}

void MainWindow::WireSession() {
  EscSession::Views views;
  views.statusText = [this](const QString& text) { SetStatus(text); };
  views.settingsChanged = [this] { RefreshSettingsPage(); };
  views.slotsChanged = [this] { RedrawEscButtons(); };
  session_.SetViews(std::move(views));
  ConnectRead::Hooks hooks;
  hooks.applyIdleRules = [this] { UpdateActions(); };
  // While connecting, no action can start; afterwards each is as it was, then the rules apply.
  hooks.busy = [this](bool busy) {
    if (busy) {
      if (actions_.Hold()) QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (actions_.Release()) {
      QApplication::restoreOverrideCursor();
      UpdateActions();
    }
  };
  // A long wait inside an operation (a library call that takes its time, the comparison list open) holds
  // the actions as connecting does.
  SetActionHoldHandler([this](bool hold, bool hourglass) {
    if (hold) {
      actions_.Hold();
      if (hourglass) QApplication::setOverrideCursor(Qt::WaitCursor);
      return;
    }
    if (hourglass) QApplication::restoreOverrideCursor();
    if (actions_.Release()) UpdateActions();
  });
  // A read that finds no usable firmware offers the flash; it runs as actFlashQuorix does.
  hooks.flashEsc = [this](const QByteArray& block) { return flashActions_->FlashCurrentEsc(block); };
  flow_.SetHooks(hooks);
  target_->SetActivityHandler([this](bool isWrite, bool active) {
    SetLamp(isWrite, active);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
}

void MainWindow::WireSetupActions() {
  const auto on = [this](const char* name, auto work) {
    connect(Action(QLatin1String(name)), &QAction::triggered, this, [this, work] { Run(work); });
  };
  on("actConnect", [this] {
    setupActions_.ConnectOrDisconnect();
    connectionBar_->RememberPort();
  });
  on("actReadSetup", [this] {
    setupActions_.ReadSetup();
    connectionBar_->RememberPort();
    if (session_.EditedSettings().HasLayout()) setupView_->LookUpMotorSetup();
  });
  on("actCopyQuorix", [this] { setupView_->Copy(); });
  on("actPasteQuorix", [this] { setupView_->Paste(); });
  flashActions_ = std::make_unique<FlashActions>(this, flow_, store_.Folders());
  setupFiles_ =
      std::make_unique<SetupFiles>(session_, *target_, *flashActions_, [this] { RefreshSettingsPage(); });
  on("actFlashQuorix", [this] { flashActions_->FlashQuorix(); });
  on("actFlashOther", [this] { flashActions_->FlashOther(); });
  on("actCheckMultiESC", [this] { flow_.RunCheckMultiEsc(); });
  on("actRestartESC", [this] { flow_.RestartEsc(); });
  on("actTargetRestart", [this] { flow_.RestartEsc(); });
  on("actWriteSetup", [this] { WriteSetup(); });
  on("actSaveSetupToIniFile", [this] { setupFiles_->SaveToIniFile(); });
  on("actAtmSaveSetupAsEEpromFile", [this] { setupFiles_->SaveToEepFile(); });
  on("actSaveSetupToHexFile", [this] { setupFiles_->SaveToHexFile(); });
  on("actReadSetupFromIniFile", [this] { setupFiles_->ReadFromIniFile({}); });
  on("actReadSetupFromHexFile", [this] { setupFiles_->ReadFromHexFile({}); });
  on("actShowAbout", [this] { AboutDialog::Show(this); });
  on("actEditFuses", [this] { EditFuses(); });
  on("actSetupArduinoUSBLinker", [this] { OpenUsbLinkerSetup(); });
  on("actCheckForUpdate", [] { InfoBox(InfoMenus::UpdateText()); });
  expertPage_->WireActions(actions_, [this](const std::function<void()>& work) { Run(work); });
  on("actScreenshot", [this] { Screenshot(); });
  connect(Action(QStringLiteral("actExit")), &QAction::triggered, this, &QWidget::close);
}

void MainWindow::WireOptions() {
  connect(Action(QStringLiteral("actHelpOnControl")), &QAction::triggered, this,
          &MainWindow::ShowHelpOfControl);
  connect(Action(QStringLiteral("actExpertMode")), &QAction::toggled, this, [this] { ApplyExpertMode(); });
  connect(Action(QStringLiteral("actShowSuccessMsg")), &QAction::toggled, this,
          [this](bool on) { session_.showSuccessInfos = on; });
  connect(Action(QStringLiteral("actMergeThrottle")), &QAction::toggled, this, [this](bool on) {
    session_.mergeThrottle = on;
    RedrawEscButtons();
    setupView_->UpdateClipboardActions();
  });
  connect(Action(QStringLiteral("actMergeMotorDir")), &QAction::toggled, this, [this](bool on) {
    session_.mergeMotorDir = on;
    RedrawEscButtons();
    setupView_->UpdateClipboardActions();
  });
  connect(Action(QStringLiteral("actQuorixRevisionCheckDisabled")), &QAction::toggled, this,
          [](bool on) { RevisionCheckDisabled = on; });
  connect(Action(QStringLiteral("actDesignSimple")), &QAction::toggled, this,
          [this] { RefreshSettingsPage(); });
  connect(Action(QStringLiteral("actSelectValBackColor")), &QAction::triggered, this,
          &MainWindow::ChooseValueBackground);
  connect(Action(QStringLiteral("actLogOn")), &QAction::triggered, this, [this](bool on) {
    if (on)
      OpenLogWindow(true, false);
    else
      CloseLogWindow();
    UpdateLogActions();
  });
  connect(Action(QStringLiteral("actLogStayOnTop")), &QAction::triggered, this, [this](bool on) {
    if (LogWindow* form = logWindow_->Form()) form->SetStayOnTop(on);
    if (!on) {
      raise();
      activateWindow();
    }
  });
  connect(logWindow_, &LogWindowHost::closed, this, &MainWindow::UpdateLogActions);
}

void MainWindow::WireControls() {
  connect(actions_.InterfaceGroup(), &QActionGroup::triggered, this, [this](QAction* a) {
    const InterfaceId id = InterfaceFromStored(a->data().toInt());
    Run([this, id] { SelectInterface(id); });
  });
  connect(connectionBar_, &ConnectionBar::portChosen, this, [this](const QString& port) {
    ReleaseMotors();
    Run([this, port] {
      flow_.CloseAllConnections();
      target_->SetPortName(port);
    });
    FollowMotorsPage();
  });
  connect(pgcMain_, &QTabWidget::currentChanged, this, [this] {
    FollowMotorsPage();
    LayOutPanels();
    UpdateActions();
  });
  connect(escButtons_, &EscButtonBar::buttonsCreated, setupView_, &SettingsPage::UpdateClipboardActions);
  connect(escButtons_, &EscButtonBar::selectionChanged, this, [this] {
    RefreshSettingsPage();
    UpdateActions();
  });
}

// ---- Interface selection -------------------------------------------------------------------------------

void MainWindow::SelectInterface(InterfaceId id) {
  if (id != target_->SelectedInterface()) {
    // The connection that holds the flight controller goes: the motors stop first.
    ReleaseMotors();
    // The page is not painted half switched; painting resumes however the switch ends (a library that does
    // not load aborts it). Only the window's contents pause: a window that pauses itself misses its first
    // expose when the switch runs on the first idle pass, and stays black.
    QWidget* contents = centralWidget();
    contents->setUpdatesEnabled(false);
    const ScopeGuard resumePainting([contents] { contents->setUpdatesEnabled(true); });
    const McuFamilyKind before = target_->SelectedFamily();
    const InterfaceId previous = target_->SelectedInterface();
    const QString port = target_->PortName();
    const InterfaceRow& row = InterfaceOf(id);
    if (row.family != before && row.available()) store_.SwitchFolders(row.family);
    const bool ok = flow_.SelectInterface(id);
    // The port goes with the switch; a linker entry only to the interfaces on the signal wire, a serial
    // port never to an adapter list (or back).
    const bool serialBoth = row.panel == ConnectionPanel::SerialPort &&
                            InterfaceOf(previous).panel == ConnectionPanel::SerialPort;
    if (ok && !port.isEmpty() && serialBoth &&
        (row.traits.signalWire || !BootloaderConnection::IsFvtPortName(port)))
      target_->SetPortName(port);
    expertPage_->SetInterface(target_->Selected());
    // Restart ESC is offered for the interfaces that reach the ESC over C2.
    const bool c2 = target_->Selected().traits.c2;
    Action(QStringLiteral("actRestartESC"))->setVisible(c2);
    if (auto* restart = pnlButtons_->findChild<QToolButton*>(QStringLiteral("btnStartESC")))
      restart->setVisible(c2);
    if (ok) store_.WriteInterface(id);
    const McuFamilyKind family = target_->SelectedFamily();
    if (family != before) {
      pgcMain_->setTabText(0, family == McuFamilyKind::SiLabs  ? QStringLiteral("SiLabs ESC Setup")
                              : family == McuFamilyKind::Atmel ? QStringLiteral("Atmel ESC Setup")
                                                               : QStringLiteral("ESC setup"));
      actions_.ShowFamilyActions(family);
    }
    pgcMain_->setTabVisible(1, target_->Selected().traits.flightController);
    connectionBar_->FillPortBox();
    if (ok) connectionBar_->TakeStoredPort();
    connectionBar_->FillBaudBox();
    RefreshSettingsPage();
  }
  actions_.CheckInterface(target_->SelectedInterface());
  FollowMotorsPage();
  LayOutPanels();
  UpdateActions();
}

void MainWindow::LayOutPanels() {
  const QWidget* page = pgcMain_->currentWidget();
  // The motor tests drive the flight controller themselves.
  const bool motors = page == tbsCFMotors_ && target_->Selected().traits.flightController;
  pnlButtons_->setVisible(page == tbsESCSetup_);
  connectionBar_->ShowPanels(page == tbsMakeInterfaces_, motors);
  if (page == tbsMakeInterfaces_) makeInterfaces_->FillPorts(target_->PortName());
  const bool multiple = session_.MultipleEscMode() && !motors;
  if (multiple && !escButtons_->HasButtons()) {
    escButtons_->CreateButtons();
    RedrawEscButtons();
  }
  escButtons_->setVisible(multiple);
}

void MainWindow::AddExtraPort(const QString& path, const QString& description) {
  connectionBar_->AddExtraPort(path, description);
}

void MainWindow::ChoosePort(const QString& portName) {
  connectionBar_->ChoosePort(portName);
}

// ---- Idle pass ---------------------------------------------------------------------------------------

WindowState MainWindow::State() const {
  WindowState s;
  s.selectedInterface = target_->SelectedInterface();
  s.toolstickNamed = connectionBar_->AdapterNamed();
  s.selectedEscCount = session_.SelectedEscCount();
  s.multipleEscMode = session_.MultipleEscMode();
  s.interfaceConnected = target_->IsInterfaceConnected();
  s.targetConnected = target_->IsTargetConnected();
  auto& edited = session_.EditedSettings();
  s.editedHasLayout = edited.HasLayout();
  s.editedIsFlashFailed = edited.IsFlashFailedMarker();
  s.setupPageActive = pgcMain_->currentWidget() == tbsESCSetup_;
  s.expertMode = Action(QStringLiteral("actExpertMode"))->isChecked();
  s.logWindowOpen = LogWindowOpen();
  return s;
}

void MainWindow::UpdateActions() {
  const WindowState state = State();
  const ActionStates states = actions_.Apply(state);
  pgcMain_->setTabVisible(2, states.at(QStringLiteral("tbsExpertTools")).visible);
  for (QMenu* m : setupMenus_) m->menuAction()->setEnabled(state.setupPageActive);
  // The ESC setup menu also holds the connect and read actions, which follow their own rules.
  Action(QStringLiteral("actConnect"))->setChecked(target_->IsInterfaceConnected());
  connectionBar_->FollowTargetPort();
  LayOutPanels();
}

void MainWindow::IdleTick() {
  if (!started_) {
    Start();
    return;
  }
  if (!actions_.Held()) UpdateActions();
}

void MainWindow::Start() {
  started_ = true;
  // The stored interface, unless one was chosen before (the demonstration's, or by the user). The switch
  // runs in full from "none"; an interface this program cannot use is not offered at start.
  InterfaceId start = startInterface_;
  if (start == InterfaceId::None && target_->SelectedInterface() == InterfaceId::None) {
    const InterfaceId stored = store_.Interface();
    if (InterfaceOf(stored).available()) start = stored;
  }
  if (start != InterfaceId::None) {
    Run([this, start] {
      SelectInterface(start);
      if (!startPort_.isEmpty()) {
        target_->SetPortName(startPort_);
        connectionBar_->FillPortBox();
      }
    });
  }
  UpdateActions();
  emit firstIdlePass();
  // The icon comes once the window takes input: the first picture decoded makes Qt look up its image
  // readers, which costs a quarter of the window's start-up. The task bar draws it small; the about box
  // takes a sharper one when it opens.
  QIcon icon;
  icon.addFile(QStringLiteral(":/icons/quorixsuite-32.png"), QSize(32, 32));
  icon.addFile(QStringLiteral(":/icons/quorixsuite-64.png"), QSize(64, 64));
  setWindowIcon(icon);
}

// ---- Settings page and ESC buttons ---------------------------------------------------------------------

QColor MainWindow::ValueBackground() const {
  return store_.ValueBackground(target_->SelectedFamily());
}

void MainWindow::RefreshSettingsPage() {
  setupView_->SetValueBackground(ValueBackground());
  setupView_->SetSimpleDesign(Action(QStringLiteral("actDesignSimple"))->isChecked());
  setupView_->Rebuild();
  RedrawEscButtons();
}

void MainWindow::StoreMotorSetup() {
  setupView_->StoreMotorSetup();
}

void MainWindow::RedrawEscButtons() {
  escButtons_->Redraw(target_->SelectedFamily());
}

void MainWindow::ChooseValueBackground() {
  const McuFamilyKind family = target_->SelectedFamily();
  if (family == McuFamilyKind::None) return;
  QColorDialog dialog(store_.ValueBackground(family), this);
  dialog.setObjectName(QStringLiteral("dlgValueBackground"));
  connect(&dialog, &QColorDialog::currentColorChanged, this, [this](const QColor& c) {
    setupView_->SetValueBackground(c);
    setupView_->Rebuild();
  });
  if (dialog.exec() == QDialog::Accepted) store_.SetValueBackground(family, dialog.selectedColor());
  RefreshSettingsPage();
}

// ---- Status and lamps --------------------------------------------------------------------------------

void MainWindow::SetStatus(const QString& text) {
  lblStatus_->setText(ConvertLineBreaks(text).replace(QLatin1String("\r\n"), QLatin1String(" ")));
  lblStatus_->repaint();
}

void MainWindow::SetLamp(bool isWrite, bool on) {
  QLabel* lamp = isWrite ? shpWrite_ : shpRead_;
  lamp->setPixmap(LampPicture(on ? (isWrite ? QColor(Qt::red) : QColor(Qt::green)) : QColor(Qt::lightGray),
                              devicePixelRatio()));
}

void MainWindow::FollowMotorsPage() {
  const bool shown = pgcMain_->currentWidget() == tbsCFMotors_ && target_->Selected().traits.flightController;
  if (shown == motorsShown_) return;
  motorsShown_ = shown;
  if (!shown) {
    ReleaseMotors();
    return;
  }
  Run([this] {
    flow_.DisconnectTarget();
    auto* connection = dynamic_cast<FlightControllerConnection*>(target_->Connection());
    if (connection) motorLink_ = std::make_unique<FlightControllerMotors>(connection->Link());
    motorPage_->AttachFlightCtrl(motorLink_.get());
  });
}

void MainWindow::ReleaseMotors() {
  motorsShown_ = false;
  motorPage_->DetachFlightCtrl();
  motorLink_.reset();
}

void MainWindow::StopOnSignal() {
  motorPage_->StopAll();
  close();
}

void MainWindow::ApplyExpertMode() {
  motorPage_->SetExpertMode(Action(QStringLiteral("actExpertMode"))->isChecked());
  connectionBar_->SetExpertMode(Action(QStringLiteral("actExpertMode"))->isChecked());
  UpdateActions();
}

// ---- Files -------------------------------------------------------------------------------------------

void MainWindow::WriteSetup() {
  SetupWriter writer(flow_);
  SetupWriter::Hooks hooks;
  hooks.applyIdleRules = [this] { UpdateActions(); };
  hooks.storeMotorSetup = [this] { StoreMotorSetup(); };
  writer.SetHooks(std::move(hooks));
  setupActions_.WriteSetup(writer);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  event->acceptProposedAction();
  QStringList files;
  for (const QUrl& url : urls) files << (url.isLocalFile() ? url.toLocalFile() : QString());
  OpenFiles(files);
}

void MainWindow::OpenFiles(const QStringList& fileNames) {
  if (fileNames.isEmpty()) return;
  // The box waits for the user: finish the drop (or the start) first.
  QTimer::singleShot(0, this, [this, fileNames] {
    Run([this, fileNames] {
      if (fileNames.size() > 1) {
        SetStatus(QStringLiteral("Drag and drop is only allowed for a single file."));
        ErrorBox(QStringLiteral("Drag and drop is only allowed for a single file."));
        return;
      }
      if (!fileNames.first().isEmpty()) setupFiles_->OpenDroppedFile(fileNames.first());
    });
  });
}

// ---- About, help, screenshot, log ---------------------------------------------------------------------

QWidget* MainWindow::HelpControl() const {
  const auto helpOf = [this](QWidget* control) -> QWidget* {
    if (control == nullptr || control->window() != this) return nullptr;
    // Inside a setting's group every control answers with the group's text.
    for (QWidget* w = control; w != nullptr && w != this; w = w->parentWidget())
      if (w->objectName().startsWith(QLatin1String("grb_")) && !w->toolTip().isEmpty()) return w;
    for (QWidget* w = control; w != nullptr && w != this; w = w->parentWidget())
      if (!w->toolTip().isEmpty()) return w;
    return nullptr;
  };
  // The control under the mouse, else the one with the keyboard focus.
  if (QWidget* w = helpOf(QApplication::widgetAt(QCursor::pos()))) return w;
  return helpOf(QApplication::focusWidget());
}

void MainWindow::ShowHelpOfControl() {
  QWidget* control = HelpControl();
  if (control == nullptr) {
    SetStatus(
        QStringLiteral("No help for this place: point at a control (or move the focus to it) and press F1."));
    return;
  }
  QWhatsThis::showText(control->mapToGlobal(QPoint(0, control->height())), control->toolTip(), control);
}

void MainWindow::Screenshot() {
  const QWidget* page = pgcMain_->currentWidget();
  // Proposed in the family's screenshot folder (the data folder while no family is chosen).
  const QString folder = store_.Folders().Family() == McuFamilyKind::None
                             ? DataFolder()
                             : store_.Folders().Folder(SavedFolder::SaveScreenShot);
  if (page == tbsESCSetup_)
    SaveScreenshot(this, folder + ProductName() + QStringLiteral("Setup"));
  else if (page == tbsExpertTools_)
    SaveScreenshot(this, folder + ProductName() + QStringLiteral("ExpertTools"));
  else if (page == tbsMakeInterfaces_)
    SaveScreenshot(this, folder + ProductName() + QStringLiteral("InterfaceBuilder"));
}

void MainWindow::UpdateLogActions() {
  const LogWindow* form = LogWindowOpen() ? logWindow_->Form() : nullptr;
  Action(QStringLiteral("actLogOn"))->setChecked(LogWindowOpen());
  Action(QStringLiteral("actLogStayOnTop"))->setEnabled(form != nullptr);
  Action(QStringLiteral("actLogStayOnTop"))->setChecked(form && form->StayOnTop());
}

// ---- Kept between runs --------------------------------------------------------------------------------

void MainWindow::RestoreState() {
  store_.Restore(*this, actions_);
  connectionBar_->FillProgrammerBox(store_.AvrdudeProgrammer());
  // Then the log, expert mode, the revision check, the log's stay-on-top and the simple design.
  if (store_.WasChecked(QStringLiteral("actLogOn"))) {
    OpenLogWindow(true, false);
    if (LogWindow* form = logWindow_->Form())
      form->SetStayOnTop(store_.WasChecked(QStringLiteral("actLogStayOnTop")));
  }
  UpdateLogActions();
  ApplyExpertMode();
  RevisionCheckDisabled = Action(QStringLiteral("actQuorixRevisionCheckDisabled"))->isChecked();
  // The settings page as the stored design and colours show it.
  session_.showSuccessInfos = Action(QStringLiteral("actShowSuccessMsg"))->isChecked();
  session_.mergeThrottle = Action(QStringLiteral("actMergeThrottle"))->isChecked();
  session_.mergeMotorDir = Action(QStringLiteral("actMergeMotorDir"))->isChecked();
  RefreshSettingsPage();
}

void MainWindow::ChooseIspProgrammer(const QString& id) {
  connectionBar_->FillProgrammerBox(id);
}

void MainWindow::EditFuses() {
  // The editor's own runner on the programmer, port and baud rate of the ISP interface.
  AvrdudeRunner runner;
  if (target_->IspProgrammer().isEmpty()) {
    // No programmer chosen yet: the user picks one with its port and baud rate.
    const std::optional<IspSelection> chosen = IspParamsDialog::Ask(
        {},
        [this] {
          connectionBar_->FillPortBox();
          return connectionBar_->ListedPorts();
        },
        this);
    if (!chosen) return;
    chosen->ApplyTo(runner);
  } else {
    runner.SelectProgrammer(target_->IspProgrammer());
    runner.SetPort(target_->PortName());
    if (target_->BaudRate() > 0) runner.SetBaudRate(target_->BaudRate());
  }
  FuseEditor editor(runner.Fuses(), &runner, false, false, this);
  editor.exec();
}

void MainWindow::SaveState() {
  store_.Save(*this, actions_, target_->SelectedInterface());
  if (!target_->IspProgrammer().isEmpty()) store_.WriteAvrdudeProgrammer(target_->IspProgrammer());
}

void MainWindow::closeEvent(QCloseEvent* event) {
  ReleaseMotors();
  SaveState();
  Run([this] { flow_.CloseAllConnections(); });
  event->accept();
}

}  // namespace quorix
