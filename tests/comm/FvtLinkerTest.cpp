// The HID manager and the FVT linker against the emulated linker behind the program's HID interface, in
// this process and served on a real socket as quorix-sim serves it, and the bootloader connection through
// the linker.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstring>

#include "BootloaderFixture.h"
#include "EmulatedFvtLinker.h"
#include "HidSocketServer.h"
#include "comm/connection/SafeFlashOrder.h"
#include "comm/hid/FvtLinker.h"
#include "comm/hid/HidManager.h"
#include "comm/hid/HidSocketBackend.h"
#include "comm/hid/HidapiBackend.h"

namespace {

// How the program reaches the emulated linker: in-process behind the HID interface, or served on a socket
// by HidSocketServer as quorix-sim serves it and reached through HidSocketBackend as another process would.
enum class Path { InProcess, Socket };
const Path kPaths[] = {Path::InProcess, Path::Socket};
const char* PathName(Path path) {
  return path == Path::Socket ? "socket" : "in-process";
}

BootloaderEscConfig LinkedEscConfig(Mcu mcu) {
  BootloaderEscConfig escConfig;
  const bool atmel = mcu == Mcu::ATmega8 || mcu == Mcu::ATmega168;
  escConfig.type = EscType{mcu, atmel ? BootloaderKind::AtmelQxb : BootloaderKind::SiLabsQxb};
  escConfig.oneWire = false;  // the linker keeps the echo to itself
  return escConfig;
}

// An emulated ESC behind an emulated linker served on a socket in `folder`.
struct ServedLinker {
  ServedLinker(const QString& folder, const QString& name, FvtLinkerConfig config, Mcu mcu)
      : esc(LinkedEscConfig(mcu)), linker(std::move(config), esc) {
    HidDeviceInfo device;
    for (const HidDeviceInfo& d : linker.Enumerate())
      if (d.productId == kFvtLinkerProductId) device = d;
    server = std::make_unique<HidSocketServer>(linker, device, folder + QLatin1Char('/') + name);
    server->Start();
  }
  EmulatedBootloaderEsc esc;
  EmulatedFvtLinker linker;
  std::unique_ptr<HidSocketServer> server;
};

class FvtLinkerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0700), 0); }
  void Start(FvtLinkerConfig config = {}, Mcu mcu = Mcu::F330, Path path = Path::InProcess) {
    linkerTransport = nullptr;
    intf.reset();
    manager.reset();
    served.reset();
    if (path == Path::Socket) {
      served = std::make_unique<ServedLinker>(folder.path(), QStringLiteral("fvt-1.hid"), config, mcu);
      esc = &served->esc;
      linker = &served->linker;
      manager = std::make_shared<HidManager>(std::make_unique<HidSocketBackend>(nullptr, folder.path()));
      return;
    }
    inProcessEsc = std::make_unique<EmulatedBootloaderEsc>(LinkedEscConfig(mcu));
    esc = inProcessEsc.get();
    linker = new EmulatedFvtLinker(config, *esc);
    manager = std::make_shared<HidManager>(std::unique_ptr<HidBackend>(linker));
  }
  // A bootloader connection whose USB transport is a linker of `manager`, on port `port`.
  void StartConnection(const QString& port = QStringLiteral("fvt:1")) {
    auto usb = std::make_unique<FvtLinker>(manager);
    linkerTransport = usb.get();
    intf = std::make_unique<BootloaderConnection>(std::move(usb));
    intf->SetPortName(port);
  }

  ScriptedMessages messages;
  QTemporaryDir folder;  // where the socket devices are announced
  std::unique_ptr<ServedLinker> served;
  std::unique_ptr<EmulatedBootloaderEsc> inProcessEsc;
  EmulatedBootloaderEsc* esc = nullptr;
  EmulatedFvtLinker* linker = nullptr;  // in-process: owned by the manager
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
  for (const Path path : kPaths)
    for (const Case& c : cases) {
      // A served linker is unplugged by ending its server, and its socket is the user's own.
      if (path == Path::Socket && (!c.plugged || c.config.openRefused)) continue;
      Start(c.config, Mcu::F330, path);
      linker->Plug(c.plugged);
      FvtLinker fvt(manager);
      EXPECT_FALSE(fvt.OpenLinker()) << c.what << " " << PathName(path);
      EXPECT_FALSE(fvt.IsOpen()) << c.what;
      EXPECT_TRUE(fvt.OpenError().contains(QString::fromLatin1(c.text)))
          << c.what << " " << PathName(path) << ": " << fvt.OpenError().toStdString();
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
      [&](const HidDeviceInfo& d, bool arrived) {
        heard << QStringLiteral("%1 %2 %3 %4")
                     .arg(d.productId, 0, 16)
                     .arg(arrived)
                     .arg(d.serial)
                     .arg(d.deviceNumber);
      },
      &owner);
  manager->AddPlugListener([&](const HidDeviceInfo&, bool) {}, &owner);  // replaced
  EXPECT_EQ(manager->ListenerCount(), 1);
  EXPECT_TRUE(manager->Polling());
  linker->Plug(false);
  manager->Enumerate();
  EXPECT_TRUE(manager->FvtLinkers().isEmpty());
  linker->Plug(true);
  manager->Enumerate();
  manager->Enumerate();  // nothing changed: nothing heard
  EXPECT_EQ(heard, QStringList()) << "the second registration replaced the first callback";
  manager->AddPlugListener(
      [&](const HidDeviceInfo& d, bool arrived) {
        heard << QStringLiteral("%1 %2").arg(d.productId, 0, 16).arg(arrived);
      },
      &owner);
  linker->Plug(false);
  manager->Enumerate();
  linker->Plug(true);
  manager->Enumerate();
  EXPECT_EQ(heard, (QStringList{QStringLiteral("8468 0"), QStringLiteral("8468 1")}));
  manager->RemovePlugListener(&owner);
  EXPECT_FALSE(manager->Polling());
}

