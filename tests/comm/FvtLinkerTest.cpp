// The HID manager and the FVT linker against the emulated linker behind the program's HID interface, and
// the bootloader connection through the linker.

#include <gtest/gtest.h>

#include "BootloaderFixture.h"
#include "EmulatedFvtLinker.h"
#include "comm/FvtLinker.h"
#include "comm/HidManager.h"
#include "comm/HidapiBackend.h"
#include "comm/SafeFlashOrder.h"

namespace {

class FvtLinkerTest : public ::testing::Test {
 protected:
  void Start(FvtLinkerConfig config = {}, Mcu mcu = Mcu::F330) {
    BootloaderEscConfig escConfig;
    const bool atmel = mcu == Mcu::ATmega8 || mcu == Mcu::ATmega168;
    escConfig.type = EscType{mcu, atmel ? BootloaderKind::AtmelQxb : BootloaderKind::SiLabsQxb};
    escConfig.oneWire = false;  // the linker keeps the echo to itself
    linkerTransport = nullptr;
    intf.reset();
    manager.reset();
    esc = std::make_unique<EmulatedBootloaderEsc>(escConfig);
    linker = new EmulatedFvtLinker(config, *esc);
    manager = std::make_shared<HidManager>(std::unique_ptr<HidBackend>(linker));
  }
  // A bootloader connection whose USB transport is a linker of `manager`, on port "fvt:1".
  void StartConnection() {
    auto usb = std::make_unique<FvtLinker>(manager);
    linkerTransport = usb.get();
    intf = std::make_unique<BootloaderConnection>(std::move(usb));
    intf->SetPortName(QStringLiteral("fvt:1"));
  }

