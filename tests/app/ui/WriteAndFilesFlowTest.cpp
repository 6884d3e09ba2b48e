// The main window's Write Setup and its settings page as a file editor, driven through the real actions,
// offscreen, against the emulated 4-way board of --demo on a pseudo-terminal, with scripted messages.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QStatusBar>
#include <QToolButton>
#include <QUrl>

#include "FourWayBoard.h"
#include "app/DemoBench.h"
#include "app/ui/MainWindow.h"
#include "app/ui/SettingsPage.h"
#include "base/DataFolder.h"
#include "base/IntelHex.h"
#include "firmware/DemoFirmware.h"
#include "firmware/FirmwareLibrary.h"
#include "settings/IniFile.h"
#include "settings/SetupFiles.h"
#include "support/FlashCases.h"
#include "support/KeepPicture.h"
#include "support/ScriptedMessages.h"
#include "support/TempFolder.h"
#include "support/WindowActions.h"
#include "workflow/ImageFile.h"

using namespace quorix;

namespace {

using P = EepParam;

// Each test builds its own bench and window, through Open or directly. Members are destroyed in
// reverse order, so the window goes before the bench and messages outlives both.
class WriteAndFilesFlowTest : public ::testing::Test, protected TempFolder {
 protected:
  void SetUp() override {
    SetDataFolder(dir.path());
    SharedFirmwareLibrary().SetLibraryFolder(QStringLiteral(QUORIX_PROGRAM_DIR));
  }
  // Registers the bench's pseudo-terminal as an extra port, then picks the bench's interface
  // action, then the port. The interface comes first because ChoosePort works within the chosen
  // interface.
  void Open() {
    bench = std::make_unique<DemoBench>(DemoBench::Family::SiLabs);
    window = std::make_unique<MainWindow>();
    window->resize(1366, 768);
    window->show();
    window->AddExtraPort(bench->PortPath(), bench->Description());
    Trigger(InterfaceOf(bench->Interface()).action);
    window->ChoosePort(bench->PortPath());
  }
  void Trigger(const char* name) const { TriggerAction(*window, name); }
  // UpdateActions runs first, so the enabled state reflects the current session before it is
  // asserted. The action is triggered, not set, so its handler runs, and only when its state
  // differs from on.
  void SetChecked(const char* name, bool on) const {
    QAction* a = window->Action(QLatin1String(name));
    ASSERT_TRUE(a) << name;
    window->UpdateActions();
    ASSERT_TRUE(a->isEnabled()) << name;
    if (a->isChecked() != on) a->trigger();
    EXPECT_EQ(a->isChecked(), on) << name;
  }
  // The text of the first status bar panel, which Write Setup fills with each ESC's result.
  QString Status() const {
    return window->statusBar()->findChild<QLabel*>(QStringLiteral("stbMainPanel0"))->text();
  }
  // The tooltip of ESC button n, or an empty string when no such button exists, so startsWith
  // checks just fail.
  QString Hint(int n) const {
    auto* b = window->findChild<QToolButton*>(QStringLiteral("sbtnESC_%1").arg(n));
    return b ? b->toolTip() : QString();
  }
  // Decodes the settings block (kEepBlockSize bytes at kEepSiLabsAddress) straight from ESC n's
  // flash on the emulated board. The checks then see what was written, not what the window
  // believes.
  EscSettings OnBoard(int n) {
    EscSettings q;
    QByteArray block = bench->Board().Flash(n).mid(kEepSiLabsAddress, kEepBlockSize);
    EXPECT_TRUE(q.DecodeBlock(block, false, true)) << n;
    return q;
  }
  // The enter event is sent before the drop, as a real drag does. Both are delivered
  // synchronously, then five rounds of events let the window finish what the drop started.
  void Drop(const QString& file) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }

  // Each test may create its own ScriptedMessages and reads the boxes from that one, not from this
  // instance.
  ScriptedMessages messages;
  std::unique_ptr<DemoBench> bench;
  std::unique_ptr<MainWindow> window;
};

