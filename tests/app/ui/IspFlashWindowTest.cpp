// Flashing over ISP from the main window, offscreen, against the emulated ArduinoISP of --demo isp and the
// system's avrdude: the confirmation's bootloader and fuse panels answered by clicking them, the questions
// after Yes scripted. Built a second time with the AVR images (QUORIX_AVR_IMAGES) for the test that runs
// what the window flashed on the simulated AVR, which the default run keeps apart.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QUrl>

#include "Stk500v1Device.h"
#include "app/DemoBench.h"
#include "app/ui/ConfirmFlashDialog.h"
#include "app/ui/MainWindow.h"
#include "base/DataFolder.h"
#include "base/IntelHex.h"
#include "firmware/BootloaderImages.h"
#include "firmware/FirmwareLibrary.h"
#include "support/KeepPicture.h"
#include "support/ModalDialogs.h"
#include "support/ScriptedMessages.h"
#include "support/TempFolder.h"
#include "support/WindowActions.h"
#ifdef QUORIX_AVR_IMAGES
#include <QDir>
#include <QFile>

#include "support/CliRun.h"
#include "support/SimulatedAvrEsc.h"
#endif

using namespace quorix;

namespace {

const QByteArray kFirmware(2000, '\x11');

#ifndef QUORIX_AVR_IMAGES
QByteArray Resource(const char* name) {
  return HexTextToImage(BootloaderImageText(QLatin1String(name)).value());
}
#endif

class IspFlashWindowTest : public ::testing::Test, protected TempFolder {
 protected:
  void SetUp() override {
    SetDataFolder(dir.path());
    SharedFirmwareLibrary().SetLibraryFolder(QStringLiteral(QUORIX_PROGRAM_DIR));
    ASSERT_TRUE(WriteHexFile(kFirmware, 0, dir.filePath(QStringLiteral("app.hex")), true));
  }
  void TearDown() override { window.reset(); }
  // The ISP bench with its chip prepared by `prepare`, and the window on it.
  void Open(const std::function<void(sim::EmulatedAvr&)>& prepare, bool read = true) {
    window.reset();
    bench = std::make_unique<DemoBench>(DemoBench::Family::Isp);
    if (prepare) bench->IspDevice()->WithChip(prepare);
    window = std::make_unique<MainWindow>();
    window->resize(1366, 768);
    window->show();
    window->AddExtraPort(bench->PortPath(), bench->Description());
    TriggerAction(*window, InterfaceOf(bench->Interface()).action);
    window->ChoosePort(bench->PortPath());
    window->ChooseIspProgrammer(bench->IspProgrammer());
    if (!read) return;
    // Connected and read: a dropped firmware is flashed.
    TriggerAction(*window, "actReadSetup");
    ASSERT_TRUE(window->GetTarget().IsInterfaceConnected()) << messages.Texts().join('|').toStdString();
  }
  // Drops the firmware file on the window (flashed after "Update Firmware with file ...?").
  void DropFirmware(const QString& file = {}) {
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(file.isEmpty() ? dir.filePath(QStringLiteral("app.hex")) : file)});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    delete data;
  }
  std::uint8_t High() {
    std::uint8_t high = 0;
    bench->IspDevice()->WithChip([&](sim::EmulatedAvr& chip) { high = chip.HighFuse(); });
    return high;
  }

  ScriptedMessages messages;
  ModalDialogs dialogs;
  std::unique_ptr<DemoBench> bench;
  std::unique_ptr<MainWindow> window;
};

void Type(QLineEdit* edit, const QString& text) {
  ASSERT_NE(edit, nullptr);
  edit->setText(text);
  emit edit->textEdited(text);
}

#ifndef QUORIX_AVR_IMAGES

