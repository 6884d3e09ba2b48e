// Writing the edited settings to the ESCs of the emulated 4-way board, in-process through the loopback:
// which bytes reach which ESC, what is skipped, what is refused, and what a failure leaves behind.
#include <gtest/gtest.h>

#include <QDir>

#include "FourWayBoard.h"
#include "base/DataFolder.h"
#include "comm/fourway/FourWayConnection.h"
#include "comm/fourway/FourWayProtocol.h"
#include "comm/transport/LoopbackTransport.h"
#include "firmware/DemoFirmware.h"
#include "firmware/FirmwareLibrary.h"
#include "support/ScriptedMessages.h"
#include "support/TempFolder.h"
#include "workflow/ConnectRead.h"
#include "workflow/SettingsBackup.h"
#include "workflow/SetupActions.h"
#include "workflow/SetupWriter.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

using P = EepParam;

const EscType kF330{Mcu::F330, BootloaderKind::SiLabsQxb};
constexpr int kNameOffset = 96;

QByteArray BlockOf(FourWayBoard& board, int n) {
  return board.Flash(n).mid(kEepSiLabsAddress, kEepBlockSize);
}

// The settings ESC `n` of the board holds.
EscSettings SettingsOf(FourWayBoard& board, int n) {
  EscSettings q;
  QByteArray block = BlockOf(board, n);
  EXPECT_TRUE(q.DecodeBlock(block, false, true)) << "ESC#" << n;
  return q;
}

int Param(FourWayBoard& board, int n, P param) {
  return *SettingsOf(board, n).ParamByte(param);
}

class SetupWriterTest : public ::testing::Test, protected TempFolder {
 protected:
  static void SetUpTestSuite() {
    SharedFirmwareLibrary().SetLibraryFolder(QStringLiteral(QUORIX_PROGRAM_DIR));
  }
  void SetUp() override { SetDataFolder(dir.path()); }

  // A board with `count` SiLabs ESCs on a loopback whose device side is `answer` (the board by default).
  void StartBoard(int count, LoopbackTransport::Answer answer = {}) {
    FourWayBoardConfig config;
    config.escs.assign(static_cast<size_t>(count), kF330);
    board = std::make_unique<FourWayBoard>(std::move(config));
    FourWayBoard& b = *board;
    if (!answer) answer = [&b](const QByteArray& in) { return b.HandleBytes(in); };
    ConnectionContext context;
    context.serialLine = [answer, &b] {
      return std::make_unique<LoopbackTransport>(answer, [&b] { return b.HungUp(); });
    };
    target = std::make_unique<Target>(std::move(context));
    session = std::make_unique<EscSession>();
    flow = std::make_unique<ConnectRead>(*target, *session);
    actions = std::make_unique<SetupActions>(*flow);
    writer = std::make_unique<SetupWriter>(*flow);
  }
  // Sets a byte of ESC n's settings block as if it had been written that way.
  void SetByte(int n, P param, int value) {
    board->WithEsc(
        n, [&](EmulatedEsc& esc) { esc.Flash()[kEepSiLabsAddress + EepOffset(param)] = char(value); });
  }
  void SetName(int n, const QByteArray& name) {
    board->WithEsc(n, [&](EmulatedEsc& esc) {
      esc.Flash().replace(kEepSiLabsAddress + kNameOffset, 16, name.leftJustified(16, ' '));
    });
  }
  // Connects and reads the board as Read Setup does (its two boxes shown and gone).
  void Read() {
    ScriptedMessages quiet;
    ASSERT_TRUE(flow->SelectInterface(InterfaceId::D));
    ASSERT_TRUE(actions->ReadSetup()) << quiet.Texts().join('|').toStdString();
  }
  QStringList Statuses() const {
    QStringList s;
    for (const SetupWriter::Outcome& o : writer->Outcomes())
      s << QStringLiteral("%1:%2").arg(o.esc).arg(o.status);
    return s;
  }