// The demo board: ESCs 1-3 MAIN, ESC 4 MULTI (never selected by the read). The two sync actions decide
// whether the slaves take the edited throttle range and motor direction.
TEST_F(WriteAndFilesFlowTest, WriteSetupToTheDemoBoardWithTheSyncActionsOffAndOn) {
  // The whole scenario runs twice, with fresh bench and window each time, so the second pass
  // starts from the demo board's original flash.
  for (const bool sync : {false, true}) {
    ScriptedMessages local;
    Open();
    Trigger("actReadSetup");
    // The sync actions are offered once the board shows several ESCs.
    SetChecked("actMergeThrottle", sync);
    SetChecked("actMergeMotorDir", sync);
    // Three selected: ESC 4, the MULTI one, is left out by the read.
    ASSERT_EQ(window->Session().SelectedEscCount(), 3) << local.Texts().join('|').toStdString();
    // ESC 4's full flash and ESC 2's settings are kept for comparison after the write.
    const QByteArray multiBefore = bench->Board().Flash(4);
    const EscSettings slaveBefore = OnBoard(2);
    EscSettings& edited = window->Session().EditedSettings();
    edited.Eep_Pgm_Beep_Strength = 99;
    edited.Eep_Pgm_Ppm_Min_Throttle = 60;
    // Flips 1 and 2, so the new direction always differs from the one read, whichever it was.
    edited.Eep_Pgm_Direction = edited.Eep_Pgm_Direction == 1 ? 2 : 1;
    const int direction = edited.Eep_Pgm_Direction;
    // The count of messages so far, so only the boxes raised by this write are compared.
    const int shown = local.Count();
    Trigger("actWriteSetup");
    EXPECT_EQ(
        local.Texts().mid(shown),
        QStringList{
            "Multiple ESC Write successfull:\n\nESC#1: Write OK.\n\nESC#2: Write OK.\n\nESC#3: Write OK."})
        << sync;
    for (int n = 1; n <= 3; ++n) {
      const EscSettings q = OnBoard(n);
      EXPECT_EQ(q.Eep_Pgm_Beep_Strength, 99) << n;
      EXPECT_EQ(q.Name, slaveBefore.Name) << "the names stay: " << n;
      // ESC 1 is the master and always takes the edit. The slaves take the throttle and direction
      // edits only when sync is on. The beep strength goes to all three either way.
      EXPECT_EQ(q.Eep_Pgm_Ppm_Min_Throttle, n == 1 || sync ? 60 : slaveBefore.Eep_Pgm_Ppm_Min_Throttle) << n;
      EXPECT_EQ(q.Eep_Pgm_Direction, n == 1 || sync ? direction : slaveBefore.Eep_Pgm_Direction) << n;
      EXPECT_TRUE(Hint(n).startsWith(QStringLiteral("Write OK."))) << Hint(n).toStdString();
    }
    EXPECT_TRUE(bench->Board().Flash(4) == multiBefore) << "the MULTI ESC is not written";
    EXPECT_TRUE(Status().startsWith(QStringLiteral("ESC#1: Write OK. ESC#2: Write OK. ESC#3: Write OK.")))
        << Status().toStdString();

    // One picture per pass, named by whether sync was on.
    KeepPicture(window.get(), sync ? QStringLiteral("WriteSetupSynced") : QStringLiteral("WriteSetup"));
    // The same again: nothing to write.
    const int writes = bench->Board().Writes();
    Trigger("actWriteSetup");
    // The write counter stays unchanged: the second Write Setup finds nothing to do and reports so
    // for ESC 2.
    EXPECT_EQ(bench->Board().Writes(), writes);
    EXPECT_TRUE(
        local.Texts().last().contains(QStringLiteral("ESC#2: Nothing to write. ESC already updated.")));
    // The window is reset before the bench.
    window.reset();
    bench.reset();
  }
}

