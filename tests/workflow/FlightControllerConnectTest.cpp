// Connecting the ESCs behind the emulated flight controller through the connect-and-read workflow, over a
// pseudo-terminal: the wait for an ESC powered up late (and its Cancel), and an ESC of the other family,
// for which the other interface is offered.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "EmulatedFlightController.h"
#include "base/EventLoop.h"
#include "base/ScopeGuard.h"
#include "firmware/FirmwareLibrary.h"
#include "logging/Progress.h"
#include "support/ScriptedMessages.h"
#include "workflow/ConnectRead.h"
#include "workflow/SetupActions.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

const EscType kM8{Mcu::ATmega8, BootloaderKind::AtmelQxb};
const QString kPowerUpPrompt =
    QStringLiteral("show waiting cancel: Please connect ESC and power up (cycle power)");
const QString kNotice = QStringLiteral("Waiting for Flight Controller ...");

class FlightControllerConnectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SharedFirmwareLibrary().SetLibraryFolder(QStringLiteral(QUORIX_PROGRAM_DIR));
  }
  void TearDown() override {
    SetMessagePump({});
    SetHourglassHandler({});
  }

  void Start(FlightControllerConfig config, InterfaceId id) {
    fc = std::make_unique<EmulatedFlightController>(std::move(config));
    fc->Start();
    target = std::make_unique<Target>();
    session = std::make_unique<EscSession>();
    flow = std::make_unique<ConnectRead>(*target, *session);
    ASSERT_TRUE(flow->SelectInterface(id));
    target->SetPortName(fc->PortPath());
  }
  // Runs `whenShown` once, from the message pump, as soon as the progress window shows `event`.
  void OnProgress(const QString& event, std::function<void()> whenShown) {
    SetMessagePump([this, event, whenShown, done = false]() mutable {
      if (!done && messages.ProgressVisible() && messages.ProgressEvents().last() == event) {
        done = true;
        whenShown();
      }
    });
  }

  ScriptedMessages messages;
  std::unique_ptr<EmulatedFlightController> fc;
  std::unique_ptr<Target> target;
  std::unique_ptr<EscSession> session;
  std::unique_ptr<ConnectRead> flow;
};

enum class Reaction { PowerUp, Cancel };

struct PowerUpCase {
  const char* name;
  std::vector<int> selected;  // the ESCs taking part
  int current;                // the ESC connected, powered up only once the prompt shows
  Reaction reaction;
  bool prompted;  // connecting waits with the prompt
  bool connects;
};

// Behind the controller the ESC is waited for while it is the master and the only one selected; otherwise
// a few tries, so that an absent ESC among several does not hold the others up.
TEST_F(FlightControllerConnectTest, TheMasterAloneIsWaitedForUntilItIsPoweredUp) {
  const PowerUpCase cases[] = {
      {"master alone, powered up late", {1}, 1, Reaction::PowerUp, true, true},
      {"master alone, Cancel", {1}, 1, Reaction::Cancel, true, false},
      {"two ESCs selected", {1, 2}, 1, Reaction::PowerUp, false, false},
      {"an ESC other than the master", {1}, 2, Reaction::PowerUp, false, false},
  };
  for (const PowerUpCase& c : cases) {
    SCOPED_TRACE(c.name);
    FlightControllerConfig config;
    config.escs = 2;
    Start(config, InterfaceId::E);
    ASSERT_TRUE(flow->OpenInterface(true));
    for (const int n : c.selected) session->Slot(n).selected = true;
    session->SelectCurrentEsc(c.current, false);
    fc->OneWireEsc(c.current).PowerOff();
    const qsizetype eventsBefore = messages.ProgressEvents().size();
    const int shownBefore = messages.Count();
    OnProgress(kPowerUpPrompt, [&] {
      if (c.reaction == Reaction::PowerUp)
        fc->OneWireEsc(c.current).PowerCycle();
      else
        ProgressCancel();
    });

    EXPECT_EQ(flow->ConnectTarget(true), c.connects);
    EXPECT_EQ(messages.ProgressEvents().mid(eventsBefore).contains(kPowerUpPrompt), c.prompted);
    EXPECT_EQ(target->IsTargetConnected(), c.connects);
    EXPECT_EQ(session->Slot(c.current).connected, c.connects);
    if (c.reaction == Reaction::Cancel) {
      EXPECT_EQ(messages.Count(), shownBefore) << "Cancel is the user's: no error box";
    }
    SetMessagePump({});
    flow->CloseAllConnections();
    EXPECT_EQ(fc->CurrentMode(), EmulatedFlightController::Mode::Msp);
  }
}

struct MismatchCase {
  const char* name;
  EscType escs;
  FcPassthroughs passthrough;  // the 1-wire one is taken where the controller offers it
  InterfaceId selected;
  bool readSetup;  // Read Setup, which asks; else the switch a failed write makes, which does not ask
  int answer;      // to "Switch to ... mode?"
  const char* question;
  InterfaceId afterwards;
  const char* summary;  // the multiple-ESC check in the interface switched to ("" for none)
};

