// The flight controller link against an emulated flight controller on a pseudo-terminal: identification,
// the motor check and its 3D rule, the armed refusal, the passthroughs and the ways a controller fails.

#include <gtest/gtest.h>

#include <memory>

#include "EmulatedFlightController.h"
#include "comm/fc/FlightControllerLink.h"
#include "support/ScriptedMessages.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

class FlightControllerLinkTest : public ::testing::Test {
 protected:
  // Resets the link before replacing the emulator, so the old link is destroyed while the port it
  // talks to still exists; loops call Start once per case, and every case gets a fresh emulator
  // and link.
  void Start(FlightControllerConfig config = {}) {
    link.reset();
    fc = std::make_unique<EmulatedFlightController>(std::move(config));
    fc->Start();
    link = std::make_unique<FlightControllerLink>();
    link->SetPortName(fc->PortPath());
  }
  // Counts how many requests with this MSP command code the emulator has recorded since Start
  // created it.
  int Count(int command) const { return static_cast<int>(fc->Requests().count(command)); }

  // Records the message texts the code under test shows; the texts pile up across the cases of a
  // loop, so some tests compare against a count taken before the case.
  ScriptedMessages messages;
  std::unique_ptr<EmulatedFlightController> fc;
  std::unique_ptr<FlightControllerLink> link;
};

// One emulated controller setup and the identity the link must read from it.
struct IdentityCase {
  const char* variant;
  int apiMajor, apiMinor;
  const char* board;
  bool reportEscCount;
  const char* name;     // the variant's display name
  const char* apiText;  // "0" when the controller does not tell
  int boardIndex;
  int escCount;  // after the 1-wire init
};

TEST_F(FlightControllerLinkTest, IdentifiesVariantsAndApiVersions) {
  // BTFL reports its own ESC count (4); for the others the count follows the board, for example
  // AFNA gives 6 and RMDO gives 8.
  const IdentityCase cases[] = {
      {"BTFL", 1, 40, "AFNA", true, "Betaflight", "1.40", 9, 4},
      {"CLFL", 1, 16, "RMDO", false, "Cleanflight", "1.16", 13, 8},
      {"BAFL", 1, 10, "XXXX", false, "Baseflight", "1.10", 0, 6},
      {"INAV", 2, 3, "SRF3", false, "UnknownVariant", "2.3", 15, 8},
      {"MWII", 0, 0, "AFNA", false, "UnknownVariant", "0", 0, 6},
  };
  for (const IdentityCase& c : cases) {
    SCOPED_TRACE(c.variant);
    FlightControllerConfig config;
    config.variant = QLatin1String(c.variant);
    config.apiMajor = c.apiMajor;
    config.apiMinor = c.apiMinor;
    config.board = QLatin1String(c.board);
    config.reportEscCount = c.reportEscCount;
    Start(config);
    // Each case connects to a newly started emulator; the message count checked below must stay at
    // zero.
    ASSERT_TRUE(link->ConnectMsp(false));
    const FcIdentity& id = link->Identity();
    EXPECT_EQ(id.VariantName(), QLatin1String(c.name));
    EXPECT_EQ(id.ApiVersionText(), QLatin1String(c.apiText));
    EXPECT_EQ(id.boardIndex, c.boardIndex);
    // Only the MultiWii case is identified through MSP_IDENT; the other variants answer the newer
    // requests and must not be sent MSP_IDENT at all.
    if (QLatin1String(c.variant) == QLatin1String("MWII")) {
      // Old MultiWii firmware answers MSP_IDENT only.
      EXPECT_EQ(Count(msp::MSP_IDENT), 1);
      EXPECT_EQ(id.multiWiiVersion, 240);
      EXPECT_EQ(link->LinkName(), QStringLiteral("FC MSP"));
    } else {
      EXPECT_EQ(Count(msp::MSP_IDENT), 0);
      EXPECT_EQ(link->LinkName(), QLatin1String(c.variant) + QStringLiteral(" MSP"));
      EXPECT_EQ(id.VersionText(), QStringLiteral("4.2.0"));
      EXPECT_EQ(id.buildDate, QStringLiteral("Dec 13 2026"));
      EXPECT_EQ(id.gitRevision, QStringLiteral("quorsim"));
    }
    // The ESC count is known only after the 1-wire init that this passthrough connect performs.
    ASSERT_TRUE(link->ConnectPassthrough(false));
    EXPECT_EQ(link->GetEscCount(), c.escCount);
    EXPECT_EQ(messages.Count(), 0);
    // Disconnecting clears the identity, so nothing read in this case can leak into the next one.
    link->Disconnect(true);
    EXPECT_EQ(link->Identity().VariantName(), QStringLiteral("UnknownVariant"));
  }
}