// Each bootloader choice in the dialog: the options offered, the option and pin clicked, fuses typed; the
// chip then holds the firmware, the bootloader chosen (or its own) and the fuses that start it.
TEST_F(IspFlashWindowTest, EachBootloaderChoiceOfTheDialogGoesIntoTheChip) {
  const QByteArray own = Resource("QUORIX_M8_16_PB0");
  const auto withBootloader = [&own](sim::EmulatedAvr& chip) {
    chip.Flash() = own;
    chip.Flash().replace(0, 3000, QByteArray(3000, '\x77'));
    chip.Instruction(0xAC, 0xA8, 0x00, 0xCC);
  };
  const struct {
    const char* what;
    std::function<void(sim::EmulatedAvr&)> chip;
    QStringList offered;
    const char* option;
    const char* pin;
    bool crystal;  // l-fuse 3F, h-fuse CA typed: two questions after Yes
    QByteArray top;
    std::uint8_t high;
  } cases[] = {
      {"Quorix at PD2",
       {},
       {QStringLiteral("Install Quorix Bootloader [512 bytes]"),
        QStringLiteral("Install SimonK Bootloader [1024 bytes]")},
       "rbBootloader2",
       "rbPinPD2",
       true,
       Resource("QUORIX_M8_16_PD2").right(512),
       0xCC},
      {"SimonK at PB0",
       {},
       {QStringLiteral("Install Quorix Bootloader [512 bytes]"),
        QStringLiteral("Install SimonK Bootloader [1024 bytes]")},
       "rbBootloader3",
       "rbPinPB0",
       true,
       Resource("SKBOOT_M8_16_PB0").right(1024),
       0xCA},
      {"the chip's own kept",
       withBootloader,
       {QStringLiteral("Keep Existing Bootloader [512 bytes]"),
        QStringLiteral("Update/Re-install Quorix Bootloader [512 bytes]"),
        QStringLiteral("Install SimonK Bootloader [1024 bytes]")},
       "rbBootloader4",
       "rbPinPD2",
       false,
       own.right(512),
       0xCC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.chip);
    QStringList offered;
    dialogs.WhenShown([&](QWidget* d) {
      auto* confirm = qobject_cast<ConfirmFlashDialog*>(d);
      ASSERT_NE(confirm, nullptr) << d->metaObject()->className();
      for (QRadioButton* r : confirm->findChildren<QRadioButton*>())
        if (r->objectName().startsWith(QLatin1String("rbBootloader"))) offered << r->text();
      EXPECT_EQ(confirm->findChild<QLineEdit*>(QStringLiteral("edEFuse")), nullptr) << "an ATmega8 has none";
      // The undo button brings back the values proposed.
      auto* low = confirm->findChild<QLineEdit*>(QStringLiteral("edLFuse"));
      const QString proposed = low->text();
      Type(low, QStringLiteral("00"));
      confirm->findChild<QToolButton*>(QStringLiteral("btnUndoFuses"))->click();
      EXPECT_EQ(low->text(), proposed);
      if (c.crystal) {
        Type(confirm->findChild<QLineEdit*>(QStringLiteral("edLFuse")), QStringLiteral("3f"));
        Type(confirm->findChild<QLineEdit*>(QStringLiteral("edHFuse")), QStringLiteral("CA"));
        EXPECT_EQ(confirm->findChild<QLineEdit*>(QStringLiteral("edLFuse"))->text(), QStringLiteral("3F"));
      }
      confirm->findChild<QRadioButton*>(QLatin1String(c.option))->click();
      confirm->findChild<QRadioButton*>(QLatin1String(c.pin))->click();
      KeepPicture(confirm, QStringLiteral("ConfirmFlashIsp"));
      confirm->findChild<QPushButton*>(QStringLiteral("btnYes"))->click();
    });
    messages.Answer({MsgResult::Yes});                                 // "Update Firmware with file ...?"
    if (c.crystal) messages.Answer({MsgResult::Yes, MsgResult::Yes});  // the crystal, the second confirmation
    DropFirmware();
    EXPECT_EQ(dialogs.Pending(), 0);
    EXPECT_EQ(messages.UnusedAnswers(), 0) << messages.Texts().join('|').toStdString();
    EXPECT_EQ(offered, c.offered);
    const QByteArray flash = bench->IspDevice()->Flash();
    EXPECT_EQ(flash.left(kFirmware.size()), kFirmware) << messages.Texts().join('|').toStdString();
    EXPECT_EQ(flash.mid(kFirmware.size(), 1000), QByteArray(1000, '\xFF'));
    EXPECT_EQ(flash.right(c.top.size()), c.top);
    EXPECT_EQ(High(), c.high);
  }
}