  ScriptedMessages messages;
  std::unique_ptr<FourWayBoard> board;
  std::unique_ptr<Target> target;
  std::unique_ptr<EscSession> session;
  std::unique_ptr<ConnectRead> flow;
  std::unique_ptr<SetupActions> actions;
  std::unique_ptr<SetupWriter> writer;
};

// Every ESC takes the edited values; the master also its name, throttle range and direction; the slaves keep
// their names, and their throttle range and direction unless the sync options are checked.
TEST_F(SetupWriterTest, TheSyncOptionsDecideWhatTheSlavesTake) {
  struct Case {
    bool mergeThrottle;
    bool mergeMotorDir;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    const std::string what =
        "throttle " + std::to_string(c.mergeThrottle) + ", direction " + std::to_string(c.mergeMotorDir);
    StartBoard(4);
    for (int n = 2; n <= 4; ++n) {
      SetName(n, "Slave " + QByteArray::number(n));
      SetByte(n, P::Eep_Pgm_Ppm_Min_Throttle, 30 + n);
      SetByte(n, P::Eep_Pgm_Ppm_Max_Throttle, 200 + n);
      SetByte(n, P::Eep_Pgm_Direction, 2);
    }
    Read();
    const int startupPower = Param(*board, 1, P::Eep_Pgm_Startup_Pwr);
    EscSettings& edited = session->EditedSettings();
    edited.Eep_Pgm_Startup_Pwr = static_cast<std::uint8_t>(startupPower == 5 ? 6 : 5);
    edited.Eep_Pgm_Ppm_Min_Throttle = 50;
    edited.Eep_Pgm_Ppm_Max_Throttle = 180;
    edited.Eep_Pgm_Direction = 3;
    edited.Name = QStringLiteral("Main rotor");
    session->mergeThrottle = c.mergeThrottle;
    session->mergeMotorDir = c.mergeMotorDir;
    const int writes = board->Writes();
    // The master's new name, and the bidirectional motor this MAIN firmware does not offer (asked once).
    messages.Answer({MsgResult::Yes, MsgResult::Yes});
    EXPECT_TRUE(writer->WriteSetup()) << what;

    EXPECT_EQ(Statuses(), (QStringList{"1:Write OK.", "2:Write OK.", "3:Write OK.", "4:Write OK."})) << what;
    EXPECT_EQ(board->Writes() - writes, 4 * 2) << "an erase and a write per ESC: " << what;
    EXPECT_EQ(messages.Texts().last(),
              QStringLiteral("Multiple ESC Write successfull:\n\nESC#1: Write OK.\n\n"
                             "ESC#2: Write OK.\n\nESC#3: Write OK.\n\nESC#4: Write OK."))
        << what;
    for (int n = 1; n <= 4; ++n) {
      const EscSettings q = SettingsOf(*board, n);
      const bool master = n == 1;
      EXPECT_EQ(q.Eep_Pgm_Startup_Pwr, edited.Eep_Pgm_Startup_Pwr) << what << " ESC#" << n;
      EXPECT_EQ(q.Name, master ? QStringLiteral("Main rotor") : QStringLiteral("Slave %1").arg(n))
          << what << " ESC#" << n;
      const bool throttle = master || c.mergeThrottle;
      EXPECT_EQ(q.Eep_Pgm_Ppm_Min_Throttle, throttle ? 50 : 30 + n) << what << " ESC#" << n;
      EXPECT_EQ(q.Eep_Pgm_Ppm_Max_Throttle, throttle ? 180 : 200 + n) << what << " ESC#" << n;
      EXPECT_EQ(q.Eep_Pgm_Direction, master || c.mergeMotorDir ? 3 : 2) << what << " ESC#" << n;
      EXPECT_EQ(session->Slot(n).text, QStringLiteral("Write OK.")) << what << " ESC#" << n;
    }
    // A copy of each ESC's settings before its write.
    EXPECT_EQ(SettingsBackup::List().size(), 4) << what;
    EXPECT_EQ(session->EditedSettings().Name, QStringLiteral("Main rotor"))
        << "the master read again: " << what;
    for (const SettingsBackup::Entry& e : SettingsBackup::List()) QFile::remove(e.filePath);
    messages.Answer({});
  }
}