// A linker's number is its place in the system's list: a device plugged in before it renumbers it, and the
// linker in use is still known when it is pulled.
TEST_F(FvtLinkerTest, TheLinkerInUseIsKnownWhenPulledAfterAnotherDeviceRenumberedIt) {
  Start();
  FvtLinker fvt(manager);
  bool removed = false;
  fvt.SetDeviceListListener([&](const QStringList&, bool ours) { removed = removed || ours; });
  ASSERT_TRUE(fvt.OpenLinker()) << fvt.OpenError().toStdString();
  EXPECT_EQ(manager->FvtLinkers(), QStringList{QStringLiteral("FVT-USB-Link #1")});
  linker->PlugToolstick(true);
  manager->Enumerate();
  EXPECT_EQ(manager->FvtLinkers(), QStringList{QStringLiteral("FVT-USB-Link #2")});
  EXPECT_FALSE(removed);
  EXPECT_TRUE(fvt.IsOpen());
  linker->Plug(false);
  manager->Enumerate();
  EXPECT_TRUE(removed);
  EXPECT_FALSE(fvt.IsOpen());
}

TEST_F(FvtLinkerTest, TheBootloaderConnectionRunsThroughTheLinkerWithTheSameReportsOnEitherPath) {
  for (const Mcu mcu : {Mcu::F330, Mcu::ATmega8}) {
    QList<QByteArray> reports[2];
    for (const Path path : kPaths) {
      SCOPED_TRACE(PathName(path));
      Start({}, mcu, path);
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
      ASSERT_TRUE(SafeFlashOrder::Flash(*intf, image, {}, true, true))
          << messages.Texts().join('|').toStdString();
      EXPECT_EQ(BootDiff(esc->Flash().left(size), image), "equal");
      QByteArray back;
      ASSERT_TRUE(intf->ReadFlash(back, 0, size));
      EXPECT_EQ(back, image);
      EXPECT_EQ(messages.Count(), 0) << messages.Texts().join('|').toStdString();
      intf.reset();
      reports[int(path)] = linker->DataReports();
    }
    // The socket carries the very reports the linker takes in this process.
    EXPECT_GT(reports[0].size(), 100);
    EXPECT_EQ(reports[0], reports[1]);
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

// A socket in `folder` that is not a served device: a file left behind by an ended server, or one that
// never describes itself.
int DeadSocket(const QString& path, bool listening) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  if (listening) {
    EXPECT_EQ(::listen(fd, 4), 0);
    return fd;
  }
  ::close(fd);
  return -1;
}

TEST_F(FvtLinkerTest, ServedLinkersAreListedWhileTheirServerRunsAndLeaveWhenItEnds) {
  Start({}, Mcu::F330, Path::Socket);
  // Beside it: a socket file of an ended server, one that says nothing, and files of other kinds.
  DeadSocket(folder.filePath(QStringLiteral("fvt-2.hid")), false);
  const int mute = DeadSocket(folder.filePath(QStringLiteral("fvt-3.hid")), true);
  QFile(folder.filePath(QStringLiteral("fvt-4.hid"))).open(QIODevice::WriteOnly);
  ServedLinker other(folder.path(), QStringLiteral("fvt-5.sock"), {}, Mcu::F330);
  // A device that takes no more connections (its queue full) does not hold the enumeration up.
  for (int i = 0; i < 8; ++i) manager->Enumerate();
  EXPECT_EQ(manager->FvtLinkers(), QStringList{QStringLiteral("FVT-USB-Link #1")});

  StartConnection();
  ASSERT_TRUE(intf->ConnectInterface(false) && intf->ConnectEsc(false))
      << messages.Texts().join('|').toStdString();
  EXPECT_EQ(linkerTransport->ConnectionText(), QStringLiteral("FVT-USB-Link (emulated) V1.02_030405"));
  bool lost = false;
  intf->SetConnectionLostHandler([&](EscConnection*) { lost = true; });
  served->server.reset();  // quorix-sim ends
  manager->Enumerate();
  EXPECT_TRUE(manager->FvtLinkers().isEmpty());
  EXPECT_FALSE(linkerTransport->IsOpen());
  EXPECT_FALSE(intf->CheckConnection());
  EXPECT_TRUE(lost);
  EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("fvt-1.hid"))));
  ::close(mute);
}

