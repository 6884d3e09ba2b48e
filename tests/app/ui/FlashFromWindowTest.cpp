// Flashing from the main window, offscreen, through its real actions against an emulated 4-way board on a
// pseudo-terminal: the flash assistant and the confirmation dialog answered as a user would, the other
// questions scripted.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

#include "FourWayBoard.h"
#include "app/ui/ConfirmFlashDialog.h"
#include "app/ui/FlashAssistant.h"
#include "app/ui/MainWindow.h"
#include "base/DataFolder.h"
#include "base/IntelHex.h"
#include "firmware/DemoFirmware.h"
#include "firmware/FirmwareLibrary.h"
#include "settings/SetupFiles.h"
#include "support/FlashCases.h"
#include "support/KeepPicture.h"
#include "support/ModalDialogs.h"
#include "support/ScriptedMessages.h"
#include "support/SettingsReads.h"
#include "support/TempFolder.h"
#include "support/WindowActions.h"
#include "workflow/SavedFolders.h"
#include "workflow/SettingsBackup.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

const EscType kF330{Mcu::F330, BootloaderKind::SiLabsQxb};
const EscType kM8{Mcu::ATmega8, BootloaderKind::AtmelQxb};
const EscType kM8Sk{Mcu::ATmega8, BootloaderKind::AtmelSk};

// Settings of the ESC's own, other than any release's defaults.
struct Personal {
  QString name;
  int startupPower;
  int direction;
  int beepStrength;
};

EscSettings Decoded(QByteArray block) {
  EscSettings q;
  q.AcceptUnlisted = true;
  EXPECT_TRUE(q.DecodeBlock(block, false, false));
  return q;
}

