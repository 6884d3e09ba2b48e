#pragma once

#include <QColor>
#include <QHash>
#include <QMainWindow>
#include <QStringList>
#include <array>
#include <memory>

#include "app/ui/ActionRules.h"
#include "app/ui/FlashActions.h"
#include "settings/ConfigStore.h"
#include "workflow/ConnectRead.h"
#include "workflow/EscSession.h"
#include "workflow/SavedFolders.h"
#include "workflow/SerialPortSettings.h"
#include "workflow/SettingsFileEditor.h"
#include "workflow/SetupActions.h"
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
class SettingsPage;

// The application's main window: the interface selection, the pages, the actions with their menus and
// buttons, the ESC slot buttons, the port and baud boxes and the status bar. The work runs in the core
// (Target, ConnectRead, on the EscSession); the window shows it and enables its actions on every idle pass.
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
  QAction* Action(const QString& objectName) const { return actions_.value(objectName); }
  SettingsPage* SettingsView() const { return setupView_; }
  // After settings were written to a MAIN ESC: keeps the motor/gear inputs under the setup name shown and
  // that setup as the one of the ESC's name.
  void StoreMotorSetup();
  // The first idle pass has run.
  bool Started() const { return started_; }
  // The background of the setup values: the colour of the selected MCU family.
  QColor ValueBackground() const;
  // The folders the file dialogs of the selected MCU family start in.
  const SavedFolders& Folders() const { return savedFolders_; }

  // The section of the configuration store that holds the window's values.
  static constexpr const char* kStoreSection = "frmQuorixSuiteMain";
  // The actions whose checked state is kept between runs.
  static const QStringList& StoredActions();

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
  void ApplyExpertMode();
  // actWriteSetup: the edited settings into every selected ESC.
  void WriteSetup();
  void ReadSetupFromHexFile(const QString& fileName);
  void ReadSetupFromIniFile(const QString& fileName);
  void OpenDroppedFile(const QString& fileName);
  void ShowAbout();
  // F1: the hint of the control under the mouse (or with the focus) as help text; inside a setting's group
  // the group's.
  void ShowHelpOfControl();
  QWidget* HelpControl() const;
  void Screenshot();
  void UpdateLogActions();
  // The values kept between runs: taken from the configuration store at construction, written back when
  // the window closes (the interface and the colours also when they change).
  void RestoreState();
  void SaveState();
  // The port and baud rate of the selected interface: read when it is chosen, written after a connect.
  void TakeStoredPort();
  void RememberPort();
  // Before the MCU family changes: writes the folders of the old family and reads those of the new one.
  void SwitchSavedFolders(McuFamilyKind family);

  std::unique_ptr<Target> target_;
  EscSession session_;
  ConnectRead flow_;
  // Connect, Read Setup and Write Setup, switching the interface through SelectInterface.
  SetupActions setupActions_;
  std::unique_ptr<FlashActions> flashActions_;  // made with the actions (Wire)
  QHash<QString, QAction*> actions_;
  QActionGroup* interfaceGroup_ = nullptr;
  // "ESC setup" and "ESC tools", enabled on the settings page only.
  std::array<QMenu*, 2> setupMenus_{};

  // Controls, found by their object names.
  QTabWidget* pgcMain_ = nullptr;
  QWidget* tbsESCSetup_ = nullptr;
  QWidget* tbsCFMotors_ = nullptr;
  QWidget* tbsExpertTools_ = nullptr;
  QWidget* tbsMakeInterfaces_ = nullptr;
  SettingsPage* setupView_ = nullptr;
  QWidget* pnlButtons_ = nullptr;  // the bottom button row, setup page only
  QWidget* pnlToolstick_ = nullptr;
  QWidget* pnlSerial_ = nullptr;
  QWidget* pnlIsp_ = nullptr;
  QComboBox* cbxUsbAdapters_ = nullptr;
  QComboBox* cbxComPorts_ = nullptr;
  // An FVT linker's port the connection took that the port box did not list after a refill: the box is
  // filled again only for another port (it also refills whenever it drops down).
  QString unlistedPort_;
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
  InterfaceId startInterface_ = InterfaceId::None;
  QString startPort_;
  ConfigStore config_;
  SerialPortSettings portSettings_;
  SavedFolders savedFolders_;
  // The settings page as a file editor: the image a .hex or .eep was opened from, for saving into it.
  SettingsFileEditor fileEditor_{[](McuFamilyKind family) { ConnectRead::LoadLibraryOf(family); }};
  bool stateSaved_ = false;
  QColor siLabsBackgroundColor_{255, 255, 128};
  QColor avrBackgroundColor_{176, 216, 255};
};

}  // namespace quorix
