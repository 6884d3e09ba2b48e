// Connecting the ESC on its signal wire ([C], [1]) through the connect-and-read workflow, over a
// pseudo-terminal: the ESC is waited for until it is powered up, Cancel ends the wait, and where nothing
// offers a Cancel (the text display of quorix-cli) the wait keeps to a few tries.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "EmulatedBootloaderEsc.h"
#include "base/CliMessages.h"
#include "base/EventLoop.h"
#include "firmware/FirmwareLibrary.h"
#include "logging/Progress.h"
#include "support/ScriptedMessages.h"
#include "workflow/ConnectRead.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

const EscType kF330{Mcu::F330, BootloaderKind::SiLabsQxb};
const EscType kM8{Mcu::ATmega8, BootloaderKind::AtmelQxb};
const QString kPrompt = QStringLiteral("Please connect ESC and power up (cycle power)");

class SignalWireConnectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SharedFirmwareLibrary().SetLibraryFolder(QStringLiteral(QUORIX_PROGRAM_DIR));
  }
  void TearDown() override { SetMessagePump({}); }

  // The ESC of `type` on its signal wire, powered off; `id` selected on its port.
  void Start(EscType type, InterfaceId id) {
    BootloaderEscConfig config;
    config.type = type;
    esc = std::make_unique<EmulatedBootloaderEsc>(std::move(config));
    esc->Start();
    esc->PowerOff();
    target = std::make_unique<Target>();
    session = std::make_unique<EscSession>();
    flow = std::make_unique<ConnectRead>(*target, *session);
    ASSERT_TRUE(flow->SelectInterface(id));
    target->SetPortName(esc->PortPath());
  }

  ScriptedMessages messages;
  std::unique_ptr<EmulatedBootloaderEsc> esc;
  std::unique_ptr<Target> target;
  std::unique_ptr<EscSession> session;
  std::unique_ptr<ConnectRead> flow;
};

enum class Reaction { PowerUp, Cancel };

struct PowerUpCase {
  const char* name;
  EscType esc;
  InterfaceId id;
  Reaction reaction;  // once the prompt shows
  bool connects;
};

// The ESC powered up only after the connect began is found, however long the user takes (here: the prompt
// has been pumped a while); Cancel ends the wait, with no error box.
TEST_F(SignalWireConnectTest, TheEscIsWaitedForUntilItIsPoweredUpOrCancelIsPressed) {
  constexpr int kPumpsBeforeReacting = 20;  // more than the tries of a connect without the wait
  const PowerUpCase cases[] = {
      {"SiLabs on [C], powered up late", kF330, InterfaceId::C, Reaction::PowerUp, true},
      {"Atmel on [1], powered up late", kM8, InterfaceId::One, Reaction::PowerUp, true},
      {"SiLabs on [C], Cancel", kF330, InterfaceId::C, Reaction::Cancel, false},
  };
  for (const PowerUpCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.esc, c.id);
    const qsizetype eventsBefore = messages.ProgressEvents().size();
    const int shownBefore = messages.Count();
    int pumpsUnderPrompt = 0;
    SetMessagePump([&] {
      if (!messages.ProgressVisible() || messages.LastProgress().text != kPrompt) return;
      if (++pumpsUnderPrompt != kPumpsBeforeReacting) return;
      if (c.reaction == Reaction::PowerUp)
        esc->PowerCycle();
      else
        ProgressCancel();
    });

    EXPECT_EQ(flow->ConnectAll(), c.connects);
    SetMessagePump({});
    EXPECT_GE(pumpsUnderPrompt, kPumpsBeforeReacting) << "the connect gave up before the user reacted";
    EXPECT_TRUE(messages.ProgressEvents()
                    .mid(eventsBefore)
                    .contains(QStringLiteral("show waiting cancel: ") + kPrompt));
    EXPECT_FALSE(messages.ProgressVisible()) << "the prompt is removed";
    EXPECT_EQ(target->IsTargetConnected(), c.connects);
    EXPECT_EQ(session->Slot(1).connected, c.connects);
    if (c.connects) {
      EXPECT_EQ(target->BootloaderKind(), target->SelectedFamily());
    } else {
      EXPECT_EQ(messages.Count(), shownBefore) << "Cancel is the user's: no error box";
    }
    flow->CloseAllConnections();
  }
}

// Where the progress is text (quorix-cli), nothing can press Cancel: the ESC gets a few tries with the
// prompt, and the failure says when to power it up.
TEST_F(SignalWireConnectTest, WithoutACancelToPressTheConnectKeepsToAFewTries) {
  Start(kF330, InterfaceId::C);
  QString printed;
  CliMessages cli;
  cli.SetSink([&printed](const QString& text) { printed += text; });
  const ScopedMessages cliMessages(cli);
  const ScopedProgressDisplay cliProgress(cli);
  // A wait that does not end by itself is ended here (and counted as the fault it is).
  constexpr int kEndlessPumps = 200;
  int pumpsUnderPrompt = 0;
  SetMessagePump([&] {
    if (ProgressWindowOpen() && ++pumpsUnderPrompt == kEndlessPumps) ProgressCancel();
  });

  EXPECT_FALSE(flow->ConnectAll());
  SetMessagePump({});
  EXPECT_LT(pumpsUnderPrompt, kEndlessPumps) << "the connect waited for a Cancel nobody can press";
  EXPECT_TRUE(printed.contains(kPrompt)) << printed.toStdString();
  EXPECT_TRUE(printed.contains(QStringLiteral("Connection to ESC failed!"))) << printed.toStdString();
  EXPECT_TRUE(printed.contains(QStringLiteral("power it up (cycle power) as the connection starts")))
      << printed.toStdString();
  EXPECT_FALSE(target->IsTargetConnected());
}

}  // namespace