class FlashFromWindowTest : public ::testing::Test, protected TempFolder {
 protected:
  void SetUp() override {
    SetDataFolder(dir.path());
    SharedFirmwareLibrary().SetLibraryFolder(QStringLiteral(QUORIX_PROGRAM_DIR));
  }
  void TearDown() override {
    window.reset();
    if (board) board->Stop();
  }
  // A board with `escs` on a pseudo-terminal and the window on it with interface `index` chosen.
  void Open(std::vector<EscType> escs, InterfaceId index, bool emulated = true) {
    FourWayBoardConfig config;
    config.escs = std::move(escs);
    config.markEmulated = emulated;
    board = std::make_unique<FourWayBoard>(std::move(config));
    atmel = InterfaceOf(index).family == McuFamilyKind::Atmel;
    board->Start();
    window = std::make_unique<MainWindow>();
    window->resize(1366, 768);
    window->show();
    window->AddExtraPort(board->PortPath(), QStringLiteral("Quorix 4way-if (emulated)"));
    Trigger(InterfaceOf(index).action);
    window->ChoosePort(board->PortPath());
    ASSERT_EQ(window->GetTarget().SelectedInterface(), index);
  }
  void Trigger(const char* name) const { TriggerAction(*window, name); }
  QByteArray EscBlock(int n) {
    return atmel ? board->Eeprom(n).left(kEepBlockSize)
                 : board->Flash(n).mid(kEepSiLabsAddress, kEepBlockSize);
  }
  EscSettings EscNow(int n) { return Decoded(EscBlock(n)); }
  void Personalise(int n, const Personal& p) {
    EscSettings q = EscNow(n);
    q.Name = p.name;
    q.Eep_Pgm_Startup_Pwr = p.startupPower;
    q.Eep_Pgm_Direction = p.direction;
    q.Eep_Pgm_Beep_Strength = p.beepStrength;
    QByteArray block = EscBlock(n);
    ASSERT_TRUE(q.EncodeBlock(block, true, true));
    board->WithEsc(n, [&](EmulatedEsc& esc) {
      if (atmel)
        esc.Eeprom().replace(0, block.size(), block);
      else
        esc.Flash().replace(kEepSiLabsAddress, block.size(), block);
    });
  }
  void ExpectPersonal(int n, const Personal& p, int revision) {
    const EscSettings now = EscNow(n);
    EXPECT_EQ(now.FirmwareRevision(), revision) << "ESC " << n;
    EXPECT_EQ(now.Name, p.name) << "ESC " << n;
    EXPECT_EQ(now.Eep_Pgm_Startup_Pwr, p.startupPower) << "ESC " << n;
    EXPECT_EQ(now.Eep_Pgm_Direction, p.direction) << "ESC " << n;
    EXPECT_EQ(now.Eep_Pgm_Beep_Strength, p.beepStrength) << "ESC " << n;
  }
  // In the assistant: all revisions, then the line "[Rev: revision] layout MODE", OK.
  void PickInAssistant(const QString& line, QStringList* seen = nullptr) {
    dialogs.WhenShown([line, seen](QWidget* d) {
      auto* assistant = qobject_cast<FlashAssistant*>(d);
      ASSERT_NE(assistant, nullptr) << d->metaObject()->className();
      if (seen) *seen << assistant->windowTitle();
      auto* layouts = assistant->findChild<QComboBox*>(QStringLiteral("cbxESCLayout"));
      layouts->setCurrentIndex(0);
      emit layouts->activated(0);
      auto* revisions = assistant->findChild<QComboBox*>(QStringLiteral("cbxRevision"));
      revisions->setCurrentIndex(FlashAssistantModel::kAllRevisions);
      emit revisions->activated(FlashAssistantModel::kAllRevisions);
      auto* list = assistant->findChild<QListWidget*>(QStringLiteral("lbxFirmware"));
      const QList<QListWidgetItem*> found = list->findItems(line, Qt::MatchStartsWith);
      ASSERT_EQ(found.size(), 1) << line.toStdString();
      list->setCurrentItem(found.first());
      KeepPicture(assistant, QStringLiteral("FlashAssistant"));
      assistant->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    });
  }
  // The confirmation dialog: its texts are kept, `before` runs, then Yes or No.
  void AnswerConfirm(bool yes, std::function<void()> before = {}) {
    dialogs.WhenShown([this, yes, before](QWidget* d) {
      auto* confirm = qobject_cast<ConfirmFlashDialog*>(d);
      ASSERT_NE(confirm, nullptr) << d->metaObject()->className();
      QStringList texts;
      for (const char* name : {"lblInfo", "lblFlashTo", "lbSevereWarning", "lblWarning", "lblBootloader"}) {
        auto* label = confirm->findChild<QLabel*>(QLatin1String(name));
        texts << (label && label->isVisibleTo(confirm) ? label->text() : QString());
      }
      confirmed << texts;
      KeepPicture(confirm,
                  texts[2].isEmpty() ? QStringLiteral("ConfirmFlash") : QStringLiteral("ConfirmFlashSevere"));
      if (before) before();
      confirm->findChild<QPushButton*>(yes ? QStringLiteral("btnYes") : QStringLiteral("btnNo"))->click();
    });
  }
  QString ButtonHint(int n) const {
    auto* b = window->findChild<QToolButton*>(QStringLiteral("sbtnESC_%1").arg(n));
    return b ? b->toolTip() : QString();
  }
  QString AllTexts() const { return messages.Texts().join(QStringLiteral(" | ")); }

  ScriptedMessages messages;
  ModalDialogs dialogs;
  std::unique_ptr<FourWayBoard> board;
  std::unique_ptr<MainWindow> window;
  bool atmel = false;
  QList<QStringList> confirmed;  // per confirmation: info, image, severe, warning, bootloader
};

