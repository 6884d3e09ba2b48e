#pragma once

#include <QMainWindow>

class QTabWidget;

// The application's main window: for now its title and the (empty) settings page.
class TfrmQuorixSuiteMain : public QMainWindow {
  Q_OBJECT

 public:
  explicit TfrmQuorixSuiteMain(QWidget* parent = nullptr);

  QTabWidget* Pages() const { return pages_; }

 private:
  QTabWidget* pages_;
};
