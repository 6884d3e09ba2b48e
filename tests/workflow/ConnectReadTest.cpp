// Connecting and reading through the target against the emulated 4-way board: in-process through the
// loopback, and once over a pseudo-terminal.
#include <gtest/gtest.h>

#include <QDir>

#include "FourWayBoard.h"
#include "base/Errors.h"
#include "comm/fourway/FourWayConnection.h"
#include "comm/transport/LoopbackTransport.h"
#include "firmware/DemoFirmware.h"
#include "firmware/FirmwareLibrary.h"
#include "settings/EscLayoutList.h"
#include "support/C2Sim.h"
#include "support/FlashCases.h"
#include "support/LoopbackTarget.h"
#include "support/ScriptedMessages.h"
#include "workflow/ConnectRead.h"
#include "workflow/SetupActions.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

// The two ESC kinds most cases use: an F330 behind the SiLabs bootloader and an ATmega8 behind the
// Atmel one. Their mismatch drives the interface-switch cases.
const EscType kF330{Mcu::F330, BootloaderKind::SiLabsQxb};
const EscType kM8{Mcu::ATmega8, BootloaderKind::AtmelQxb};

// A MULTI settings block for the ESC of `type` (the board's ESCs are MAIN).
QByteArray MultiBlock(bool atmel) {
  // Layout and MCU tag follow the family: Kestrel_8 with the m8 tag for Atmel, QX_12A with the
  // F330 tag for SiLabs. The mode is Multi.
  DemoRelease release;
  release.layoutName = atmel ? QStringLiteral("Kestrel_8") : QStringLiteral("QX_12A");
  release.mcuTag = atmel ? QStringLiteral("#QUORIX#Am8A#") : QStringLiteral("#QUORIX#F330#");
  release.mode = EscModeKind::Multi;
  return DemoSettingsBlock(release);
}

class ConnectReadTest : public ::testing::Test {
 protected:
  // The firmware library is shared by the whole process, so its folder is set once for the suite
  // and not put back afterwards.
  static void SetUpTestSuite() {
    SharedFirmwareLibrary().SetLibraryFolder(QStringLiteral(QUORIX_PROGRAM_DIR));
  }

  // Builds the stack in the order each part needs the last: board, target, session, flow, actions.
  // In-process the target reaches the board through a loopback context. With pty the board is
  // started on a pseudo-terminal, and the target, made with no context, gets the board's port path
  // last.
  void StartBoard(std::vector<EscType> escs, bool pty = false) {
    FourWayBoardConfig config;
    config.escs = std::move(escs);
    board = std::make_unique<FourWayBoard>(std::move(config));
    if (pty) {
      board->Start();
      target = std::make_unique<Target>();
    } else {
      target = std::make_unique<Target>(LoopbackTo(*board));
    }
    session = std::make_unique<EscSession>();
    flow = std::make_unique<ConnectRead>(*target, *session);
    actions = std::make_unique<SetupActions>(*flow);
    if (pty) target->SetPortName(board->PortPath());
  }
  // The settings of ESC `n` become a MULTI block.
  void MakeMulti(int n, bool atmel) {
    // The settings block lives in a different memory per family: the EEPROM from offset 0 on
    // Atmel, and the flash at kEepSiLabsAddress on SiLabs, kEepBlockSize bytes either way.
    board->WithEsc(n, [atmel](EmulatedEsc& esc) {
      if (atmel)
        esc.Eeprom().replace(0, kEepBlockSize, MultiBlock(true));
      else
        esc.Flash().replace(kEepSiLabsAddress, kEepBlockSize, MultiBlock(false));
    });
  }

  // Declared first, so it is destroyed last, after every member that could still show a message.
  ScriptedMessages messages;
  std::unique_ptr<FourWayBoard> board;
  std::unique_ptr<Target> target;
  std::unique_ptr<EscSession> session;
  std::unique_ptr<ConnectRead> flow;
  std::unique_ptr<SetupActions> actions;
};