// Without any ESC: an image opened from the menu (a SiLabs firmware .hex, an Atmel EEPROM .eep), edited,
// saved as each kind of file the family offers, and each read back.
TEST_F(WriteAndFilesFlowTest, TheSettingsPageEditsFilesWithoutAnEsc) {
  // An action to trigger, a file name inside the temporary folder, and the filter and default
  // extension the save question must offer.
  struct Save {
    const char* action;
    const char* file;
    QString filter;
    QString extension;
  };
  const Save ini{"actSaveSetupToIniFile", "saved.ini", QStringLiteral("Quorix setup file (*.ini)|*.ini"),
                 QStringLiteral("ini")};
  const Save eep{"actAtmSaveSetupAsEEpromFile", "saved.eep",
                 QStringLiteral("Quorix EEprom file (*.eep)|*.eep"), QStringLiteral("eep")};
  const Save hex{"actSaveSetupToHexFile", "saved.hex", QStringLiteral("Hex file (*.hex)|*.hex"),
                 QStringLiteral("hex")};
  struct Case {
    DemoBench::Family family;
    QString layout;
    QString mcu;
    EscModeKind mode;
    const char* opened;
    std::vector<Save> saves;
  };
  // SiLabs opens a full flash image (.hex) and offers .ini and .hex. Atmel opens a bare settings
  // block (.eep) and offers .eep as well.
  const std::vector<Case> cases{
      {DemoBench::Family::SiLabs,
       QStringLiteral("QX_12A"),
       QStringLiteral("#QUORIX#F330#"),
       EscModeKind::Tail,
       "firmware.hex",
       {ini, hex}},
      {DemoBench::Family::Atmel,
       QStringLiteral("Kestrel_8"),
       QStringLiteral("#QUORIX#Am8A#"),
       EscModeKind::Multi,
       "settings.eep",
       {ini, eep, hex}},
  };
  for (const Case& c : cases) {
    ScriptedMessages local;
    bench = std::make_unique<DemoBench>(c.family);
    window = std::make_unique<MainWindow>();
    window->show();
    // An interface is chosen but no port, so the page works on files while no ESC is connected, as
    // checked below.
    Trigger(InterfaceOf(bench->Interface()).action);
    DemoRelease release;
    release.layoutName = c.layout;
    release.mcuTag = c.mcu;
    release.mode = c.mode;
    const bool atmel = c.family == DemoBench::Family::Atmel;
    // For Atmel the file holds only the settings block. For SiLabs it holds the whole flash image
    // with the block inside it.
    const QByteArray image = atmel ? DemoSettingsBlock(release) : DemoFlashImage(release);
    const QString opened = Path(QLatin1String(c.opened));
    ASSERT_TRUE(WriteHexFile(image, 0, opened, true));

    local.AnswerFiles({opened});
    Trigger("actReadSetupFromHexFile");
    EXPECT_FALSE(window->GetTarget().IsInterfaceConnected());
    const FileQuestion open = local.FileQuestions().last();
    EXPECT_EQ(open.title, QStringLiteral("Read default parameters from HEX"));
    EXPECT_TRUE(open.filter.startsWith(atmel ? QStringLiteral("EEprom Hex file (*.eep)|*.eep")
                                             : QStringLiteral("Hex file (*.hex)|*.hex")))
        << open.filter.toStdString();
    EscSettings& edited = window->Session().EditedSettings();
    ASSERT_TRUE(edited.HasLayout()) << c.opened << local.Texts().join('|').toStdString();
    EXPECT_EQ(edited.EscMode, c.mode);

    edited.Name = QStringLiteral("Tail A/B:C");
    edited.Eep_Pgm_Beep_Strength = 123;
    // The last six characters of the proposed name are the date part. The expected name shows "/"
    // and ":" dropped from "Tail A/B:C", giving "Quorix_Tail ABC_" plus that part.
    const QString day = ProposedSetupFileName(edited, QDate::currentDate()).right(6);
    for (const Save& s : c.saves) {
      const QString file = Path(QLatin1String(s.file));
      // The earlier case saved under the same name, so an old file would make the exists checks
      // pass.
      QFile::remove(file);  // the case before saved under the same name
      // Cancelled first: no file.
      local.AnswerFiles({QString()});
      // An empty answer means a cancelled dialog, and then no file may appear.
      Trigger(s.action);
      EXPECT_FALSE(QFileInfo::exists(file)) << s.action;
      local.AnswerFiles({file});
      Trigger(s.action);
      const FileQuestion q = local.FileQuestions().last();
      EXPECT_EQ(q.fileName, QStringLiteral("Quorix_Tail ABC_") + day) << s.action;
      EXPECT_EQ(q.filter, s.filter) << s.action;
      EXPECT_EQ(q.defaultExtension, s.extension) << s.action;
      EXPECT_TRUE(q.overwritePrompt) << s.action;
      ASSERT_TRUE(QFileInfo::exists(file)) << s.action << local.Texts().join('|').toStdString();
    }
    // The hex file is the image opened with the edited settings in it, nothing else changed.
    const QByteArray saved = ReadImageFile(Path(QStringLiteral("saved.hex")));
    // At 0 for Atmel, because the image is just the block. At kEepSiLabsAddress for SiLabs, where
    // the block sits in flash.
    const int at = atmel ? 0 : kEepSiLabsAddress;
    // Everything outside the settings block must come back as opened. The next check makes sure
    // the block itself did change.
    QByteArray expected = image;
    expected.replace(at, kEepBlockSize, saved.mid(at, kEepBlockSize));
    EXPECT_TRUE(saved.left(image.size()) == expected) << c.opened;
    EXPECT_TRUE(saved.mid(at, kEepBlockSize) != image.mid(at, kEepBlockSize)) << c.opened;

    // Each file read back into the page holds the edits; without an ESC the slot takes them too.
    for (const Save& s : c.saves) {
      // Both the edited settings and slot 1 are cleared, so every value checked afterwards must
      // come from the file read back.
      edited.Reset();
      window->Session().Slot(1).settings.Reset();
      const QString file = Path(QLatin1String(s.file));
      // Setup files are read through the menu. The .eep and .hex are dropped, which asks a
      // question that the queued Yes answers.
      if (s.extension == QLatin1String("ini")) {
        local.AnswerFiles({file});
        Trigger("actReadSetupFromIniFile");
      } else {
        local.Answer({MsgResult::Yes});
        Drop(file);
        EXPECT_EQ(local.Texts().value(local.Count() - 1),
                  QStringLiteral("Read setup from hex file \"%1\"?").arg(file));
      }
      ASSERT_TRUE(edited.HasLayout()) << s.action << local.Texts().join('|').toStdString();
      EXPECT_EQ(edited.Name, QStringLiteral("Tail A/B:C")) << s.action;
      EXPECT_EQ(edited.Eep_Pgm_Beep_Strength, 123) << s.action;
      EXPECT_EQ(edited.EscMode, c.mode) << s.action;
      // With no ESC connected, slot 1 must end up holding the same settings as the page.
      EXPECT_TRUE(window->Session().Slot(1).settings.IsSameSettings(&edited, true, true, true)) << s.action;
    }
    // Every queued answer was used, so no expected question went missing.
    EXPECT_EQ(local.UnusedAnswers(), 0);
    window.reset();
    bench.reset();
  }
}