// Keeping a bootloader section that reads as erased: the warning, then the dialog again without the keep
// option; No there writes nothing.
TEST_F(IspFlashWindowTest, KeepingAnErasedBootloaderShowsTheDialogAgainWithoutKeep) {
  Open([](sim::EmulatedAvr& chip) { chip.Instruction(0xAC, 0xA8, 0x00, 0xCC); });
  const QByteArray before = bench->IspDevice()->Flash();
  bool keepSecondTime = true;
  dialogs.WhenShown([](QWidget* d) {
    auto* confirm = qobject_cast<ConfirmFlashDialog*>(d);
    ASSERT_NE(confirm, nullptr);
    confirm->findChild<QRadioButton*>(QStringLiteral("rbBootloader4"))->click();
    confirm->findChild<QPushButton*>(QStringLiteral("btnYes"))->click();
  });
  dialogs.WhenShown([&keepSecondTime](QWidget* d) {
    auto* confirm = qobject_cast<ConfirmFlashDialog*>(d);
    ASSERT_NE(confirm, nullptr);
    keepSecondTime = confirm->findChild<QRadioButton*>(QStringLiteral("rbBootloader4")) != nullptr;
    confirm->findChild<QPushButton*>(QStringLiteral("btnNo"))->click();
  });
  messages.Answer({MsgResult::Yes});
  DropFirmware();
  EXPECT_EQ(dialogs.Pending(), 0);
  EXPECT_FALSE(keepSecondTime);
  EXPECT_TRUE(messages.Texts().join('|').contains(
      QStringLiteral("Flash incl. bootloader section seems to be erased. Cannot keep existing bootloader.")))
      << messages.Texts().join('|').toStdString();
  EXPECT_EQ(bench->IspDevice()->Flash(), before);
}

// A brand-new chip (its memory locked, its EEPROM erased) reached with Flash Other: the confirmation offers
// the bootloaders, and the chip gets the firmware with the Quorix bootloader.
TEST_F(IspFlashWindowTest, ABrandNewChipGetsItsFirstFirmwareWithTheBootloader) {
  Open(
      [](sim::EmulatedAvr& chip) {
        chip.Eeprom().fill('\xFF');
        chip.Instruction(0xAC, 0xE0, 0x00, 0xFC);
      },
      false);
  QStringList texts;
  dialogs.WhenShown([&texts](QWidget* d) {
    auto* confirm = qobject_cast<ConfirmFlashDialog*>(d);
    ASSERT_NE(confirm, nullptr) << d->metaObject()->className();
    for (const char* name : {"lblInfo", "rbBootloader2", "rbBootloader3"}) {
      auto* w = confirm->findChild<QWidget*>(QLatin1String(name));
      texts << (w ? w->property("text").toString() : QString());
    }
    Type(confirm->findChild<QLineEdit*>(QStringLiteral("edLFuse")), QStringLiteral("3F"));
    Type(confirm->findChild<QLineEdit*>(QStringLiteral("edHFuse")), QStringLiteral("CA"));
    confirm->findChild<QPushButton*>(QStringLiteral("btnYes"))->click();
  });
  messages.AnswerFiles({dir.filePath(QStringLiteral("app.hex"))});
  messages.Answer({MsgResult::Yes, MsgResult::Yes});  // the crystal, the second confirmation
  TriggerAction(*window, "actFlashOther");
  EXPECT_EQ(dialogs.Pending(), 0);
  EXPECT_EQ(messages.UnusedAnswers(), 0) << messages.Texts().join('|').toStdString();
  ASSERT_EQ(texts.size(), 3);
  EXPECT_TRUE(texts[0].contains(QStringLiteral("Brand new ESC"))) << texts[0].toStdString();
  EXPECT_EQ(texts[1], QStringLiteral("Install Quorix Bootloader [512 bytes]"));
  EXPECT_EQ(texts[2], QStringLiteral("Install SimonK Bootloader [1024 bytes]"));
  const QByteArray flash = bench->IspDevice()->Flash();
  EXPECT_EQ(flash.left(kFirmware.size()), kFirmware) << messages.Texts().join('|').toStdString();
  EXPECT_EQ(flash.right(512), Resource("QUORIX_M8_16_PD2").right(512));
  EXPECT_EQ(High(), 0xCC);
}

