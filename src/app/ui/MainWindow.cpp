#include "app/ui/MainWindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>

#include "base/SystemInfo.h"
#include "logging/Log.h"
#include "logging/ui/LogWindow.h"
#include "logging/ui/MessageBoxDialog.h"

namespace quorix {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), pgcMain_(new QTabWidget(this)), logWindow_(new LogWindowHost(this)) {
  setObjectName(QStringLiteral("frmQuorixSuiteMain"));
  setWindowTitle(ProductName());
  pgcMain_->setObjectName(QStringLiteral("pgcMain"));
  auto* setup = new QWidget(pgcMain_);
  setup->setObjectName(QStringLiteral("tbsESCSetup"));
  pgcMain_->addTab(setup, QStringLiteral("ESC setup"));
  setCentralWidget(pgcMain_);

  actLogOn_ = new QAction(QStringLiteral("Enable log"), this);
  actLogOn_->setObjectName(QStringLiteral("actLogOn"));
  actLogOn_->setCheckable(true);
  connect(actLogOn_, &QAction::triggered, this, [this](bool on) {
    if (on)
      OpenLogWindow(true, false);
    else
      CloseLogWindow();
    UpdateLogActions();
  });
  actLogStayOnTop_ = new QAction(QStringLiteral("Log stay on top"), this);
  actLogStayOnTop_->setObjectName(QStringLiteral("actLogStayOnTop"));
  actLogStayOnTop_->setCheckable(true);
  connect(actLogStayOnTop_, &QAction::triggered, this, [this](bool on) {
    if (LogWindow* form = logWindow_->Form()) form->SetStayOnTop(on);
    if (!on) {
      raise();
      activateWindow();
    }
  });
  actScreenshot_ = new QAction(QStringLiteral("Save Screenshot"), this);
  actScreenshot_->setObjectName(QStringLiteral("actScreenshot"));
  connect(actScreenshot_, &QAction::triggered, this, &MainWindow::Screenshot);

  mnuOptions_ = menuBar()->addMenu(QStringLiteral("Options"));
  mnuOptions_->setObjectName(QStringLiteral("mnuOptions"));
  mnuOptions_->addAction(actLogOn_);
  mnuOptions_->addAction(actLogStayOnTop_);
  connect(mnuOptions_, &QMenu::aboutToShow, this, &MainWindow::UpdateLogActions);
  menuBar()->addAction(actScreenshot_);
  connect(logWindow_, &LogWindowHost::closed, this, &MainWindow::UpdateLogActions);
  UpdateLogActions();
  resize(900, 650);
}

MainWindow::~MainWindow() {
  if (LogWindowOpen()) CloseLogWindow();
}

void MainWindow::UpdateLogActions() {
  const LogWindow* form = LogWindowOpen() ? logWindow_->Form() : nullptr;
  actLogOn_->setChecked(LogWindowOpen());
  actLogStayOnTop_->setEnabled(form != nullptr);
  actLogStayOnTop_->setChecked(form && form->StayOnTop());
}

void MainWindow::Screenshot() {
  const QWidget* page = pgcMain_->currentWidget();
  if (page && page->objectName() == QLatin1String("tbsESCSetup"))
    SaveScreenshot(this, ProductName() + QStringLiteral("Setup"));
}

}  // namespace quorix