// Each 4-way mode flashes an older release of the ESC's own design from the assistant, and the settings the
// ESC had are written onto it after the question.
TEST_F(FlashFromWindowTest, EachFourWayModeFlashesFromTheAssistantWithTheSettingsCarriedOver) {
  struct Case {
    const char* what;
    EscType esc;
    int index;
    const char* line;
    int revision;
    bool translated;  // another settings layout: the translation is asked too
  };
  const Case cases[] = {
      {"[B] C2", kF330, 1, "[Rev: 14.0] Quorix QX 12A (demo) MAIN", 140, false},
      {"[D] SiLabs bootloader", kF330, 3, "[Rev: 14.0] Quorix QX 12A (demo) MAIN", 140, false},
      {"[2] Atmel bootloader", kM8, 6, "[Rev: 13.2] Kestrel 8A (demo) MAIN", 132, true},
      {"[3] SK bootloader", kM8Sk, 7, "[Rev: 13.2] Kestrel 8A (demo) MAIN", 132, true},
  };
  const Personal mine{QStringLiteral("Bench ESC"), 5, 2, 77};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMessages local;
    QDir(SettingsBackup::Folder()).removeRecursively();
    Open({c.esc}, InterfaceFromStored(c.index));
    Personalise(1, mine);
    Trigger("actReadSetup");
    ASSERT_EQ(window->Session().EditedSettings().Name, mine.name) << local.Texts().join('|').toStdString();
    PickInAssistant(QString::fromLatin1(c.line));
    AnswerConfirm(true);
    local.Answer({MsgResult::Yes});  // write the settings the ESC had
    if (c.translated) local.Answer({MsgResult::Yes});
    Trigger("actFlashQuorix");
    EXPECT_EQ(dialogs.Pending(), 0);
    EXPECT_EQ(local.UnusedAnswers(), 0) << local.Texts().join('|').toStdString();
    ASSERT_FALSE(confirmed.isEmpty());
    EXPECT_TRUE(confirmed.last()[0].contains(QStringLiteral("Do You want to flash target ESC#1 :")));
    EXPECT_TRUE(confirmed.last()[3].contains(QStringLiteral("ESC#1 Firmware Revision is higher: 14.4")))
        << confirmed.last()[3].toStdString();
    EXPECT_TRUE(local.Texts().contains(QStringLiteral("Do You want to write current setting to ESC#1 ?")))
        << local.Texts().join('|').toStdString();
    ExpectPersonal(1, mine, c.revision);
    // The setup file saved before the flash holds the settings the ESC had.
    const QList<SettingsBackup::Entry> saved = SettingsBackup::List();
    ASSERT_FALSE(saved.isEmpty());
    EscSettings backup;
    ASSERT_TRUE(LoadFromIniFile(backup, saved.first().filePath));
    EXPECT_EQ(backup.Eep_Pgm_Startup_Pwr, mine.startupPower);
    EXPECT_EQ(window->Session().EditedSettings().FirmwareRevision(), c.revision);
    window.reset();
    board->Stop();
    confirmed.clear();
  }
}

// From Flash pressed to the first write the ESC's settings block is read once, by the sequence, which hands
// it to the flash; the flash order lays the failed mark into that block without reading it again.
TEST_F(FlashFromWindowTest, TheFlashTakesTheSettingsBlockTheSequenceRead) {
  for (const bool siLabs : {true, false}) {
    SCOPED_TRACE(siLabs ? "[D]" : "[2]");
    ScriptedMessages local;
    Open({siLabs ? kF330 : kM8}, siLabs ? InterfaceId::D : InterfaceId::Two);
    Personalise(1, {QStringLiteral("Read once"), 5, 2, 77});
    Trigger("actReadSetup");
    PickInAssistant(siLabs ? QStringLiteral("[Rev: 14.0] Quorix QX 12A (demo) MAIN")
                           : QStringLiteral("[Rev: 13.2] Kestrel 8A (demo) MAIN"));
    AnswerConfirm(true);
    local.Answer({MsgResult::Yes});  // write the settings the ESC had
    if (!siLabs) local.Answer({MsgResult::Yes});
    board->ClearRequests();
    Trigger("actFlashQuorix");
    EXPECT_EQ(local.UnusedAnswers(), 0) << local.Texts().join('|').toStdString();
    const QList<QByteArray> frames = board->Requests();
    const qsizetype firstWrite = MemoryWriteFrame(frames, false);
    ASSERT_GT(firstWrite, 0);
    EXPECT_EQ(SettingsBlockReads(frames.first(firstWrite), atmel), 1);
    EXPECT_EQ(EscNow(1).Name, QStringLiteral("Read once"));
    window.reset();
    board->Stop();
    confirmed.clear();
  }
}