// Every interface kind has its connection now; a row without one would say so in one sentence.
TEST_F(ConnectReadTest, EveryInterfaceHasItsConnectionAndARowWithoutOneSaysSo) {
  for (const InterfaceRow& row : InterfaceCatalogue()) {
    EXPECT_TRUE(row.available()) << row.label;
    // A copy with its make cleared stands for a row without a connection. None is skipped before
    // its text is taken.
    InterfaceRow without = row;
    without.make = nullptr;
    if (row.id == InterfaceId::None) continue;
    const QString text = without.UnavailableText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("The interface ") + QLatin1String(row.label)))
        << text.toStdString();
    // One full stop is taken as one sentence.
    EXPECT_EQ(text.count(QLatin1Char('.')), 1) << "one sentence: " << text.toStdString();
  }
}

TEST_F(ConnectReadTest, ReadsTheSettingsOfAnEscThroughItsC2Adapter) {
  // Opening the emulated library first gives it an F330 chip. The demonstration image is poked at
  // address 0 before any adapter loads the library.
  test::C2Sim sim;
  DemoRelease release;
  release.layoutName = QStringLiteral("QX_12A");
  release.mcuTag = QStringLiteral("#QUORIX#F330#");
  sim.Poke(DemoFlashImage(release), 0);
  ConnectionContext context;
  // The context offers only a C2 adapter factory, so interface A connects through the emulated
  // library rather than a serial line.
  context.c2Adapter = [] { return test::C2Sim::MakeAdapter(); };
  target = std::make_unique<Target>(context);
  session = std::make_unique<EscSession>();
  flow = std::make_unique<ConnectRead>(*target, *session);
  actions = std::make_unique<SetupActions>(*flow);
  ASSERT_TRUE(flow->SelectInterface(InterfaceId::A));
  // EC30000001 is the adapter the emulator answers to, the same name MakeConnection uses.
  target->SetPortName(QStringLiteral("EC30000001"));
  EXPECT_TRUE(actions->ReadSetup()) << messages.Texts().join(QStringLiteral(" | ")).toStdString();
  EXPECT_EQ(messages.Texts().last(), QStringLiteral("ESC#1 setup read successfully"));
  EXPECT_EQ(session->EditedSettings().LayoutName, QStringLiteral("QX_12A"));
  EXPECT_FALSE(session->Slot(1).locked);
  EXPECT_EQ(flow->GetFirmwareState(), FirmwareState::Valid);
  // The end of the body destroys sim before the fixture's members, so actions and flow are
  // released here, while sim's library handle is still open.
  actions.reset();
  flow.reset();
}

TEST_F(ConnectReadTest, ReadsFourEscsAndTellsOfTheOneInAnotherMode) {
  // One pass over the loopback and one over a pseudo-terminal. The members are reset at the end of
  // each pass, so the next one starts from a new board.
  for (const bool pty : {false, true}) {
    // While local lives it takes the boxes, so each pass counts only its own.
    ScriptedMessages local;
    StartBoard({kF330, kF330, kF330, kF330}, pty);
    // ESC 4 alone becomes MULTI, so ESC 1 is master and ESC 4 is connected but left out of the
    // selection.
    MakeMulti(4, false);
    ASSERT_TRUE(flow->SelectInterface(InterfaceId::D));
    EXPECT_TRUE(actions->ReadSetup());
    ASSERT_EQ(local.Count(), 2) << local.Texts().join(QStringLiteral(" | ")).toStdString();
    const QString summary = local.Texts()[0];
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Found Multiple ESC configuration in SiLabs mode:")));
    EXPECT_TRUE(summary.contains(QStringLiteral("[MASTER]")));
    EXPECT_TRUE(summary.contains(QStringLiteral("ESC Mode different from Master")));
    // Slot 5 lies beyond the four ESCs and is listed with dashes.
    EXPECT_TRUE(summary.contains(QStringLiteral("ESC# 5 :  ---")));
    EXPECT_EQ(local.Texts()[1], QStringLiteral("ESC#1 setup read successfully"));
    EXPECT_TRUE(session->MultipleEscMode());
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(session->Slot(n).selected) << n;
    EXPECT_FALSE(session->Slot(4).selected);
    EXPECT_TRUE(session->Slot(4).connected);
    EXPECT_TRUE(session->Slot(4).modeDiffers);
    EXPECT_FALSE(session->Slot(5).connected);
    EXPECT_EQ(session->SelectedEscCount(), 3);
    EXPECT_EQ(session->MasterEsc(), 1);
    EXPECT_TRUE(session->EditedSettings().HasLayout());
    EXPECT_EQ(session->EditedSettings().LayoutName, QStringLiteral("QX_12A"));
    EXPECT_EQ(flow->GetFirmwareState(), FirmwareState::Valid);
    EXPECT_EQ(board->Writes(), 0) << "a read writes nothing";
    EXPECT_TRUE(flow->DisconnectAll());
    EXPECT_FALSE(target->IsInterfaceConnected());
    EXPECT_EQ(session->SelectedEscCount(), 0) << "closing the interface clears the slots";
    actions.reset();
    flow.reset();
    target.reset();
    board.reset();
  }
}