TEST_F(SetupWriterTest, UnchangedSettingsAreNotWritten) {
  for (const int count : {1, 3}) {
    StartBoard(count);
    Read();
    const int writes = board->Writes();
    ScriptedMessages local;
    EXPECT_TRUE(writer->WriteSetup()) << count;
    EXPECT_EQ(board->Writes(), writes) << count;
    EXPECT_TRUE(SettingsBackup::List().isEmpty()) << "no write, no backup";
    for (const SetupWriter::Outcome& o : writer->Outcomes()) {
      EXPECT_EQ(o.status, QStringLiteral("Nothing to write. ESC already updated.")) << count;
      EXPECT_FALSE(o.written);
    }
    EXPECT_EQ(local.Texts().last(),
              count == 1 ? QStringLiteral("ESC#1: Nothing to write. ESC already updated.")
                         : QStringLiteral("Multiple ESC Write successfull:\n\nESC#1: Nothing to "
                                          "write. ESC already updated.\n\nESC#2: Nothing to "
                                          "write. ESC already updated.\n\nESC#3: Nothing to "
                                          "write. ESC already updated."));
    // Without success infos the same write shows nothing.
    session->showSuccessInfos = false;
    ScriptedMessages silent;
    EXPECT_TRUE(writer->WriteSetup());
    EXPECT_EQ(silent.Count(), 0) << silent.Texts().join('|').toStdString();
  }
}

// A value the catalogue does not offer for the ESC is written only when the user agrees, asked once for
// every ESC of the write; without the agreement no ESC is written.
TEST_F(SetupWriterTest, ValuesOutsideTheCatalogueAreWrittenOnlyWhenConfirmed) {
  for (const int count : {1, 2}) {
    for (const bool agree : {false, true}) {
      const std::string what = std::to_string(count) + " ESCs, " + (agree ? "agreed" : "declined");
      StartBoard(count);
      Read();
      std::vector<QByteArray> before;
      for (int n = 1; n <= count; ++n) before.push_back(BlockOf(*board, n));
      const int writes = board->Writes();
      session->EditedSettings().Eep_Pgm_Direction = 7;
      session->mergeMotorDir = true;
      ScriptedMessages local;
      local.Answer({agree ? MsgResult::Yes : MsgResult::No});
      EXPECT_EQ(writer->WriteSetup(), agree) << what;

      QStringList questions;
      for (const ScriptedMessages::ShownBox& box : local.Shown())
        if (box.kind == MsgKind::Confirmation) questions << box.text;
      ASSERT_EQ(questions.size(), 1) << what << ": " << local.Texts().join('|').toStdString();
      EXPECT_TRUE(questions[0].startsWith(
          QStringLiteral("These settings hold values that the ESC's firmware does not offer:\n"
                         "Eep_Pgm_Direction=7 (Motor Direction: 1 ")))
          << questions[0].toStdString();
      EXPECT_TRUE(questions[0].endsWith(QStringLiteral("\n\nWrite them to the ESC anyway?")));
      for (int n = 1; n <= count; ++n) {
        if (agree) {
          EXPECT_EQ(Param(*board, n, P::Eep_Pgm_Direction), 7) << what << " ESC#" << n;
          EXPECT_EQ(session->Slot(n).text, QStringLiteral("Write OK.")) << what;
        } else {
          EXPECT_EQ(BlockOf(*board, n), before[size_t(n - 1)]) << what << " ESC#" << n;
          EXPECT_EQ(session->Slot(n).text,
                    QStringLiteral("Write Failed. Nothing was written: values the ESC's firmware does not "
                                   "offer were not confirmed."))
              << what;
        }
      }
      if (!agree) {
        EXPECT_EQ(board->Writes(), writes) << what;
      }
      for (const SettingsBackup::Entry& e : SettingsBackup::List()) QFile::remove(e.filePath);
    }
  }
}

