#include "app/ui/MainWindow.h"

#include <QTabWidget>

#include "logging/amMisc.h"

TfrmQuorixSuiteMain::TfrmQuorixSuiteMain(QWidget* parent) : QMainWindow(parent), pages_(new QTabWidget(this)) {
  setObjectName(QStringLiteral("frmQuorixSuiteMain"));
  setWindowTitle(ProductName());
  auto* setup = new QWidget(pages_);
  setup->setObjectName(QStringLiteral("tbsESCSetup"));
  pages_->addTab(setup, QStringLiteral("ESC setup"));
  setCentralWidget(pages_);
  resize(900, 650);
}
