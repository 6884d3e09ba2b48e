// The main window with interfaces [C] and [1]: an emulated ESC on its signal wire, reached through a
// pseudo-terminal as through a USB-serial adapter, or behind the emulated FVT linker served on a real socket
// as quorix-sim bootloader --linker serves it; offscreen, with scripted messages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>

#include "EmulatedBootloaderEsc.h"
#include "EmulatedFvtLinker.h"
#include "HidSocketServer.h"
#include "app/ui/MainWindow.h"
#include "app/ui/SettingsPage.h"
#include "base/DataFolder.h"
#include "comm/bootloader/BootloaderConnection.h"
#include "comm/hid/HidManager.h"
#include "comm/hid/HidSocketBackend.h"
#include "firmware/FirmwareLibrary.h"
#include "settings/EscSettings.h"
#include "support/ScriptedMessages.h"
#include "support/TempFolder.h"
#include "support/WindowActions.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

// An emulated ESC behind an emulated linker, served on a socket in `folder`.
struct ServedLinker {
  // The ESC is built first and the linker wraps it, so `esc` must stay declared before `linker`.
  // The device announced on the socket is the one entry whose product id marks an FVT linker. If
  // none matches, it stays default-constructed.
  ServedLinker(const QString& folder, EscType type) : esc(Config(type)), linker(FvtLinkerConfig{}, esc) {
    HidDeviceInfo device;
    for (const HidDeviceInfo& d : linker.Enumerate())
      if (d.productId == kFvtLinkerProductId) device = d;
    server = std::make_unique<HidSocketServer>(linker, device, folder + QStringLiteral("/fvt-1.hid"));
    server->Start();
  }
  static BootloaderEscConfig Config(EscType type) {
    BootloaderEscConfig config;
    config.type = type;
    // Only the linker path turns the echo off; the adapter case in the test keeps the config's own
    // value, so the ESC there answers with its one-wire echo.
    config.oneWire = false;  // the linker keeps the echo to itself
    return config;
  }
  // Members are destroyed in reverse order, so `server` stops serving before `linker` and `esc` go
  // away.
  EmulatedBootloaderEsc esc;
  EmulatedFvtLinker linker;
  std::unique_ptr<HidSocketServer> server;
};

class LinkerPortTest : public ::testing::Test, protected TempFolder {
 protected:
  void SetUp() override {
    SetDataFolder(dir.path());
    SharedFirmwareLibrary().SetLibraryFolder(QStringLiteral(QUORIX_PROGRAM_DIR));
    // The runtime folder is restricted to its owner before any linker is announced in it; setup
    // fails outright if chmod fails.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    const QString folder = runtime.path();
    // Every HID backend the window creates from now on looks for linkers only in this test's
    // runtime folder. The folder path is captured by value, so the lambda does not depend on the
    // fixture after setup.
    HidManager::SetBackendFactory([folder] { return std::make_unique<HidSocketBackend>(nullptr, folder); });
  }
  void TearDown() override {
    // The window goes before the factory is cleared, so no window is still using the socket
    // backend when HidManager returns to its default.
    window.reset();
    HidManager::SetBackendFactory({});
  }
  void Trigger(const char* name) const { TriggerAction(*window, name); }
  QComboBox* Ports() const { return window->findChild<QComboBox*>(QStringLiteral("cbxComPorts")); }

  ScriptedMessages messages;
  QTemporaryDir runtime;  // where the emulated linker is announced
  std::unique_ptr<MainWindow> window;
};