TEST_F(ConnectReadTest, TheWrongInterfaceIsFoundAndSwitchedOnYes) {
  struct Case {
    const char* what;
    EscType esc;
    InterfaceId selected;
    int answer;
    InterfaceId expectedInterface;
    bool read;
  };
  // Each case answers the switch question once. Yes moves to the interface the ESC answers in and
  // the read succeeds; No keeps the selection and the read fails.
  for (const Case& c : {Case{"SiLabs ESC, Atmel selected, Yes", kF330, InterfaceId::Two, MsgResult::Yes,
                             InterfaceId::D, true},
                        Case{"SiLabs ESC, Atmel selected, No", kF330, InterfaceId::Two, MsgResult::No,
                             InterfaceId::Two, false},
                        Case{"Atmel ESC, SiLabs selected, Yes", kM8, InterfaceId::D, MsgResult::Yes,
                             InterfaceId::Two, true}}) {
    ScriptedMessages local;
    StartBoard({c.esc});
    ASSERT_TRUE(flow->SelectInterface(c.selected)) << c.what;
    local.Answer({c.answer});
    EXPECT_EQ(actions->ReadSetup(), c.read) << c.what;
    EXPECT_EQ(target->SelectedInterface(), c.expectedInterface) << c.what;
    const QStringList texts = local.Texts();
    // value(0) gives an empty string when no switch question was shown, so the check below fails
    // instead of indexing past the end.
    const QString question = texts.filter(QStringLiteral("Switch to")).value(0);
    EXPECT_TRUE(question.startsWith(QStringLiteral("Expected "))) << c.what << texts.join('|').toStdString();
    EXPECT_EQ(local.UnusedAnswers(), 0) << c.what;
    EXPECT_EQ(session->EditedSettings().HasLayout(), c.read) << c.what;
  }
}