// Another ESC layout is a severe finding in the dialog: No writes nothing, Yes flashes it.
TEST_F(FlashFromWindowTest, AnotherLayoutIsShownAndTheAnswerObeyed) {
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    ScriptedMessages local;
    Open({kF330}, InterfaceId::D);
    const QByteArray before = board->Flash(1);
    PickInAssistant(QStringLiteral("[Rev: 14.4] Quorix QX 6A (demo) MAIN"));
    AnswerConfirm(yes);
    if (yes) local.Answer({MsgResult::Yes});
    Trigger("actFlashQuorix");
    ASSERT_FALSE(confirmed.isEmpty());
    const QStringList& shown = confirmed.last();
    EXPECT_TRUE(shown[2].contains(QStringLiteral("Found different ESC Layouts!")) &&
                shown[2].contains(QStringLiteral("Hex File is for: Quorix QX 6A (demo)")))
        << shown[2].toStdString();
    EXPECT_TRUE(
        shown[2].contains(QStringLiteral("Choosing the wrong MCU or ESC Layout may cause severe damage")));
    EXPECT_TRUE(shown[1].contains(QStringLiteral("Quorix QX 6A (demo) (Main) Quorix Rev: 14.4")));
    if (yes) {
      EXPECT_EQ(EscNow(1).LayoutName, QStringLiteral("QX_6A"));
      EXPECT_EQ(EscNow(1).Name, QStringLiteral("Emulated (demo)"));
    } else {
      EXPECT_EQ(board->Writes(), 0);
      EXPECT_TRUE(board->Flash(1) == before);
      EXPECT_TRUE(SettingsBackup::List().isEmpty());
    }
    window.reset();
    board->Stop();
    confirmed.clear();
  }
}