#else

// What the window flashed with the Quorix bootloader runs on the simulated AVR: the bootloader answers our
// bootloader connection, and after a power cycle it starts the application.
TEST_F(IspFlashWindowTest, WhatTheWindowFlashedRunsOnTheSimulatedAvr) {
  const Variant v{"QUORIX_M8_16_PD2", "m8", 16, "PD2", "Device: ATmega8", "TESTAPP_M8_SMALL"};
  Open({});
  dialogs.WhenShown([](QWidget* d) {
    auto* confirm = qobject_cast<ConfirmFlashDialog*>(d);
    ASSERT_NE(confirm, nullptr) << d->metaObject()->className();
    Type(confirm->findChild<QLineEdit*>(QStringLiteral("edLFuse")), QStringLiteral("3F"));
    Type(confirm->findChild<QLineEdit*>(QStringLiteral("edHFuse")), QStringLiteral("CA"));
    confirm->findChild<QRadioButton*>(QStringLiteral("rbBootloader2"))->click();
    confirm->findChild<QRadioButton*>(QStringLiteral("rbPinPD2"))->click();
    confirm->findChild<QPushButton*>(QStringLiteral("btnYes"))->click();
  });
  messages.Answer({MsgResult::Yes, MsgResult::Yes, MsgResult::Yes});
  DropFirmware(QStringLiteral(QUORIX_AVR_IMAGES "/TESTAPP_M8_SMALL.hex"));
  EXPECT_EQ(dialogs.Pending(), 0);
  ASSERT_EQ(High(), 0xCC) << messages.Texts().join('|').toStdString();

  // The chip's memories as the simulated AVR keeps them.
  const QString state = dir.filePath(QStringLiteral("esc"));
  ASSERT_TRUE(QDir().mkpath(state));
  for (const auto& [name, memory] : {std::pair{"flash.bin", bench->IspDevice()->Flash()},
                                     std::pair{"eeprom.bin", bench->IspDevice()->Eeprom()}}) {
    QFile file(QDir(state).filePath(QLatin1String(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(memory);
  }
  window.reset();
  SimulatedEsc esc(v, state);
  esc.PowerOn();
  const CliRun info = RunQuorixCli({QStringLiteral("esc"), QStringLiteral("--port"), esc.Port(),
                                    QStringLiteral("--interface"), QStringLiteral("1"),
                                    QStringLiteral("--data-dir"), dir.path(), QStringLiteral("info")});
  ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
  EXPECT_TRUE(info.out.contains(QLatin1String(v.device))) << info.out.toStdString();
  EXPECT_TRUE(info.out.contains(QStringLiteral("Bootloader: atmQXB"))) << info.out.toStdString();
  esc.PowerOn();
  EXPECT_TRUE(esc.WaitFor(QStringLiteral("toggle PB1")));
}

#endif

}  // namespace