// The workflow reports the interface the ESC answers in and leaves the selection alone; the switch is the
// front end's, and the read runs again only in the interface the front end selected.
TEST_F(ConnectReadTest, AnEscInAnotherInterfaceIsReportedAndTheFrontEndSwitches) {
  StartBoard({kM8});
  ASSERT_TRUE(flow->SelectInterface(InterfaceId::D));
  ASSERT_TRUE(flow->OpenInterface(true));
  // An ATmega8 does not connect in the SiLabs interface D. FindInterfaceMatch then names interface
  // Two and the two bootloader kinds.
  EXPECT_FALSE(flow->ConnectTarget(false));
  const std::optional<InterfaceMatch> match = flow->FindInterfaceMatch();
  ASSERT_TRUE(match);
  EXPECT_EQ(match->id, InterfaceId::Two);
  EXPECT_EQ(match->expected, QStringLiteral("SILABS Quorix Bootloader"));
  EXPECT_EQ(match->found, QStringLiteral("ATMEL Quorix Bootloader"));
  EXPECT_EQ(target->SelectedInterface(), InterfaceId::D) << "finding it switches nothing";
  EXPECT_EQ(messages.Count(), 0) << messages.Texts().join('|').toStdString();

  // Shared by both cases and cleared before each read, so each case sees only its own switch
  // requests.
  std::vector<InterfaceId> switches;
  struct Case {
    const char* what;
    bool switchSelects;
    bool read;
    InterfaceId selected;
  };
  for (const Case& c : {Case{"the front end keeps its interface", false, false, InterfaceId::D},
                        Case{"the front end switches", true, true, InterfaceId::Two}}) {
    ScriptedMessages local;
    local.Answer({MsgResult::Yes});
    // The callback stands in for the front end: it records each requested interface and selects it
    // only in the switching case. Its result tells ReadSetup whether the switch took place.
    SetupActions actions(*flow, [&](InterfaceId id) {
      switches.push_back(id);
      return c.switchSelects && flow->SelectInterface(id);
    });
    switches.clear();
    EXPECT_EQ(actions.ReadSetup(), c.read) << c.what;
    EXPECT_EQ(switches, std::vector<InterfaceId>{InterfaceId::Two}) << c.what;
    EXPECT_EQ(target->SelectedInterface(), c.selected) << c.what;
    EXPECT_EQ(local.Texts().filter(QStringLiteral("Switch to")).size(), 1) << c.what;
    EXPECT_EQ(session->EditedSettings().HasLayout(), c.read) << c.what;
  }
}

TEST_F(ConnectReadTest, ABoardThatStopsAnsweringEndsTheReadClearlyAndWritesNothing) {
  struct Case {
    const char* what;
    bool pty;
    FourWayFaults faults;
  };
  std::vector<Case> cases;
  // Each frame count gives two cases: the board vanishing over the pty, and the ESC losing power
  // over the loopback. Four counts make eight cases.
  for (const int after : {1, 3, 6, 10}) {
    FourWayFaults gone;
    gone.boardGoneAfter = after;
    cases.push_back({"board unplugged (pty)", true, gone});
    FourWayFaults lost;
    lost.escLostAfter = after;
    cases.push_back({"ESC lost power", false, lost});
  }
  for (const Case& c : cases) {
    // Each case sets one of the two counts, so max picks that one for the label; e.g. escLostAfter
    // 6 gives "after frame 6".
    const std::string what = std::string(c.what) + " after frame " +
                             std::to_string(std::max(c.faults.boardGoneAfter, c.faults.escLostAfter));
    ScriptedMessages local;
    StartBoard({kF330, kF330}, c.pty);
    ASSERT_TRUE(flow->SelectInterface(InterfaceId::D)) << what;
    ASSERT_TRUE(flow->OpenInterface(true)) << what;
    // Faults come in only after the interface opened, so it is the read that meets them.
    board->InjectFaults(c.faults);
    bool ok = true;
    // A failed read may return false or throw SilentAbort; both count as a failure here.
    try {
      ok = actions->ReadSetup();
    } catch (const SilentAbort&) {
      ok = false;
    }
    EXPECT_EQ(board->Writes(), 0) << what;
    if (!ok) {
      EXPECT_FALSE(local.Texts().isEmpty()) << "the user is told: " << what;
      // The page shows nothing, or what the master ESC held when it was last read.
      const EscSettings& master = session->Slot(session->MasterEsc()).settings;
      // Passes when the page holds no layout, or holds exactly what the master slot holds.
      EXPECT_TRUE(!session->EditedSettings().HasLayout() ||
                  (master.HasLayout() && session->EditedSettings().IsSameSettings(&master, true, true, true)))
          << what;
    }
    // A slot that takes part holds settings that were read.
    for (int n = 1; n <= kMaxEscs; ++n)
      if (session->Slot(n).selected) {
        EXPECT_TRUE(session->Slot(n).settings.HasLayout()) << what << " slot " << n;
      }
    actions.reset();
    flow.reset();
    target.reset();
    board.reset();
  }
}