// A Quorix bootloader of the other family behind the controller, through either passthrough: the user is
// asked every time (also where a failed write would switch without asking), Yes switches to the
// controller's other interface, gives the restarted controller its time under the notice and checks its
// ESCs again; No leaves everything as it was.
TEST_F(FlightControllerConnectTest, AnEscOfTheOtherFamilyIsAlwaysAskedForAndYesSwitches) {
  const char* toAtmel =
      "Expected SILABS Quorix Bootloader device, but ATMEL Quorix Bootloader device found\n"
      "Switch to ATMEL Quorix Bootloader mode?";
  const char* toSiLabs =
      "Expected ATMEL Quorix Bootloader device, but SILABS Quorix Bootloader device found\n"
      "Switch to SILABS Quorix Bootloader mode?";
  const MismatchCase cases[] = {
      {"Atmel ESCs, [E], Read Setup, Yes", kM8, FcPassthroughs::Both, InterfaceId::E, true, MsgResult::Yes,
       toAtmel, InterfaceId::Six, "Found Multiple ESC configuration in Atmel mode:"},
      {"Atmel ESCs, [E], Read Setup, No", kM8, FcPassthroughs::Both, InterfaceId::E, true, MsgResult::No,
       toAtmel, InterfaceId::E, ""},
      {"SiLabs ESCs, [6], a write's switch, Yes", EscType{}, FcPassthroughs::Both, InterfaceId::Six, false,
       MsgResult::Yes, toSiLabs, InterfaceId::E, ""},
      {"Atmel ESCs behind the 4-way passthrough, [E], Read Setup, Yes", kM8, FcPassthroughs::FourWay,
       InterfaceId::E, true, MsgResult::Yes, toAtmel, InterfaceId::Six,
       "Found Multiple ESC configuration in Atmel mode:"},
      {"SiLabs ESCs behind the 4-way passthrough, [6], a write's switch, Yes", EscType{},
       FcPassthroughs::FourWay, InterfaceId::Six, false, MsgResult::Yes, toSiLabs, InterfaceId::E, ""},
  };
  for (const MismatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    FlightControllerConfig config;
    config.escs = 2;
    config.esc = c.escs;
    config.passthrough = c.passthrough;
    Start(config, c.selected);

    int hourglass = 0;
    int pumpedUnderNotice = 0;
    bool busyUnderNotice = true;
    SetHourglassHandler([&hourglass](bool on) { hourglass += on ? 1 : -1; });
    SetMessagePump([&] {
      if (messages.ProgressVisible() && messages.LastProgress().text == kNotice) {
        ++pumpedUnderNotice;
        busyUnderNotice = busyUnderNotice && hourglass > 0;
      }
    });
    const int shownBefore = messages.Count();
    const qsizetype eventsBefore = messages.ProgressEvents().size();
    messages.Answer({c.answer});
    SetupActions actions(*flow);
    const bool yes = c.answer == MsgResult::Yes;
    if (c.readSetup) {
      EXPECT_EQ(actions.ReadSetup(), yes);
    } else {
      ASSERT_TRUE(flow->OpenInterface(true));
      session->SelectCurrentEsc(1, false);
      EXPECT_FALSE(flow->ConnectTarget(true)) << "an ESC of the other family is not the interface's";
      EXPECT_TRUE(session->Slot(1).kindMismatch);
      EXPECT_EQ(actions.SwitchToMatchingInterface(false), yes);
    }
    const QStringList shown = messages.Texts().mid(shownBefore);
    EXPECT_EQ(shown.filter(QStringLiteral("Switch to")), QStringList{QLatin1String(c.question)})
        << shown.join('|').toStdString();
    EXPECT_EQ(messages.UnusedAnswers(), 0);
    EXPECT_EQ(target->SelectedInterface(), c.afterwards);
    if (*c.summary) {
      const qsizetype question = shown.indexOf(QLatin1String(c.question));
      EXPECT_TRUE(shown.mid(question).filter(QLatin1String(c.summary)).size() == 1)
          << "checked again after the switch: " << shown.join('|').toStdString();
      EXPECT_EQ(shown.last(), QStringLiteral("ESC#1 setup read successfully"));
    }
    const QStringList events = messages.ProgressEvents().mid(eventsBefore);
    const qsizetype notice = events.indexOf(QStringLiteral("show waiting: ") + kNotice);
    EXPECT_EQ(notice >= 0, yes) << events.join('|').toStdString();
    if (yes) {
      EXPECT_EQ(events.value(notice + 1), QStringLiteral("hide")) << "the notice is removed";
      EXPECT_GT(pumpedUnderNotice, 0) << "the windows stay alive meanwhile";
      EXPECT_TRUE(busyUnderNotice) << "with the busy cursor";
    }
    EXPECT_EQ(hourglass, 0);
    SetMessagePump({});
    SetHourglassHandler({});
    flow->CloseAllConnections();
    EXPECT_EQ(fc->CurrentMode(), EmulatedFlightController::Mode::Msp);
  }
}

}  // namespace
