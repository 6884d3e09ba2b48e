// The expert page's memory tools driven through the window's real actions, offscreen, against an emulated
// 4-way board with one ESC (SiLabs and Atmel) on a pseudo-terminal and the emulated C2 adapter of --demo c2,
// with scripted messages and the modal windows handled as a user would.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <chrono>

#include "FourWayBoard.h"
#include "app/DemoBench.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MemoryView.h"
#include "base/DataFolder.h"
#include "base/EventLoop.h"
#include "base/IntelHex.h"
#include "base/ScopeGuard.h"
#include "comm/hid/HidManager.h"
#include "firmware/FirmwareLibrary.h"
#include "logging/ui/MessageBoxDialog.h"
#include "programmers/c2/SiUtilLibrary.h"
#include "support/KeepPicture.h"
#include "support/ModalDialogs.h"
#include "support/ScriptedMessages.h"
#include "support/TempFolder.h"
#include "support/WindowActions.h"

using namespace quorix;

namespace {

// Each test drives a real MainWindow against an emulated board, and the ScriptedMessages member
// answers the message boxes and file questions in the order the test queued them.
class ExpertToolsTest : public ::testing::Test, protected TempFolder {
 protected:
  // Keeps the program's data in the temporary folder and loads the firmware library from the
  // program folder before any window exists.
  void SetUp() override {
    SetDataFolder(dir.path());
    SharedFirmwareLibrary().SetLibraryFolder(QStringLiteral(QUORIX_PROGRAM_DIR));
  }
  // A window connected through the demo's board interface to a board with one ESC of the family.
  void Open(DemoBench::Family family) {
    // The family picks the ESC's MCU, its bootloader and the window's interface action: Two for
    // Atmel, D for SiLabs.
    const bool atmel = family == DemoBench::Family::Atmel;
    sim::FourWayBoardConfig config;
    config.escs = {atmel ? sim::EscType{sim::Mcu::ATmega8, sim::BootloaderKind::AtmelQxb}
                         : sim::EscType{sim::Mcu::F330, sim::BootloaderKind::SiLabsQxb}};
    board = std::make_unique<sim::FourWayBoard>(std::move(config));
    board->Start();
    window = std::make_unique<MainWindow>();
    window->resize(1366, 768);
    window->show();
    window->AddExtraPort(board->PortPath(), QStringLiteral("Quorix 4way-if (emulated)"));
    TriggerAction(*window, InterfaceOf(atmel ? InterfaceId::Two : InterfaceId::D).action);
    window->ChoosePort(board->PortPath());
    TriggerAction(*window, "actConnect");
    // Failing to connect prints every message shown so far; the ASSERT ends only Open, not the
    // test that called it.
    ASSERT_TRUE(window->GetTarget().IsInterfaceConnected())
        << messages.Texts().join(QLatin1Char('|')).toStdString();
    // Read Setup checks the ESCs the board reaches and selects the one there is.
    TriggerAction(*window, "actReadSetup");
    window->Action(QStringLiteral("actExpertMode"))->setChecked(true);
    // Messages from opening are counted here, so Told() returns only what the test itself caused.
    told = int(messages.Count());
  }
  // The texts shown since the window was opened.
  QStringList Told() const { return messages.Texts().mid(told); }
  // Sets a line edit found by its object name, failing when no such field exists.
  void Set(const char* field, const QString& text) {
    auto* e = window->findChild<QLineEdit*>(QLatin1String(field));
    ASSERT_TRUE(e) << field;
    e->setText(text);
  }
  // Connects the target again and reads count bytes of flash from address; EXPECT rather than
  // ASSERT lets the caller go on with whatever was read.
  QByteArray Flash(int address, int count) {
    QByteArray data;
    EXPECT_TRUE(window->Flow().ConnectTarget(false));
    EXPECT_TRUE(window->GetTarget().ReadFlash(data, address, count));
    return data;
  }
  // Like Flash, but reads the EEPROM from address 0.
  QByteArray Eeprom(int count) {
    QByteArray data;
    EXPECT_TRUE(window->Flow().ConnectTarget(false));
    EXPECT_TRUE(window->GetTarget().ReadEeprom(data, 0, count));
    return data;
  }
  // Runs the verification through the flash assistant's "pick a file" with `file`, answering `boxes` boxes
  // with No; the texts it showed.
  QStringList VerifyWith(const QString& file, int boxes) {
    // The dialog hook clicks "pick file" in the flash assistant, the file question is answered
    // with file, and the queued No answers close the follow-up boxes such as "Show the
    // differences?".
    ModalDialogs dialogs;
    dialogs.WhenShown([](QWidget* assistant) {
      ASSERT_EQ(assistant->objectName(), QStringLiteral("frmFlashAssistant"));
      assistant->findChild<QPushButton*>(QStringLiteral("btnPickFile"))->click();
    });
    messages.AnswerFiles({file});
    for (int i = 0; i < boxes; ++i) messages.Answer({MsgResult::No});
    const int before = int(messages.Count());
    TriggerAction(*window, "actVerifyFlashMemory");
    // A remaining pending hook would mean the assistant never appeared.
    EXPECT_EQ(dialogs.Pending(), 0);
    return messages.Texts().mid(before);
  }
  // Runs `act` on the comparison list once it is shown, then closes it (it is not modal: the window waits
  // until it is closed).
  void WhenListShown(std::function<void(QWidget* list)> act) {
    // The list is found by polling every 10 ms from inside the action's wait. The timer belongs to
    // the window, so it goes away with the window even if the list never shows.
    auto* timer = new QTimer(window.get());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        // Only a visible list counts; once found, the timer stops and deletes itself before
        // running act, so act runs once.
        if (w->objectName() != QLatin1String("frmCompareResults") || !w->isVisible()) continue;
        timer->stop();
        timer->deleteLater();
        act(w);
        w->close();
        return;
      }
    });
    timer->start();
  }
  // The bytes a memory view shows, read from its grid.
  static QByteArray Shown(QTableWidget* grid) {
    QByteArray bytes;
    for (int r = 0; r < grid->rowCount(); ++r)
      for (int c = 1; c <= 16; ++c)
        if (QTableWidgetItem* item = grid->item(r, c)) bytes.append(char(item->text().toInt(nullptr, 16)));
    return bytes;
  }

  ScriptedMessages messages;
  // The message count at the end of Open.
  int told = 0;
  std::unique_ptr<sim::FourWayBoard> board;
  std::unique_ptr<MainWindow> window;
};