// One motor value, with and without 3D, and whether the link must call that motor running.
struct MotorCase {
  const char* name;
  bool feature3d;
  int value;
  bool running;
};

TEST_F(FlightControllerLinkTest, AMotorRunsAboveMincommandOrAwayFromNeutral3d) {
  // The stop value is 1460 with 3D and 1000 without. Without 3D, a motor runs above 1000. With 3D,
  // it runs whenever it is away from 1460, even though 1460 is itself above 1000.
  const MotorCase cases[] = {
      {"at mincommand", false, 1000, false},
      {"above mincommand", false, 1001, true},
      {"3D at neutral, above mincommand", true, 1460, false},
      {"3D below neutral", true, 1300, true},
      {"3D above neutral", true, 1600, true},
  };
  for (const MotorCase& c : cases) {
    SCOPED_TRACE(c.name);
    FlightControllerConfig config;
    config.feature3d = c.feature3d;
    Start(config);
    ASSERT_TRUE(link->ConnectMsp(false));
    // Only motor 2 is set; the other motors keep their stop value, so motor 2 alone decides the
    // result.
    fc->SetMotor(2, c.value);
    // Starts true so the check has to clear it for a running motor rather than leave it.
    bool stopped = true;
    EXPECT_TRUE(link->CheckMotorsStopped(stopped, false));
    EXPECT_EQ(stopped, !c.running);
    EXPECT_EQ(link->IsMotorRunning(2), c.running);
    // The default emulator has four motors.
    EXPECT_EQ(link->MotorsPresent(), 4);
    EXPECT_EQ(link->MotorStopValue(), c.feature3d ? 1460 : 1000);
  }
}

// An armed controller refuses motor commands and the passthrough; once disarmed, the same steps
// succeed.
TEST_F(FlightControllerLinkTest, AnArmedControllerRefusesMotorsAndThePassthrough) {
  FlightControllerConfig config;
  config.armed = true;
  Start(config);
  ASSERT_TRUE(link->ConnectMsp(false));
  ASSERT_TRUE(link->ReadStatus());
  EXPECT_TRUE(link->Armed());
  // Misc and motors are read before the values are set, the same order the disarmed attempt below
  // uses.
  link->ReadMisc();
  link->ReadMotors();
  link->SetAllMotorValues(1300);
  // The emulator logs the command as refused and leaves motor 0 at its stop value of 1000.
  EXPECT_FALSE(link->SendMotorValues());
  EXPECT_TRUE(link->LastReplyRefused());
  ASSERT_EQ(fc->MotorCommands().size(), 1);
  EXPECT_TRUE(fc->MotorCommands().front().refused);
  EXPECT_EQ(fc->Motors()[0], 1000);

  // With messages on, the refusal shows one box and no MSP_SET_1WIRE is ever sent.
  EXPECT_FALSE(link->ConnectPassthrough(true));
  EXPECT_EQ(messages.Texts(), QStringList{QStringLiteral(
                                  "Initialization of flight controller denied!\nPlease check all motors are "
                                  "disarmed!")});
  EXPECT_EQ(Count(msp::MSP_SET_1WIRE), 0);

  fc->SetArmed(false);
  ASSERT_TRUE(link->ConnectMsp(false));
  link->ReadMisc();
  link->ReadMotors();
  link->SetAllMotorValues(1300);
  EXPECT_TRUE(link->SendMotorValues());
  EXPECT_EQ(fc->Motors()[3], 1300);
  // Index 4 stays 0: only motors 0 to 3 exist, so the value goes to those four.
  EXPECT_EQ(fc->Motors()[4], 0);  // only the motors there are
}

// A fault that spoils one reply, and whether the link must see it as a refusal rather than a
// broken frame.
struct BadReplyCase {
  const char* name;
  const char* fault;
  bool refused;
};