// A setup file value that is no byte is refused with the load's message; a byte the catalogue does not
// offer loads, shows "Unknown", and Write Setup asks before it goes to the ESCs.
TEST_F(WriteAndFilesFlowTest, SetupFileValuesAreRefusedOrShownAndAskedAbout) {
  Open();
  Trigger("actReadSetup");
  // The three MAIN ESCs are read first, so there is a setup to save and a board to write to.
  ASSERT_EQ(window->Session().SelectedEscCount(), 3) << messages.Texts().join('|').toStdString();
  const QString ini = Path(QStringLiteral("esc.ini"));
  messages.AnswerFiles({ini});
  Trigger("actSaveSetupToIniFile");
  const QByteArray text = ReadFile(ini);
  // Copies the saved setup text, replaces the "key=..." line up to its '\r', and writes the result
  // to changed.ini. For example Eep_Pgm_Beep_Strength becomes Eep_Pgm_Beep_Strength=999. The
  // return value is handed to AnswerFiles as the file to open.
  const auto with = [&](const char* key, const char* value) {
    QByteArray changed = text;
    const int at = changed.indexOf(QByteArray(key) + '=');
    EXPECT_GE(at, 0) << key;
    changed.replace(at, changed.indexOf('\r', at) - at, QByteArray(key) + '=' + value);
    return WriteFile(QStringLiteral("changed.ini"), changed);
  };
  EscSettings& edited = window->Session().EditedSettings();
  const int beep = edited.Eep_Pgm_Beep_Strength;
  QList<QByteArray> before;
  // The flash of ESCs 1-3 before any write, to prove a refused write leaves them alone.
  for (int n = 1; n <= 3; ++n) before << bench->Board().Flash(n);

  ScriptedMessages local;
  // 999 does not fit a byte, so the whole load is refused and the beep strength keeps its old
  // value.
  local.AnswerFiles({with("Eep_Pgm_Beep_Strength", "999")});
  Trigger("actReadSetupFromIniFile");
  EXPECT_EQ(local.Texts().value(0),
            QStringLiteral("Invalid value in the setup file: Eep_Pgm_Beep_Strength=999\n\n"
                           "Every setting must be a whole number from 0 to 255.\n"
                           "Nothing was loaded."));
  EXPECT_EQ(edited.Eep_Pgm_Beep_Strength, beep) << "nothing loaded";

  // 7 fits a byte but is not among the catalogue's values, so it loads and the page shows
  // "Unknown".
  const QString direction = with("Eep_Pgm_Direction", "7");
  for (const bool agree : {false, true}) {
    ScriptedMessages asked;
    asked.AnswerFiles({direction});
    Trigger("actReadSetupFromIniFile");
    ASSERT_EQ(edited.Eep_Pgm_Direction, 7);
    EXPECT_EQ(window->SettingsView()->ValueText(EepParam::Eep_Pgm_Direction), QStringLiteral("Unknown"));
    EXPECT_EQ(edited.Eep_Pgm_Direction, 7) << "the page keeps the byte it cannot show";
    // The answer is queued before the write. The write must ask exactly one confirmation, naming
    // the value and the allowed range.
    asked.Answer({agree ? MsgResult::Yes : MsgResult::No});
    Trigger("actWriteSetup");
    QStringList questions;
    // Only Confirmation boxes are counted, so the write's result box does not count as a question.
    for (const ScriptedMessages::ShownBox& box : asked.Shown())
      if (box.kind == MsgKind::Confirmation) questions << box.text;
    ASSERT_EQ(questions.size(), 1) << asked.Texts().join('|').toStdString();
    EXPECT_TRUE(questions[0].contains(QStringLiteral("Eep_Pgm_Direction=7 (Motor Direction: 1 or 2)")))
        << questions[0].toStdString();
    // The master takes the direction; the others keep theirs (the sync action is off).
    if (agree)
      EXPECT_EQ(OnBoard(1).Eep_Pgm_Direction, 7);
    else
      for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(bench->Board().Flash(n) == before[n - 1]) << "ESC#" << n << " untouched";
  }
}

