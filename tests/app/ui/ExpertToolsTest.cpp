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
#include <QTableWidget>
#include <QTimer>
#include <chrono>

#include "FourWayBoard.h"
#include "app/DemoBench.h"
#include "app/ui/MainWindow.h"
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

class ExpertToolsTest : public ::testing::Test, protected TempFolder {
 protected:
  void SetUp() override {
    SetDataFolder(dir.path());
    SharedFirmwareLibrary().SetLibraryFolder(QStringLiteral(QUORIX_PROGRAM_DIR));
  }
  // A window connected through the demo's board interface to a board with one ESC of the family.
  void Open(DemoBench::Family family) {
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
    ASSERT_TRUE(window->GetTarget().IsInterfaceConnected())
        << messages.Texts().join(QLatin1Char('|')).toStdString();
    // Read Setup checks the ESCs the board reaches and selects the one there is.
    TriggerAction(*window, "actReadSetup");
    window->Action(QStringLiteral("actExpertMode"))->setChecked(true);
    told = int(messages.Count());
  }
  // The texts shown since the window was opened.
  QStringList Told() const { return messages.Texts().mid(told); }
  void Set(const char* field, const QString& text) {
    auto* e = window->findChild<QLineEdit*>(QLatin1String(field));
    ASSERT_TRUE(e) << field;
    e->setText(text);
  }
  QByteArray Flash(int address, int count) {
    QByteArray data;
    EXPECT_TRUE(window->Flow().ConnectTarget(false));
    EXPECT_TRUE(window->GetTarget().ReadFlash(data, address, count));
    return data;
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
  int told = 0;
  std::unique_ptr<sim::FourWayBoard> board;
  std::unique_ptr<MainWindow> window;
};

TEST_F(ExpertToolsTest, ReadMemoryShowsTheRangeInTheViewer) {
  Open(DemoBench::Family::SiLabs);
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
  EXPECT_EQ(firstOffset, QStringLiteral("0x1a00"));
  EXPECT_EQ(shown, expected);
}

TEST_F(ExpertToolsTest, WriteMemoryWithPersistChangesOnlyItsBytesAcrossAPageBoundary) {
  Open(DemoBench::Family::SiLabs);
  const QByteArray before = Flash(0x0000, 0x1000);
  Set("edtWriteStart", QStringLiteral("0x3FF"));
  Set("edtSetMem", QStringLiteral("a5b6"));
  window->findChild<QCheckBox*>(QStringLiteral("chkPersistFlash"))->setChecked(true);
  messages.Answer({MsgResult::Yes});
  TriggerAction(*window, "actWriteMem");
  ASSERT_FALSE(Told().isEmpty());
  EXPECT_TRUE(Told().first().contains(QStringLiteral("ESC#1 at 0x03FF-0x0400")))
      << Told().first().toStdString();
  EXPECT_EQ(Told().last(), QStringLiteral("Memory write operation succeeded."));
  QByteArray expected = before;
  expected.replace(0x3FF, 2, QByteArray("\xA5\xB6", 2));
  EXPECT_EQ(Flash(0x0000, 0x1000), expected);
}

TEST_F(ExpertToolsTest, WriteMemoryRefusesWhatIsNoHex) {
  Open(DemoBench::Family::SiLabs);
  Set("edtSetMem", QStringLiteral("G1"));
  TriggerAction(*window, "actWriteMem");
  EXPECT_EQ(Told(), QStringList{QStringLiteral("Invalid HEX String")});
}

TEST_F(ExpertToolsTest, ErasePagesAsksForTheRangeAndErasesItDescending) {
  Open(DemoBench::Family::SiLabs);
  const QByteArray before = Flash(0, 0x1000);
  ModalDialogs dialogs;
  dialogs.WhenShown([](QWidget* dialog) {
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
  Set("edtWriteStart", QStringLiteral("0x1C10"));
  TriggerAction(*window, "actDeviceErasePage");
  ASSERT_EQ(Told().size(), 1);
  EXPECT_TRUE(Told()[0].contains(QStringLiteral("reaches the bootloader of ESC#1")))
      << Told()[0].toStdString();
  EXPECT_EQ(Flash(0x1C00, 0x200), before);
}

TEST_F(ExpertToolsTest, IdentifyListsTheFilesBestFirst) {
  Open(DemoBench::Family::SiLabs);
  const QByteArray flash = Flash(0, window->GetTarget().TargetUserFlashSize());
  const QString folder = dir.filePath(QStringLiteral("hex"));
  QDir().mkpath(folder + QStringLiteral("/sub"));
  QByteArray other = flash;
  for (int i = 0; i < 0x100; ++i) other[i] = char(other[i] ^ 0x33);
  ASSERT_TRUE(WriteHexFile(other, 0, folder + QStringLiteral("/other.hex"), true));
  ASSERT_TRUE(WriteHexFile(flash, 0, folder + QStringLiteral("/sub/mine.hex"), true));
  messages.AnswerFiles({folder + QStringLiteral("/Any Hex File here and in all sub-folders")});
  TriggerAction(*window, "actIdentifyFlashMemoryAtmel");
  QTableWidget* grid = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("frmCompareResults") && w->isVisible())
      grid = w->findChild<QTableWidget*>(QStringLiteral("grdResults"));
  ASSERT_TRUE(grid);
  ASSERT_EQ(grid->rowCount(), 2);
  EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("100.00"));
  EXPECT_EQ(grid->item(0, 5)->text(), QStringLiteral("sub/mine.hex"));
  KeepPicture(grid->window(), QStringLiteral("CompareResults"));
  grid->window()->close();
}

TEST_F(ExpertToolsTest, VerifyComparesTheFlashWithAFileChosenInTheAssistant) {
  Open(DemoBench::Family::SiLabs);
  QByteArray image = Flash(0, window->GetTarget().TargetUserFlashSize());
  struct Case {
    const char* what;
    int changeAt;  // -1: the image as it is
    QString text;
  };
  const Case cases[] = {
      {"the same", -1,
       QStringLiteral(
           "Target successfully verified. No differences found.\nShow the binary memory content?")},
      {"other code", 0x20, QStringLiteral("Target verification failed!\nShow the differnces?")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray reference = image;
    if (c.changeAt >= 0) reference[c.changeAt] = char(reference[c.changeAt] ^ 0x42);
    const QString file = dir.filePath(QStringLiteral("reference.hex"));
    ASSERT_TRUE(WriteHexFile(reference, 0, file, false));
    ModalDialogs dialogs;
    dialogs.WhenShown([](QWidget* assistant) {
      ASSERT_EQ(assistant->objectName(), QStringLiteral("frmFlashAssistant"));
      assistant->findChild<QPushButton*>(QStringLiteral("btnPickFile"))->click();
    });
    messages.AnswerFiles({file});
    messages.Answer({MsgResult::No});
    const int before = int(messages.Count());
    TriggerAction(*window, "actVerifyFlashMemory");
    EXPECT_EQ(dialogs.Pending(), 0);
    ASSERT_EQ(messages.Count(), before + 1);
    EXPECT_EQ(messages.Texts().last(), c.text);
  }
}

TEST_F(ExpertToolsTest, AnAtmelEscReadsItsEepromInTheViewer) {
  Open(DemoBench::Family::Atmel);
  Set("edtReadStart", QStringLiteral("0x00"));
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
  DemoBench c2(DemoBench::Family::C2);
  window = std::make_unique<MainWindow>();
  window->show();
  TriggerAction(*window, InterfaceOf(c2.Interface()).action);
  auto* adapters = window->findChild<QComboBox*>(QStringLiteral("cbxUsbAdapters"));
  ASSERT_TRUE(adapters);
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
  TriggerAction(*window, "actReadMem");
  EXPECT_EQ(shown, Flash(0x1A00, 112));
  window.reset();
  HidManager::SetBackendFactory({});
}

// A call of the C2 adapter's library that does not return: meanwhile the window goes on with its actions
// held, so that no second operation starts, and the wait ends with the message that says so. The clock the
// wait is measured with is moved past the limit from inside the wait, so the test does not wait for it.
TEST_F(ExpertToolsTest, TheWindowGoesOnWhileACallOfTheC2LibraryHangs) {
  DemoBench c2(DemoBench::Family::C2);
  window = std::make_unique<MainWindow>();
  window->show();
  TriggerAction(*window, InterfaceOf(c2.Interface()).action);
  TriggerAction(*window, "actConnect");
  ASSERT_TRUE(window->GetTarget().IsTargetConnected()) << Told().join(QLatin1Char('|')).toStdString();
  window->Action(QStringLiteral("actExpertMode"))->setChecked(true);
  // The emulated library's own controls.
  const SiUtilLocation where = CurrentSiUtilLocation();
  void* control =
      dlopen(QDir(where.folders.value(0)).filePath(where.fileName).toLocal8Bit().constData(), RTLD_NOW);
  ASSERT_TRUE(control);
  const auto faults = reinterpret_cast<int (*)(const char*)>(dlsym(control, "QuorixSimC2_Faults"));
  const auto calls = reinterpret_cast<int (*)(const char*)>(dlsym(control, "QuorixSimC2_Calls"));
  const auto release = reinterpret_cast<void (*)()>(dlsym(control, "QuorixSimC2_Release"));
  // The message pump and busy cursor the program installs at its start.
  InstallGuiServices();
  qint64 skipped = 0;
  SetMilliSecondsClock([&skipped] {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + skipped;
  });
  const ScopeGuard restore([&] {
    SetMilliSecondsClock({});
    SetMessagePump({});
    SetHourglassHandler({});
    release();
    dlclose(control);
  });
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
    if (calls("GetCodeMemory") == callsBefore) return;
    turn.stop();
    turnWhileHanging = true;
    for (const char* name :
         {"actReadMem", "actWriteMem", "actConnect", "actReadSetup", "actVerifyFlashMemory"})
      if (window->Action(QLatin1String(name))->isEnabled()) enabledMeanwhile << QLatin1String(name);
    window->Action(QStringLiteral("actReadMem"))->trigger();
    toldMeanwhile = int(messages.Count()) - toldBefore;
    skipped += 31000;
  });
  turn.start();
  TriggerAction(*window, "actReadMem");
  EXPECT_TRUE(turnWhileHanging);
  EXPECT_TRUE(enabledMeanwhile.isEmpty()) << enabledMeanwhile.join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(toldMeanwhile, 0) << "a second read started";
  const QStringList told = messages.Texts().mid(toldBefore);
  ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(told[0].contains(QStringLiteral("did not return from GetCodeMemory within 30 seconds")))
      << told[0].toStdString();
  EXPECT_EQ(calls("GetCodeMemory"), callsBefore + 1);
  // Afterwards the window is as before.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  window->UpdateActions();
  EXPECT_TRUE(window->Action(QStringLiteral("actReadSetup"))->isEnabled());
  window.reset();
  HidManager::SetBackendFactory({});
}

}  // namespace