// ESCs the write must not touch: one whose last flash failed, and one in another mode than the master.
TEST_F(SetupWriterTest, AnEscThatMustNotBeWrittenIsRefusedAndTheOthersAreWritten) {
  struct Case {
    const char* what;
    std::function<void(FourWayBoard&)> prepare;
    QString status;
  };
  DemoRelease multi;
  multi.layoutName = QStringLiteral("QX_12A");
  multi.mcuTag = QStringLiteral("#QUORIX#F330#");
  multi.mode = EscModeKind::Multi;
  const QByteArray multiBlock = DemoSettingsBlock(multi);
  const std::vector<Case> cases{
      {"flash-failed marker",
       [](FourWayBoard& b) {
         b.WithEsc(2, [](EmulatedEsc& esc) {
           esc.Flash().replace(kEepSiLabsAddress + kNameOffset, 16,
                               QByteArray(kFlashFailedMarker).leftJustified(16, ' '));
         });
       },
       QStringLiteral(
           "Prior atempt to flash the ESC failed\\nWriting settings is prohibited.\\n\\nPlease retry the "
           "flash procedure first")},
      {"another mode",
       [&multiBlock](FourWayBoard& b) {
         b.WithEsc(
             2, [&](EmulatedEsc& esc) { esc.Flash().replace(kEepSiLabsAddress, kEepBlockSize, multiBlock); });
       },
       QStringLiteral("Cannot apply settings: ESC mode (MAIN - TAIL - MULTI) does not match.")},
  };
  for (const Case& c : cases) {
    StartBoard(3);
    c.prepare(*board);
    Read();
    EXPECT_FALSE(session->Slot(2).selected) << "not selected by the read: " << c.what;
    session->Slot(2).selected = true;  // the user adds it
    const QByteArray before = BlockOf(*board, 2);
    session->EditedSettings().Eep_Pgm_Beep_Strength = 77;
    ScriptedMessages local;
    EXPECT_FALSE(writer->WriteSetup()) << c.what;
    EXPECT_EQ(BlockOf(*board, 2), before) << "nothing written to ESC#2: " << c.what;
    EXPECT_EQ(Statuses(), (QStringList{"1:Write OK.", "2:" + c.status, "3:Write OK."})) << c.what;
    EXPECT_EQ(Param(*board, 3, P::Eep_Pgm_Beep_Strength), 77) << c.what;
    EXPECT_EQ(session->Slot(2).text, c.status) << c.what;
    ASSERT_FALSE(local.Shown().isEmpty()) << c.what;
    EXPECT_EQ(local.Shown().last().kind, MsgKind::Error) << c.what;
    EXPECT_EQ(local.Texts().last(),
              QStringLiteral("Multiple ESC Write failed:\n\nESC#1: Write OK.\n\nESC#2: ") +
                  QString(c.status).replace(QLatin1String("\\n"), QLatin1String("\n")) +
                  QStringLiteral("\n\nESC#3: Write OK."))
        << c.what;
  }
}

// An ESC whose flash does not keep what was written: the write is reported failed for it by name, also when
// the difference lies where the settings comparison does not look (a slave's name).
TEST_F(SetupWriterTest, AFailedVerificationNamesTheEsc) {
  struct Case {
    const char* what;
    int offset;  // of the byte that does not take
    char value;  // what it holds instead
  };
  for (const Case& c : {Case{"a setting", EepOffset(P::Eep_Pgm_Beep_Strength), 0},
                        Case{"the slave's name", kNameOffset, 'X'}}) {
    QByteArray lastBlock;
    FourWayBoard* b = nullptr;
    // After every change of ESC#2's settings block one byte of it holds another value than what came.
    StartBoard(3, [&](const QByteArray& in) {
      const QByteArray out = b->HandleBytes(in);
      const QByteArray now = BlockOf(*b, 2);
      if (now != lastBlock && now != QByteArray(kEepBlockSize, char(0xFF))) {
        b->WithEsc(2, [&](EmulatedEsc& esc) { esc.Flash()[kEepSiLabsAddress + c.offset] = c.value; });
        lastBlock = BlockOf(*b, 2);
      }
      return out;
    });
    b = board.get();
    lastBlock = BlockOf(*b, 2);
    Read();
    session->EditedSettings().Eep_Pgm_Beep_Strength = 77;
    ScriptedMessages local;
    EXPECT_FALSE(writer->WriteSetup()) << c.what;
    EXPECT_EQ(Statuses(), (QStringList{"1:Write OK.", "2:Write Failed.", "3:Write OK."})) << c.what;
    EXPECT_EQ(
        local.Texts().last(),
        QStringLiteral(
            "Multiple ESC Write failed:\n\nESC#1: Write OK.\n\nESC#2: Write Failed.\n\nESC#3: Write OK."))
        << c.what;
    EXPECT_EQ(session->Slot(2).text, QStringLiteral("Write Failed.")) << c.what;
    EXPECT_TRUE(session->Slot(2).settings.HasLayout()) << "examined again: " << c.what;
  }
}