// Saving into a hex file needs the image of the very firmware the settings are for.
TEST_F(WriteAndFilesFlowTest, SettingsGoIntoTheImageOfTheirOwnFirmwareOnly) {
  Open();
  // Main and tail differ only in mode, so the settings match the tail image's firmware in
  // everything except mode.
  DemoRelease tail = FlashRelease("QX_12A", "#QUORIX#F330#", EscModeKind::Tail);
  DemoRelease main = tail;
  main.mode = EscModeKind::Main;
  EscSettings mainSettings;
  QByteArray mainBlock = DemoSettingsBlock(main);
  ASSERT_TRUE(mainSettings.DecodeBlock(mainBlock, false, true));
  const QString ini = Path(QStringLiteral("main.ini"));
  messages.AnswerFiles({ini});
  // The Main-mode settings are saved to main.ini, answering the save question with that path.
  ASSERT_TRUE(SaveToIniFile(mainSettings));

  struct Case {
    const char* what;
    QString imageFile;  // opened before the setup file ("" none)
    QString message;
  };
  const QString hex = Path(QStringLiteral("tail.hex"));
  ASSERT_TRUE(WriteHexFile(DemoFlashImage(tail), 0, hex, true));
  // The first case opens no image at all. The second opens the tail firmware image before loading
  // Main settings. Both saves must fail with their own message.
  for (const Case& c :
       {Case{"no image", {}, QStringLiteral("There is no firmware image to put the settings into.")},
        Case{"another mode", hex,
             QStringLiteral("The settings are for QX_12A (#QUORIX#F330#) - Rev. 14.4")}}) {
    ScriptedMessages local;
    if (!c.imageFile.isEmpty()) {
      local.AnswerFiles({c.imageFile});
      Trigger("actReadSetupFromHexFile");
    }
    local.AnswerFiles({ini});
    Trigger("actReadSetupFromIniFile");
    ASSERT_EQ(window->Session().EditedSettings().EscMode, EscModeKind::Main) << c.what;
    const QString out = Path(QStringLiteral("out.hex"));
    local.AnswerFiles({out});
    Trigger("actSaveSetupToHexFile");
    // No output file may exist. The last box starts with the reason and ends with "Operation
    // aborted".
    EXPECT_FALSE(QFileInfo::exists(out)) << c.what;
    ASSERT_FALSE(local.Texts().isEmpty()) << c.what;
    EXPECT_TRUE(local.Texts().last().startsWith(c.message)) << local.Texts().last().toStdString();
    EXPECT_TRUE(local.Texts().last().endsWith(QStringLiteral("Operation aborted"))) << c.what;
  }
}