// Four ESCs flashed in turn; the last loses power in the middle of its flash. The other three are done,
// the fourth is reported with what to do, its bootloader still answers, its settings are in a setup file
// and a second flash of it writes them back.
TEST_F(FlashFromWindowTest, FlashAllWithAPowerCutRecoversFromTheProgramAlone) {
  Open({kF330, kF330, kF330, kF330}, InterfaceId::D);
  const Personal mine[] = {{QStringLiteral("Front left"), 5, 2, 61},
                           {QStringLiteral("Front right"), 6, 1, 62},
                           {QStringLiteral("Rear left"), 7, 2, 63},
                           {QStringLiteral("Rear right"), 8, 1, 64}};
  for (int n = 1; n <= 4; ++n) Personalise(n, mine[n - 1]);
  Trigger("actReadSetup");
  ASSERT_EQ(window->Session().SelectedEscCount(), 4) << AllTexts().toStdString();

  const QString line = QStringLiteral("[Rev: 14.0] Quorix QX 12A (demo) MAIN");
  QStringList titles;
  for (int n = 1; n <= 4; ++n) {
    PickInAssistant(line, &titles);
    // The fourth ESC loses power after the third write of its flash.
    AnswerConfirm(
        true, n < 4 ? std::function<void()>() : [this] {
          FourWayFaults faults;
          faults.powerLostAfterWrite = 3;
          board->InjectFaults(faults);
        });
    if (n < 4) messages.Answer({MsgResult::Yes});
  }
  const int shownBefore = messages.Count();
  Trigger("actFlashQuorix");
  EXPECT_EQ(dialogs.Pending(), 0);
  EXPECT_EQ(messages.UnusedAnswers(), 0) << AllTexts().toStdString();
  EXPECT_EQ(titles,
            (QStringList{"Flash Assistant for Target ESC #1:", "Flash Assistant for Target ESC #2:",
                         "Flash Assistant for Target ESC #3:", "Flash Assistant for Target ESC #4:"}));
  for (int n = 1; n <= 3; ++n) {
    ExpectPersonal(n, mine[n - 1], 140);
    EXPECT_TRUE(ButtonHint(n).contains(QStringLiteral("ESC#%1: Flashed File").arg(n)))
        << ButtonHint(n).toStdString();
  }
  const QStringList after = messages.Texts().mid(shownBefore);
  const QStringList failed = after.filter(QStringLiteral("ESC#4: Flash FAILED."));
  ASSERT_EQ(failed.size(), 1) << after.join(" | ").toStdString();
  EXPECT_TRUE(failed[0].contains(QStringLiteral("its bootloader still answers: flash ESC#4 again.")))
      << failed[0].toStdString();
  const QStringList kept = after.filter(QStringLiteral("The settings ESC#4 had are saved in "));
  ASSERT_EQ(kept.size(), 1) << after.join(" | ").toStdString();
  EXPECT_TRUE(ButtonHint(4).contains(QStringLiteral("ESC#4: Flash FAILED."))) << ButtonHint(4).toStdString();
  EXPECT_TRUE(ButtonHint(4).contains(QStringLiteral("saved in"))) << ButtonHint(4).toStdString();
  board->WithEsc(4, [](EmulatedEsc& esc) { EXPECT_TRUE(esc.BootloaderReachable()); });

  // The setup file named in the message holds the settings ESC 4 had.
  const int from = kept[0].indexOf(QStringLiteral("saved in ")) + 9;
  const QString file = kept[0].mid(from, kept[0].indexOf(QStringLiteral(" and kept")) - from);
  EscSettings saved;
  ASSERT_TRUE(LoadFromIniFile(saved, file)) << file.toStdString();
  EXPECT_EQ(saved.Name, mine[3].name);
  EXPECT_EQ(saved.Eep_Pgm_Startup_Pwr, mine[3].startupPower);
  EXPECT_EQ(saved.Eep_Pgm_Beep_Strength, mine[3].beepStrength);

  // ESC 4 alone (right click), flashed again: the firmware and the settings it had are back.
  auto* b4 = window->findChild<QToolButton*>(QStringLiteral("sbtnESC_4"));
  QMouseEvent right(QEvent::MouseButtonPress, QPointF(5, 5), b4->mapToGlobal(QPointF(5, 5)), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(b4, &right);
  ASSERT_EQ(window->Session().SelectedEscCount(), 1);
  PickInAssistant(line);
  AnswerConfirm(true);
  messages.Answer({MsgResult::Yes});
  Trigger("actFlashQuorix");
  EXPECT_EQ(messages.UnusedAnswers(), 0) << AllTexts().toStdString();
  ExpectPersonal(4, mine[3], 140);
  EXPECT_TRUE(ButtonHint(4).contains(QStringLiteral("ESC#4: Flashed File"))) << ButtonHint(4).toStdString();
}

// A demonstration image is refused before anything is written when the board is not an emulated one.
TEST_F(FlashFromWindowTest, ADemonstrationImageIsRefusedOnABoardThatIsNotEmulated) {
  Open({kF330}, InterfaceId::D, false);
  const QByteArray before = board->Flash(1);
  PickInAssistant(QStringLiteral("[Rev: 14.0] Quorix QX 12A (demo) MAIN"));
  Trigger("actFlashQuorix");
  EXPECT_EQ(dialogs.Pending(), 0);
  const QStringList refused = messages.Texts().filter(QStringLiteral("Nothing was written to ESC#1."));
  ASSERT_EQ(refused.size(), 1) << AllTexts().toStdString();
  EXPECT_TRUE(refused[0].contains(QStringLiteral("demonstration"), Qt::CaseInsensitive))
      << refused[0].toStdString();
  EXPECT_EQ(board->Writes(), 0);
  EXPECT_TRUE(board->Flash(1) == before);
}

// A ".hex" file dropped on the connected window is flashed to the master ESC after "Update Firmware with
// file ...?"; actFlashOther flashes a file chosen in the file dialog.
TEST_F(FlashFromWindowTest, ADroppedHexFileAndFlashOther) {
  Open({kF330}, InterfaceId::D);
  DemoRelease release = FlashRelease("QX_12A", "#QUORIX#F330#", EscModeKind::Tail);
  const QString hex = Path(QStringLiteral("tail.hex"));
  ASSERT_TRUE(WriteHexFile(DemoFlashImage(release), 0, hex, true));
  Trigger("actConnect");
  messages.Answer({MsgResult::Yes});
  AnswerConfirm(true);
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(hex)});
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &enter);
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &drop);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  delete data;
  EXPECT_EQ(messages.Texts().value(0), QStringLiteral("Update Firmware with file \"%1\"?").arg(hex));
  ASSERT_FALSE(confirmed.isEmpty());
  EXPECT_TRUE(confirmed.last()[3].contains(QStringLiteral("Found different ESC modes!")))
      << confirmed.last()[3].toStdString();
  EXPECT_EQ(EscNow(1).EscMode, EscModeKind::Tail);
  EXPECT_TRUE(messages.Texts().filter(QStringLiteral("now runs in Tail mode")).size() == 1)
      << AllTexts().toStdString();

  // Back to MAIN through the file dialog of actFlashOther.
  release.mode = EscModeKind::Main;
  const QString main = Path(QStringLiteral("main.hex"));
  ASSERT_TRUE(WriteHexFile(DemoFlashImage(release), 0, main, true));
  messages.AnswerFiles({main});
  AnswerConfirm(true);
  Trigger("actFlashOther");
  EXPECT_EQ(dialogs.Pending(), 0);
  EXPECT_EQ(EscNow(1).EscMode, EscModeKind::Main);
  ASSERT_FALSE(messages.FileQuestions().isEmpty());
  EXPECT_EQ(messages.FileQuestions().last().filter, QStringLiteral("Hex file (*.hex)|*.hex"));
  // Flash Other starts in and remembers its own folder, not Flash Quorix's.
  EXPECT_EQ(messages.FileQuestions().last().folder,
            SavedFolders::DefaultFolder(McuFamilyKind::SiLabs, SavedFolder::FlashOther));
  AnswerConfirm(true);
  messages.AnswerFiles({main});
  Trigger("actFlashOther");
  EXPECT_EQ(messages.FileQuestions().last().folder, QDir::toNativeSeparators(dir.path()) + QDir::separator());
}