TEST_F(ConnectReadTest, FirmwareStatesOfTheBlockRead) {
  StartBoard({kF330});
  ASSERT_TRUE(flow->SelectInterface(InterfaceId::D));
  DemoRelease release = FlashRelease("QX_12A", "#QUORIX#F330#");
  const QByteArray valid = DemoSettingsBlock(release);
  QByteArray failed = valid;
  // The name field, offsets 96 to 111, holds kFlashFailedMarker padded with spaces.
  failed.replace(96, 16, QByteArray(kFlashFailedMarker).leftJustified(16, ' '));
  QByteArray old = valid;
  old[2] = 6;  // layout revision below 7
  // A block of release 9.0 is one this workflow classes as Unsupported.
  release.mainRevision = 9;
  release.subRevision = 0;
  const QByteArray nine = DemoSettingsBlock(release);
  struct Case {
    const char* what;
    bool locked;
    QByteArray block;
    FirmwareState state;
    bool emptied;
  };
  for (const Case& c : {Case{"locked", true, valid, FirmwareState::Locked, false},
                        Case{"erased", false, QByteArray(112, char(0xFF)), FirmwareState::Erased, true},
                        Case{"valid", false, valid, FirmwareState::Valid, false},
                        Case{"flash failed", false, failed, FirmwareState::FlashFailed, false},
                        Case{"revision 9.0", false, nine, FirmwareState::Unsupported, false},
                        Case{"layout revision 6", false, old, FirmwareState::Unsupported, false},
                        Case{"nothing read", false, {}, FirmwareState::Unknown, true}}) {
    QByteArray block = c.block;
    // The call returns true for every state except Valid and records the state. Erased and Unknown
    // also empty the block passed in, which is why it is a copy.
    EXPECT_EQ(flow->ClassifyFirmwareState(c.locked, block), c.state != FirmwareState::Valid) << c.what;
    EXPECT_EQ(flow->GetFirmwareState(), c.state) << c.what;
    EXPECT_EQ(block.isEmpty(), c.emptied) << c.what;
  }
}

TEST_F(ConnectReadTest, AnErasedEscIsOfferedAFlashAndCancelLeavesIt) {
  StartBoard({kF330});
  // Filling the 112 bytes at kEepSiLabsAddress with 0xFF erases ESC 1's settings block and leaves
  // the rest of its flash as it was.
  board->WithEsc(
      1, [](EmulatedEsc& esc) { esc.Flash().replace(kEepSiLabsAddress, 112, QByteArray(112, char(0xFF))); });
  ASSERT_TRUE(flow->SelectInterface(InterfaceId::D));
  // Cancel refuses the offered flash. The read then fails with the state still Erased and nothing
  // written.
  messages.Answer({MsgResult::Cancel});
  EXPECT_FALSE(actions->ReadSetup());
  EXPECT_EQ(
      messages.Texts().filter(QStringLiteral("Flash")),
      QStringList{QStringLiteral("ESC#1 seems to be erased before.\n\nDo You want to Flash it with Quorix "
                                 "Firmware?")});
  EXPECT_EQ(flow->GetFirmwareState(), FirmwareState::Erased);
  EXPECT_EQ(session->StatusText(), QStringLiteral("ESC#1 setup read failed"));
  EXPECT_EQ(board->Writes(), 0);
}

