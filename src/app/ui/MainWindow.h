#pragma once

#include <QColor>
#include <QMainWindow>
#include <QStringList>
#include <array>
#include <memory>

#include "app/ui/ActionRules.h"
#include "app/ui/FlashActions.h"
#include "app/ui/WindowActions.h"
#include "app/ui/WindowStateStore.h"
#include "workflow/ConnectRead.h"
#include "workflow/EscSession.h"
#include "workflow/SavedFolders.h"
#include "workflow/SetupActions.h"
#include "workflow/Target.h"

class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class QTimer;
class QWidget;

namespace quorix {

class ConnectionBar;
class EscButtonBar;
class ExpertPage;
class LogWindowHost;
class MakeInterfacesPage;
class MotorTestLink;
class MotorTestPage;
class SettingsPage;
class SetupFiles;
class UsbLinker;

// The application's main window: a shell around the pages. It keeps the menus, the tabs, the status bar with
// the read and write lamps, and the error boundary every action's work runs in; the actions
// (WindowActions), the connection bar, the ESC button bar, the setup's files and what is kept between runs
// (WindowStateStore) are its parts. The work runs in the core (Target, ConnectRead, on the EscSession); the
// window shows it and enables its actions on every idle pass.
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
  EscSession& Session() { return session_; }

  // The interface actions' work: closes the connections, selects, lays the panels out again.
  void SelectInterface(InterfaceId id);
  // The interface selected on the first idle pass instead of the stored one, and the port it starts on
  // (empty: the one stored for the interface).
  // The ISP programmer shown and used, in place of the stored one.
  void ChooseIspProgrammer(const QString& id);
  void SetStartInterface(InterfaceId id, const QString& port = {}) {
    startInterface_ = id;
    startPort_ = port;
  }
  // A port listed before the system's (an emulated board); `description` follows its name.
  void AddExtraPort(const QString& path, const QString& description);
  // Chooses the port in cbxComPorts as the user would.
  void ChoosePort(const QString& portName);
  // Opens the files as dropped on the window (once the events run): one .ini, .hex or .eep file; more
  // than one is refused, an empty name (no local file) ignored.
  void OpenFiles(const QStringList& fileNames);
  // The idle pass: applies the enabling rules now.
  void UpdateActions();
  WindowState State() const;
  QAction* Action(const QString& objectName) const { return actions_.Action(objectName); }
  SettingsPage* SettingsView() const { return setupView_; }
  // After settings were written to a MAIN ESC: keeps the motor/gear inputs under the setup name shown and
  // that setup as the one of the ESC's name.
  void StoreMotorSetup();
  // The "Motors" page.
  MotorTestPage* MotorPage() const { return motorPage_; }
  // The program is asked to end (a signal): the motors stop first, then the window closes.
  void StopOnSignal();
  // The first idle pass has run.
  bool Started() const { return started_; }
  // The background of the setup values: the colour of the selected MCU family.
  QColor ValueBackground() const;
  // The folders the file dialogs of the selected MCU family start in.
  const SavedFolders& Folders() const { return store_.Folders(); }
  // The ArduinoUSBLinker's settings, and their window for the linker on the selected port (all connections
  // are closed first, so that the window can open the port).
  UsbLinker& ArduinoUsbLinker() const { return *usbLinker_; }
  // The ArduinoUSBLinker's setup window for `port` (empty: the port chosen in the connection bar).
  void OpenUsbLinkerSetup(const QString& port = {});

 signals:
  void firstIdlePass();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateMenus();
  QWidget* CreatePages();
  QWidget* CreateBottomArea();
  // The session's views, the connect/read hooks and the lamps.
  void WireSession();
  // The actions of the ESC setup menu and the bottom buttons.
  void WireSetupActions();
  // The options menu, the log, help, about and the screenshot.
  void WireOptions();
  // Interfaces, ports, pages and ESC buttons.
  void WireControls();
  // Runs an action's work: a silent abort ends it quietly, an error shows its text.
  template <typename Work>
  void Run(Work work);
  void IdleTick();
  void Start();
  void LayOutPanels();
  void RefreshSettingsPage();
  void RedrawEscButtons();
  void SetStatus(const QString& text);
  void SetLamp(bool isWrite, bool on);
  void ApplyExpertMode();
  // The motors page gets the flight controller when it is entered and lets it go before it is left.
  void FollowMotorsPage();
  // Motor control off and the flight controller let go, before its connection closes.
  void ReleaseMotors();
  void ChooseValueBackground();
  // actWriteSetup: the edited settings into every selected ESC.
  void WriteSetup();
  // F1: the hint of the control under the mouse (or with the focus) as help text; inside a setting's group
  // the group's.
  void ShowHelpOfControl();
  QWidget* HelpControl() const;
  void Screenshot();
  void UpdateLogActions();
  // The values kept between runs: taken from the store at construction, written back when the window
  // closes.
  void RestoreState();
  // The fuse editor on the ISP interface's programmer.
  void EditFuses();
  void SaveState();

  std::unique_ptr<Target> target_;
  EscSession session_;
  ConnectRead flow_;
  // Connect, Read Setup and Write Setup, switching the interface through SelectInterface.
  SetupActions setupActions_;
  WindowStateStore store_;
  WindowActions actions_;
  std::unique_ptr<FlashActions> flashActions_;  // made with the actions' wiring
  std::unique_ptr<SetupFiles> setupFiles_;      // likewise
  std::unique_ptr<UsbLinker> usbLinker_;
  // "ESC setup" and "ESC tools", enabled on the settings page only.
  std::array<QMenu*, 2> setupMenus_{};

  // Controls, found by their object names.
  QTabWidget* pgcMain_ = nullptr;
  QWidget* tbsESCSetup_ = nullptr;
  QWidget* tbsCFMotors_ = nullptr;
  QWidget* tbsExpertTools_ = nullptr;
  QWidget* tbsMakeInterfaces_ = nullptr;
  MakeInterfacesPage* makeInterfaces_ = nullptr;
  MotorTestPage* motorPage_ = nullptr;
  std::unique_ptr<MotorTestLink> motorLink_;  // the motors page's view of the flight controller
  bool motorsShown_ = false;                  // the motors page has the flight controller
  SettingsPage* setupView_ = nullptr;
  ExpertPage* expertPage_ = nullptr;
  QWidget* pnlButtons_ = nullptr;  // the bottom button row, setup page only
  ConnectionBar* connectionBar_ = nullptr;
  EscButtonBar* escButtons_ = nullptr;
  QLabel* shpRead_ = nullptr;
  QLabel* shpWrite_ = nullptr;
  QLabel* lblStatus_ = nullptr;
  LogWindowHost* logWindow_ = nullptr;
  QTimer* idle_ = nullptr;

  bool started_ = false;
  InterfaceId startInterface_ = InterfaceId::None;
  QString startPort_;
};

}  // namespace quorix