TEST_F(ExpertToolsTest, ReadMemoryShowsTheRangeInTheViewer) {
  Open(DemoBench::Family::SiLabs);
  // The start and length fields choose what the viewer reads, here the 112 bytes at 0x1A00.
  Set("edtReadStart", QStringLiteral("0x1A00"));
  Set("edtReadLength", QStringLiteral("112"));
  const QByteArray expected = Flash(0x1A00, 112);
  ModalDialogs dialogs;
  QByteArray shown;
  QString firstOffset;
  dialogs.WhenShown([&](QWidget* dialog) {
    auto* grid = dialog->findChild<QTableWidget*>(QStringLiteral("grdMemory"));
    ASSERT_TRUE(grid);
    shown = Shown(grid);
    firstOffset = grid->item(0, 0)->text();
    KeepPicture(dialog, QStringLiteral("MemoryView"));
    static_cast<QDialog*>(dialog)->accept();
  });
  TriggerAction(*window, "actReadMem");
  EXPECT_EQ(dialogs.Pending(), 0);
  // The offset column shows the start address in lower-case hex.
  EXPECT_EQ(firstOffset, QStringLiteral("0x1a00"));
  EXPECT_EQ(shown, expected);
}

TEST_F(ExpertToolsTest, WriteMemoryWithPersistChangesOnlyItsBytesAcrossAPageBoundary) {
  Open(DemoBench::Family::SiLabs);
  // Four KB are read so that the bytes around both pages touched by the write are checked too.
  const QByteArray before = Flash(0x0000, 0x1000);
  // Two bytes from 0x3FF cross the page boundary at 0x400; with 0x200-byte pages, as in the erase
  // test, they touch two pages.
  Set("edtWriteStart", QStringLiteral("0x3FF"));
  Set("edtSetMem", QStringLiteral("a5b6"));
  window->findChild<QCheckBox*>(QStringLiteral("chkPersistFlash"))->setChecked(true);
  // The Yes confirms the write question that names the range.
  messages.Answer({MsgResult::Yes});
  TriggerAction(*window, "actWriteMem");
  ASSERT_FALSE(Told().isEmpty());
  EXPECT_TRUE(Told().first().contains(QStringLiteral("ESC#1 at 0x03FF-0x0400")))
      << Told().first().toStdString();
  EXPECT_EQ(Told().last(), QStringLiteral("Memory write operation succeeded."));
  QByteArray expected = before;
  expected.replace(0x3FF, 2, QByteArray("\xA5\xB6", 2));
  // Every byte except the two written must be as before, even though both pages were rewritten.
  EXPECT_EQ(Flash(0x0000, 0x1000), expected);
}