// Read Setup on an erased ESC offers the flash; Yes runs it as actFlashQuorix does, then the read goes on.
TEST_F(FlashFromWindowTest, ReadSetupOnAnErasedEscOffersTheFlash) {
  Open({kF330}, InterfaceId::D);
  board->WithEsc(1, [](EmulatedEsc& esc) {
    esc.Flash().replace(kEepSiLabsAddress, kEepBlockSize, QByteArray(kEepBlockSize, char(0xFF)));
  });
  messages.Answer({MsgResult::Yes});
  PickInAssistant(QStringLiteral("[Rev: 14.4] Quorix QX 12A (demo) MAIN"));
  AnswerConfirm(true);
  Trigger("actReadSetup");
  EXPECT_EQ(dialogs.Pending(), 0);
  EXPECT_EQ(messages.UnusedAnswers(), 0) << AllTexts().toStdString();
  EXPECT_EQ(messages.Texts().filter(QStringLiteral("ESC#1 seems to be erased before.")).size(), 1)
      << AllTexts().toStdString();
  ASSERT_FALSE(confirmed.isEmpty());
  EXPECT_TRUE(confirmed.last()[0].contains(QStringLiteral("Erased ESC")))
      << confirmed.last()[0].toStdString();
  EXPECT_EQ(EscNow(1).LayoutName, QStringLiteral("QX_12A"));
  EXPECT_EQ(window->Session().EditedSettings().LayoutName, QStringLiteral("QX_12A"));
}

// The assistant's three results, and OK without a line chosen among several, which keeps it open.
TEST_F(FlashFromWindowTest, TheAssistantGivesAnEntryAFileRequestOrCancel) {
  ASSERT_TRUE(SharedFirmwareLibrary().Load(McuFamilyKind::SiLabs));
  const auto run = [this](const std::function<void(FlashAssistant*)>& act) {
    dialogs.WhenShown([act](QWidget* d) {
      auto* assistant = qobject_cast<FlashAssistant*>(d);
      ASSERT_NE(assistant, nullptr);
      act(assistant);
    });
    return FlashAssistant::ShowFlashAssistant(nullptr, {}, 3, QStringLiteral("Flash Assistant"), {});
  };
  const auto click = [](FlashAssistant* a, const char* name) {
    a->findChild<QPushButton*>(QLatin1String(name))->click();
  };
  EXPECT_EQ(run([&](FlashAssistant* a) { click(a, "btnCancel"); }), -1);
  EXPECT_EQ(run([&](FlashAssistant* a) { click(a, "btnPickFile"); }), -2);
  int entry = -1;
  EXPECT_EQ(run([&](FlashAssistant* a) {
              EXPECT_EQ(a->windowTitle(), QStringLiteral("Flash Assistant for Target ESC #3:"));
              EXPECT_EQ(a->findChild<QLabel*>(QStringLiteral("lblCurrentLayout"))->text(),
                        QStringLiteral("UNKNOWN"));
              EXPECT_TRUE(a->findChild<QCheckBox*>(QStringLiteral("chkShowFavoritesOnly"))->isEnabled());
              auto* list = a->findChild<QListWidget*>(QStringLiteral("lbxFirmware"));
              ASSERT_GT(list->count(), 1);
              click(a, "btnOK");
              EXPECT_TRUE(a->isVisible()) << "no line chosen: the assistant stays open";
              list->setCurrentRow(1);
              entry = list->item(1)->data(Qt::UserRole).toInt();
              click(a, "btnOK");
            }),
            entry);
  EXPECT_EQ(messages.Texts(), QStringList{"Please select a Hex File from the List first."});
  // The library stays loaded: unloading it behind the program's library loader would leave the loader
  // believing it holds the family (and the next window of this process without one).
}

}  // namespace