TEST_F(FvtLinkerTest, OnlyAFolderOfTheUsersOwnIsRead) {
  Start({}, Mcu::F330, Path::Socket);
  ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0770), 0);
  manager->Enumerate();
  EXPECT_TRUE(manager->FvtLinkers().isEmpty());
  ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0700), 0);
  manager->Enumerate();
  EXPECT_EQ(manager->FvtLinkers().size(), 1);
}

TEST_F(FvtLinkerTest, APortNameChoosesTheLinkerByItsPlaceInTheList) {
  ServedLinker first(folder.path(), QStringLiteral("fvt-a.hid"), {}, Mcu::F330);
  ServedLinker second(folder.path(), QStringLiteral("fvt-b.hid"), {}, Mcu::ATmega8);
  manager = std::make_shared<HidManager>(std::make_unique<HidSocketBackend>(nullptr, folder.path()));
  struct Case {
    const char* port;
    EscConnection::DeviceType device;  // Unknown: no linker opens
  };
  const Case cases[] = {{"fvt", EscConnection::DeviceType::SiLabs},
                        {"fvt:1", EscConnection::DeviceType::SiLabs},
                        {"fvt:2", EscConnection::DeviceType::Atmel},
                        {"fvt:3", EscConnection::DeviceType::Unknown}};
  for (const Case& c : cases) {
    StartConnection(QString::fromLatin1(c.port));
    const bool connected = intf->ConnectInterface(false) && intf->ConnectEsc(false);
    EXPECT_EQ(connected, c.device != EscConnection::DeviceType::Unknown) << c.port;
    if (connected)
      EXPECT_EQ(intf->DeviceKind(), c.device) << c.port;
    else
      EXPECT_EQ(linkerTransport->OpenError(),
                QStringLiteral("No FVT-USB-Tool fvt:3 found: 2 attached (fvt:1 is the first)."));
    intf.reset();
  }
}

// Interfaces [C] and [1] prefer the linker: one plugged in takes the place of the serial port while no ESC
// is connected, and when the last one is gone the serial port comes back.
TEST_F(FvtLinkerTest, APreferredLinkerIsTakenWhenPluggedInAndTheSerialPortComesBackWhenItIsGone) {
  Start();
  linker->Plug(false);
  EmulatedBootloaderEsc serialEsc(LinkedEscConfig(Mcu::ATmega8));
  auto usb = std::make_unique<FvtLinker>(manager);
  linkerTransport = usb.get();
  intf = std::make_unique<BootloaderConnection>(LoopbackTransport::To(serialEsc), std::move(usb));
  intf->Bootloader().SetOneWire(false);
  intf->SetPortName(QStringLiteral("/dev/ttyUSB7"));
  bool lost = false;
  intf->SetConnectionLostHandler([&](EscConnection*) { lost = true; });

  // Without the preference (quorix-cli names its port) a linker plugged in changes nothing.
  manager->Enumerate();
  linker->Plug(true);
  manager->Enumerate();
  EXPECT_FALSE(intf->IsUsbTransport());
  EXPECT_TRUE(intf->IsFvtLinkerPresent());

  intf->SetPreferUsb(true);
  linker->Plug(false);
  manager->Enumerate();
  linker->Plug(true);
  manager->Enumerate();
  EXPECT_TRUE(intf->IsUsbTransport());
  EXPECT_EQ(intf->GetPortName(), QStringLiteral("fvt:1"));
  ASSERT_TRUE(intf->ConnectInterface(false) && intf->ConnectEsc(false));
  EXPECT_EQ(intf->DeviceKind(), EscConnection::DeviceType::SiLabs);  // the ESC behind the linker

  linker->Plug(false);  // unplugged in use: the connection is lost at once, the serial port is back
  manager->Enumerate();
  EXPECT_TRUE(lost);
  EXPECT_FALSE(intf->EscConnected());
  EXPECT_FALSE(intf->IsUsbTransport());
  EXPECT_EQ(intf->GetPortName(), QStringLiteral("/dev/ttyUSB7"));

  // An ESC connected over the serial port keeps its line when a linker comes.
  ASSERT_TRUE(intf->ConnectInterface(false) && intf->ConnectEsc(false));
  EXPECT_EQ(intf->DeviceKind(), EscConnection::DeviceType::Atmel);
  linker->Plug(true);
  manager->Enumerate();
  EXPECT_FALSE(intf->IsUsbTransport());
  EXPECT_TRUE(intf->EscConnected());
  EXPECT_EQ(messages.Count(), 0) << messages.Texts().join('|').toStdString();
}

}  // namespace
