// The C2 adapter's loader and wrapper against the emulated adapter library the build makes: every function
// of the library, a library that is missing or lacks a function, failed results, a locked chip and a call
// that does not return.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "base/Errors.h"
#include "comm/hid/HidManager.h"
#include "programmers/c2/C2Adapter.h"
#include "programmers/c2/SiUtilLibrary.h"
#include "support/C2Sim.h"
#include "support/ScriptedMessages.h"

using namespace quorix;
using quorix::test::C2Sim;

namespace {

// The emulated adapter's serial: ConnectAdapter picks it, AdapterSerial returns it, the HID
// toolstick below reports it, and it opens the box shown when the chip does not answer.
const QString kSerial = QStringLiteral("EC30000001");

// Each test gets a fresh ScriptedMessages and C2Sim; sim counts the library's calls by name and
// holds the emulated flash that the tests poke and read.
class C2AdapterTest : public ::testing::Test {
 protected:
  // The adapter connected to the emulated chip.
  std::unique_ptr<C2Adapter> Connected() {
    // Both connects are shown calls, and a failure is only recorded by EXPECT_TRUE: the adapter is
    // returned whatever happened, so later assertions see the failure.
    auto a = C2Sim::MakeAdapter();
    EXPECT_TRUE(a->ConnectAdapter(kSerial, true));
    EXPECT_TRUE(a->ConnectToEsc(true));
    return a;
  }
  ScriptedMessages messages;
  C2Sim sim;
};

TEST_F(C2AdapterTest, TheLoaderFindsTheLibraryAndEveryFunctionOfTheTable) {
  // C2Sim::Location() points the loader at the emulated library the build makes.
  SiUtilLibrary library(C2Sim::Location());
  ASSERT_TRUE(library.Load());
  EXPECT_TRUE(library.IsLoaded());
  EXPECT_EQ(library.Version(), QStringLiteral("Quorix C2 adapter emulator 1.0"));
  EXPECT_TRUE(library.Problem().isEmpty());
  // Every name in kSiUtilFunctionNames must resolve to a non-null function; the name goes into the
  // failure output.
  for (const char* name : kSiUtilFunctionNames) EXPECT_NE(library.Function<void*>(name), nullptr) << name;
  EXPECT_TRUE(library.Unload());
  EXPECT_FALSE(library.IsLoaded());
  // A load that works shows no box.
  EXPECT_EQ(messages.Count(), 0);
}

TEST_F(C2AdapterTest, AMissingLibrarySaysWhatIsMissingAndWhereItWasLookedFor) {
  QTemporaryDir empty;
  // A library file name and the folders to search for it, here one empty temporary folder, so the
  // file cannot be found.
  SiUtilLibrary library(SiUtilLocation{QStringLiteral("libSiUtil.so"), {empty.path()}});
  EXPECT_FALSE(library.Load());
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_TRUE(library.Problem().contains(QStringLiteral("libSiUtil.so")));
  // The folder is compared in native separators, the form the problem text gives it in.
  EXPECT_TRUE(library.Problem().contains(QDir::toNativeSeparators(empty.path())));
  ASSERT_EQ(messages.Count(), 1);
  EXPECT_TRUE(messages.Texts()[0].startsWith(
      QStringLiteral("Missing Library File: Unable to locate \"libSiUtil.so\"")));
  // The wrapper fails without a crash, and says why.
  C2Adapter adapter(
      std::make_unique<SiUtilLibrary>(SiUtilLocation{QStringLiteral("libSiUtil.so"), {empty.path()}}),
      nullptr);
  // An adapter built on the missing library, with no HID manager, fails its connect and stays
  // disconnected.
  EXPECT_FALSE(adapter.ConnectAdapter(kSerial, true));
  EXPECT_FALSE(adapter.AdapterConnected());
}

TEST_F(C2AdapterTest, ALibraryThatLacksAFunctionIsNamedAndNotUsed) {
  // A C2Sim made for chip "F330" with the library built without FLASHEraseUSB, which the loader
  // below opens.
  const C2Sim lacking("F330", QStringLiteral(QUORIX_SIUTIL_SIM_NO_ERASE));
  SiUtilLibrary library(C2Sim::Location(QStringLiteral(QUORIX_SIUTIL_SIM_NO_ERASE)));
  EXPECT_FALSE(library.Load());
  EXPECT_FALSE(library.IsLoaded());
  // One missing function fails the whole load, and both the problem text and the single box name
  // it.
  EXPECT_TRUE(library.Problem().contains(QStringLiteral("FLASHEraseUSB")));
  EXPECT_EQ(messages.Texts(),
            QStringList{QStringLiteral("Unable to find Procedure \"FLASHEraseUSB\" in Dll")});
  // Opening it again fails again, rather than taking the library as open.
  C2Adapter adapter(
      std::make_unique<SiUtilLibrary>(C2Sim::Location(QStringLiteral(QUORIX_SIUTIL_SIM_NO_ERASE))), nullptr);
  // Each OpenUsb tries the load anew and fails again; a failed load does not leave the library
  // marked open.
  EXPECT_FALSE(adapter.OpenUsb());
  EXPECT_FALSE(adapter.OpenUsb());
  EXPECT_FALSE(adapter.LibraryOpen());
}

TEST_F(C2AdapterTest, ConnectingIdentifiesTheChipFromItsName) {
  const auto a = Connected();
  EXPECT_TRUE(a->LibraryOpen());
  EXPECT_TRUE(a->AdapterConnected());
  EXPECT_TRUE(a->TargetConnected());
  EXPECT_EQ(a->AdapterSerial(), kSerial);
  EXPECT_EQ(a->UsbLibraryVersion(), QStringLiteral("1.0 (emulated)"));
  // The chip comes out as C8051F330 with 8192 bytes of flash in 512-byte pages and no EEPROM.
  EXPECT_EQ(a->DeviceInfo().Name, QStringLiteral("C8051F330"));
  EXPECT_EQ(a->DeviceId(), 0x0A);
  EXPECT_EQ(a->FlashSize(), 8192);
  EXPECT_EQ(a->FlashPageSize(), 512);
  EXPECT_EQ(a->EEPromSize(), 0);
  // SetAppName is called once, during the connect.
  EXPECT_EQ(sim.Calls("SetAppName"), 1);
  // Connecting again asks the library nothing.
  const int halts = sim.Calls("SetTargetHalt");
  EXPECT_TRUE(a->ConnectToEsc(true));
  EXPECT_EQ(sim.Calls("SetTargetHalt"), halts);
  // Disconnecting the ESC resets the target and lets it run, one TargetReset and one SetTargetGo,
  // and clears the device id to 0.
  EXPECT_TRUE(a->DisconnectEsc());
  EXPECT_FALSE(a->TargetConnected());
  EXPECT_EQ(a->DeviceId(), 0);
  EXPECT_EQ(sim.Calls("TargetReset"), 1);
  EXPECT_EQ(sim.Calls("SetTargetGo"), 1);
  // Disconnecting the adapter also unloads the library, after exactly one DisconnectUSB.
  EXPECT_TRUE(a->DisconnectAdapter());
  EXPECT_FALSE(a->LibraryOpen());
  EXPECT_FALSE(a->Library().IsLoaded());
  EXPECT_EQ(sim.Calls("DisconnectUSB"), 1);
}

TEST_F(C2AdapterTest, EveryMemorySpaceIsWrittenAndReadThroughItsOwnFunctions) {
  struct Case {
    int space;
    const char* read;
    const char* write;
    int address;
  };
  // Each space's read and write function names, with an address inside that space.
  const Case cases[] = {
      {C2Adapter::Code, "GetCodeMemory", "SetCodeMemory", 0x1000},
      {C2Adapter::Ram, "GetRAMMemory", "SetRAMMemory", 0x20},
      {C2Adapter::Xram, "GetXRAMMemory", "SetXRAMMemory", 0x100},
      {C2Adapter::ScratchPad, "GetScratchPadMemory", "SetScratchPadMemory", 0x10},
  };
  // One connected adapter serves all four cases in turn.
  const auto a = Connected();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read);
    const QByteArray data = QByteArray("\x12\x34\x56\x78\x9A", 5);
    ASSERT_TRUE(a->WriteMemory(c.space, data, c.address));
    QByteArray back;
    ASSERT_TRUE(a->ReadMemory(c.space, back, int(data.size()), c.address));
    EXPECT_EQ(back, data);
    // Counts of exactly 1 show that each space went through its own pair of functions and no other
    // space's.
    EXPECT_EQ(sim.Calls(c.read), 1);
    EXPECT_EQ(sim.Calls(c.write), 1);
  }
  // The code write landed in the emulated flash at 0x1000.
  EXPECT_EQ(sim.Flash().mid(0x1000, 5), QByteArray("\x12\x34\x56\x78\x9A", 5));
}