  ScriptedMessages messages;
  std::unique_ptr<EmulatedBootloaderEsc> esc;
  EmulatedFvtLinker* linker = nullptr;  // owned by the manager
  std::shared_ptr<HidManager> manager;
  FvtLinker* linkerTransport = nullptr;  // owned by the connection
  std::unique_ptr<BootloaderConnection> intf;
};

TEST_F(FvtLinkerTest, TheHandshakeGivesVersionAndConnectionText) {
  Start();
  FvtLinker fvt(manager);
  EXPECT_EQ(fvt.LinkerCount(), 1);
  ASSERT_TRUE(fvt.OpenLinker()) << fvt.OpenError().toStdString();
  EXPECT_EQ(fvt.Version(), QByteArray("\x01\x02\x03\x04\x05", 5));
  EXPECT_EQ(fvt.ConnectionText(), QStringLiteral("FVT-USB-Link (emulated) V1.02_030405"));
  fvt.CloseLinker();
  EXPECT_FALSE(fvt.IsOpen());
  EXPECT_TRUE(fvt.Version().isEmpty());
}

TEST_F(FvtLinkerTest, OpeningFailsWithItsReason) {
  struct Case {
    const char* what;
    FvtLinkerConfig config;
    bool plugged;
    const char* text;
  };
  FvtLinkerConfig wrongAnswer;
  wrongAnswer.connectAnswer = 0xD6;
  FvtLinkerConfig refused;
  refused.openRefused = true;
  const Case cases[] = {{"handshake not 0xD7", wrongAnswer, true, "does not answer"},
                        {"no permission", refused, true, "Cannot open the USB device"},
                        {"no linker", {}, false, "No FVT-USB-Tool found."}};
  for (const Case& c : cases) {
    Start(c.config);
    linker->Plug(c.plugged);
    FvtLinker fvt(manager);
    EXPECT_FALSE(fvt.OpenLinker()) << c.what;
    EXPECT_FALSE(fvt.IsOpen()) << c.what;
    EXPECT_TRUE(fvt.OpenError().contains(QString::fromLatin1(c.text)))
        << c.what << ": " << fvt.OpenError().toStdString();
  }
  // Without permission on a real system the message says how to give it.
  const QString text = HidapiBackend::PermissionMessage(QStringLiteral("/dev/hidraw3"));
  EXPECT_TRUE(text.contains(QStringLiteral("60-quorixsuite.rules"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("README"))) << text.toStdString();
}

TEST_F(FvtLinkerTest, WritesAreSplitIntoReportsOfTheOutputReportLength) {
  Start();
  FvtLinker fvt(manager);
  ASSERT_TRUE(fvt.OpenLinker());
  EXPECT_EQ(fvt.WriteBytes(QByteArray(100, 'x')), 100);
  const QList<QByteArray> reports = linker->DataReports();
  ASSERT_EQ(reports.size(), 2);
  EXPECT_EQ(reports[0].size(), 64);
  EXPECT_EQ(std::uint8_t(reports[0][0]), 2);
  EXPECT_EQ(std::uint8_t(reports[0][1]), 62);
  EXPECT_EQ(std::uint8_t(reports[1][1]), 38);
  EXPECT_EQ(reports[1].mid(2 + 38), QByteArray(64 - 40, '\0'));  // zero-filled
}

TEST_F(FvtLinkerTest, PlugListenersHearArrivalsAndRemovalsAndThePollingRunsOnlyForThem) {
  FvtLinkerConfig config;
  config.toolstick = true;
  Start(config);
  EXPECT_EQ(manager->Toolsticks(), QStringList{QStringLiteral("TS0001")});
  EXPECT_EQ(manager->FvtLinkers(), QStringList{QStringLiteral("FVT-USB-Link #2")});
  EXPECT_FALSE(manager->Polling());
  QStringList heard;
  int owner = 0;
  manager->AddPlugListener(
      [&](std::uint16_t, std::uint16_t pid, bool arrived, const QString& serial, int number) {
        heard << QStringLiteral("%1 %2 %3 %4").arg(pid, 0, 16).arg(arrived).arg(serial).arg(number);
      },
      &owner);
  manager->AddPlugListener([&](std::uint16_t, std::uint16_t, bool, const QString&, int) {},
                           &owner);  // replaced
  EXPECT_EQ(manager->ListenerCount(), 1);
  EXPECT_TRUE(manager->Polling());
  linker->Plug(false);
  manager->Enumerate();
  EXPECT_TRUE(manager->FvtLinkers().isEmpty());
  linker->Plug(true);
  manager->Enumerate();
  manager->Enumerate();  // nothing changed: nothing heard
  EXPECT_EQ(heard, QStringList()) << "the second registration replaced the first callback";
  manager->AddPlugListener([&](std::uint16_t, std::uint16_t pid, bool arrived, const QString&,
                               int) { heard << QStringLiteral("%1 %2").arg(pid, 0, 16).arg(arrived); },
                           &owner);
  linker->Plug(false);
  manager->Enumerate();
  linker->Plug(true);
  manager->Enumerate();
  EXPECT_EQ(heard, (QStringList{QStringLiteral("8468 0"), QStringLiteral("8468 1")}));
  manager->RemovePlugListener(&owner);
  EXPECT_FALSE(manager->Polling());
}

TEST_F(FvtLinkerTest, TheBootloaderConnectionRunsThroughTheLinker) {
  for (const Mcu mcu : {Mcu::F330, Mcu::ATmega8}) {
    Start({}, mcu);
    StartConnection();
    ASSERT_TRUE(intf->ConnectInterface(false) && intf->ConnectEsc(false))
        << messages.Texts().join('|').toStdString();
    EXPECT_TRUE(intf->IsUsbTransport());
    EXPECT_EQ(intf->Bootloader().DeviceInfo().connection, QStringLiteral("2-Wire"));
    EXPECT_FALSE(intf->Capabilities().needsPowerUpWait);
    QByteArray settings;
    ASSERT_TRUE(intf->ReadSettingsBlock(settings));
    const int size = intf->GetUserFlashSize();
    QByteArray image(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) image[i] = static_cast<char>((i * 3 + 1) % 251);
    const bool atmel = mcu == Mcu::ATmega8;
    const QByteArray jump =
        atmel ? SafeFlashOrder::AtmelJump(intf->GetFlashSize(), 0, size) : SafeFlashOrder::SiLabsJump();
    image.replace(0, jump.size(), jump);
    if (!atmel) image.replace(0x1A00, 112, settings);
    ASSERT_TRUE(intf->FlashFirmware(image, {}, true, true)) << messages.Texts().join('|').toStdString();
    EXPECT_EQ(BootDiff(esc->Flash().left(size), image), "equal");
    QByteArray back;
    ASSERT_TRUE(intf->ReadFlash(back, 0, size));
    EXPECT_EQ(back, image);
    EXPECT_EQ(messages.Count(), 0) << messages.Texts().join('|').toStdString();
  }
}

TEST_F(FvtLinkerTest, AnUnpluggedLinkerEndsTheConnectionAndARepluggedOneConnectsAgain) {
  Start();
  StartConnection();
  ASSERT_TRUE(intf->ConnectInterface(false) && intf->ConnectEsc(false));
  bool lost = false;
  intf->SetConnectionLostHandler([&](EscConnection*) { lost = true; });
  linker->Plug(false);
  manager->Enumerate();
  EXPECT_FALSE(linkerTransport->IsOpen());
  EXPECT_FALSE(intf->CheckConnection());
  EXPECT_TRUE(lost);
  EXPECT_FALSE(intf->EscConnected());
  EXPECT_FALSE(intf->ConnectInterface(true));
  ASSERT_EQ(messages.Count(), 1);
  EXPECT_EQ(messages.Texts()[0], QStringLiteral("No FVT-USB-Tool found."));
  linker->Plug(true);
  EXPECT_TRUE(intf->ConnectInterface(false) && intf->ConnectEsc(false));
}

}  // namespace
