// The "Motors" tab of the main window with the flight-controller interface, against the emulated flight
// controller on a pseudo-terminal, offscreen: motor control through the page's own check box and sliders,
// and every way the window stops the motors, proved by the controller's motor record.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTabWidget>
#include <csignal>
#include <functional>
#include <memory>

#include "EmulatedFlightController.h"
#include "app/ui/MainWindow.h"
#include "base/DataFolder.h"
#include "base/StopSignals.h"
#include "firmware/FirmwareLibrary.h"
#include "motortest/ui/MotorControl.h"
#include "motortest/ui/MotorPageDriving.h"
#include "motortest/ui/MotorTestPage.h"
#include "support/ScriptedMessages.h"
#include "support/TempFolder.h"
#include "support/WindowActions.h"

namespace quorix {
namespace {

using sim::EmulatedFlightController;
using sim::FlightControllerConfig;
using sim::FlightControllerFaults;
using test::RunUntil;

class MotorsTab : public ::testing::Test, protected TempFolder {
 public:
  // The controller's motor values are taken as the stop values right after it starts and before
  // any window exists. The window then selects the interface and the emulated port, opens the
  // Motors tab and activates control through the page's own check box. Moving control 2 from its
  // slider's minimum to 1400 must show up as index 1 on the controller, so every later stop is a
  // real change of value.
  void SetUp() override {
    SetDataFolder(dir.path());
    SharedFirmwareLibrary().SetLibraryFolder(QStringLiteral(QUORIX_PROGRAM_DIR));
    fc = std::make_unique<EmulatedFlightController>(FlightControllerConfig{});
    fc->Start();
    stopped = fc->Motors();
    window = std::make_unique<MainWindow>();
    window->show();
    window->AddExtraPort(fc->PortPath(), QStringLiteral("Emulated flight controller"));
    TriggerAction(*window, "act_E_Sil_QXB_CF_Intf");
    window->ChoosePort(fc->PortPath());
    Tabs()->setCurrentWidget(window->findChild<QWidget*>(QStringLiteral("tbsCFMotors")));
    Page()->findChild<QCheckBox*>(QStringLiteral("cbxActivate"))->click();
    ASSERT_TRUE(Page()->Logic().Active()) << messages.Texts().join('|').toStdString();
    test::MoveSlider(Page()->Control(2), Page()->Logic().Sliders()[1].minimum, 1400);
    ASSERT_EQ(fc->Motors()[1], 1400);
  }
  void TearDown() override { window.reset(); }

  QTabWidget* Tabs() const { return window->findChild<QTabWidget*>(QStringLiteral("pgcMain")); }
  MotorTestPage* Page() const { return window->MotorPage(); }
  // Walks the controller's command record from newest to oldest and returns the values of the
  // newest command it did not refuse; with no accepted command it returns value-initialised
  // values.
  EmulatedFlightController::MotorValues LastTaken() const {
    const QList<EmulatedFlightController::MotorCommand> commands = fc->MotorCommands();
    for (auto c = commands.rbegin(); c != commands.rend(); ++c)
      if (!c->refused) return c->values;
    return {};
  }

  ScriptedMessages messages;
  std::unique_ptr<EmulatedFlightController> fc;
  EmulatedFlightController::MotorValues stopped{};
  std::unique_ptr<MainWindow> window;
};

// One way of ending motor control: a name for the failure trace and the action that brings it
// about on the fixture.
struct WindowEvent {
  const char* name;
  std::function<void(MotorsTab&)> happen;
};

TEST_F(MotorsTab, EveryEndLeavesEveryMotorAtItsStopValue) {
  const WindowEvent events[] = {
      {"tab left", [](MotorsTab& t) { t.Tabs()->setCurrentIndex(0); }},
      {"window closed", [](MotorsTab& t) { t.window->close(); }},
      {"another interface chosen", [](MotorsTab& t) { TriggerAction(*t.window, "act_6_Atm_QXB_CF_Intf"); }},
      {"SIGTERM",
       [](MotorsTab& t) {
         // As the program's main answers it.
         StopSignals stopSignals;
         // The stop request then takes the same path from the raised signal to the window as in
         // the program, and RunUntil waits for the page to deactivate.
         QObject::connect(&stopSignals, &StopSignals::requested, t.window.get(), &MainWindow::StopOnSignal);
         std::raise(SIGTERM);
         EXPECT_TRUE(RunUntil([&t] { return !t.Page()->Logic().Active(); }));
       }},
      {"a reply lost in the middle",
       [](MotorsTab& t) {
         FlightControllerFaults faults;
         // A single over-long reply from the controller; the page has to give up motor control
         // without any action on the window.
         faults.longReply = 1;
         t.fc->InjectFaults(faults);
         EXPECT_TRUE(RunUntil([&t] { return !t.Page()->Logic().Active(); }));
       }},
      {"armed from the transmitter, then disarmed",
       [](MotorsTab& t) {
         t.fc->SetArmed(true);
         // Arming from the transmitter first disables the slider; only the disarm that follows
         // ends the session.
         EXPECT_TRUE(RunUntil([&t] { return !t.Page()->Control(2)->isEnabled(); }));
         t.fc->SetArmed(false);
         EXPECT_TRUE(RunUntil([&t] { return !t.Page()->Logic().Active(); }));
       }},
  };
  // The first event uses the window SetUp already made; each later one calls SetUp again, which
  // also starts a new controller and takes its stop values anew. Every ending is checked twice: by
  // the controller's current motor values and by the last command it accepted.
  for (const WindowEvent& e : events) {
    SCOPED_TRACE(e.name);
    if (!window) SetUp();
    e.happen(*this);
    EXPECT_FALSE(Page()->Logic().Active());
    EXPECT_EQ(fc->Motors(), stopped);
    EXPECT_EQ(LastTaken(), stopped);
    window.reset();
  }
}

}  // namespace
}  // namespace quorix