TEST_F(C2AdapterTest, SpaceOneAndUnknownSpacesFailWithoutALibraryCall) {
  const auto a = Connected();
  const char* const functions[] = {"GetCodeMemory", "GetRAMMemory", "GetXRAMMemory", "GetScratchPadMemory",
                                   "SetCodeMemory", "SetRAMMemory", "SetXRAMMemory", "SetScratchPadMemory"};
  // 1, 5 and -1 are all rejected, by ReadMemory and by WriteMemory alike.
  for (const int space : {1, 5, -1}) {
    QByteArray data;
    EXPECT_FALSE(a->ReadMemory(space, data, 4, 0)) << space;
    EXPECT_FALSE(a->WriteMemory(space, QByteArray(4, 'x'), 0)) << space;
  }
  // No read or write function was called for any of them.
  for (const char* f : functions) EXPECT_EQ(sim.Calls(f), 0) << f;
}

TEST_F(C2AdapterTest, SettingsPageAndWholeFlashGoWhereTheyBelong) {
  const auto a = Connected();
  // Fills 0x0000 to 0x1BFF, the 0x1C00 bytes below the page that holds the lock byte, so the
  // erases below can be checked against what they kept.
  sim.Poke(QByteArray(0x1C00, '\x55'), 0);  // below the lock byte's page
  const QByteArray block(C2Adapter::kSettingsSize, '\x21');
  // The settings land at 0x1A00; the comparison over 112 bytes holds only if kSettingsSize is 112.
  ASSERT_TRUE(a->WriteSettings(block));
  EXPECT_EQ(sim.Flash().mid(0x1A00, 112), block);
  // 0x0400 starts a 512-byte page, so the erase clears 0x0400 through 0x05FF and leaves 0x03FF and
  // 0x0600, just outside it, at 0x55.
  ASSERT_TRUE(a->ErasePage(0x0400));
  EXPECT_EQ(sim.Flash().mid(0x0400, 512), QByteArray(512, '\xFF'));
  EXPECT_EQ(sim.Flash().mid(0x03FF, 1), QByteArray(1, '\x55'));
  EXPECT_EQ(sim.Flash().mid(0x0600, 1), QByteArray(1, '\x55'));
  const QByteArray image(0x300, '\x3C');
  // The 0x300-byte image is written from 0 and the rest of the 0x2000-byte flash ends up erased:
  // 0x2000 - 0x300 = 0x1D00 bytes of 0xFF, where the pattern and the settings were before.
  ASSERT_TRUE(a->FlashFirmware(image));
  EXPECT_EQ(sim.Flash().left(0x300), image);
  EXPECT_EQ(sim.Flash().mid(0x300), QByteArray(0x2000 - 0x300, '\xFF'));
  // The firmware flash leaves both the adapter and the target connected.
  EXPECT_TRUE(a->AdapterConnected());
  EXPECT_TRUE(a->TargetConnected());
}