TEST_F(ConnectReadTest, DemonstrationImagesGoToEmulatedBoardsOnly) {
  const DemoRelease release = FlashRelease("QX_12A", "#QUORIX#F330#");
  const QByteArray demo = DemoFlashImage(release);
  for (const bool emulated : {true, false}) {
    ScriptedMessages local;
    FourWayBoardConfig config;
    config.escs = {kF330};
    // markEmulated decides whether the board's port counts as an emulator's. The same image is
    // taken in one pass and refused in the other.
    config.markEmulated = emulated;
    board = std::make_unique<FourWayBoard>(config);
    target = std::make_unique<Target>(LoopbackTo(*board));
    ASSERT_TRUE(target->SelectInterface(InterfaceId::D));
    ASSERT_TRUE(target->OpenInterface(false));
    target->SelectEsc(1);
    ASSERT_TRUE(target->ConnectEsc(false));
    EXPECT_EQ(target->IsEmulatedTarget(), emulated);
    // Counted after connecting, so only the flash attempt can change the count.
    const int writes = board->Writes();
    if (emulated) {
      EXPECT_TRUE(target->FlashFirmware(demo, {}, true, true));
    } else {
      EXPECT_THROW(target->FlashFirmware(demo, {}, true, true), SilentAbort);
      EXPECT_EQ(board->Writes(), writes) << "nothing was written";
      ASSERT_EQ(local.Count(), 1);
      EXPECT_TRUE(local.Texts()[0].startsWith(QStringLiteral("The chosen image is a demonstration image")));
    }
  }
}

// An emulator the program started itself marks its port; a connection on any other port is a real one.
TEST_F(ConnectReadTest, OnlyTheMarkedEmulatorPortCountsAsEmulated) {
  FourWayBoardConfig config;
  config.escs = {kF330};
  config.markEmulated = false;
  board = std::make_unique<FourWayBoard>(config);
  target = std::make_unique<Target>(LoopbackTo(*board));
  ASSERT_TRUE(target->SelectInterface(InterfaceId::D));
  // A pseudo-terminal path that no emulator marked.
  target->SetPortName(QStringLiteral("/dev/pts/97"));
  ASSERT_TRUE(target->OpenInterface(false));
  EXPECT_FALSE(target->IsEmulatedTarget());
  // Marking another port changes nothing. Only marking the connection's own port makes the target
  // emulated.
  target->MarkEmulatedPort(QStringLiteral("/dev/pts/98"));
  EXPECT_FALSE(target->IsEmulatedTarget());
  target->MarkEmulatedPort(target->PortName());
  EXPECT_TRUE(target->IsEmulatedTarget());
}

// Every flash goes through the target, which takes a demonstration image for an emulated ESC only: on a
// real one it would leave an ESC unable to drive its motor.
TEST_F(ConnectReadTest, DemonstrationImagesAreFlashedToEmulatedEscsOnly) {
  const DemoRelease release = FlashRelease("QX_12A", "#QUORIX#F330#");
  const QByteArray demo = DemoFlashImage(release);
  for (const bool emulated : {true, false}) {
    ScriptedMessages local;
    FourWayBoardConfig config;
    config.escs = {kF330};
    config.markEmulated = emulated;
    board = std::make_unique<FourWayBoard>(std::move(config));
    target = std::make_unique<Target>(LoopbackTo(*board));
    session = std::make_unique<EscSession>();
    flow = std::make_unique<ConnectRead>(*target, *session);
    actions = std::make_unique<SetupActions>(*flow);
    ASSERT_TRUE(flow->SelectInterface(InterfaceId::D));
    ASSERT_TRUE(flow->OpenInterface(true));
    ASSERT_TRUE(flow->ConnectTarget(true)) << emulated;
    EXPECT_EQ(target->IsEmulatedTarget(), emulated);
    // Taken before the flash: the refused pass compares the whole flash with it, and the accepted
    // pass finds the image from address 0.
    const QByteArray before = board->Flash(1);
    if (emulated) {
      EXPECT_TRUE(target->FlashFirmware(demo, {}, true, true));
      EXPECT_TRUE(board->Flash(1).left(demo.size()) == demo);
    } else {
      EXPECT_THROW(target->FlashFirmware(demo, {}, true, true), SilentAbort);
      EXPECT_TRUE(board->Flash(1) == before) << "nothing was written";
      ASSERT_EQ(local.Count(), 1);
      EXPECT_TRUE(local.Texts()[0].startsWith(
          QStringLiteral("The chosen image is a demonstration image of QuorixSuite, not motor firmware.\n")))
          << local.Texts()[0].toStdString();
    }
  }
}

}  // namespace