TEST_F(ExpertToolsTest, WriteMemoryRefusesWhatIsNoHex) {
  Open(DemoBench::Family::SiLabs);
  // "G1" is not hex, so the only message is the refusal and no confirmation is asked.
  Set("edtSetMem", QStringLiteral("G1"));
  TriggerAction(*window, "actWriteMem");
  EXPECT_EQ(Told(), QStringList{QStringLiteral("Invalid HEX String")});
}

TEST_F(ExpertToolsTest, ErasePagesAsksForTheRangeAndErasesItDescending) {
  Open(DemoBench::Family::SiLabs);
  const QByteArray before = Flash(0, 0x1000);
  ModalDialogs dialogs;
  dialogs.WhenShown([](QWidget* dialog) {
    // The first page is set above the last, and the message keeps that order; pages 2 and 3 of
    // 0x200 bytes cover 0x400 to 0x400 + 2*0x200 - 1 = 0x7FF.
    dialog->findChild<QSpinBox*>(QStringLiteral("speFirstPage"))->setValue(3);
    dialog->findChild<QSpinBox*>(QStringLiteral("speLastPage"))->setValue(2);
    static_cast<QDialog*>(dialog)->accept();
  });
  messages.Answer({MsgResult::Yes});
  TriggerAction(*window, "actDeviceEraseMultiplePages");
  EXPECT_EQ(Told(), QStringList{QStringLiteral("Erase the flash pages 3 to 2 of ESC#1 (0x0400-0x07FF)?")});
  QByteArray expected = before;
  expected.replace(0x400, 0x400, QByteArray(0x400, '\xFF'));
  EXPECT_EQ(Flash(0, 0x1000), expected);
}

TEST_F(ExpertToolsTest, ThePageOfTheBootloaderIsNeverErased) {
  Open(DemoBench::Family::SiLabs);
  const QByteArray before = Flash(0x1C00, 0x200);
  // 0x1C10 lies inside the page that starts at 0x1C00; erasing it is refused with one message, and
  // the bytes there stay unchanged.
  Set("edtWriteStart", QStringLiteral("0x1C10"));
  TriggerAction(*window, "actDeviceErasePage");
  ASSERT_EQ(Told().size(), 1);
  EXPECT_TRUE(Told()[0].contains(QStringLiteral("reaches the bootloader of ESC#1")))
      << Told()[0].toStdString();
  EXPECT_EQ(Flash(0x1C00, 0x200), before);
}