// Each fault spoils one reply only (":1"). Only an error frame counts as a refusal; a short or
// corrupt frame is just a failure. The request after it must succeed.
TEST_F(FlightControllerLinkTest, ABadReplyFailsItsRequestAndTheNextOneWorks) {
  const BadReplyCase cases[] = {
      {"announces more than it carries", "long:1", false},
      {"wrong checksum", "corrupt:1", false},
      {"error frame", "error:1", true},
  };
  Start();
  ASSERT_TRUE(link->ConnectMsp(false));
  for (const BadReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    fc->InjectFaults(*FlightControllerFaults::Parse(QLatin1String(c.fault), nullptr));
    // Seeded with junk so the test shows that a failed request empties the reply buffer.
    QByteArray reply("stale");
    EXPECT_FALSE(link->Request(msp::MSP_STATUS, {}, &reply));
    EXPECT_TRUE(reply.isEmpty());
    EXPECT_EQ(link->LastReplyRefused(), c.refused);
    EXPECT_TRUE(link->Request(msp::MSP_STATUS, {}, &reply));
    // An MSP_STATUS reply from the emulator carries 11 bytes.
    EXPECT_EQ(reply.size(), 11);
  }
}

TEST_F(FlightControllerLinkTest, AControllerThatStopsAnsweringInTheMotorCheckIsNotTakenForStopped) {
  Start();
  ASSERT_TRUE(link->ConnectMsp(false));
  // Status and 3D are answered, then nothing.
  fc->InjectFaults(*FlightControllerFaults::Parse(QStringLiteral("silent:2"), nullptr));
  // Starts true so the check has to clear it; a controller that goes quiet must not read as
  // stopped.
  bool stopped = true;
  EXPECT_FALSE(link->CheckMotorsStopped(stopped, true));
  EXPECT_FALSE(stopped);
  EXPECT_EQ(messages.Texts(), QStringList{QStringLiteral(
                                  "Initialization of flight controller denied!\nPlease check all motors are "
                                  "stopped and disarmed!")});
}

// The emulator is configured silent from the start and then given one more answer, so the request
// below uses up the only reply and ConnectMsp meets silence.
TEST_F(FlightControllerLinkTest, ASilentControllerFailsToConnectWithOneMessage) {
  FlightControllerConfig config;
  config.faults.silentAfter = 0;
  Start(config);
  fc->InjectFaults(*FlightControllerFaults::Parse(QStringLiteral("silent:1"), nullptr));
  link->Request(msp::MSP_API_VERSION);  // the last answered request
  // The failed connect shows exactly one box and leaves the link disconnected.
  EXPECT_FALSE(link->ConnectMsp(true));
  EXPECT_FALSE(link->Connected());
  EXPECT_EQ(messages.Texts(), QStringList{QStringLiteral(
                                  "Connection to Flightcontroler failed!\nPlease check usb/serial Port- und "
                                  "power-connections to the Interface!")});
}

// The link must leave the command line on its own during ConnectMsp and then identify the
// controller as usual.
TEST_F(FlightControllerLinkTest, AControllerInItsCommandLineIsBroughtBackToMsp) {
  FlightControllerConfig config;
  config.faults.startInCli = true;
  Start(config);
  EXPECT_EQ(fc->CurrentMode(), EmulatedFlightController::Mode::Cli);
  ASSERT_TRUE(link->ConnectMsp(false));
  EXPECT_FALSE(link->InCliMode());
  EXPECT_EQ(fc->CurrentMode(), EmulatedFlightController::Mode::Msp);
  EXPECT_EQ(link->Identity().VariantName(), QStringLiteral("Betaflight"));
}

// The 1-wire passthrough starts with no ESC selected.
TEST_F(FlightControllerLinkTest, OneWirePassthroughSwitchesEscsAndRebootsOnDisconnect) {
  Start();
  ASSERT_TRUE(link->ConnectPassthrough(false));
  EXPECT_EQ(link->PassthroughKind(), FlightControllerLink::Passthrough::OneWire);
  EXPECT_EQ(link->PassthroughEsc(), FlightControllerLink::kNoEsc);
  ASSERT_TRUE(link->SelectPassthroughEsc(3));
  EXPECT_EQ(fc->PassthroughEsc(), 3);
  // Another ESC: the controller takes the line back first (a zero at 4800 baud).
  ASSERT_TRUE(link->SelectPassthroughEsc(2));
  EXPECT_EQ(fc->PassthroughEsc(), 2);
  EXPECT_EQ(link->BaudRate(), FlightControllerLink::kDefaultBaudRate);
  // Three MSP_SET_1WIRE requests: the init, then one for each selection. Switching from ESC 3 to
  // ESC 2 keeps the default baud rate.
  EXPECT_EQ(Count(msp::MSP_SET_1WIRE), 3);
  link->Disconnect(true);
  // Disconnecting reboots the controller once, which returns the emulator to MSP mode with no ESC
  // on the passthrough.
  EXPECT_EQ(Count(msp::MSP_REBOOT), 1);
  EXPECT_EQ(fc->CurrentMode(), EmulatedFlightController::Mode::Msp);
  EXPECT_EQ(fc->PassthroughEsc(), 0);
}

