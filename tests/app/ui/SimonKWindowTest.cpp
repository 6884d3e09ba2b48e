// The main window with interfaces [4] and [5]: an emulated ESC with the SimonK bootloader behind an
// emulated ArduinoUSBLinker or Afro/Turnigy USB linker on a pseudo-terminal; offscreen, with scripted
// messages.
#include <gtest/gtest.h>

#include <QLabel>
#include <QStatusBar>

#include "LinkedSimonKEsc.h"
#include "app/ui/MainWindow.h"
#include "app/ui/SettingsPage.h"
#include "base/DataFolder.h"
#include "firmware/FirmwareLibrary.h"
#include "settings/EscSettings.h"
#include "support/ScriptedMessages.h"
#include "support/TempFolder.h"
#include "support/WindowActions.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

class SimonKWindowTest : public ::testing::Test, protected TempFolder {
 protected:
  // Only the data folder and the firmware library are set here; each case makes its own window.
  void SetUp() override {
    SetDataFolder(dir.path());
    SharedFirmwareLibrary().SetLibraryFolder(QStringLiteral(QUORIX_PROGRAM_DIR));
  }
  void Trigger(const char* name) const { TriggerAction(*window, name); }

  ScriptedMessages messages;
  std::unique_ptr<MainWindow> window;
};

TEST_F(SimonKWindowTest, TheEscBehindEitherLinkerIsConnectedReadAndWritten) {
  // One linker: the interface action that selects it, its kind, its serial speed and the emulated
  // ESC's microcontroller.
  struct Case {
    const char* action;
    LinkerKind kind;
    int baud;
    Mcu mcu;
  };
  const Case cases[] = {{"act_4_Atm_SK_AULinker_Intf", LinkerKind::Arduino, 19200, Mcu::ATmega168},
                        {"act_5_Atm_SK_TGYLinker_Intf", LinkerKind::Afro, 9600, Mcu::ATmega8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    // The linker owns the emulated ESC and lives for one pass; the window is reset at the end of
    // the pass, while the linker still exists.
    LinkedSimonKEsc linker(c.kind, SimonKEscConfig(c.mcu), c.baud);
    EmulatedSimonKEsc& esc = linker.Esc();
    window = std::make_unique<MainWindow>();
    window->show();
    window->AddExtraPort(linker.PortPath(), QStringLiteral("Emulated USB linker"));
    Trigger(c.action);
    window->ChoosePort(linker.PortPath());
    // Connect, then read: the status panel and the emulated ESC's name on the settings page show
    // that the read reached the window.
    Trigger("actConnect");
    Trigger("actReadSetup");
    EXPECT_EQ(window->statusBar()->findChild<QLabel*>(QStringLiteral("stbMainPanel0"))->text(),
              QStringLiteral("ESC#1 setup read successfully"))
        << messages.Texts().join('|').toStdString();
    EXPECT_EQ(window->SettingsView()->ValueText(EepParam::Eep_Name), QStringLiteral("Emulated (demo)"));

    window->Session().EditedSettings().Eep_Pgm_Beep_Strength = 99;
    // Messages from before the write are counted, so only those the write adds are compared; a
    // single Write OK is expected.
    const int shown = messages.Count();
    Trigger("actWriteSetup");
    EXPECT_EQ(messages.Texts().mid(shown), QStringList{QStringLiteral("ESC#1: Write OK.")});
    // The ESC's EEPROM is decoded apart from the window, to prove that beep strength 99 really was
    // written.
    EscSettings onEsc;
    QByteArray block = esc.Eeprom().left(kEepBlockSize);
    EXPECT_TRUE(onEsc.DecodeBlock(block, false, true));
    EXPECT_EQ(onEsc.Eep_Pgm_Beep_Strength, 99);
    window.reset();
  }
}

}  // namespace