// The write lands but the reply to the read that follows it is lost or damaged on the line: the block is
// read once more, and the write is reported as done.
TEST_F(SetupWriterTest, AWriteWhoseReadBackReplyIsLostIsReadOnceMore) {
  for (const bool drop : {true, false}) {
    const char* what = drop ? "reply lost" : "reply damaged";
    FourWayBoard* b = nullptr;
    int writesBefore = -1;  // set once the board has been read
    bool faulted = false;
    StartBoard(1, [&](const QByteArray& in) {
      QByteArray out = b->HandleBytes(in);
      const bool read = in.size() > 1 && std::uint8_t(in[1]) == CommandCode(cmd_DeviceRead);
      if (read && !faulted && writesBefore >= 0 && b->Writes() > writesBefore) {
        faulted = true;
        if (drop)
          out.clear();
        else
          out[out.size() - 1] = char(out[out.size() - 1] ^ 0x01);
      }
      return out;
    });
    b = board.get();
    Read();
    writesBefore = board->Writes();
    session->EditedSettings().Eep_Pgm_Beep_Strength = 77;
    ScriptedMessages local;
    EXPECT_TRUE(writer->WriteSetup()) << what << ": " << local.Texts().join('|').toStdString();
    EXPECT_TRUE(faulted) << what;
    EXPECT_EQ(Statuses(), QStringList{"1:Write OK."}) << what;
    EXPECT_EQ(Param(*board, 1, P::Eep_Pgm_Beep_Strength), 77) << what;
  }
}

// ESC#2 loses power for good after its settings page was erased: its write fails and says so, the ESCs
// before and after it are written, and the failure box lists them all.
TEST_F(SetupWriterTest, AnEscThatStopsAnsweringMidWriteIsReportedAndTheOthersAreWritten) {
  FourWayBoard* b = nullptr;
  bool gone = false;
  StartBoard(4, [&](const QByteArray& in) {
    const QByteArray out = b->HandleBytes(in);
    if (!gone && BlockOf(*b, 2) == QByteArray(kEepBlockSize, char(0xFF))) {
      gone = true;
      // Its reset vector no longer leads to the bootloader: after the power cut it never answers again.
      b->WithEsc(2, [](EmulatedEsc& esc) {
        esc.Flash()[0] = char(0x75);
        esc.PowerOff();
      });
    }
    return out;
  });
  b = board.get();
  Read();
  session->EditedSettings().Eep_Pgm_Beep_Strength = 77;
  ScriptedMessages local;
  bool ok = true;
  EXPECT_NO_THROW(ok = writer->WriteSetup());
  EXPECT_FALSE(ok);
  ASSERT_TRUE(gone);
  ASSERT_EQ(writer->Outcomes().size(), 4u);
  EXPECT_EQ(Statuses().value(0), QStringLiteral("1:Write OK."));
  EXPECT_FALSE(writer->Outcomes()[1].ok);
  EXPECT_TRUE(writer->Outcomes()[1].status.startsWith(QStringLiteral("Write Failed.")))
      << Statuses().join('|').toStdString();
  EXPECT_EQ(Statuses().mid(2), (QStringList{"3:Write OK.", "4:Write OK."}));
  for (const int n : {1, 3, 4}) EXPECT_EQ(Param(*board, n, P::Eep_Pgm_Beep_Strength), 77) << n;
  const QString box = local.Texts().last();
  EXPECT_TRUE(box.startsWith(
      QStringLiteral("Multiple ESC Write failed:\n\nESC#1: Write OK.\n\nESC#2: Write Failed.")))
      << box.toStdString();
  EXPECT_TRUE(box.endsWith(QStringLiteral("ESC#3: Write OK.\n\nESC#4: Write OK."))) << box.toStdString();
  EXPECT_EQ(session->EditedSettings().Eep_Pgm_Beep_Strength, 77) << "the master read again holds the edit";
  EXPECT_EQ(session->Slot(2).text, writer->Outcomes()[1].status);
  // The copy saved before the write keeps what ESC#2 held.
  EXPECT_EQ(SettingsBackup::List().size(), 4);
}

