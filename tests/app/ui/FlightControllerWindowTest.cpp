// The main window through a flight controller, driven by its real actions offscreen: the ESCs behind the
// emulated controller of --demo fc (1-wire passthrough), and an Atmel controller that offers only the 4-way
// passthrough, connected, checked and read; disconnecting gives the controller back to MSP.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QToolButton>

#include "EmulatedFlightController.h"
#include "app/DemoBench.h"
#include "app/ui/MainWindow.h"
#include "base/DataFolder.h"
#include "comm/fc/FlightControllerLink.h"
#include "comm/fc/MspProtocol.h"
#include "firmware/FirmwareLibrary.h"
#include "support/ScriptedMessages.h"
#include "support/TempFolder.h"
#include "support/WindowActions.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

class FlightControllerWindowTest : public ::testing::Test, protected TempFolder {
 protected:
  void SetUp() override {
    SetDataFolder(dir.path());
    SharedFirmwareLibrary().SetLibraryFolder(QStringLiteral(QUORIX_PROGRAM_DIR));
  }
  void Open(EmulatedFlightController& fc, const QString& port, const QString& label) {
    window = std::make_unique<MainWindow>();
    window->resize(1366, 768);
    window->show();
    window->AddExtraPort(port, QStringLiteral("Flight controller (emulated)"));
    TriggerAction(*window, InterfaceOf(*InterfaceOfLabel(label)).action);
    window->ChoosePort(port);
    Q_UNUSED(fc);
  }
  QString EscButton(int n) const {
    auto* b = window->findChild<QToolButton*>(QStringLiteral("sbtnESC_%1").arg(n));
    EXPECT_NE(b, nullptr) << n;
    return b ? b->text() : QString();
  }

  ScriptedMessages messages;
  std::unique_ptr<MainWindow> window;
};

struct Case {
  const char* name;
  const char* label;    // the interface
  bool fourWay;         // the controller offers only the 4-way passthrough
  const char* summary;  // the multiple-ESC summary names the family so
};

TEST_F(FlightControllerWindowTest, ConnectsChecksAndReadsTheEscsBehindTheController) {
  const Case cases[] = {
      {"--demo fc, 1-wire", "E", false, "Found Multiple ESC configuration in SiLabs mode:"},
      {"4-way only, Atmel", "6", true, "Found Multiple ESC configuration in Atmel mode:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<DemoBench> bench;
    std::unique_ptr<EmulatedFlightController> own;
    EmulatedFlightController* fc = nullptr;
    if (c.fourWay) {
      FlightControllerConfig config;
      config.passthrough = FcPassthroughs::FourWay;
      config.esc = EscType{Mcu::ATmega8, BootloaderKind::AtmelQxb};
      config.escs = 3;
      own = std::make_unique<EmulatedFlightController>(config);
      own->Start();
      fc = own.get();
    } else {
      bench = std::make_unique<DemoBench>(DemoBench::Family::FlightController);
      ASSERT_EQ(bench->Interface(), *InterfaceOfLabel(QStringLiteral("E")));
      fc = bench->FlightController();
    }
    const int shownBefore = messages.Count();
    Open(*fc, fc->PortPath(), QLatin1String(c.label));
    ASSERT_EQ(window->GetTarget().SelectedInterface(), *InterfaceOfLabel(QLatin1String(c.label)));

    TriggerAction(*window, "actConnect");
    ASSERT_TRUE(window->GetTarget().IsInterfaceConnected()) << messages.Texts().join('|').toStdString();
    EXPECT_TRUE(window->findChild<QGroupBox*>(QStringLiteral("grb_MultipleESC"))->isVisible());
    EXPECT_EQ(fc->Requests().contains(msp::MSP_SET_PASSTHROUGH), c.fourWay);
    // The controller itself, for the motor tests: its motor count.
    FlightControllerLink* link = window->GetTarget().FlightController();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetEscCount(), c.fourWay ? 3 : 4);

    TriggerAction(*window, "actReadSetup");
    const QStringList shown = messages.Texts().mid(shownBefore);
    ASSERT_EQ(shown.size(), 2) << shown.join('|').toStdString();
    EXPECT_TRUE(shown[0].startsWith(QLatin1String(c.summary))) << shown[0].toStdString();
    EXPECT_EQ(shown[1], QStringLiteral("ESC#1 setup read successfully"));
    // The ESCs behind the controller, and no more: --demo fc's ESC 4 runs MULTI.
    const QStringList buttons{EscButton(1), EscButton(2), EscButton(3), EscButton(4), EscButton(5)};
    EXPECT_EQ(buttons,
              c.fourWay ? QStringList({"1", "2", "3", "", ""}) : QStringList({"1", "2", "3", "m", ""}));
    // Reading never drives a motor.
    EXPECT_TRUE(fc->MotorCommands().isEmpty());

    TriggerAction(*window, "actConnect");
    EXPECT_FALSE(window->GetTarget().IsInterfaceConnected());
    EXPECT_EQ(fc->CurrentMode(), EmulatedFlightController::Mode::Msp);
    window.reset();
  }
}

}  // namespace