// Two interfaces times two lines give four runs, each with its own ESC and window.
TEST_F(LinkerPortTest, TheEscOnTheSignalWireIsReadAndWrittenThroughAUsbSerialAdapterOrTheLinker) {
  struct Case {
    const char* action;
    EscType type;
  };
  const Case cases[] = {{"act_C_Sil_QXB_Com_Intf", {Mcu::F330, BootloaderKind::SiLabsQxb}},
                        {"act_1_Atm_QXB_Com_Intf", {Mcu::ATmega8, BootloaderKind::AtmelQxb}}};
  for (const Case& c : cases)
    for (const bool linker : {false, true}) {
      SCOPED_TRACE(std::string(c.action) + (linker ? " linker" : " adapter"));
      // Either an ESC on a pseudo-terminal with its one-wire echo, or one behind the linker.
      std::unique_ptr<EmulatedBootloaderEsc> adapterEsc;
      std::unique_ptr<ServedLinker> served;
      if (linker) {
        // The served linker exists before the window does, so the window's first enumeration
        // already lists it.
        served = std::make_unique<ServedLinker>(runtime.path(), c.type);
      } else {
        BootloaderEscConfig config;
        config.type = c.type;
        adapterEsc = std::make_unique<EmulatedBootloaderEsc>(config);
        adapterEsc->Start();
      }
      window = std::make_unique<MainWindow>();
      window->show();
      if (adapterEsc) window->AddExtraPort(adapterEsc->PortPath(), QStringLiteral("Emulated bootloader ESC"));
      Trigger(c.action);
      ASSERT_GE(Ports()->count(), 1);
      // A linker shows up as the first port entry, labelled "FVT" with "fvt:1" as its data; an
      // adapter run lists no such entry first.
      EXPECT_EQ(Ports()->itemText(0) == QStringLiteral("FVT"), linker);
      if (linker) {
        EXPECT_EQ(Ports()->itemData(0).toString(), QStringLiteral("fvt:1"));
      }
      const QString port = linker ? QStringLiteral("fvt:1") : adapterEsc->PortPath();
      window->ChoosePort(port);
      Trigger("actConnect");
      Trigger("actReadSetup");
      const auto* connection = dynamic_cast<const BootloaderConnection*>(window->GetTarget().Connection());
      ASSERT_TRUE(connection);
      // Only the linker path runs over USB; the pseudo-terminal counts as a plain serial line.
      EXPECT_EQ(connection->IsUsbTransport(), linker);
      EXPECT_EQ(window->statusBar()->findChild<QLabel*>(QStringLiteral("stbMainPanel0"))->text(),
                QStringLiteral("ESC#1 setup read successfully"))
          << messages.Texts().join('|').toStdString();
      EXPECT_EQ(window->SettingsView()->ValueText(EepParam::Eep_Name), QStringLiteral("Emulated (demo)"));
      EXPECT_EQ(Ports()->currentData().toString(), port);

      // Write Setup through the same line: the ESC holds the new value afterwards.
      window->Session().EditedSettings().Eep_Pgm_Beep_Strength = 99;
      const int shown = messages.Count();
      Trigger("actWriteSetup");
      EXPECT_EQ(messages.Texts().mid(shown), QStringList{QStringLiteral("ESC#1: Write OK.")});
      EmulatedBootloaderEsc& esc = linker ? served->esc : *adapterEsc;
      const bool atmel = c.type.bootloader == BootloaderKind::AtmelQxb;
      // Atmel ESCs keep the settings block at the start of EEPROM, while SiLabs ESCs keep it in
      // flash at kEepSiLabsAddress. Both blocks are kEepBlockSize long.
      QByteArray block =
          atmel ? esc.Eeprom().left(kEepBlockSize) : esc.Flash().mid(kEepSiLabsAddress, kEepBlockSize);
      EscSettings onEsc;
      EXPECT_TRUE(onEsc.DecodeBlock(block, false, true));
      EXPECT_EQ(onEsc.Eep_Pgm_Beep_Strength, 99);
      // The window closes its port here, before the loop's locals destroy the ESC or the linker
      // behind it.
      window.reset();
    }
}

TEST_F(LinkerPortTest, ALinkerPluggedInWhileTheSignalWireInterfaceIsChosenIsTakenAndGivenBack) {
  window = std::make_unique<MainWindow>();
  window->show();
  Trigger("act_C_Sil_QXB_Com_Intf");
  // With no linker served yet, the signal-wire interface chooses a serial port; that port is
  // expected back once the linker is gone.
  const QString serial = window->GetTarget().PortName();
  EXPECT_FALSE(serial.startsWith(QLatin1String("fvt")));
  auto served = std::make_unique<ServedLinker>(runtime.path(), EscType{Mcu::F330, BootloaderKind::SiLabsQxb});
  // Enumerating by hand stands in for the poll timer, and UpdateActions lets the window react to
  // the result without waiting.
  HidManager::Instance()->Enumerate();  // what the poll timer does once a second
  window->UpdateActions();
  EXPECT_EQ(window->GetTarget().PortName(), QStringLiteral("fvt:1"));
  EXPECT_EQ(Ports()->currentText(), QStringLiteral("FVT"));
  served.reset();  // quorix-sim ends
  HidManager::Instance()->Enumerate();
  window->UpdateActions();
  EXPECT_EQ(window->GetTarget().PortName(), serial);
  // Taking the linker and giving it back shows no message at all.
  EXPECT_EQ(messages.Count(), 0) << messages.Texts().join('|').toStdString();
}

// A linker entry is a port of the signal-wire interfaces only: a 4-way board is never opened on it.
TEST_F(LinkerPortTest, ALinkerIsNotHandedToAFourWayInterface) {
  ServedLinker served(runtime.path(), EscType{Mcu::F330, BootloaderKind::SiLabsQxb});
  HidManager::Instance()->Enumerate();
  window = std::make_unique<MainWindow>();
  window->show();
  Trigger("act_C_Sil_QXB_Com_Intf");
  ASSERT_EQ(window->GetTarget().PortName(), QStringLiteral("fvt:1"));
  for (const char* fourWay : {"act_D_Sil_QXB_4wif_Intf", "act_2_Atm_QXB_4wif_Intf"}) {
    SCOPED_TRACE(fourWay);
    // Interface C is chosen again on each pass so that "fvt:1" is the selected port right before
    // the switch to a 4-way interface.
    Trigger("act_C_Sil_QXB_Com_Intf");
    Trigger(fourWay);
    EXPECT_FALSE(window->GetTarget().PortName().startsWith(QLatin1String("fvt")))
        << window->GetTarget().PortName().toStdString();
    EXPECT_EQ(Ports()->findText(QStringLiteral("FVT")), -1);
  }
}

}  // namespace