// The line went away after the read (the slots keep what was read): the write opens the interface again,
// which clears the slots, and still writes the user's edits to the ESCs chosen.
TEST_F(SetupWriterTest, AWriteAfterTheLineWasLostOpensItAgainAndKeepsTheEdits) {
  StartBoard(3);
  Read();
  session->EditedSettings().Eep_Pgm_Beep_Strength = 66;
  ASSERT_TRUE(target->CloseInterface());
  ASSERT_EQ(session->SelectedEscCount(), 3);
  ScriptedMessages local;
  EXPECT_TRUE(writer->WriteSetup()) << local.Texts().join('|').toStdString();
  EXPECT_EQ(Statuses(), (QStringList{"1:Write OK.", "2:Write OK.", "3:Write OK."}));
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(Param(*board, n, P::Eep_Pgm_Beep_Strength), 66) << n;
}

// The master's name: a new one is asked for; No keeps the ESC's, and with nothing else changed nothing is
// written.
TEST_F(SetupWriterTest, TheMasterIsAskedForItsNewName) {
  struct Case {
    int answer;
    QString status;
    QString name;
  };
  for (const Case& c :
       {Case{MsgResult::Yes, QStringLiteral("Write OK."), QStringLiteral("Renamed")},
        Case{MsgResult::No, QStringLiteral("Nothing to write. ESC already matches with the parameters."),
             QStringLiteral("Emulated (demo)")}}) {
    StartBoard(1);
    Read();
    session->EditedSettings().Name = QStringLiteral("Renamed");
    const int writes = board->Writes();
    ScriptedMessages local;
    local.Answer({c.answer});
    EXPECT_TRUE(writer->WriteSetup());
    EXPECT_EQ(local.Texts().value(0),
              QStringLiteral("Target name is: \"Emulated (demo)\"\nChange target name to \"Renamed\"?"));
    EXPECT_EQ(Statuses(), QStringList{"1:" + c.status});
    EXPECT_EQ(SettingsOf(*board, 1).Name, c.name);
    EXPECT_EQ(board->Writes() > writes, c.answer == MsgResult::Yes);
  }
}

}  // namespace

namespace {

TEST_F(SetupWriterTest, AnEscWhoseSettingsCannotBeReadIsToldToHaveNothingWritten) {
  FourWayBoard* b = nullptr;
  bool refuseReads = false;
  StartBoard(1, [&](const QByteArray& in) {
    // The ESC stops answering reads: the write never starts.
    if (refuseReads && in.size() > 1 && std::uint8_t(in[1]) == CommandCode(cmd_DeviceRead))
      return QByteArray();
    return b->HandleBytes(in);
  });
  b = board.get();
  Read();
  session->EditedSettings().Eep_Pgm_Beep_Strength = 77;
  refuseReads = true;
  const int writes = board->Writes();
  ScriptedMessages local;
  EXPECT_FALSE(writer->WriteSetup());
  ASSERT_EQ(writer->Outcomes().size(), 1u);
  EXPECT_TRUE(writer->Outcomes()[0].status.contains(QStringLiteral("Nothing was written")))
      << writer->Outcomes()[0].status.toStdString();
  EXPECT_EQ(board->Writes(), writes);
}

}  // namespace
