// The main window's interface handling: the interface selected, the panels and ports of the connection
// bar, the ISP programmer with its fuse editor and the ArduinoUSBLinker's setup.
#include <QTabWidget>
#include <QToolButton>

#include "app/ui/ConnectionBar.h"
#include "app/ui/EscButtonBar.h"
#include "app/ui/ExpertPage.h"
#include "app/ui/MainWindow.h"
#include "base/ScopeGuard.h"
#include "comm/bootloader/BootloaderConnection.h"
#include "programmers/avrdude/AvrdudeRunner.h"
#include "programmers/ui/FuseEditor.h"
#include "programmers/ui/IspParamsDialog.h"
#include "programmers/ui/MakeInterfacesPage.h"
#include "programmers/ui/UsbLinkerSetupWindow.h"
#include "programmers/usblinker/UsbLinker.h"

namespace quorix {

// ---- Interface selection -------------------------------------------------------------------------------

void MainWindow::SelectInterface(InterfaceId id) {
  if (id != target_->SelectedInterface()) {
    // The connection that holds the flight controller goes: the motors stop first.
    ReleaseMotors();
    // The page is not painted half switched; painting resumes however the switch ends (a library that does
    // not load aborts it). Only the window's contents pause: a window that pauses itself misses its first
    // expose when the switch runs on the first idle pass, and stays black.
    QWidget* contents = centralWidget();
    contents->setUpdatesEnabled(false);
    const ScopeGuard resumePainting([contents] { contents->setUpdatesEnabled(true); });
    const McuFamilyKind before = target_->SelectedFamily();
    const InterfaceId previous = target_->SelectedInterface();
    const QString port = target_->PortName();
    const InterfaceRow& row = InterfaceOf(id);
    if (row.family != before && row.available()) store_.SwitchFolders(row.family);
    const bool ok = flow_.SelectInterface(id);
    // The port goes with the switch; a linker entry only to the interfaces on the signal wire, a serial
    // port never to an adapter list (or back).
    const bool serialBoth = row.panel == ConnectionPanel::SerialPort &&
                            InterfaceOf(previous).panel == ConnectionPanel::SerialPort;
    if (ok && !port.isEmpty() && serialBoth &&
        (row.traits.signalWire || !BootloaderConnection::IsFvtPortName(port)))
      target_->SetPortName(port);
    expertPage_->SetInterface(target_->Selected());
    // Restart ESC is offered for the interfaces that reach the ESC over C2.
    const bool c2 = target_->Selected().traits.c2;
    Action(QStringLiteral("actRestartESC"))->setVisible(c2);
    if (auto* restart = pnlButtons_->findChild<QToolButton*>(QStringLiteral("btnStartESC")))
      restart->setVisible(c2);
    if (ok) store_.WriteInterface(id);
    const McuFamilyKind family = target_->SelectedFamily();
    if (family != before) {
      pgcMain_->setTabText(0, family == McuFamilyKind::SiLabs  ? QStringLiteral("SiLabs ESC Setup")
                              : family == McuFamilyKind::Atmel ? QStringLiteral("Atmel ESC Setup")
                                                               : QStringLiteral("ESC setup"));
      actions_.ShowFamilyActions(family);
    }
    pgcMain_->setTabVisible(1, target_->Selected().traits.flightController);
    connectionBar_->FillPortBox();
    if (ok) connectionBar_->TakeStoredPort();
    connectionBar_->FillBaudBox();
    RefreshSettingsPage();
  }
  actions_.CheckInterface(target_->SelectedInterface());
  FollowMotorsPage();
  LayOutPanels();
  UpdateActions();
}

void MainWindow::LayOutPanels() {
  const QWidget* page = pgcMain_->currentWidget();
  // The motor tests drive the flight controller themselves.
  const bool motors = page == tbsCFMotors_ && target_->Selected().traits.flightController;
  pnlButtons_->setVisible(page == tbsESCSetup_);
  connectionBar_->ShowPanels(page == tbsMakeInterfaces_, motors);
  if (page == tbsMakeInterfaces_) makeInterfaces_->FillPorts(target_->PortName());
  const bool multiple = session_.MultipleEscMode() && !motors;
  if (multiple && !escButtons_->HasButtons()) {
    escButtons_->CreateButtons();
    RedrawEscButtons();
  }
  escButtons_->setVisible(multiple);
}

void MainWindow::AddExtraPort(const QString& path, const QString& description) {
  connectionBar_->AddExtraPort(path, description);
}

void MainWindow::ChoosePort(const QString& portName) {
  connectionBar_->ChoosePort(portName);
}

// ---- ISP programmer and USB linker ---------------------------------------------------------------------

void MainWindow::OpenUsbLinkerSetup(const QString& port) {
  flow_.CloseAllConnections();
  UsbLinkerSetupWindow::Open(*usbLinker_, port.isEmpty() ? target_->PortName() : port, this);
}

void MainWindow::ChooseIspProgrammer(const QString& id) {
  connectionBar_->FillProgrammerBox(id);
}

void MainWindow::EditFuses() {
  // The editor's own runner on the programmer, port and baud rate of the ISP interface.
  AvrdudeRunner runner;
  if (target_->IspProgrammer().isEmpty()) {
    // No programmer chosen yet: the user picks one with its port and baud rate.
    const std::optional<IspSelection> chosen = IspParamsDialog::Ask(
        {},
        [this] {
          connectionBar_->FillPortBox();
          return connectionBar_->ListedPorts();
        },
        this);
    if (!chosen) return;
    chosen->ApplyTo(runner);
  } else {
    runner.SelectProgrammer(target_->IspProgrammer());
    runner.SetPort(target_->PortName());
    if (target_->BaudRate() > 0) runner.SetBaudRate(target_->BaudRate());
  }
  FuseEditor editor(runner.Fuses(), &runner, false, false, this);
  editor.exec();
}

}  // namespace quorix
