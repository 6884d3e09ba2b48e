#include "app/ui/MainWindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>

#include "logging/Log.h"
#include "base/SystemInfo.h"
#include "logging/ui/LogWindow.h"
#include "logging/ui/MessageBoxDialog.h"

namespace quorix {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), pages_(new QTabWidget(this)), logWindow_(new LogWindowHost(this)) {
  setObjectName(QStringLiteral("frmQuorixSuiteMain"));
  setWindowTitle(ProductName());
  auto* setup = new QWidget(pages_);
  setup->setObjectName(QStringLiteral("tbsESCSetup"));
  pages_->addTab(setup, QStringLiteral("ESC setup"));
  setCentralWidget(pages_);

  actLogOn = new QAction(QStringLiteral("Enable log"), this);
  actLogOn->setObjectName(QStringLiteral("actLogOn"));
  actLogOn->setCheckable(true);
  connect(actLogOn, &QAction::triggered, this, [this](bool on) {
    if (on)
      OpenLogWindow(true, false);
    else
      CloseLogWindow();
    UpdateLogActions();
  });
  actLogStayOnTop = new QAction(QStringLiteral("Log stay on top"), this);
  actLogStayOnTop->setObjectName(QStringLiteral("actLogStayOnTop"));
  actLogStayOnTop->setCheckable(true);
  connect(actLogStayOnTop, &QAction::triggered, this, [this](bool on) {
    if (LogWindow* form = logWindow_->Form()) form->SetStayOnTop(on);
    if (!on) {
      raise();
      activateWindow();
    }
  });
  actScreenshot = new QAction(QStringLiteral("Save Screenshot"), this);
  actScreenshot->setObjectName(QStringLiteral("actScreenshot"));
  connect(actScreenshot, &QAction::triggered, this, &MainWindow::Screenshot);

  mnuOptions = menuBar()->addMenu(QStringLiteral("Options"));
  mnuOptions->addAction(actLogOn);
  mnuOptions->addAction(actLogStayOnTop);
  connect(mnuOptions, &QMenu::aboutToShow, this, &MainWindow::UpdateLogActions);
  menuBar()->addAction(actScreenshot);
  connect(logWindow_, &LogWindowHost::closed, this, &MainWindow::UpdateLogActions);
  UpdateLogActions();
  resize(900, 650);
}

MainWindow::~MainWindow() {
  if (LogWindowOpen()) CloseLogWindow();
}

void MainWindow::UpdateLogActions() {
  const LogWindow* form = LogWindowOpen() ? logWindow_->Form() : nullptr;
  actLogOn->setChecked(LogWindowOpen());
  actLogStayOnTop->setEnabled(form != nullptr);
  actLogStayOnTop->setChecked(form && form->StayOnTop());
}

void MainWindow::Screenshot() {
  const QWidget* page = pages_->currentWidget();
  if (page && page->objectName() == QLatin1String("tbsESCSetup"))
    SaveScreenshot(this, ProductName() + QStringLiteral("Setup"));
}

}  // namespace quorix