TEST_F(C2AdapterTest, AFailedResultAbortsWithTheLibrarysMessageUnlessQuiet) {
  const auto a = Connected();
  // "fail:GetCodeMemory" makes the emulated GetCodeMemory report a failure.
  ASSERT_TRUE(sim.Faults(QStringLiteral("fail:GetCodeMemory")));
  a->SetQuiet(true);
  QByteArray data;
  // Quiet, the failure returns false with a negative LastResult and the library's text, and shows
  // no box.
  EXPECT_FALSE(a->ReadMemory(C2Adapter::Code, data, 4, 0));
  EXPECT_LT(a->LastResult(), 0);
  EXPECT_EQ(a->LastResultText(), QStringLiteral("The operation failed (emulated failure)."));
  EXPECT_EQ(messages.Count(), 0);
  a->SetQuiet(false);
  // Not quiet, the same failure shows one box with "Operation aborted" appended and throws
  // SilentAbort.
  EXPECT_THROW(a->ReadMemory(C2Adapter::Code, data, 4, 0), SilentAbort);
  EXPECT_EQ(messages.Texts(),
            QStringList{QStringLiteral("The operation failed (emulated failure).\n\nOperation aborted")});
  // The next call that succeeds says OK again.
  ASSERT_TRUE(sim.Faults(QString()));
  // An empty fault spec clears the fault, and the next read succeeds.
  EXPECT_TRUE(a->ReadMemory(C2Adapter::Code, data, 4, 0));
  EXPECT_EQ(a->LastResultText(), QStringLiteral("OK"));
}

