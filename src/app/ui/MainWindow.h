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

  QTabWidget* Pages() const { return pages_; }
  LogWindowHost* LogHost() const { return logWindow_; }

  QMenu* mnuOptions;
  // Opens or closes the log window.
  QAction* actLogOn;
  // The log window stays on top; unchecked, the main window comes to the front.
  QAction* actLogStayOnTop;
  // A picture of the window, named after the page shown.
  QAction* actScreenshot;

 private:
  void UpdateLogActions();
  void Screenshot();

  QTabWidget* pages_;
  LogWindowHost* logWindow_;
};

}  // namespace quorix
