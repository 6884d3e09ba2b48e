#include "app/ui/MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWhatsThis>

#include "app/ui/EscButtonFace.h"
#include "app/ui/SettingsPage.h"
#include "base/DataFolder.h"
#include "base/Errors.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "base/ScopeGuard.h"
#include "base/SystemInfo.h"
#include "comm/BootloaderConnection.h"
#include "comm/PortDiscovery.h"
#include "firmware/FirmwareLibrary.h"
#include "logging/Log.h"
#include "logging/ui/LogWindow.h"
#include "logging/ui/MessageBoxDialog.h"
#include "workflow/SetupWriter.h"

namespace quorix {

namespace {

constexpr int kIdleIntervalMs = 200;
constexpr int kEscButtonHeight = 28;

// Colours are stored as the number 0x00BBGGRR; 0 stands for the built-in colour.
int ColorValue(const QColor& c) {
  return c.red() | (c.green() << 8) | (c.blue() << 16);
}
QColor ColorOfValue(int value) {
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}
const QList<int> kBaudRates{9600, 14400, 19200, 38400, 57600, 115200};
const QList<int> kExpertBaudRates{9600,  14400,  19200,  28800,  38400, 56000,
                                  57600, 115200, 128000, 256000, 921600};

// The port box refills itself with the ports present whenever it drops down.
class PortComboBox : public QComboBox {
 public:
  PortComboBox(QWidget* parent, std::function<void()> refill)
      : QComboBox(parent), refill_(std::move(refill)) {}
  void showPopup() override {
    refill_();
    QComboBox::showPopup();
  }
  // Wide enough for a port and its description, and not wider: Connect stays where it is when the
  // multiple-ESC group appears beside it (the box gives way only when the row is short of room).
  QSize sizeHint() const override { return {300, QComboBox::sizeHint().height()}; }

 private:
  std::function<void()> refill_;
};

// Bottom buttons show their action's caption under a fixed width.
QToolButton* ActionButton(QWidget* parent, const char* name, QAction* action) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QLatin1String(name));
  b->setDefaultAction(action);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  b->setMinimumWidth(96);
  b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  return b;
}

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
      config_(ConfigStore::ProgramFileName()) {
  setObjectName(QStringLiteral("frmQuorixSuiteMain"));
  setWindowTitle(ProductName());
  setAcceptDrops(true);
  logWindow_ = new LogWindowHost(this);

  CreateActions();
  CreateMenus();

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 0);
  layout->setSpacing(4);
  pgcMain_ = new QTabWidget(central);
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
  tbsExpertTools_ = new QWidget(pgcMain_);
  tbsExpertTools_->setObjectName(QStringLiteral("tbsExpertTools"));
  tbsMakeInterfaces_ = new QWidget(pgcMain_);
  tbsMakeInterfaces_->setObjectName(QStringLiteral("tbsMakeInterfaces"));
  pgcMain_->addTab(tbsCFMotors_, QStringLiteral("Motors"));
  pgcMain_->addTab(tbsExpertTools_, QStringLiteral("Expert tools"));
  pgcMain_->addTab(tbsMakeInterfaces_, QStringLiteral("Make interfaces"));
  pgcMain_->setTabVisible(1, false);
  pgcMain_->setTabVisible(2, false);
  layout->addWidget(pgcMain_, 1);
  layout->addWidget(CreateBottomArea());
  setCentralWidget(central);

  lblStatus_ = new QLabel(this);
  lblStatus_->setObjectName(QStringLiteral("stbMainPanel0"));
  statusBar()->setObjectName(QStringLiteral("stbMain"));
  statusBar()->addWidget(lblStatus_, 1);

  Wire();
  // The ports are listed when an interface is chosen (and whenever the box drops down).
  FillBaudBox();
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
  SaveState();
  flow_.SetHooks({});
  session_.SetViews({});
  try {
    flow_.CloseAllConnections();
  } catch (const SilentAbort&) {
  }
  if (LogWindowOpen()) CloseLogWindow();
}

// ---- Actions -----------------------------------------------------------------------------------------

QAction* MainWindow::MakeAction(const char* name, const QString& caption, const QString& hint, bool checkable,
                                bool checked) {
  auto* a = new QAction(ConvertLineBreaks(caption), this);
  a->setObjectName(QLatin1String(name));
  if (!hint.isEmpty()) {
    a->setToolTip(ConvertLineBreaks(hint));
    a->setStatusTip(ConvertLineBreaks(hint).replace(QLatin1String("\r\n"), QLatin1String(" ")));
  }
  a->setCheckable(checkable);
  a->setChecked(checked);
  actions_.insert(a->objectName(), a);
  return a;
}