// A file that cannot be written: the box says which file and why, and what to do; nothing is left behind.
TEST_F(WriteAndFilesFlowTest, AFileThatCannotBeWrittenSaysWhatToDo) {
  Open();
  const DemoRelease release = FlashRelease("QX_12A", "#QUORIX#F330#");
  const QString hex = Path(QStringLiteral("firmware.hex"));
  // A firmware image is opened first, so the hex save has an image and fails only on writing.
  ASSERT_TRUE(WriteHexFile(DemoFlashImage(release), 0, hex, true));
  messages.AnswerFiles({hex});
  Trigger("actReadSetupFromHexFile");
  ASSERT_TRUE(window->Session().EditedSettings().HasLayout());
  struct Case {
    const char* action;
    const char* file;
  };
  // The folder does not exist, so the file can never be created, whatever the file type.
  for (const Case& c : {Case{"actSaveSetupToIniFile", "missing-folder/saved.ini"},
                        Case{"actSaveSetupToHexFile", "missing-folder/saved.hex"}}) {
    const char* action = c.action;
    const QString file = Path(QLatin1String(c.file));
    messages.AnswerFiles({file});
    const int shown = messages.Count();
    Trigger(action);
    // Exactly one box per failed save.
    ASSERT_EQ(messages.Count(), shown + 1) << action;
    const QString text = messages.Texts().last();
    // "saved." occurs in both file names, so the text names the file.
    EXPECT_TRUE(text.contains(QStringLiteral("saved."))) << "names the file: " << text.toStdString();
    EXPECT_TRUE(text.endsWith(
        QStringLiteral("Nothing was saved. Choose a folder you may write to (and a disk with room), "
                       "then save again.")))
        << text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file)) << action;
  }
}

// Without any interface chosen (a first start) the page still opens, edits and saves a setup file.
TEST_F(WriteAndFilesFlowTest, WithoutAnInterfaceASetupFileIsOpenedEditedAndSaved) {
  // No Open here: no bench, no extra port, just the window as on a first start.
  window = std::make_unique<MainWindow>();
  window->show();
  for (int i = 0; i < 5 && !window->Started(); ++i) QApplication::processEvents();
  // A first start takes interface [A]; the page works as well without any interface.
  window->SelectInterface(InterfaceId::None);
  // The window is asked for no interface, and it must report none.
  ASSERT_EQ(window->GetTarget().SelectedInterface(), InterfaceId::None);
  const DemoRelease release = FlashRelease("Kestrel_8", "#QUORIX#Am8A#");
  ASSERT_TRUE(WriteHexFile(DemoSettingsBlock(release), 0, Path(QStringLiteral("kestrel.eep")), true));
  // Yes answers the question that the drop of the .eep raises.
  messages.Answer({MsgResult::Yes});
  Drop(Path(QStringLiteral("kestrel.eep")));
  EscSettings& edited = window->Session().EditedSettings();
  ASSERT_TRUE(edited.HasLayout()) << messages.Texts().join('|').toStdString();
  EXPECT_EQ(edited.LayoutName, QStringLiteral("Kestrel_8"));
  edited.Eep_Pgm_Beacon_Strength = 33;
  const QString ini = Path(QStringLiteral("kestrel.ini"));
  messages.AnswerFiles({ini});
  Trigger("actSaveSetupToIniFile");
  EscSettings back;
  // The saved file is read back outside the window, so the check covers the file itself, not the
  // page's memory of it.
  ASSERT_TRUE(LoadFromIniFile(back, ini));
  EXPECT_EQ(back.Eep_Pgm_Beacon_Strength, 33);
  EXPECT_TRUE(back.IsSameSettings(&edited, true, true, true));
}

}  // namespace
