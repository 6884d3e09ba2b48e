#pragma once

#include <QColor>
#include <QHash>
#include <QMainWindow>
#include <array>
#include <memory>

#include "app/ui/ActionRules.h"
#include "workflow/ConnectRead.h"
#include "workflow/Target.h"

class QAction;
class QActionGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QTabWidget;
class QTimer;
class QToolButton;
class QWidget;

namespace quorix {

class LogWindowHost;
class SetupValuesView;

// The application's main window: the interface selection, the pages, the actions with their menus and
// buttons, the ESC slot buttons, the port and baud boxes and the status bar. The work runs in the core
// (Target, ConnectRead); the window shows it and enables its actions on every idle pass.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // The 4-way connection over a serial port.
  explicit MainWindow(QWidget* parent = nullptr);
  // The target given (tests hand one over a loopback).
  explicit MainWindow(std::unique_ptr<Target> target, QWidget* parent = nullptr);
  ~MainWindow() override;

  LogWindowHost* LogHost() const { return logWindow_; }
  Target& GetTarget() const { return *target_; }
  ConnectRead& Flow() { return flow_; }

  // The interface actions' work: closes the connections, selects, lays the panels out again.
  void SelectInterface(int index);
  // The interface selected on the first idle pass.
  void SetStartInterface(int index) { startInterface_ = index; }
  // A port listed before the system's (an emulated board); `description` follows its name.
  void AddExtraPort(const QString& path, const QString& description);
  // Chooses the port in cbxComPorts as the user would.
  void ChoosePort(const QString& portName);
  // The idle pass: applies the enabling rules now.
  void UpdateActions();
  WindowState State() const;
  QAction* Action(const QString& objectName) const { return actions_.value(objectName); }
  const SetupValuesView* SettingsView() const { return setupView_; }
  // The first idle pass has run.
  bool Started() const { return started_; }

 signals:
  void firstIdlePass();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* MakeAction(const char* name, const QString& caption, const QString& hint = {},
                      bool checkable = false, bool checked = false);
  void CreateActions();
  void CreateMenus();
  QWidget* CreateBottomArea();
  void CreateEscButtons();
  void Wire();
  // Runs an action's work: a silent abort ends it quietly, an error shows its text.
  template <typename Work>
  void Run(Work work);
  void IdleTick();
  void LayOutPanels();
  void RefreshSettingsPage();
  void RedrawEscButtons();
  void EscButtonPressed(int n, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
  void FillPortBox();
  void FillBaudBox();
  void SetStatus(const QString& text);
  void SetLamp(bool isWrite, bool on);
  QColor ValueBackground() const;
  void ApplyExpertMode();
  void ReadSetupFromHexFile(const QString& fileName);
  void ReadSetupFromIniFile(const QString& fileName);
  void OpenDroppedFile(const QString& fileName);
  void ShowAbout();
  void Screenshot();
  void UpdateLogActions();

  std::unique_ptr<Target> target_;
  ConnectRead flow_;
  QHash<QString, QAction*> actions_;
  QActionGroup* interfaceGroup_ = nullptr;

  // Controls, found by their object names.
  QTabWidget* pgcMain_ = nullptr;
  QWidget* tbsESCSetup_ = nullptr;
  QWidget* tbsCFMotors_ = nullptr;
  QWidget* tbsExpertTools_ = nullptr;
  QWidget* tbsMakeInterfaces_ = nullptr;
  SetupValuesView* setupView_ = nullptr;
  QWidget* pnlButtons_ = nullptr;  // the bottom button row, setup page only
  QWidget* pnlToolstick_ = nullptr;
  QWidget* pnlSerial_ = nullptr;
  QWidget* pnlIsp_ = nullptr;
  QComboBox* cbxUsbAdapters_ = nullptr;
  QComboBox* cbxComPorts_ = nullptr;
  QComboBox* cbxSerialBaudrate_ = nullptr;
  QToolButton* btnConnect_ = nullptr;
  QGroupBox* grbMultipleESC_ = nullptr;
  std::array<QToolButton*, kMaxEscs> sbtnESC_{};
  QLabel* shpRead_ = nullptr;
  QLabel* shpWrite_ = nullptr;
  QLabel* lblStatus_ = nullptr;
  LogWindowHost* logWindow_ = nullptr;
  QTimer* idle_ = nullptr;

  QList<std::pair<QString, QString>> extraPorts_;
  int busyDepth_ = 0;
  QHash<QAction*, bool> enabledBeforeBusy_;
  bool expertMode_ = false;
  bool started_ = false;
  int startInterface_ = kNoInterface;
  QColor siLabsBackgroundColor_{255, 255, 128};
  QColor avrBackgroundColor_{176, 216, 255};
};

}  // namespace quorix