void MainWindow::CreateActions() {
  const QString restartHint = QStringLiteral("Starts ESC normal operation w/o dis- and reconnecting Lipo.");
  MakeAction("actConnect", QStringLiteral("Connect"),
             QStringLiteral("Connect or disconnect Interface/Traget/ESC here"), true);
  MakeAction("actReadSetup", QStringLiteral("Read Setup"), QStringLiteral("Get/Load Setup values from ESC."))
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  MakeAction("actWriteSetup", QStringLiteral("Write Setup"),
             QStringLiteral("Write/save the current setup values to ESC."));
  MakeAction(
      "actFlashQuorix", QStringLiteral("Flash Quorix"),
      QStringLiteral("Flash current ESC with Quorix Hex file either choosen from build-in ressources or from "
                     "file system..."));
  MakeAction("actFlashOther", QStringLiteral("Flash Other"),
             QStringLiteral("Flash the target with Quorix or any other external Hex file"));
  MakeAction("actRestartESC", QStringLiteral("Restart ESC"), restartHint);
  MakeAction("actFlashAnyFile", QStringLiteral("Flash any File"),
             QStringLiteral("Flash the target with any other Flash or EEprom Hex file"));
  MakeAction("actReadMem", QStringLiteral("Read Memory"));
  MakeAction("actWriteMem", QStringLiteral("Write Memory"));
  MakeAction("actShowHexFile", QStringLiteral("Show hex File"),
             QStringLiteral("Open a firmware hex File and view content in binary form."));
  MakeAction("actShowBinaryFile", QStringLiteral("Show binary File"));
  MakeAction("actEraseChip", QStringLiteral("Erase Chip"));
  MakeAction("actDeviceErasePage", QStringLiteral("Erase Page"));
  MakeAction("actDeviceEraseMultiplePages", QStringLiteral("Erase Flash Pages"));
  MakeAction("actTargetRestart", QStringLiteral("Restart Target"), restartHint);
  MakeAction("actTargetKeepReset", QStringLiteral("Keep Reset Target"));
  MakeAction("actVerifyFlashMemory", QStringLiteral("Verify flash memory"));
  MakeAction("actIdentifyFlashMemoryAtmel", QStringLiteral("Identify ESC"));
  MakeAction("actEditFuses", QStringLiteral("Edit ATmega Fuses"),
             QStringLiteral("Show Fuse Editor Dialog for ATmega\\nusing AVRDude  ISP interface"));
  MakeAction("actAtmEditFuses", QStringLiteral("Edit ATmaga Fuses"));
  MakeAction("actCheckMultiESC", QStringLiteral("Check"));
  MakeAction("actCopyQuorix", QStringLiteral("Copy"),
             QStringLiteral("Copy current Quorix paramter values to clipboard"))
      ->setVisible(false);
  MakeAction("actPasteQuorix", QStringLiteral("Paste"),
             QStringLiteral("Paste Quorix paramter values from clipboard"))
      ->setVisible(false);
  MakeAction("actMergeMotorDir", QStringLiteral("Sync motor direction to Multiple ESC"), {}, true, false);
  MakeAction("actMergeThrottle", QStringLiteral("Sync Min/Center/Max throttle to Multiple ESC"), {}, true,
             true);
  MakeAction("actSaveSetupToIniFile", QStringLiteral("Save setup to ini file"))
      ->setShortcut(QKeySequence::Save);
  MakeAction("actReadSetupFromIniFile", QStringLiteral("Read Setup from ini file"))
      ->setShortcut(QKeySequence::Open);
  MakeAction("actAtmSaveSetupAsEEpromFile", QStringLiteral("Save Setup as EEprom File"));
  MakeAction(
      "actSaveSetupToHexFile", QStringLiteral("Save Setup into Hex File"),
      QStringLiteral("Save the settings into the firmware image they were read from, as a new hex file"));
  MakeAction("actReadSetupFromHexFile", QStringLiteral("Read Setup From Hex File"));
  MakeAction("actDesignSimple", QStringLiteral("Design simple"), {}, true);
  MakeAction("actSelectValBackColor", QStringLiteral("Select Value Background Colour"));
  MakeAction("actShowSuccessMsg", QStringLiteral("Show Success Infos"), {}, true, true);
  MakeAction("actExpertMode", QStringLiteral("Expert Mode"), {}, true);
  MakeAction("actQuorixRevisionCheckDisabled", QStringLiteral("Disable Quorix Revision check"), {}, true);
  MakeAction("actLogOn", QStringLiteral("Enable log"), {}, true)
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  MakeAction("actLogStayOnTop", QStringLiteral("Log stay on top"), {}, true);
  MakeAction("actScreenshot", QStringLiteral("Save Screenshot"))
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  MakeAction("actShowAbout", QStringLiteral("About..."));
  MakeAction("actCheckForUpdate", QStringLiteral("Check for QuorixSuite update"));
  MakeAction("actCheckForUpdateEnabled", QStringLiteral("Daily check for QuorixSuite updates"), {}, true,
             true);
  MakeAction("actExit", QStringLiteral("Exit"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  MakeAction("actHelpOnControl", QStringLiteral("Help on this control"))
      ->setShortcut(QKeySequence::HelpContents);
  interfaceGroup_ = new QActionGroup(this);
  interfaceGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (const InterfaceRow& row : InterfaceCatalogue()) {
    if (row.id == InterfaceId::None) continue;
    QAction* a =
        MakeAction(row.action, QLatin1String(row.label) + QLatin1Char(' ') + QLatin1String(row.caption),
                   row.UnavailableText(), true);
    a->setData(StoredInterface(row.id));
    interfaceGroup_->addAction(a);
  }
}

void MainWindow::CreateMenus() {
  const auto menu = [this](const char* name, const QString& title, std::initializer_list<const char*> items) {
    QMenu* m = menuBar()->addMenu(title);
    m->setObjectName(QLatin1String(name));
    for (const char* item : items) {
      if (*item == '-')
        m->addSeparator();
      else
        m->addAction(actions_.value(QLatin1String(item)));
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
    interfaces->addAction(actions_.value(QLatin1String(row.action)));
  }
  QMenu* options = menu("mnuOptions", QStringLiteral("&Options"),
                        {"actCheckForUpdateEnabled", "actShowSuccessMsg", "actLogOn", "actLogStayOnTop",
                         "actDesignSimple", "actSelectValBackColor", "actExpertMode",
                         "actQuorixRevisionCheckDisabled", "actMergeThrottle", "actMergeMotorDir"});
  connect(options, &QMenu::aboutToShow, this, &MainWindow::UpdateLogActions);
  menu("mnuHelp", QStringLiteral("&?"), {"actHelpOnControl", "-", "actShowAbout", "actCheckForUpdate"});
  menuBar()->addAction(actions_.value(QStringLiteral("actScreenshot")));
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

  pnlToolstick_ = new QWidget(row);
  pnlToolstick_->setObjectName(QStringLiteral("pnlToolstick"));
  auto* t = new QHBoxLayout(pnlToolstick_);
  t->setContentsMargins(0, 0, 0, 0);
  cbxUsbAdapters_ = new QComboBox(pnlToolstick_);
  cbxUsbAdapters_->setObjectName(QStringLiteral("cbxUsbAdapters"));
  t->addWidget(cbxUsbAdapters_);
  h->addWidget(pnlToolstick_);

  pnlSerial_ = new QWidget(row);
  pnlSerial_->setObjectName(QStringLiteral("pnlSerial"));
  auto* s = new QHBoxLayout(pnlSerial_);
  s->setContentsMargins(0, 0, 0, 0);
  auto* portLabel = new QLabel(QStringLiteral("Port:"), pnlSerial_);
  cbxComPorts_ = new PortComboBox(pnlSerial_, [this] { FillPortBox(); });
  cbxComPorts_->setObjectName(QStringLiteral("cbxComPorts"));
  cbxComPorts_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbxComPorts_->setMinimumContentsLength(14);
  portLabel->setBuddy(cbxComPorts_);
  auto* baudLabel = new QLabel(QStringLiteral("Baud:"), pnlSerial_);
  cbxSerialBaudrate_ = new QComboBox(pnlSerial_);
  cbxSerialBaudrate_->setObjectName(QStringLiteral("cbxSerialBaudrate"));
  baudLabel->setBuddy(cbxSerialBaudrate_);
  s->addWidget(portLabel);
  s->addWidget(cbxComPorts_);
  s->addWidget(baudLabel);
  s->addWidget(cbxSerialBaudrate_);
  h->addWidget(pnlSerial_);

  pnlIsp_ = new QWidget(row);
  pnlIsp_->setObjectName(QStringLiteral("pnlIsp"));
  h->addWidget(pnlIsp_);

  btnConnect_ = ActionButton(row, "btnConnect", Action(QStringLiteral("actConnect")));
  h->addWidget(btnConnect_);

  grbMultipleESC_ = new QGroupBox(QStringLiteral("Multiple ESC"), row);
  grbMultipleESC_->setObjectName(QStringLiteral("grb_MultipleESC"));
  grbMultipleESC_->hide();
  // The ESC buttons come later; the row keeps their height from the start, so that Read Setup and the
  // other buttons do not move away from the mouse when the group appears on connecting.
  auto* g = new QHBoxLayout(grbMultipleESC_);
  g->setContentsMargins(4, 2, 4, 2);
  g->setSpacing(2);
  g->addStrut(kEscButtonHeight);
  h->addWidget(grbMultipleESC_);
  h->addStretch(1);
  row->setMinimumHeight(grbMultipleESC_->minimumSizeHint().height());
  v->addWidget(row);
  return area;
}

void MainWindow::CreateEscButtons() {
  if (sbtnESC_[0]) return;
  // Made when an interface first reaches several ESCs: a window without them starts quicker.
  auto* g = static_cast<QHBoxLayout*>(grbMultipleESC_->layout());
  QFont bold = font();
  bold.setBold(true);
  bold.setPointSize(13);
  for (int n = 1; n <= kMaxEscs; ++n) {
    auto* b = new QToolButton(grbMultipleESC_);
    b->setObjectName(QStringLiteral("sbtnESC_%1").arg(n));
    b->setFont(bold);
    b->setFixedSize(30, kEscButtonHeight);
    b->setFocusPolicy(Qt::StrongFocus);
    b->installEventFilter(this);
    sbtnESC_[n - 1] = b;
    g->addWidget(b);
  }
  g->addWidget(ActionButton(grbMultipleESC_, "btnCheckMultiESC", Action(QStringLiteral("actCheckMultiESC"))));
  for (const char* name : {"actCopyQuorix", "actPasteQuorix"}) {
    QToolButton* b = ActionButton(grbMultipleESC_, name[3] == 'C' ? "btnCopyQuorix" : "btnPasteQuorix",
                                  Action(QLatin1String(name)));
    b->setMinimumWidth(56);
    g->addWidget(b);
  }
  setupView_->UpdateClipboardActions();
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

void MainWindow::Wire() {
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
      if (busyDepth_++ == 0) {
        enabledBeforeBusy_.clear();
        for (QAction* a : std::as_const(actions_)) {
          enabledBeforeBusy_.insert(a, a->isEnabled());
          a->setEnabled(false);
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
      }
      return;
    }
    if (--busyDepth_ > 0) return;
    for (auto it = enabledBeforeBusy_.cbegin(); it != enabledBeforeBusy_.cend(); ++it)
      it.key()->setEnabled(it.value());
    QApplication::restoreOverrideCursor();
    UpdateActions();
  };
  // A read that finds no usable firmware offers the flash; it runs as actFlashQuorix does.
  hooks.flashEsc = [this](const QByteArray& block) { return flashActions_->FlashCurrentEsc(block); };
  flow_.SetHooks(hooks);
  target_->SetActivityHandler([this](bool isWrite, bool active) {
    SetLamp(isWrite, active);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });

  const auto on = [this](const char* name, auto work) {
    connect(Action(QLatin1String(name)), &QAction::triggered, this, [this, work] { Run(work); });
  };
  on("actConnect", [this] {
    setupActions_.ConnectOrDisconnect();
    RememberPort();
  });
  on("actReadSetup", [this] {
    setupActions_.ReadSetup();
    RememberPort();
    if (session_.EditedSettings().HasLayout()) setupView_->LookUpMotorSetup();
  });
  on("actCopyQuorix", [this] { setupView_->Copy(); });
  on("actPasteQuorix", [this] { setupView_->Paste(); });
  flashActions_ = std::make_unique<FlashActions>(this, flow_, savedFolders_);
  on("actFlashQuorix", [this] { flashActions_->FlashQuorix(); });
  on("actFlashOther", [this] { flashActions_->FlashOther(); });
  on("actCheckMultiESC", [this] { flow_.RunCheckMultiEsc(); });
  on("actRestartESC", [this] { flow_.RestartEsc(); });
  on("actTargetRestart", [this] { flow_.RestartEsc(); });
  on("actWriteSetup", [this] { WriteSetup(); });
  on("actSaveSetupToIniFile", [this] { fileEditor_.SaveToIniFile(session_.EditedSettings()); });
  on("actAtmSaveSetupAsEEpromFile", [this] { fileEditor_.SaveToEepFile(session_.EditedSettings()); });
  on("actSaveSetupToHexFile", [this] { fileEditor_.SaveToHexFile(session_.EditedSettings()); });
  on("actReadSetupFromIniFile", [this] { ReadSetupFromIniFile({}); });
  on("actReadSetupFromHexFile", [this] { ReadSetupFromHexFile({}); });
  on("actShowAbout", [this] { ShowAbout(); });
  on("actScreenshot", [this] { Screenshot(); });
  connect(Action(QStringLiteral("actExit")), &QAction::triggered, this, &QWidget::close);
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
  connect(Action(QStringLiteral("actSelectValBackColor")), &QAction::triggered, this, [this] {
    const McuFamilyKind family = target_->SelectedFamily();
    if (family == McuFamilyKind::None) return;
    QColor& stored = family == McuFamilyKind::SiLabs ? siLabsBackgroundColor_ : avrBackgroundColor_;
    QColorDialog dialog(stored, this);
    dialog.setObjectName(QStringLiteral("dlgValueBackground"));
    connect(&dialog, &QColorDialog::currentColorChanged, this, [this](const QColor& c) {
      setupView_->SetValueBackground(c);
      setupView_->Rebuild();
    });
    if (dialog.exec() == QDialog::Accepted) {
      stored = dialog.selectedColor();
      config_.WriteInteger(QLatin1String(kStoreSection),
                           family == McuFamilyKind::SiLabs ? QStringLiteral("SiLabsBackgroundColor")
                                                           : QStringLiteral("AVRBackgroundColor"),
                           ColorValue(stored));
    }
    RefreshSettingsPage();
  });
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
  connect(interfaceGroup_, &QActionGroup::triggered, this, [this](QAction* a) {
    const InterfaceId id = InterfaceFromStored(a->data().toInt());
    Run([this, id] { SelectInterface(id); });
  });
  connect(cbxComPorts_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
    const QString port = cbxComPorts_->itemData(i).toString();
    if (port.isEmpty() || port == target_->PortName()) return;
    Run([this, port] {
      flow_.CloseAllConnections();
      target_->SetPortName(port);
    });
  });
  connect(cbxSerialBaudrate_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
    const int baud = cbxSerialBaudrate_->itemText(i).toInt();
    if (baud > 0 && baud != target_->BaudRate()) target_->SetBaudRate(baud);
  });
  connect(pgcMain_, &QTabWidget::currentChanged, this, [this] {
    LayOutPanels();
    UpdateActions();
  });
}

// ---- Interface selection -------------------------------------------------------------------------------

void MainWindow::SelectInterface(InterfaceId id) {
  if (id != target_->SelectedInterface()) {
    // The page is not painted half switched; painting resumes however the switch ends (a library that does
    // not load aborts it). Only the window's contents pause: a window that pauses itself misses its first
    // expose when the switch runs on the first idle pass, and stays black.
    QWidget* contents = centralWidget();
    contents->setUpdatesEnabled(false);
    const ScopeGuard resumePainting([contents] { contents->setUpdatesEnabled(true); });
    const McuFamilyKind before = target_->SelectedFamily();
    const QString port = target_->PortName();
    const InterfaceRow& row = InterfaceOf(id);
    if (row.family != before && row.available()) SwitchSavedFolders(row.family);
    const bool ok = flow_.SelectInterface(id);
    // The port goes with the switch; a linker entry only to the interfaces on the signal wire.
    if (ok && !port.isEmpty() && (row.traits.signalWire || !BootloaderConnection::IsFvtPortName(port)))
      target_->SetPortName(port);
    if (ok) {
      config_.WriteInteger(QLatin1String(kStoreSection), QStringLiteral("Interface"), StoredInterface(id));
    }
    const McuFamilyKind family = target_->SelectedFamily();
    if (family != before) {
      pgcMain_->setTabText(0, family == McuFamilyKind::SiLabs  ? QStringLiteral("SiLabs ESC Setup")
                              : family == McuFamilyKind::Atmel ? QStringLiteral("Atmel ESC Setup")
                                                               : QStringLiteral("ESC setup"));
      for (QAction* a : std::as_const(actions_)) {
        const QString upper = a->objectName().toUpper();
        if (upper.contains(QLatin1String("SILABS")) || upper.contains(QLatin1String("_SIL_")))
          continue;  // the interface actions stay listed
        if (upper.startsWith(QLatin1String("ACTATM"))) a->setVisible(family == McuFamilyKind::Atmel);
      }
    }
    pgcMain_->setTabVisible(1, target_->Selected().traits.flightController);
    FillPortBox();
    if (ok) TakeStoredPort();
    FillBaudBox();
    RefreshSettingsPage();
  }
  for (QAction* a : interfaceGroup_->actions())
    a->setChecked(InterfaceFromStored(a->data().toInt()) == target_->SelectedInterface());
  LayOutPanels();
  UpdateActions();
}

void MainWindow::LayOutPanels() {
  const InterfaceRow& row = target_->Selected();
  const QWidget* page = pgcMain_->currentWidget();
  const bool make = page == tbsMakeInterfaces_;
  // The motor tests drive the flight controller themselves.
  const bool motors = page == tbsCFMotors_ && row.traits.flightController;
  pnlButtons_->setVisible(page == tbsESCSetup_);
  pnlToolstick_->setVisible(row.panel == ConnectionPanel::C2AdapterList && !make);
  pnlSerial_->setVisible(row.panel == ConnectionPanel::SerialPort);
  pnlIsp_->setVisible(row.panel == ConnectionPanel::IspProgrammer && !make);
  btnConnect_->setVisible(row.panel != ConnectionPanel::IspProgrammer && !make && !motors);
  cbxSerialBaudrate_->setEnabled(row.port.baudChangeable);
  const bool multiple = session_.MultipleEscMode() && !motors;
  if (multiple && !sbtnESC_[0]) {
    CreateEscButtons();
    RedrawEscButtons();
  }
  grbMultipleESC_->setVisible(multiple);
}

// ---- Ports -------------------------------------------------------------------------------------------

void MainWindow::AddExtraPort(const QString& path, const QString& description) {
  extraPorts_.append({path, description});
  FillPortBox();
}

void MainWindow::ChoosePort(const QString& portName) {
  FillPortBox();
  const int i = cbxComPorts_->findData(portName);
  if (i < 0) return;
  cbxComPorts_->setCurrentIndex(i);
  emit cbxComPorts_->activated(i);
}

void MainWindow::FillPortBox() {
  QList<PortEntry> ports;
  for (const auto& [path, description] : extraPorts_)
    ports.append({path, PortDisplayName(path, description)});
  QList<PortEntry> system;
  GetComPortList(system, false);
  for (const PortEntry& p : system)
    if (std::none_of(ports.begin(), ports.end(),
                     [&p](const PortEntry& e) { return e.portName == p.portName; }))
      ports.append(p);
  // The ports the connection reaches besides these come first (an FVT linker on the signal wire).
  if (const EscConnection* c = target_->Connection()) {
    const auto extra = c->ExtraPorts();
    for (auto it = extra.rbegin(); it != extra.rend(); ++it) ports.prepend({it->first, it->second});
  }
  const QString current = target_->PortName();
  const QSignalBlocker block(cbxComPorts_);
  cbxComPorts_->clear();
  for (const PortEntry& p : ports) cbxComPorts_->addItem(p.displayName, p.portName);
  int i = cbxComPorts_->findData(current);
  if (i < 0 && !ports.isEmpty() && current == QLatin1String("COM1")) {
    // Nothing chosen yet: the first port listed.
    i = 0;
    target_->SetPortName(ports.first().portName);
  }
  cbxComPorts_->setCurrentIndex(i);
  cbxComPorts_->setToolTip(cbxComPorts_->currentText());
}

void MainWindow::FillBaudBox() {
  const QSignalBlocker block(cbxSerialBaudrate_);
  cbxSerialBaudrate_->clear();
  for (const int baud : expertMode_ ? kExpertBaudRates : kBaudRates)
    cbxSerialBaudrate_->addItem(QString::number(baud));
  cbxSerialBaudrate_->setCurrentText(QString::number(target_->BaudRate()));
}

// ---- Idle pass ---------------------------------------------------------------------------------------

WindowState MainWindow::State() const {
  WindowState s;
  s.selectedInterface = target_->SelectedInterface();
  s.toolstickNamed = !cbxUsbAdapters_->currentText().isEmpty();
  s.selectedEscCount = session_.SelectedEscCount();
  s.multipleEscMode = session_.MultipleEscMode();
  s.interfaceConnected = target_->IsInterfaceConnected();
  s.targetConnected = target_->IsTargetConnected();
  auto& edited = session_.EditedSettings();
  s.editedHasLayout = edited.HasLayout();
  s.editedIsFlashFailed = edited.IsFlashFailedMarker();
  s.setupPageActive = pgcMain_->currentWidget() == tbsESCSetup_;
  s.expertMode = expertMode_;
  s.logWindowOpen = LogWindowOpen();
  return s;
}

void MainWindow::UpdateActions() {
  // What later versions do: listed in the menus, not offered yet.
  static const QSet<QString> notOfferedYet{QStringLiteral("actFlashAnyFile"),
                                           QStringLiteral("actReadMem"),
                                           QStringLiteral("actWriteMem"),
                                           QStringLiteral("actShowHexFile"),
                                           QStringLiteral("actShowBinaryFile"),
                                           QStringLiteral("actEraseChip"),
                                           QStringLiteral("actDeviceErasePage"),
                                           QStringLiteral("actDeviceEraseMultiplePages"),
                                           QStringLiteral("actTargetKeepReset"),
                                           QStringLiteral("actVerifyFlashMemory"),
                                           QStringLiteral("actIdentifyFlashMemoryAtmel"),
                                           QStringLiteral("actEditFuses"),
                                           QStringLiteral("actAtmEditFuses"),
                                           QStringLiteral("actCheckForUpdate")};
  const WindowState state = State();
  const ActionStates states = ComputeActionStates(state);
  for (const auto& [name, rule] : states) {
    if (QAction* a = Action(name)) a->setEnabled(rule.enabled && !notOfferedYet.contains(name));
  }
  for (const QString& name : notOfferedYet) Action(name)->setEnabled(false);
  for (QAction* a : interfaceGroup_->actions())
    a->setEnabled(InterfaceOf(InterfaceFromStored(a->data().toInt())).available());
  pgcMain_->setTabVisible(2, states.at(QStringLiteral("tbsExpertTools")).visible);
  for (QMenu* m : setupMenus_) m->menuAction()->setEnabled(state.setupPageActive);
  // The ESC setup menu also holds the connect and read actions, which follow their own rules.
  QAction* connectAction = Action(QStringLiteral("actConnect"));
  connectAction->setChecked(target_->IsInterfaceConnected());
  // The bootloader connection takes an FVT linker plugged in by itself, and gives it back: the port box
  // follows.
  if (const QString port = target_->PortName(); cbxComPorts_->currentData().toString() != port) {
    if (cbxComPorts_->findData(port) < 0 && BootloaderConnection::IsFvtPortName(port) &&
        port != unlistedPort_) {
      FillPortBox();
      unlistedPort_ = cbxComPorts_->findData(port) < 0 ? port : QString();
    }
    if (const int i = cbxComPorts_->findData(port); i >= 0) cbxComPorts_->setCurrentIndex(i);
  }
  LayOutPanels();
}

void MainWindow::IdleTick() {
  if (!started_) {
    started_ = true;
    // The stored interface, unless one was chosen before (the demonstration's, or by the user). The
    // switch runs in full from "none"; an interface this program cannot use is not offered at start.
    InterfaceId start = startInterface_;
    if (start == InterfaceId::None && target_->SelectedInterface() == InterfaceId::None) {
      const InterfaceId stored = InterfaceFromStored(
          config_.ReadInteger(QLatin1String(kStoreSection), QStringLiteral("Interface"), 0));
      if (InterfaceOf(stored).available()) start = stored;
    }
    if (start != InterfaceId::None) {
      Run([this, start] {
        SelectInterface(start);
        if (!startPort_.isEmpty()) {
          target_->SetPortName(startPort_);
          FillPortBox();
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
    return;
  }
  if (busyDepth_ == 0) UpdateActions();
}

// ---- Settings page and slots -------------------------------------------------------------------------

QColor MainWindow::ValueBackground() const {
  return target_->SelectedFamily() == McuFamilyKind::Atmel ? avrBackgroundColor_ : siLabsBackgroundColor_;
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
  const int master = session_.MasterEsc();
  if (!sbtnESC_[0] && session_.MultipleEscMode()) CreateEscButtons();
  for (int n = 1; n <= kMaxEscs && sbtnESC_[0]; ++n) {
    session_.CompareWithMaster(n);
    const EscButtonFace face = FaceOfEscButton(session_.Slot(n), n, master, target_->SelectedFamily());
    QToolButton* b = sbtnESC_[n - 1];
    b->setText(face.caption);
    // The outcome of the ESC's last flash comes first, then its slot's last status (a write's outcome).
    QString hint = face.hint;
    for (const QString& first :
         {session_.Slot(n).text, flashActions_ ? flashActions_->Outcome(n) : QString()})
      if (!first.isEmpty()) hint = ConvertLineBreaks(first) + QStringLiteral("\n\n") + hint;
    b->setToolTip(hint);
    b->setAccessibleName(QStringLiteral("ESC#%1 %2").arg(n).arg(face.caption));
    QPalette palette = b->palette();
    palette.setColor(QPalette::ButtonText, face.colour.isValid()
                                               ? face.colour
                                               : QApplication::palette().color(QPalette::ButtonText));
    b->setPalette(palette);
  }
  const int selected = session_.SelectedEscCount();
  grbMultipleESC_->setTitle(selected == 1   ? QStringLiteral("Single ESC#%1").arg(session_.FirstSelectedEsc())
                            : selected == 0 ? QStringLiteral("Multiple ESC")
                                            : QStringLiteral("Multiple ESC / Master#%1").arg(master));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) {
    for (int n = 1; n <= kMaxEscs; ++n) {
      if (watched == nullptr || watched != sbtnESC_[n - 1]) continue;
      if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        EscButtonPressed(n, mouse->button(), mouse->modifiers());
        return true;
      }
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return) {
        EscButtonPressed(n, (key->modifiers() & Qt::ControlModifier) ? Qt::RightButton : Qt::LeftButton,
                         key->modifiers() & Qt::ShiftModifier);
        return true;
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::EscButtonPressed(int n, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  const int oldMaster = session_.MasterEsc();
  // A master that cannot stand for the others gives way first.
  EscSlot& masterSlot = session_.Slot(oldMaster);
  if (!masterSlot.settings.HasLayout() || masterSlot.settings.IsFlashFailedMarker())
    masterSlot.selected = false;
  if (button == Qt::RightButton) {
    for (EscSlot& slot : session_.Slots()) slot.selected = false;
    session_.Slot(n).selected = true;
  } else if (button == Qt::LeftButton && (modifiers & Qt::ShiftModifier)) {
    const int master = session_.MasterEsc();
    for (EscSlot& slot : session_.Slots()) slot.selected = false;
    session_.Slot(master).selected = true;
    for (int i = master + 1; i <= n; ++i) session_.Slot(i).selected = true;
  } else if (button == Qt::LeftButton) {
    session_.Slot(n).selected = !session_.Slot(n).selected;
  }
  const int master = session_.MasterEsc();
  if (master != oldMaster) session_.SelectCurrentEsc(master, true);
  RefreshSettingsPage();
  UpdateActions();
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

void MainWindow::ApplyExpertMode() {
  expertMode_ = Action(QStringLiteral("actExpertMode"))->isChecked();
  FillBaudBox();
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

void MainWindow::ReadSetupFromIniFile(const QString& fileName) {
  EscSettings loaded;
  QString name = fileName;
  if (name.isEmpty()) {
    name = Messages().AskOpenFileName(SettingsFileEditor::SetupOpenQuestion());
    if (name.isEmpty()) return;
  }
  if (!fileEditor_.OpenSetupFile(name, loaded)) return;
  loaded.CopyTo(session_.EditedSettings());
  if (!target_->IsTargetConnected()) loaded.CopyTo(session_.Slot(session_.CurrentEsc()).settings);
  RefreshSettingsPage();
}

void MainWindow::ReadSetupFromHexFile(const QString& fileName) {
  const bool atmel = target_->SelectedFamily() == McuFamilyKind::Atmel;
  QString name = fileName;
  if (name.isEmpty()) {
    const McuFamilyKind family = atmel ? McuFamilyKind::Atmel : McuFamilyKind::SiLabs;
    name = Messages().AskOpenFileName(
        SettingsFileEditor::HexOpenQuestion(family, DefaultExternalHexFolder(family)));
    if (name.isEmpty()) return;
  }
  EscSettings loaded;
  if (!fileEditor_.OpenImageFile(name, loaded)) return;
  loaded.CopyTo(session_.EditedSettings());
  if (!target_->IsInterfaceConnected()) loaded.CopyTo(session_.Slot(session_.CurrentEsc()).settings);
  RefreshSettingsPage();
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
      if (!fileNames.first().isEmpty()) OpenDroppedFile(fileNames.first());
    });
  });
}

void MainWindow::OpenDroppedFile(const QString& fileName) {
  const QFileInfo info(fileName);
  if (!info.isFile()) return;
  const QString ext = info.suffix().toUpper();
  if (ext == QLatin1String("INI")) {
    if (MessageBox(FormatMessage(QStringLiteral("Import settings from file \"%s\"?"), {fileName}),
                   MsgKind::Confirmation, MsgButtons::YesNo) == MsgResult::Yes)
      ReadSetupFromIniFile(fileName);
  } else if (ext == QLatin1String("HEX") && target_->IsInterfaceConnected()) {
    flashActions_->FlashFile(fileName);
  } else if (ext == QLatin1String("HEX") || ext == QLatin1String("EEP")) {
    // Without a connected interface the settings page edits the file's settings; No offers the flash.
    const int answer =
        MessageBox(FormatMessage(QStringLiteral("Read setup from hex file \"%s\"?"), {fileName}),
                   MsgKind::Confirmation, MsgButtons::YesNo);
    if (answer == MsgResult::Yes)
      ReadSetupFromHexFile(fileName);
    else if (ext == QLatin1String("HEX"))
      flashActions_->FlashFile(fileName);
  }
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

void MainWindow::ShowAbout() {
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("frmAbout"));
  dialog.setWindowTitle(QStringLiteral("Info about..."));
  auto* v = new QVBoxLayout(&dialog);
  auto* top = new QHBoxLayout;
  auto* icon = new QLabel(&dialog);
  QIcon picture;
  picture.addFile(QStringLiteral(":/icons/quorixsuite-64.png"), QSize(64, 64));
  picture.addFile(QStringLiteral(":/icons/quorixsuite-128.png"), QSize(128, 128));
  icon->setPixmap(picture.pixmap(QSize(64, 64), devicePixelRatioF()));
  top->addWidget(icon);
  const std::optional<FileVersion> version = FileVersionInfo(ProgramFileName());
  QString legal;
  if (version) legal = version->Value(QStringLiteral("LegalCopyright"));
  auto* text = new QLabel(
      QStringLiteral("<b>%1</b><br>Version: %2<br>%3").arg(ProductName(), ProgramVersion(), legal), &dialog);
  text->setObjectName(QStringLiteral("lblAboutVersion"));
  top->addWidget(text, 1);
  v->addLayout(top);
  auto* about = new QTextBrowser(&dialog);
  about->setObjectName(QStringLiteral("rtfAbout"));
  about->setOpenExternalLinks(true);
  about->setHtml(QStringLiteral("<p>%1 reads, changes and writes the settings of brushless-motor speed "
                                "controllers (ESCs) that run the "
                                "Quorix firmware, and flashes their firmware.</p><p>Without hardware, start "
                                "it with <tt>--demo</tt>: an "
                                "emulated 4-way interface with four ESCs is listed in the port box.</p>")
                     .arg(ProductName()));
  v->addWidget(about);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  v->addWidget(buttons);
  dialog.resize(460, 300);
  dialog.exec();
}

void MainWindow::Screenshot() {
  const QWidget* page = pgcMain_->currentWidget();
  // Proposed in the family's screenshot folder (the data folder while no family is chosen).
  const QString folder = savedFolders_.Family() == McuFamilyKind::None
                             ? DataFolder()
                             : savedFolders_.Folder(SavedFolder::SaveScreenShot);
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

const QStringList& MainWindow::StoredActions() {
  static const QStringList names{
      QStringLiteral("actShowSuccessMsg"), QStringLiteral("actExpertMode"),
      QStringLiteral("actLogStayOnTop"),   QStringLiteral("actLogOn"),
      QStringLiteral("actDesignSimple"),   QStringLiteral("actQuorixRevisionCheckDisabled"),
      QStringLiteral("actMergeMotorDir"),  QStringLiteral("actMergeThrottle")};
  return names;
}

void MainWindow::RestoreState() {
  const QString section = QLatin1String(kStoreSection);
  const int width = config_.ReadInteger(section, QStringLiteral("Width"), 0);
  const int height = config_.ReadInteger(section, QStringLiteral("Height"), 0);
  if (width > 0 && height > 0) resize(width, height);
  if (config_.ValueExists(section, QStringLiteral("Left")) &&
      config_.ValueExists(section, QStringLiteral("Top"))) {
    const QPoint topLeft(config_.ReadInteger(section, QStringLiteral("Left"), 0),
                         config_.ReadInteger(section, QStringLiteral("Top"), 0));
    // Only where some of it can be seen (a screen may have gone since).
    if (QGuiApplication::screenAt(topLeft + QPoint(20, 20)) != nullptr) move(topLeft);
  }
  if (config_.ReadBool(section, QStringLiteral("Maximized"), false)) setWindowState(Qt::WindowMaximized);

  for (const QString& name : StoredActions()) {
    QAction* a = Action(name);
    // The log's own actions follow the log window; they are applied below.
    if (a && name != QLatin1String("actLogOn") && name != QLatin1String("actLogStayOnTop"))
      a->setChecked(config_.ReadBool(section, name, a->isChecked()));
  }
  const int autoCheck = config_.ReadInteger(section, QStringLiteral("AutoCheckForUpdates"), 24);
  Action(QStringLiteral("actCheckForUpdateEnabled"))->setChecked(autoCheck > 0);
  const auto color = [&](const char* key, QColor& value) {
    const int stored = config_.ReadInteger(section, QLatin1String(key), 0);
    if (stored != 0) value = ColorOfValue(stored);
  };
  color("SiLabsBackgroundColor", siLabsBackgroundColor_);
  color("AVRBackgroundColor", avrBackgroundColor_);

  // Then the log, expert mode, the revision check, the log's stay-on-top and the simple design.
  if (config_.ReadBool(section, QStringLiteral("actLogOn"), false)) {
    OpenLogWindow(true, false);
    if (LogWindow* form = logWindow_->Form())
      form->SetStayOnTop(config_.ReadBool(section, QStringLiteral("actLogStayOnTop"), false));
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

void MainWindow::SaveState() {
  if (stateSaved_) return;
  stateSaved_ = true;
  const ConfigStore::Batch batch(config_);
  const QString section = QLatin1String(kStoreSection);
  const bool maximized = isMaximized();
  const QRect normal = maximized ? normalGeometry() : QRect(pos(), size());
  config_.WriteInteger(section, QStringLiteral("Left"), normal.x());
  config_.WriteInteger(section, QStringLiteral("Top"), normal.y());
  config_.WriteInteger(section, QStringLiteral("Width"), normal.width());
  config_.WriteInteger(section, QStringLiteral("Height"), normal.height());
  config_.WriteBool(section, QStringLiteral("Maximized"), maximized);
  for (const QString& name : StoredActions())
    if (QAction* a = Action(name)) config_.WriteBool(section, name, a->isChecked());
  const bool autoCheck = Action(QStringLiteral("actCheckForUpdateEnabled"))->isChecked();
  const int hours = config_.ReadInteger(section, QStringLiteral("AutoCheckForUpdates"), 24);
  config_.WriteInteger(section, QStringLiteral("AutoCheckForUpdates"),
                       autoCheck ? (hours > 0 ? hours : 24) : 0);
  config_.WriteInteger(section, QStringLiteral("Interface"),
                       target_->SelectedInterface() == InterfaceId::None
                           ? config_.ReadInteger(section, QStringLiteral("Interface"), 0)
                           : StoredInterface(target_->SelectedInterface()));
  config_.WriteInteger(section, QStringLiteral("SiLabsBackgroundColor"), ColorValue(siLabsBackgroundColor_));
  config_.WriteInteger(section, QStringLiteral("AVRBackgroundColor"), ColorValue(avrBackgroundColor_));
  savedFolders_.Write();
}

void MainWindow::TakeStoredPort() {
  const InterfaceId id = target_->SelectedInterface();
  const SerialPortSettings::Stored stored = portSettings_.Read(id);
  // A port that is not there now leaves the one chosen.
  if (!stored.port.isEmpty() && cbxComPorts_->findData(stored.port) >= 0 &&
      stored.port != target_->PortName()) {
    target_->SetPortName(stored.port);
    cbxComPorts_->setCurrentIndex(cbxComPorts_->findData(stored.port));
    cbxComPorts_->setToolTip(cbxComPorts_->currentText());
  }
  if (stored.baud > 0 && InterfaceOf(id).port.baudChangeable) target_->SetBaudRate(stored.baud);
}

void MainWindow::RememberPort() {
  if (!target_->IsInterfaceConnected()) return;
  portSettings_.Write(target_->SelectedInterface(), target_->PortName(), target_->BaudRate(),
                      BootloaderConnection::IsFvtPortName(target_->PortName()));
}

void MainWindow::SwitchSavedFolders(McuFamilyKind family) {
  if (savedFolders_.Family() != McuFamilyKind::None) savedFolders_.Write();
  savedFolders_.Read(family);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  SaveState();
  Run([this] { flow_.CloseAllConnections(); });
  event->accept();
}

}  // namespace quorix