TEST_F(C2AdapterTest, AFailedAdapterConnectShowsItsBoxOnceAndLeavesTheLibraryUnloaded) {
  // "noadapter" makes the emulated library fail the adapter connect.
  ASSERT_TRUE(sim.Faults(QStringLiteral("noadapter")));
  auto a = C2Sim::MakeAdapter();
  a->SetQuiet(true);
  // Quiet is set, yet the connect, called with true, still puts up one box that quotes the
  // interface's response.
  EXPECT_FALSE(a->ConnectAdapter(kSerial, true));
  ASSERT_EQ(messages.Count(), 1);
  EXPECT_TRUE(messages.Texts()[0].startsWith(
      QStringLiteral("Failed to establish connection to specified adapter and/or the device.\n\nInterface "
                     "response: \"The adapter could not be connected.\"")));
  // The failed connect leaves the library unloaded.
  EXPECT_FALSE(a->Library().IsLoaded());
  EXPECT_FALSE(a->AdapterConnected());
}

TEST_F(C2AdapterTest, AChipThatDoesNotAnswerIsReportedOnceWhenConnecting) {
  // With the emulated target unpowered, the adapter connects but the chip does not answer.
  sim.Power(false);
  auto a = C2Sim::MakeAdapter();
  ASSERT_TRUE(a->ConnectAdapter(kSerial, true));
  EXPECT_FALSE(a->ConnectToEsc(true));
  // The failed ESC connect leaves quiet off.
  EXPECT_FALSE(a->Quiet());
  // One box covers both the adapter's success and the ESC's failure, and its text must match
  // exactly.
  EXPECT_EQ(
      messages.Texts(),
      QStringList{QStringLiteral("\"EC30000001\" connected succesfully.\n\nConnection to ESC failed!\nPlease "
                                 "check data- und power-connections to the ESC!")});
}

TEST_F(C2AdapterTest, ALockedChipReadsZerosTakesNothingAndIsUnlockedByTheErase) {
  const auto a = Connected();
  // Writes 0x77 to the first 0x100 bytes and 0 at 0x1DFF, the last byte of the page that starts at
  // 0x1C00; after that the chip reads as locked.
  sim.Poke(QByteArray(0x100, '\x77'), 0);
  sim.Poke(QByteArray(1, '\0'), 0x1DFF);
  QByteArray data;
  // A read of the locked chip succeeds but gives zeros.
  ASSERT_TRUE(a->ReadMemory(C2Adapter::Code, data, 0x100, 0));
  EXPECT_EQ(data, QByteArray(0x100, '\0'));
  // A write returns true yet leaves the flash unchanged.
  ASSERT_TRUE(a->WriteCode(QByteArray(4, '\x11'), 0));
  EXPECT_EQ(sim.Flash().left(4), QByteArray(4, '\x77'));
  // EraseFlash clears all 0x2000 bytes, 0x1DFF included, which lifts the lock; the target stays
  // connected, and the same write then takes.
  ASSERT_TRUE(a->EraseFlash());
  EXPECT_EQ(sim.Flash(), QByteArray(0x2000, '\xFF'));
  EXPECT_TRUE(a->TargetConnected());
  ASSERT_TRUE(a->WriteCode(QByteArray(4, '\x11'), 0));
  EXPECT_EQ(sim.Flash().left(4), QByteArray(4, '\x11'));
}

