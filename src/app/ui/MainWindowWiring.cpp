// The main window's wiring: the session's views and hooks, and the actions and controls connected to
// their work.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QTabWidget>

#include "app/ui/AboutDialog.h"
#include "app/ui/ConnectionBar.h"
#include "app/ui/EscButtonBar.h"
#include "app/ui/ExpertPage.h"
#include "app/ui/InfoMenus.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MainWindowRun.h"
#include "app/ui/SettingsPage.h"
#include "app/ui/SetupFiles.h"
#include "base/EventLoop.h"
#include "logging/ui/LogWindow.h"
#include "logging/ui/MessageBoxDialog.h"

namespace quorix {

// Connects the main window to the session, the connect flow, the target and the named menu
// actions. WireSession gives the session its view callbacks and gives the flow its hooks:
// connecting and long waits hold every action, show a wait cursor and reapply the action rules
// when they are released. WireSetupActions binds each action to work that goes through Run. Along
// the way it creates flashActions_ and then setupFiles_, which needs a reference to flashActions_.
// WireOptions ties the option toggles to session flags and the log window. WireControls ties the
// interface group, the port bar, the tab control and the ESC buttons to their work.
void MainWindow::WireSession() {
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
      // The cursor is set only when Hold reports true and restored only when Release reports true,
      // so the set and the restore stay paired; the action rules are reapplied only on that
      // release.
      if (actions_.Hold()) QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (actions_.Release()) {
      QApplication::restoreOverrideCursor();
      UpdateActions();
    }
  };
  // A long wait inside an operation (a library call that takes its time, the comparison list open) holds
  // the actions as connecting does.
  SetActionHoldHandler([this](bool hold, bool hourglass) {
    // Here the cursor follows the hourglass flag rather than Hold's result, so a caller must
    // release with the same hourglass value it held with, or the override cursor stack goes out of
    // balance.
    if (hold) {
      actions_.Hold();
      if (hourglass) QApplication::setOverrideCursor(Qt::WaitCursor);
      return;
    }
    if (hourglass) QApplication::restoreOverrideCursor();
    if (actions_.Release()) UpdateActions();
  });
  // A read that finds no usable firmware offers the flash; it runs as actFlashQuorix does.
  hooks.flashEsc = [this](const QByteArray& block) { return flashActions_->FlashCurrentEsc(block); };
  flow_.SetHooks(hooks);
  // During a blocking transfer, processEvents repaints the read or write lamp but skips user
  // input, so no click can start other work in the middle of a transfer.
  target_->SetActivityHandler([this](bool isWrite, bool active) {
    SetLamp(isWrite, active);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
}

void MainWindow::WireSetupActions() {
  // Binds the action called name so that its triggered signal runs work through Run; the slot
  // keeps its own copy of work.
  const auto on = [this](const char* name, auto work) {
    connect(Action(QLatin1String(name)), &QAction::triggered, this, [this, work] { Run(work); });
  };
  on("actConnect", [this] {
    setupActions_.ConnectOrDisconnect();
    // The port is remembered after the connect work, whether that work connected or disconnected.
    connectionBar_->RememberPort();
  });
  on("actReadSetup", [this] {
    setupActions_.ReadSetup();
    connectionBar_->RememberPort();
    // The motor setup is looked up only when the read produced a layout; LookUpMotorSetup takes
    // the name from the edited settings.
    if (session_.EditedSettings().HasLayout()) setupView_->LookUpMotorSetup();
  });
  on("actCopyQuorix", [this] { setupView_->Copy(); });
  on("actPasteQuorix", [this] { setupView_->Paste(); });
  // This line has to run before setupFiles_ is made, because SetupFiles is given *flashActions_.
  flashActions_ = std::make_unique<FlashActions>(this, flow_, store_.Folders());
  setupFiles_ =
      std::make_unique<SetupFiles>(session_, *target_, *flashActions_, [this] { RefreshSettingsPage(); });
  on("actFlashQuorix", [this] { flashActions_->FlashQuorix(); });
  on("actFlashOther", [this] { flashActions_->FlashOther(); });
  on("actCheckMultiESC", [this] { flow_.RunCheckMultiEsc(); });
  on("actRestartESC", [this] { flow_.RestartEsc(); });
  // Both restart actions run the same flow call.
  on("actTargetRestart", [this] { flow_.RestartEsc(); });
  on("actWriteSetup", [this] { WriteSetup(); });
  on("actSaveSetupToIniFile", [this] { setupFiles_->SaveToIniFile(); });
  on("actAtmSaveSetupAsEEpromFile", [this] { setupFiles_->SaveToEepFile(); });
  on("actSaveSetupToHexFile", [this] { setupFiles_->SaveToHexFile(); });
  on("actReadSetupFromIniFile", [this] { setupFiles_->ReadFromIniFile({}); });
  on("actReadSetupFromHexFile", [this] { setupFiles_->ReadFromHexFile({}); });
  on("actShowAbout", [this] { AboutDialog::Show(this); });
  on("actEditFuses", [this] { EditFuses(); });
  on("actSetupArduinoUSBLinker", [this] { OpenUsbLinkerSetup(); });
  on("actCheckForUpdate", [] { InfoBox(InfoMenus::UpdateText()); });
  // The expert page binds its own actions and is given Run, so its work is wrapped the same way.
  expertPage_->WireActions(actions_, [this](const std::function<void()>& work) { Run(work); });
  on("actScreenshot", [this] { Screenshot(); });
  // Exit closes the window directly, not through Run.
  connect(Action(QStringLiteral("actExit")), &QAction::triggered, this, &QWidget::close);
}

void MainWindow::WireOptions() {
  connect(Action(QStringLiteral("actHelpOnControl")), &QAction::triggered, this,
          &MainWindow::ShowHelpOfControl);
  connect(Action(QStringLiteral("actExpertMode")), &QAction::toggled, this, [this] { ApplyExpertMode(); });
  connect(Action(QStringLiteral("actShowSuccessMsg")), &QAction::toggled, this,
          [this](bool on) { session_.showSuccessInfos = on; });
  // The merge flags change how the ESC buttons compare and whether paste counts as "same", so the
  // buttons and the clipboard actions are both refreshed.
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
  connect(Action(QStringLiteral("actSelectValBackColor")), &QAction::triggered, this,
          &MainWindow::ChooseValueBackground);
  // For a checkable action, triggered carries its new checked state.
  connect(Action(QStringLiteral("actLogOn")), &QAction::triggered, this, [this](bool on) {
    if (on)
      OpenLogWindow(true, false);
    else
      CloseLogWindow();
    UpdateLogActions();
  });
  connect(Action(QStringLiteral("actLogStayOnTop")), &QAction::triggered, this, [this](bool on) {
    if (LogWindow* form = logWindow_->Form()) form->SetStayOnTop(on);
    // When stay-on-top is turned off, the main window is brought forward so it does not stay
    // hidden behind the log window.
    if (!on) {
      raise();
      activateWindow();
    }
  });
  connect(logWindow_, &LogWindowHost::closed, this, &MainWindow::UpdateLogActions);
}

void MainWindow::WireControls() {
  connect(actions_.InterfaceGroup(), &QActionGroup::triggered, this, [this](QAction* a) {
    // Each interface action stores its id as an int in its data; InterfaceFromStored turns it back
    // into an InterfaceId.
    const InterfaceId id = InterfaceFromStored(a->data().toInt());
    Run([this, id] { SelectInterface(id); });
  });
  connect(connectionBar_, &ConnectionBar::portChosen, this, [this](const QString& port) {
    // The motors are released at once, outside Run; inside Run every connection is closed before
    // the port name changes.
    ReleaseMotors();
    Run([this, port] {
      flow_.CloseAllConnections();
      target_->SetPortName(port);
    });
    FollowMotorsPage();
  });
  // A tab change refollows the motors page, lays the panels out again and reapplies the action
  // rules.
  connect(pgcMain_, &QTabWidget::currentChanged, this, [this] {
    FollowMotorsPage();
    LayOutPanels();
    UpdateActions();
  });
  connect(escButtons_, &EscButtonBar::buttonsCreated, setupView_, &SettingsPage::UpdateClipboardActions);
  connect(escButtons_, &EscButtonBar::selectionChanged, this, [this] {
    RefreshSettingsPage();
    UpdateActions();
  });
}

}  // namespace quorix