TEST_F(ExpertToolsTest, IdentifyListsTheFilesBestFirstWhileTheWindowWaits) {
  Open(DemoBench::Family::SiLabs);
  const QByteArray flash = Flash(0, window->GetTarget().TargetUserFlashSize());
  const QString folder = dir.filePath(QStringLiteral("hex"));
  QDir().mkpath(folder + QStringLiteral("/sub"));
  QByteArray other = flash;
  // Flipping the first 0x100 bytes makes other.hex a worse match than the exact copy placed in the
  // sub-folder.
  for (int i = 0; i < 0x100; ++i) other[i] = char(other[i] ^ 0x33);
  ASSERT_TRUE(WriteHexFile(other, 0, folder + QStringLiteral("/other.hex"), true));
  ASSERT_TRUE(WriteHexFile(flash, 0, folder + QStringLiteral("/sub/mine.hex"), true));
  // The pseudo-file name stands for picking the folder, so the search covers it and its
  // sub-folders.
  messages.AnswerFiles({folder + QStringLiteral("/Any Hex File here and in all sub-folders")});
  QStringList cells;
  bool modal = true;
  QStringList enabledMeanwhile;
  WhenListShown([&](QWidget* list) {
    auto* grid = list->findChild<QTableWidget*>(QStringLiteral("grdResults"));
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->rowCount(), 2);
    // Row 0 is the best match: column 0 holds the match in percent and column 5 the path relative
    // to the chosen folder.
    cells = QStringList{grid->item(0, 0)->text(), grid->item(0, 5)->text()};
    modal = list->isModal();
    // The window waits: no action of it can start while the list is open.
    for (const char* name : {"actReadMem", "actIdentifyFlashMemoryAtmel", "actConnect", "actReadSetup"})
      if (window->Action(QLatin1String(name))->isEnabled()) enabledMeanwhile << QLatin1String(name);
    KeepPicture(list, QStringLiteral("CompareResults"));
  });
  TriggerAction(*window, "actIdentifyFlashMemoryAtmel");
  EXPECT_EQ(cells, (QStringList{QStringLiteral("100.00"), QStringLiteral("sub/mine.hex")}));
  EXPECT_FALSE(modal);
  EXPECT_TRUE(enabledMeanwhile.isEmpty()) << enabledMeanwhile.join(QLatin1Char(' ')).toStdString();
  // Closed, the window goes on.
  window->UpdateActions();
  EXPECT_TRUE(window->Action(QStringLiteral("actReadMem"))->isEnabled());
}

// An ESC whose settings do not say what it is: one local file may stand for it, and the verification runs
// against that file; otherwise the folder is compared.
TEST_F(ExpertToolsTest, IdentifyOffersALocalFileWhenTheSettingsSayNothing) {
  Open(DemoBench::Family::SiLabs);
  ASSERT_TRUE(window->Flow().ConnectTarget(false));
  // Erasing the page at 0x1A00 blanks the settings block, so the ESC's settings say nothing about
  // what it is.
  ASSERT_TRUE(window->GetTarget().ErasePage(0x1A00));
  const QByteArray flash = Flash(0, window->GetTarget().TargetUserFlashSize());
  QDir().mkpath(dir.filePath(QStringLiteral("ref")));
  const QString file = dir.filePath(QStringLiteral("ref/reference.hex"));
  ASSERT_TRUE(WriteHexFile(flash, 0, file, false));
  const int before = int(messages.Count());
  // The answers are queued in the order asked: Yes to using a local file, the file itself, then No
  // to showing the memory.
  messages.Answer({MsgResult::Yes});
  messages.AnswerFiles({file});
  messages.Answer({MsgResult::No});
  TriggerAction(*window, "actIdentifyFlashMemoryAtmel");
  EXPECT_EQ(messages.Texts().mid(before),
            (QStringList{QStringLiteral("Select local Hex file as reference target?"),
                         QStringLiteral("Target successfully verified. No differences found.\n"
                                        "Show the binary memory content?")}));
  ASSERT_FALSE(messages.FileQuestions().isEmpty());
  EXPECT_EQ(messages.FileQuestions().last().filter, QStringLiteral("Hex file (*.hex)|*.hex"));

  // No: the folder of hex files, as for any ESC.
  const int asked = int(messages.Count());
  // This time the local file is declined and the folder of ref is chosen; it holds only
  // reference.hex, so the list has one row.
  messages.Answer({MsgResult::No});
  messages.AnswerFiles({dir.filePath(QStringLiteral("ref/Any Hex File here and in all sub-folders"))});
  int rows = -1;
  WhenListShown([&](QWidget* list) { rows = list->findChild<QTableWidget*>()->rowCount(); });
  TriggerAction(*window, "actIdentifyFlashMemoryAtmel");
  EXPECT_EQ(messages.Texts().mid(asked),
            QStringList{QStringLiteral("Select local Hex file as reference target?")});
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(messages.FileQuestions().last().title,
            QStringLiteral("Select folder with the hex files to compare with ESC: "));
}