TEST_F(C2AdapterTest, AnEraseWhoseReconnectFailsLeavesEverythingDisconnected) {
  const auto a = Connected();
  // With SetTargetHalt failing, the reconnect after the erase fails: EraseFlash still returns
  // true, but it leaves adapter and target disconnected and the library unloaded.
  ASSERT_TRUE(sim.Faults(QStringLiteral("fail:SetTargetHalt")));
  a->SetQuiet(true);
  EXPECT_TRUE(a->EraseFlash());
  EXPECT_FALSE(a->AdapterConnected());
  EXPECT_FALSE(a->TargetConnected());
  EXPECT_FALSE(a->Library().IsLoaded());
}

TEST_F(C2AdapterTest, ACallThatNeverReturnsEndsInABoundedWaitWithAClearMessage) {
  const auto a = Connected();
  // The call limit is set to 200, and "hang:GetCodeMemory" makes that call never return.
  a->Library().SetCallLimit(200);
  ASSERT_TRUE(sim.Faults(QStringLiteral("hang:GetCodeMemory")));
  a->SetQuiet(true);
  QByteArray data;
  EXPECT_FALSE(a->ReadMemory(C2Adapter::Code, data, 16, 0));
  // The wait ends with kSiUtilHung as the result and a text that names the function.
  EXPECT_EQ(a->LastResult(), SiUtilLibrary::kSiUtilHung);
  EXPECT_TRUE(a->LastResultText().startsWith(
      QStringLiteral("The C2 adapter's utility library did not return from GetCodeMemory within")))
      << a->LastResultText().toStdString();
  // Nothing more is sent into a library that is stuck.
  const int names = sim.Calls("GetDeviceName");
  // ReadDeviceInfo fails without calling GetDeviceName.
  EXPECT_FALSE(a->ReadDeviceInfo());
  EXPECT_EQ(sim.Calls("GetDeviceName"), names);
  sim.Release();
}

// A HID backend that lists what the test puts in.
class ListedDevices : public HidBackend {
 public:
  // Holds a reference to the test's vector, so reassigning it changes what the next Enumerate
  // lists; the vector must outlive the backend.
  explicit ListedDevices(std::vector<HidDeviceInfo>& devices) : devices_(devices) {}
  std::vector<HidDeviceInfo> Enumerate() override { return devices_; }
  // Opening always fails, setting "not here" when asked for an error.
  std::unique_ptr<HidDevice> Open(const HidDeviceInfo&, QString* error) override {
    if (error) *error = QStringLiteral("not here");
    return nullptr;
  }

 private:
  std::vector<HidDeviceInfo>& devices_;
};

TEST_F(C2AdapterTest, TheAdapterListFollowsTheToolsticksAndTheConnectedOneUnpluggedDisconnects) {
  std::vector<HidDeviceInfo> devices;
  // stick is a SiLabs toolstick with kSerial; other is a copy with another product id and serial,
  // and it must not appear in the list.
  HidDeviceInfo stick;
  stick.path = QStringLiteral("stick");
  stick.vendorId = kHidVendorSiLabs;
  stick.productId = kToolstickProductId2;
  stick.serial = kSerial;
  HidDeviceInfo other = stick;
  other.path = QStringLiteral("other");
  other.productId = 0x1234;
  other.serial = QStringLiteral("NOT-A-STICK");
  devices = {stick, other};
  auto hid = std::make_shared<HidManager>(std::make_unique<ListedDevices>(devices));
  // Enumerated once before the adapter exists, so the first list already holds the stick.
  hid->Enumerate();
  C2Adapter a(std::make_unique<SiUtilLibrary>(C2Sim::Location()), hid);
  QList<std::pair<QStringList, bool>> events;
  // Setting the callback calls it at once with the current list, [kSerial], not marked removed.
  a.SetOnAdapterListChanged([&](const QStringList& list, bool removed) { events.append({list, removed}); });
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events[0].first, QStringList{kSerial});
  EXPECT_FALSE(events[0].second);
  ASSERT_TRUE(a.ConnectAdapter(kSerial, true));
  // Unplugging: the next Enumerate lists only the other device.
  devices = {other};
  hid->Enumerate();
  // The change brings one event, an empty list marked removed, and the connected adapter
  // disconnects and unloads its library.
  ASSERT_EQ(events.size(), 2);
  EXPECT_EQ(events[1].first, QStringList());
  EXPECT_TRUE(events[1].second);
  EXPECT_FALSE(a.AdapterConnected());
  EXPECT_FALSE(a.Library().IsLoaded());
}

}  // namespace
