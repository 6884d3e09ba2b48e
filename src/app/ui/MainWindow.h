#pragma once

#include <QMainWindow>

class QAction;
class QMenu;
class QTabWidget;

namespace quorix {

class LogWindowHost;

// The application's main window: its title, the (empty) settings page, the log actions and the screenshot.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  LogWindowHost* LogHost() const { return logWindow_; }

 private:
  void UpdateLogActions();
  void Screenshot();

  // The controls, found by their object names: the page control "pgcMain" with the page "tbsESCSetup",
  // the menu "mnuOptions" and the actions by their member names without the underscore.
  QTabWidget* pgcMain_;
  LogWindowHost* logWindow_;
  QMenu* mnuOptions_;
  // Opens or closes the log window.
  QAction* actLogOn_;
  // The log window stays on top; unchecked, the main window comes to the front.
  QAction* actLogStayOnTop_;
  // A picture of the window, named after the page shown.
  QAction* actScreenshot_;
};

}  // namespace quorix