TEST_F(FlightControllerLinkTest, AnEscBeyondTheBoardIsRefusedWithoutASwitch) {
  FlightControllerConfig config;
  config.reportEscCount = false;  // the board table's count: AFroNAze, six
  Start(config);
  ASSERT_TRUE(link->ConnectPassthrough(false));
  // ESC 7 is past the six ESCs of this board, so it is refused with a message before any switch
  // request is sent.
  EXPECT_FALSE(link->SelectPassthroughEsc(7));
  EXPECT_EQ(messages.Texts(), QStringList{QStringLiteral("ESC number out of range for current board: 7")});
  EXPECT_EQ(Count(msp::MSP_SET_1WIRE), 1);  // the init only
}

// Which passthroughs the emulated controller answers, whether the link connects, and which kind it
// ends up using.
struct FallbackCase {
  const char* passthrough;
  bool connects;
  FlightControllerLink::Passthrough kind;
};

TEST_F(FlightControllerLinkTest, ARefused1WirePassthroughFallsBackTo4Way) {
  // "both" still uses 1-wire first. "4way" is reached by falling back after the refused 1-wire
  // init. "none" fails with a single message that names the firmware and its API version.
  const FallbackCase cases[] = {
      {"1wire", true, FlightControllerLink::Passthrough::OneWire},
      {"both", true, FlightControllerLink::Passthrough::OneWire},
      {"4way", true, FlightControllerLink::Passthrough::FourWay},
      {"none", false, FlightControllerLink::Passthrough::None},
  };
  for (const FallbackCase& c : cases) {
    SCOPED_TRACE(c.passthrough);
    FlightControllerConfig config;
    config.passthrough = *ParseFcPassthroughs(QLatin1String(c.passthrough));
    config.escs = 3;
    Start(config);
    // Messages pile up across cases, so only the ones this case adds are compared.
    const int shown = messages.Count();
    EXPECT_EQ(link->ConnectPassthrough(true, true), c.connects);
    EXPECT_EQ(link->PassthroughKind(), c.kind);
    if (c.connects) {
      EXPECT_EQ(messages.Count(), shown);
      // Whichever passthrough is used, the link reports the three ESCs configured in the emulator.
      EXPECT_EQ(link->GetEscCount(), 3);
    } else {
      ASSERT_EQ(messages.Count(), shown + 1);
      EXPECT_EQ(
          messages.Texts().back(),
          QStringLiteral("Initialization of ESC passthrough failed!\n\nFound Betaflight 4.2.0 with API "
                         "version 1.40, which answers neither the serial 1wire passthrough nor the 4way "
                         "passthrough.\nPlease update Betaflight to a newer revision!"));
    }
    link->Disconnect(true);
  }
}

// An API minor version and the text shown when a 1-wire init is refused and no fallback is asked
// for.
struct OneWireMessageCase {
  int apiMinor;
  const char* text;
};

TEST_F(FlightControllerLinkTest, ARefused1WirePassthroughAloneIsExplainedByTheApiVersion) {
  // Without the fallback argument, a 4-way-only controller fails. API 1.13 gets the hint to check
  // the revision; 1.12 gets the text about an outdated version.
  const OneWireMessageCase cases[] = {
      {13,
       "Initialization of serial 1wire passthrough failed!\n\nPlease check Betaflight revision for support "
       "of "
       "serial 1wire passthrough!"},
      {12,
       "Initialization of serial 1wire passthrough failed!\n\nFound Betaflight with API version 1.12 which "
       "most likely may not support connection with QuorixSuite\nPlease update Betaflight to a newer "
       "revision!"},
  };
  for (const OneWireMessageCase& c : cases) {
    SCOPED_TRACE(c.apiMinor);
    FlightControllerConfig config;
    config.passthrough = FcPassthroughs::FourWay;
    config.apiMinor = c.apiMinor;
    Start(config);
    const int shown = messages.Count();
    EXPECT_FALSE(link->ConnectPassthrough(true));
    ASSERT_EQ(messages.Count(), shown + 1);
    EXPECT_EQ(messages.Texts().back(), QLatin1String(c.text));
    EXPECT_FALSE(link->Connected());
  }
}

}  // namespace