TEST_F(ExpertToolsTest, VerifyComparesTheFlashWithAFileChosenInTheAssistant) {
  Open(DemoBench::Family::SiLabs);
  QByteArray image = Flash(0, window->GetTarget().TargetUserFlashSize());
  struct Case {
    const char* what;
    std::function<void(QByteArray&)> change;
    QString text;
  };
  // 0x1A60 lies inside the settings block at 0x1A00, so that change counts as a parameter
  // difference, while 0x20 lies in the code.
  const Case cases[] = {
      {"the same", [](QByteArray&) {},
       QStringLiteral(
           "Target successfully verified. No differences found.\nShow the binary memory content?")},
      {"other code", [](QByteArray& i) { i[0x20] = char(i[0x20] ^ 0x42); },
       QStringLiteral("Target verification failed!\nShow the differnces?")},
      {"other settings of the same kind", [](QByteArray& i) { i[0x1A60] = char(i[0x1A60] ^ 0x01); },
       QStringLiteral("Target successfully verified. Only Parameter and/or Bootloader section seems to be "
                      "different.\nShow the differences?")},
      // A file whose settings block says nothing is compared whole.
      {"no settings of its own", [](QByteArray& i) { i.replace(0x1A00, 112, QByteArray(112, '\xFF')); },
       QStringLiteral("Target verification failed!\nShow the differnces?")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray reference = image;
    c.change(reference);
    const QString file = dir.filePath(QStringLiteral("reference.hex"));
    ASSERT_TRUE(WriteHexFile(reference, 0, file, false));
    // One No answers the question each result ends with, and the same reference.hex is overwritten
    // for every case.
    EXPECT_EQ(VerifyWith(file, 1), QStringList{c.text});
  }
}

// An Atmel ESC: the flash against the file, the EEPROM against the file's ".eep" partner.
TEST_F(ExpertToolsTest, AnAtmelVerifyComparesTheEepromWithTheFilesPartner) {
  Open(DemoBench::Family::Atmel);
  const QByteArray flash = Flash(0, window->GetTarget().TargetUserFlashSize());
  // 112 EEPROM bytes make up the reference; renamed flips byte 0x60 of them, and noSettings is 112
  // zero bytes.
  const QByteArray eeprom = Eeprom(112);
  const QString flashFailed = QStringLiteral("Target Flash verification failed!\nShow the differences?");
  const QString eepromFailed = QStringLiteral("Target EEprom verification failed!\nShow the differences?");
  const QString identical =
      QStringLiteral("Target successfully verified. No differences found.\nShow the binary memory content?");
  struct Case {
    const char* what;
    bool otherCode;
    std::optional<QByteArray> partner;  // none: no .eep file
    QStringList texts;
  };
  QByteArray renamed = eeprom;
  renamed[0x60] = char(renamed[0x60] ^ 0x01);
  const QByteArray noSettings(112, '\0');
  const Case cases[] = {
      {"the same", false, eeprom, {identical}},
      {"without a partner", false, std::nullopt, {identical}},
      {"the ESC's own parameters",
       false,
       renamed,
       {QStringLiteral("Target successfully verified. Only Parameter seems to be different.\n"
                       "Show the differences anyway?")}},
      {"an EEPROM of something else", false, noSettings, {eepromFailed}},
      {"other code", true, eeprom, {flashFailed}},
      {"other code and EEPROM", true, noSettings, {flashFailed, eepromFailed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets its own file name by index, so an .eep partner written for one case is never
    // found beside the file of a later case that has none.
    const QString file = dir.filePath(QStringLiteral("%1.hex").arg(&c - cases));
    QByteArray reference = flash;
    if (c.otherCode) reference[0x30] = char(reference[0x30] ^ 0x18);
    ASSERT_TRUE(WriteHexFile(reference, 0, file, false));
    if (c.partner) {
      ASSERT_TRUE(WriteHexFile(*c.partner, 0, dir.filePath(QStringLiteral("%1.eep").arg(&c - cases)), false));
    }
    // Each expected text is a box answered with No, so a case where both flash and EEPROM fail
    // needs two answers.
    EXPECT_EQ(VerifyWith(file, int(c.texts.size())), c.texts);
  }
}

// "Show the differences anyway?" shows the ESC's EEPROM beside the partner's.
TEST_F(ExpertToolsTest, TheDifferencesOfAnAtmelEepromAreShownSideBySide) {
  Open(DemoBench::Family::Atmel);
  const QByteArray eeprom = Eeprom(112);
  QByteArray renamed = eeprom;
  renamed[0x60] = char(renamed[0x60] ^ 0x01);
  const QString file = dir.filePath(QStringLiteral("esc.hex"));
  ASSERT_TRUE(WriteHexFile(Flash(0, window->GetTarget().TargetUserFlashSize()), 0, file, false));
  ASSERT_TRUE(WriteHexFile(renamed, 0, dir.filePath(QStringLiteral("esc.eep")), false));
  ModalDialogs views;
  QByteArray left;
  QString status;
  // The hooks are served in order: the first one picks the file in the assistant, the second one
  // reads and closes the memory view.
  views.WhenShown(
      [](QWidget* assistant) { assistant->findChild<QPushButton*>(QStringLiteral("btnPickFile"))->click(); });
  views.WhenShown([&](QWidget* view) {
    left = Shown(view->findChild<QTableWidget*>(QStringLiteral("grdMemory")));
    status = static_cast<MemoryView*>(view)->StatusText();
    static_cast<QDialog*>(view)->accept();
  });
  messages.AnswerFiles({file});
  // Yes answers "Show the differences anyway?", which opens the view.
  messages.Answer({MsgResult::Yes});
  TriggerAction(*window, "actVerifyFlashMemory");
  EXPECT_EQ(views.Pending(), 0);
  // The grid read from the view shows the ESC's EEPROM, not the partner file's.
  EXPECT_EQ(left, eeprom);
  EXPECT_EQ(status, QStringLiteral("Differences as shown in red..."));
}

TEST_F(ExpertToolsTest, AnAtmelEscReadsItsEepromInTheViewer) {
  Open(DemoBench::Family::Atmel);
  Set("edtReadStart", QStringLiteral("0x00"));
  // For an Atmel ESC, the same fields read the EEPROM into the viewer.
  Set("edtReadLength", QStringLiteral("0x20"));
  QByteArray expected;
  ASSERT_TRUE(window->Flow().ConnectTarget(false));
  ASSERT_TRUE(window->GetTarget().ReadEeprom(expected, 0, 0x20));
  ModalDialogs dialogs;
  QByteArray shown;
  dialogs.WhenShown([&](QWidget* dialog) {
    shown = Shown(dialog->findChild<QTableWidget*>(QStringLiteral("grdMemory")));
    static_cast<QDialog*>(dialog)->accept();
  });
  TriggerAction(*window, "actReadMem");
  EXPECT_EQ(shown, expected);
  KeepPicture(window.get(), QStringLiteral("ExpertPage"));
}

// --demo c2: the emulated adapter library with a SiLabs ESC, the adapter listed as a Toolstick.
TEST_F(ExpertToolsTest, TheC2DemoConnectsReadsAndShowsTheEscsMemory) {
  // This test builds its own bench and window instead of calling Open, so the C2 adapter is used
  // rather than the 4-way board.
  DemoBench c2(DemoBench::Family::C2);
  window = std::make_unique<MainWindow>();
  window->show();
  TriggerAction(*window, InterfaceOf(c2.Interface()).action);
  auto* adapters = window->findChild<QComboBox*>(QStringLiteral("cbxUsbAdapters"));
  ASSERT_TRUE(adapters);
  // The emulated adapter is already chosen in the adapter list once its interface is picked.
  EXPECT_EQ(adapters->currentText(), QStringLiteral("EC30000001"));
  TriggerAction(*window, "actConnect");
  ASSERT_TRUE(window->GetTarget().IsTargetConnected()) << Told().join(QLatin1Char('|')).toStdString();
  TriggerAction(*window, "actReadSetup");
  EXPECT_EQ(window->Session().EditedSettings().LayoutName, QStringLiteral("QX_12A"))
      << Told().join(QLatin1Char('|')).toStdString();
  window->Action(QStringLiteral("actExpertMode"))->setChecked(true);
  ModalDialogs dialogs;
  QByteArray shown;
  dialogs.WhenShown([&](QWidget* dialog) {
    shown = Shown(dialog->findChild<QTableWidget*>(QStringLiteral("grdMemory")));
    static_cast<QDialog*>(dialog)->accept();
  });
  // The start and length fields are left as they are, and the viewer shows the same 112 bytes at
  // 0x1A00 that Flash reads.
  TriggerAction(*window, "actReadMem");
  EXPECT_EQ(shown, Flash(0x1A00, 112));
  // The window is destroyed while the bench still exists, and then the HID backend factory is
  // reset to empty.
  window.reset();
  HidManager::SetBackendFactory({});
}

// The expert tools through the window on the ESCs behind a flight controller's passthrough and behind a
// SimonK linker: identify finds the ESC's own file among others.
TEST_F(ExpertToolsTest, IdentifyRunsBehindAFlightControllerAndASimonKLinker) {
  struct Case {
    const char* name;
    DemoBench::Family family;
    const char* type;  // of the ESC's own file: an Atmel ESC's EEPROM against the file's .eep partner
  };
  const Case cases[] = {{"fc", DemoBench::Family::FlightController, ""},
                        {"simonk", DemoBench::Family::SimonK, ".eep 100.00 %, diff 0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own bench and window; the window is reset at the end of the turn,
    // before the bench leaves scope.
    DemoBench bench(c.family);
    window = std::make_unique<MainWindow>();
    window->resize(1366, 768);
    window->show();
    window->AddExtraPort(bench.PortPath(), bench.Description());
    TriggerAction(*window, InterfaceOf(bench.Interface()).action);
    window->ChoosePort(bench.PortPath());
    TriggerAction(*window, "actConnect");
    TriggerAction(*window, "actReadSetup");
    window->Action(QStringLiteral("actExpertMode"))->setChecked(true);
    auto* pages = window->findChild<QTabWidget*>(QStringLiteral("pgcMain"));
    ASSERT_TRUE(pages);
    // The Expert tools tab is brought forward only for the kept picture.
    for (int i = 0; i < pages->count(); ++i)
      if (pages->tabText(i) == QLatin1String("Expert tools")) pages->setCurrentIndex(i);
    QApplication::processEvents();
    KeepPicture(window.get(), QStringLiteral("tools-%1-expert-page").arg(QLatin1String(c.name)));
    const QByteArray flash = Flash(0, window->GetTarget().TargetUserFlashSize());
    ASSERT_FALSE(flash.isEmpty()) << Told().join(QLatin1Char('|')).toStdString();
    const QString folder = dir.filePath(QLatin1String(c.name));
    QDir().mkpath(folder);
    QByteArray other = flash;
    // Flipping the first 0x80 bytes makes other.hex differ from the ESC, while mine.hex is an
    // exact copy.
    for (int i = 0; i < 0x80; ++i) other[i] = char(other[i] ^ 0x5A);
    ASSERT_TRUE(WriteHexFile(other, 0, folder + QStringLiteral("/other.hex"), true));
    ASSERT_TRUE(WriteHexFile(flash, 0, folder + QStringLiteral("/mine.hex"), true));
    // Only an ESC with EEPROM gets a mine.eep partner, which fills column 4 of the best row; for
    // the flight controller case that column stays empty.
    if (window->GetTarget().Capabilities().hasEeprom) {
      ASSERT_TRUE(WriteHexFile(Eeprom(window->GetTarget().TargetEepromSize()), 0,
                               folder + QStringLiteral("/mine.eep"), false));
    }
    messages.AnswerFiles({folder + QStringLiteral("/Any Hex File here and in all sub-folders")});
    QStringList best;
    WhenListShown([&](QWidget* list) {
      auto* grid = list->findChild<QTableWidget*>(QStringLiteral("grdResults"));
      best = QStringList{grid->item(0, 0)->text(), grid->item(0, 4)->text(), grid->item(0, 5)->text()};
      list->resize(760, 220);
      KeepPicture(list, QStringLiteral("tools-%1-compare-results").arg(QLatin1String(c.name)));
    });
    TriggerAction(*window, "actIdentifyFlashMemoryAtmel");
    EXPECT_EQ(best,
              (QStringList{QStringLiteral("100.00"), QLatin1String(c.type), QStringLiteral("mine.hex")}))
        << Told().join(QLatin1Char('|')).toStdString();
    window.reset();
  }
}

// A call of the C2 adapter's library that does not return: meanwhile the window goes on with its actions
// held, so that no second operation starts, and the wait ends with the message that says so. The clock the
// wait is measured with is moved past the limit from inside the wait, so the test does not wait for it.
TEST_F(ExpertToolsTest, TheWindowGoesOnWhileACallOfTheC2LibraryHangs) {
  // The C2 bench keeps the emulated library in place for the whole test.
  DemoBench c2(DemoBench::Family::C2);
  window = std::make_unique<MainWindow>();
  window->show();
  TriggerAction(*window, InterfaceOf(c2.Interface()).action);
  TriggerAction(*window, "actConnect");
  ASSERT_TRUE(window->GetTarget().IsTargetConnected()) << Told().join(QLatin1Char('|')).toStdString();
  window->Action(QStringLiteral("actExpertMode"))->setChecked(true);
  // The emulated library's own controls.
  const SiUtilLocation where = CurrentSiUtilLocation();
  // The emulated library is opened a second time by the path the program uses, to reach the
  // functions that control its faults and count its calls.
  void* control =
      dlopen(QDir(where.folders.value(0)).filePath(where.fileName).toLocal8Bit().constData(), RTLD_NOW);
  ASSERT_TRUE(control);
  const auto faults = reinterpret_cast<int (*)(const char*)>(dlsym(control, "QuorixSimC2_Faults"));
  const auto calls = reinterpret_cast<int (*)(const char*)>(dlsym(control, "QuorixSimC2_Calls"));
  const auto release = reinterpret_cast<void (*)()>(dlsym(control, "QuorixSimC2_Release"));
  // The message pump and busy cursor the program installs at its start.
  InstallGuiServices();
  qint64 skipped = 0;
  // The program's clock becomes real milliseconds plus skipped, so the test can jump past the wait
  // limit without waiting.
  SetMilliSecondsClock([&skipped] {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + skipped;
  });
  // Runs even when an ASSERT ends the test: the clock, pump and cursor handlers are restored, the
  // hanging call is released, and only then is the library closed.
  const ScopeGuard restore([&] {
    SetMilliSecondsClock({});
    SetMessagePump({});
    SetHourglassHandler({});
    release();
    dlclose(control);
  });
  // Zero means the emulated library accepted the hang fault for GetCodeMemory.
  ASSERT_EQ(faults("hang:GetCodeMemory"), 0);
  const int callsBefore = calls("GetCodeMemory");

  // Once the call hangs, the window's turn: what can start, and a second read tried.
  bool turnWhileHanging = false;
  QStringList enabledMeanwhile;
  const int toldBefore = int(messages.Count());
  int toldMeanwhile = -1;
  QTimer turn;
  turn.setInterval(10);
  QObject::connect(&turn, &QTimer::timeout, [&] {
    // The count rises when the hanging call has been entered, which is the moment to act.
    if (calls("GetCodeMemory") == callsBefore) return;
    turn.stop();
    turnWhileHanging = true;
    for (const char* name :
         {"actReadMem", "actWriteMem", "actConnect", "actReadSetup", "actVerifyFlashMemory"})
      if (window->Action(QLatin1String(name))->isEnabled()) enabledMeanwhile << QLatin1String(name);
    // A second read is triggered while the first one hangs; it must start nothing and show no
    // message.
    window->Action(QStringLiteral("actReadMem"))->trigger();
    toldMeanwhile = int(messages.Count()) - toldBefore;
    // 31000 ms puts the clock past the 30-second limit named in the expected message.
    skipped += 31000;
  });
  turn.start();
  // Returns only after the wait gives up, with the timeout message as the only message shown.
  TriggerAction(*window, "actReadMem");
  EXPECT_TRUE(turnWhileHanging);
  EXPECT_TRUE(enabledMeanwhile.isEmpty()) << enabledMeanwhile.join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(toldMeanwhile, 0) << "a second read started";
  const QStringList told = messages.Texts().mid(toldBefore);
  ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(told[0].contains(QStringLiteral("did not return from GetCodeMemory within 30 seconds")))
      << told[0].toStdString();
  // Exactly one library call was made, so the second read never reached the library.
  EXPECT_EQ(calls("GetCodeMemory"), callsBefore + 1);
  // Afterwards the window is as before.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  window->UpdateActions();
  EXPECT_TRUE(window->Action(QStringLiteral("actReadSetup"))->isEnabled());
  window.reset();
  HidManager::SetBackendFactory({});
}

}  // namespace
