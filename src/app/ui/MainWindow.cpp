/*
 * The main window builds its menus, pages, bottom area and status bar in the constructor and wires
 * them to a session and a ConnectRead flow over the owned Target; after that a 200 ms idle timer
 * drives it. The first tick runs Start, which selects the stored or given interface, emits
 * firstIdlePass and sets the icon; each later tick rebuilds the window state and lets the action
 * table apply it unless actions are held. Work that changes the connection is wrapped in Run. Both
 * closeEvent and the destructor release the motors before they save the state and close the
 * connections.
 */
#include "app/ui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QCursor>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWhatsThis>

#include "app/ui/ConnectionBar.h"
#include "app/ui/EscButtonBar.h"
#include "app/ui/ExpertPage.h"
#include "app/ui/MainWindowRun.h"
#include "app/ui/SettingsPage.h"
#include "app/ui/SetupFiles.h"
#include "base/DataFolder.h"
#include "base/Errors.h"
#include "base/EventLoop.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "base/ScopeGuard.h"
#include "base/SystemInfo.h"
#include "comm/fc/FlightControllerConnection.h"
#include "logging/Log.h"
#include "logging/ui/LogWindow.h"
#include "logging/ui/MessageBoxDialog.h"
#include "motortest/FlightControllerMotors.h"
#include "motortest/ui/MotorTestPage.h"
#include "motortest/ui/MotorTestWindow.h"
#include "programmers/usblinker/UsbLinker.h"
#include "workflow/SetupWriter.h"

namespace quorix {

namespace {

constexpr int kIdleIntervalMs = 200;

// The lamp is 14 by 14 logical pixels drawn at the screen's pixel ratio, so a ratio of 2 makes a
// 28 by 28 bitmap; the circle is inset half a pixel so its grey outline is not clipped.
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
                      // Tells setupActions_ whether the switch took, by checking that the target
                      // now reports the interface asked for.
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
  // The ESC slots are cleared before the panels are laid out.
  session_.ClearEscSlots();
  LayOutPanels();
  idle_ = new QTimer(this);
  idle_->setInterval(kIdleIntervalMs);
  connect(idle_, &QTimer::timeout, this, &MainWindow::IdleTick);
  idle_->start();
  // The zero-delay shot runs the first tick as soon as the event loop starts, not 200 ms later.
  QTimer::singleShot(0, this, &MainWindow::IdleTick);
  resize(1000, 700);
  // Last, because it reads the actions and fills the connection bar built above.
  RestoreState();
}

MainWindow::~MainWindow() {
  // Stopped first so no idle tick runs while the window is torn down.
  idle_->stop();
  // The page lets the flight controller go while the connection that holds it is still there.
  ReleaseMotors();
  SaveState();
  // The flow's hooks, the hold handler and the session's views are emptied before the connections
  // close, so closing them finds no callbacks into the window being destroyed.
  flow_.SetHooks({});
  SetActionHoldHandler({});
  session_.SetViews({});
  try {
    flow_.CloseAllConnections();
  } catch (const SilentAbort&) {
  }
  if (LogWindowOpen()) CloseLogWindow();
}

// ---- Idle pass ---------------------------------------------------------------------------------------

WindowState MainWindow::State() const {
  // A snapshot of everything the action table's rules read, taken fresh on each idle tick.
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
  // Tab 2 shows the expert tools; it is shown or hidden as the action table's "tbsExpertTools"
  // state says.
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
  // While actions are held the tick does nothing, so the action states stay as they are.
  if (!actions_.Held()) UpdateActions();
}

void MainWindow::Start() {
  started_ = true;
  // The stored interface, unless one was chosen before (the demonstration's, or by the user). The switch
  // runs in full from "none"; an interface this program cannot use is not offered at start.
  InterfaceId start = startInterface_;
  // The stored interface is used only when no start interface was given and none is selected yet,
  // and only when it is available.
  if (start == InterfaceId::None && target_->SelectedInterface() == InterfaceId::None) {
    const InterfaceId stored = store_.Interface();
    if (InterfaceOf(stored).available()) start = stored;
  }
  if (start != InterfaceId::None) {
    Run([this, start] {
      SelectInterface(start);
      if (!startPort_.isEmpty()) {
        // The start port is set after the interface is selected, then the port box is refilled to
        // show it.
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
  // With no family selected there is no colour to choose.
  if (family == McuFamilyKind::None) return;
  QColorDialog dialog(store_.ValueBackground(family), this);
  dialog.setObjectName(QStringLiteral("dlgValueBackground"));
  // Each colour picked previews on the settings page at once; RefreshSettingsPage afterwards
  // reapplies the stored colour, which undoes the preview when the dialog is cancelled.
  connect(&dialog, &QColorDialog::currentColorChanged, this, [this](const QColor& c) {
    setupView_->SetValueBackground(c);
    setupView_->Rebuild();
  });
  if (dialog.exec() == QDialog::Accepted) store_.SetValueBackground(family, dialog.selectedColor());
  RefreshSettingsPage();
}

// ---- Status and lamps --------------------------------------------------------------------------------

void MainWindow::SetStatus(const QString& text) {
  // Line breaks are converted and each "\r\n" becomes a space, so the status stays on one line;
  // repaint draws it at once rather than on the next pass of the event loop.
  lblStatus_->setText(ConvertLineBreaks(text).replace(QLatin1String("\r\n"), QLatin1String(" ")));
  lblStatus_->repaint();
}

void MainWindow::SetLamp(bool isWrite, bool on) {
  QLabel* lamp = isWrite ? shpWrite_ : shpRead_;
  // A lit write lamp is red, a lit read lamp green, either lamp off light grey.
  lamp->setPixmap(LampPicture(on ? (isWrite ? QColor(Qt::red) : QColor(Qt::green)) : QColor(Qt::lightGray),
                              devicePixelRatio()));
}

void MainWindow::FollowMotorsPage() {
  // Acts only on a change: the motors are attached when the motors tab becomes current on a flight
  // controller connection and released when either condition ends.
  const bool shown = pgcMain_->currentWidget() == tbsCFMotors_ && target_->Selected().traits.flightController;
  if (shown == motorsShown_) return;
  motorsShown_ = shown;
  if (!shown) {
    ReleaseMotors();
    return;
  }
  Run([this] {
    // The target is disconnected first; when the connection is not a FlightControllerConnection no
    // link is made and the page is attached to null.
    flow_.DisconnectTarget();
    auto* connection = dynamic_cast<FlightControllerConnection*>(target_->Connection());
    if (connection) motorLink_ = std::make_unique<FlightControllerMotors>(connection->Link());
    motorPage_->AttachFlightCtrl(motorLink_.get());
  });
}

void MainWindow::ReleaseMotors() {
  motorsShown_ = false;
  // The page is detached before the link is reset, so it never holds a link already destroyed.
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
  // Any drag carrying URLs is accepted here; dropEvent decides what to open.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  event->acceptProposedAction();
  QStringList files;
  // A URL that is not a local file still counts, as an empty name: two items dropped give the
  // "single file" error, and one non-local item opens nothing.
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
    // Controls of other windows get no help. A group named with "grb_" and carrying a tooltip wins
    // over any tooltip inside it; otherwise the nearest ancestor with a tooltip answers.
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
  // The text opens just below the control's bottom-left corner.
  QWhatsThis::showText(control->mapToGlobal(QPoint(0, control->height())), control->toolTip(), control);
}

void MainWindow::Screenshot() {
  const QWidget* page = pgcMain_->currentWidget();
  // Proposed in the family's screenshot folder (the data folder while no family is chosen).
  const QString folder = store_.Folders().Family() == McuFamilyKind::None
                             ? DataFolder()
                             : store_.Folders().Folder(SavedFolder::SaveScreenShot);
  // The file name is the folder string followed by the product name and a page suffix; any other
  // page current makes no screenshot.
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
  // Stay-on-top can be set only while the log window is open.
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
  // RevisionCheckDisabled is set from the restored action state.
  RevisionCheckDisabled = Action(QStringLiteral("actQuorixRevisionCheckDisabled"))->isChecked();
  // The settings page as the stored design and colours show it.
  session_.showSuccessInfos = Action(QStringLiteral("actShowSuccessMsg"))->isChecked();
  session_.mergeThrottle = Action(QStringLiteral("actMergeThrottle"))->isChecked();
  session_.mergeMotorDir = Action(QStringLiteral("actMergeMotorDir"))->isChecked();
  RefreshSettingsPage();
}

void MainWindow::SaveState() {
  store_.Save(*this, actions_, target_->SelectedInterface());
  // The programmer is written only when one is set, so an empty value does not replace the stored
  // one.
  if (!target_->IspProgrammer().isEmpty()) store_.WriteAvrdudeProgrammer(target_->IspProgrammer());
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Same order as the destructor: motors released, state saved, connections closed inside Run; the
  // close is always accepted.
  ReleaseMotors();
  SaveState();
  Run([this] { flow_.CloseAllConnections(); });
  event->accept();
}

}  // namespace quorix
