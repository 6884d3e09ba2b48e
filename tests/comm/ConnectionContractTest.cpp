// The contract every connection to an ESC keeps, whatever interface it speaks: it identifies the ESC, reads
// and writes its settings, survives a power cut after any single write with a bootloader that answers, and
// never takes a lost, damaged or missing reply for data. A connection joins with one row of kRows: a rig
// that makes it over a loopback to its emulator and injects that emulator's faults.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "EmulatedBootloaderEsc.h"
#include "EmulatedFlightController.h"
#include "EmulatedFvtLinker.h"
#include "EmulatedSimonKEsc.h"
#include "EmulatedUsbLinker.h"
#include "FourWayBoard.h"
#include "Stk500v1Device.h"
#include "base/Errors.h"
#include "comm/bootloader/BootloaderConnection.h"
#include "comm/connection/SafeFlashOrder.h"
#include "comm/connection/SettingsBlockWriter.h"
#include "comm/fc/FlightControllerConnection.h"
#include "comm/fourway/FourWayConnection.h"
#include "comm/fourway/FourWayProtocol.h"
#include "comm/hid/FvtLinker.h"
#include "comm/hid/HidManager.h"
#include "comm/transport/LoopbackTransport.h"
#include "firmware/DemoFirmware.h"
#include "programmers/avrdude/AvrdudeConnection.h"
#include "programmers/simonk/SimonKConnection.h"
#include "settings/EscSettings.h"
#include "support/C2Sim.h"
#include "support/ScriptedMessages.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

// The faults of the contract, each at the n-th frame (or write) from the moment it is injected.
enum class Fault {
  FlipData,       // one bit of the reply's data flipped; its checksum is the one of the data sent
  DropReply,      // the frame is carried out, its reply lost
  StopAnswering,  // the ESC answers nothing from this frame on, until its power is cycled
  PowerCut,       // the ESC loses power right after this write or erase
};

// A connection over a loopback to its emulator.
class Rig {
 public:
  virtual ~Rig() = default;
  virtual EscConnection& Connection() = 0;
  virtual QByteArray FlashInEsc() = 0;
  virtual QByteArray EepromInEsc() = 0;
  // Power off and on again: whether the ESC's bootloader answers.
  virtual bool PowerCycle() = 0;

  // Faults from now on, in place of any injected before.
  void Inject(Fault fault, int n) {
    static const char* const kNames[] = {"flip", "drop", nullptr, "power"};
    if (fault != Fault::StopAnswering)
      return InjectText(QStringLiteral("%1:%2").arg(kNames[int(fault)]).arg(n));
    // "After frame n - 1": before the first frame the ESC is switched off at once.
    if (n == 1) PowerOffNow();
    InjectText(n > 1 ? QStringLiteral("%1:%2").arg(QLatin1String(StopAnsweringFault())).arg(n - 1)
                     : QString());
  }
  // The settings block as the ESC holds it.
  QByteArray SettingsInEsc() {
    return atmel_ ? EepromInEsc().left(kEepBlockSize) : FlashInEsc().mid(kEepSiLabsAddress, kEepBlockSize);
  }
  // Interface and ESC.
  bool Connect() {
    EscConnection& c = Connection();
    if (!(c.InterfaceConnected() || c.ConnectInterface(false)) || !c.ConnectEsc(false)) return false;
    atmel_ = c.DeviceKind() == EscConnection::DeviceType::Atmel;
    return true;
  }
  // The ESC's family, as its first connect found it.
  bool Atmel() const { return atmel_; }

 protected:
  // The emulator's fault that makes the ESC answer nothing after a frame.
  virtual const char* StopAnsweringFault() const = 0;
  // Faults in the emulator's own notation ("flip:2"; empty: none).
  virtual void InjectText(const QString& faults) = 0;
  virtual void PowerOffNow() = 0;

 private:
  bool atmel_ = false;
};

class FourWayRig : public Rig {
 public:
  FourWayRig(int mode, EscType type) : mode_(mode) {
    FourWayBoardConfig config;
    config.escs = {type};
    board_ = std::make_unique<FourWayBoard>(std::move(config));
    connection_ = std::make_unique<FourWayConnection>(LoopbackTransport::To(*board_));
    connection_->SetInterfaceMode(mode_);
    connection_->SelectEsc(1);
  }
  EscConnection& Connection() override { return *connection_; }
  QByteArray FlashInEsc() override { return board_->Flash(1); }
  QByteArray EepromInEsc() override { return board_->Eeprom(1); }
  bool PowerCycle() override {
    bool answers = false;
    // Over C2 the board reaches the chip whatever its flash holds.
    board_->WithEsc(1, [&](EmulatedEsc& esc) {
      esc.PowerOff();
      answers = esc.PowerOn() || mode_ == imC2;
    });
    connection_->ReleaseEsc();
    return answers;
  }

 protected:
  const char* StopAnsweringFault() const override { return "esc-lost"; }
  void InjectText(const QString& faults) override {
    board_->InjectFaults(*FourWayFaults::Parse(faults, nullptr));
  }
  void PowerOffNow() override {
    board_->WithEsc(1, [](EmulatedEsc& esc) { esc.PowerOff(); });
  }

 private:
  int mode_;
  std::unique_ptr<FourWayBoard> board_;
  std::unique_ptr<FourWayConnection> connection_;
};

class BootloaderRig : public Rig {
 public:
  // Through a serial line, or through the FVT linker (in this process, behind the program's HID interface).
  BootloaderRig(Mcu mcu, bool linker) {
    BootloaderEscConfig config;
    const bool atmel = mcu == Mcu::ATmega8 || mcu == Mcu::ATmega168;
    config.type = EscType{mcu, atmel ? BootloaderKind::AtmelQxb : BootloaderKind::SiLabsQxb};
    config.oneWire = !linker;  // the linker keeps the echo to itself
    esc_ = std::make_unique<EmulatedBootloaderEsc>(std::move(config));
    if (linker) {
      auto manager =
          std::make_shared<HidManager>(std::make_unique<EmulatedFvtLinker>(FvtLinkerConfig{}, *esc_));
      connection_ = std::make_unique<BootloaderConnection>(std::make_unique<FvtLinker>(manager));
      connection_->SetPortName(QStringLiteral("fvt:1"));
    } else {
      connection_ = std::make_unique<BootloaderConnection>(LoopbackTransport::To(*esc_), nullptr);
    }
  }
  EscConnection& Connection() override { return *connection_; }
  QByteArray FlashInEsc() override { return esc_->Flash(); }
  QByteArray EepromInEsc() override { return esc_->Eeprom(); }
  bool PowerCycle() override {
    const bool answers = esc_->PowerCycle();
    connection_->ReleaseEsc();
    return answers;
  }

 protected:
  const char* StopAnsweringFault() const override { return "silent"; }
  void InjectText(const QString& faults) override {
    esc_->InjectFaults(*BootloaderFaults::Parse(faults, nullptr));
  }
  void PowerOffNow() override { esc_->PowerOff(); }

 private:
  std::unique_ptr<EmulatedBootloaderEsc> esc_;
  std::unique_ptr<BootloaderConnection> connection_;
};

// The ESCs behind a flight controller, through the passthrough it offers; the rig works on ESC 1 of two.
class FlightControllerRig : public Rig {
 public:
  FlightControllerRig(FcPassthroughs passthrough, EscType type)
      : fourWay_(passthrough == FcPassthroughs::FourWay) {
    FlightControllerConfig config;
    config.passthrough = passthrough;
    config.escs = 2;
    config.esc = type;
    config.rebootMs = 0;
    fc_ = std::make_unique<EmulatedFlightController>(std::move(config));
    auto line =
        std::make_unique<LoopbackTransport>([this](const QByteArray& in) { return fc_->HandleBytes(in); });
    const Transport* baud = line.get();
    fc_->SetLineBaudSource([baud] { return baud->BaudRate(); });
    const bool atmel = type.bootloader == sim::BootloaderKind::AtmelQxb;
    connection_ = std::make_unique<FlightControllerConnection>(
        atmel ? EscConnection::DeviceType::Atmel : EscConnection::DeviceType::SiLabs, std::move(line));
    // The emulator in this process needs no settle time.
    connection_->Link().SetWaiter([](int) {});
    connection_->SelectEsc(1);
  }
  EscConnection& Connection() override { return *connection_; }
  QByteArray FlashInEsc() override { return fourWay_ ? fc_->FourWay().Flash(1) : fc_->OneWireEsc(1).Flash(); }
  QByteArray EepromInEsc() override {
    return fourWay_ ? fc_->FourWay().Eeprom(1) : fc_->OneWireEsc(1).Eeprom();
  }
  bool PowerCycle() override {
    bool answers = false;
    if (fourWay_)
      fc_->FourWay().WithEsc(1, [&](EmulatedEsc& esc) {
        esc.PowerOff();
        answers = esc.PowerOn();
      });
    else
      answers = fc_->OneWireEsc(1).PowerCycle();
    connection_->ReleaseEsc();
    return answers;
  }

 protected:
  const char* StopAnsweringFault() const override { return fourWay_ ? "esc-lost" : "silent"; }
  void InjectText(const QString& faults) override {
    if (fourWay_)
      fc_->FourWay().InjectFaults(*FourWayFaults::Parse(faults, nullptr));
    else
      fc_->OneWireEsc(1).InjectFaults(*BootloaderFaults::Parse(faults, nullptr));
  }
  void PowerOffNow() override {
    if (fourWay_)
      fc_->FourWay().WithEsc(1, [](EmulatedEsc& esc) { esc.PowerOff(); });
    else
      fc_->OneWireEsc(1).PowerOff();
  }

 private:
  bool fourWay_;
  std::unique_ptr<EmulatedFlightController> fc_;
  std::unique_ptr<FlightControllerConnection> connection_;
};

class SimonKRig : public Rig {
 public:
  // The SimonK bootloader behind a linker that passes the bytes through, as both linker kinds do.
  explicit SimonKRig(Mcu mcu)
      : esc_(std::make_unique<EmulatedSimonKEsc>(SimonKEscConfig{mcu})),
        linker_(std::make_unique<EmulatedUsbLinker>(*esc_, UsbLinkerConfig(19200))),
        connection_(std::make_unique<SimonKConnection>(LoopbackTransport::To(*linker_),
                                                       QStringLiteral("SimonK Bootloader"))) {}
  EscConnection& Connection() override { return *connection_; }
  QByteArray FlashInEsc() override { return esc_->Flash(); }
  QByteArray EepromInEsc() override { return esc_->Eeprom(); }
  bool PowerCycle() override {
    const bool answers = esc_->PowerCycle();
    connection_->ReleaseEsc();
    return answers;
  }

 protected:
  const char* StopAnsweringFault() const override { return "silent"; }
  void InjectText(const QString& faults) override {
    esc_->InjectFaults(*Stk500v2Faults::Parse(faults, nullptr));
  }
  void PowerOffNow() override { esc_->PowerOff(); }

 private:
  std::unique_ptr<EmulatedSimonKEsc> esc_;
  std::unique_ptr<EmulatedUsbLinker> linker_;
  std::unique_ptr<SimonKConnection> connection_;
};

// A C2 adapter of its own through the emulated adapter library: the chip holds a demonstration image with
// its settings block. Over C2 the chip answers whatever its flash holds.
class C2Rig : public Rig {
 public:
  C2Rig() {
    DemoRelease release;
    release.layoutName = QStringLiteral("QX_12A");
    release.mcuTag = QStringLiteral("#QUORIX#F330#");
    sim_.Poke(DemoFlashImage(release), 0);
    connection_ = test::C2Sim::MakeConnection();
  }
  EscConnection& Connection() override { return *connection_; }
  QByteArray FlashInEsc() override { return sim_.Flash(); }
  QByteArray EepromInEsc() override { return {}; }
  bool PowerCycle() override {
    sim_.Power(false);
    sim_.Power(true);
    connection_->ReleaseEsc();
    return true;
  }

 protected:
  const char* StopAnsweringFault() const override { return "silent"; }
  void InjectText(const QString& faults) override { ASSERT_TRUE(sim_.Faults(faults)); }
  void PowerOffNow() override { sim_.Power(false); }

 private:
  test::C2Sim sim_;
  std::unique_ptr<C2Connection> connection_;
};

// An ATmega on an emulated ArduinoISP programmer, through the system's avrdude on a pty. Over ISP the chip
// answers whatever its flash holds. Each run of avrdude is one step to the connection: a power cut comes
// inside the n-th run that writes, after its first write.
class AvrdudeRig : public Rig {
 public:
  AvrdudeRig() {
    Stk500v1Config config;
    config.chip = *AvrChipTypeOfName(QStringLiteral("m48"));
    device_ = std::make_unique<Stk500v1Device>(config);
    device_->Start();
    connection_ = std::make_unique<AvrdudeConnection>();
    connection_->Runner().SelectProgrammer(QStringLiteral("ArduinoISP"));
    connection_->Runner().SetVerbosity(0);
    connection_->SetPortName(device_->PortPath());
  }
  EscConnection& Connection() override { return *connection_; }
  QByteArray FlashInEsc() override { return device_->Flash(); }
  QByteArray EepromInEsc() override { return device_->Eeprom(); }
  bool PowerCycle() override {
    device_->PowerCycle();
    connection_->ReleaseEsc();
    return true;
  }

 protected:
  const char* StopAnsweringFault() const override { return "silent"; }
  void InjectText(const QString& faults) override {
    device_->InjectFaults(*Stk500v1Faults::Parse(
        QString(faults).replace(QStringLiteral("power:"), QStringLiteral("power-session:")), nullptr));
  }
  void PowerOffNow() override { device_->PowerOff(); }

 private:
  std::unique_ptr<Stk500v1Device> device_;
  std::unique_ptr<AvrdudeConnection> connection_;
};

struct Row {
  const char* name;
  std::function<std::unique_ptr<Rig>()> make;
};

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

const EscType kF330{Mcu::F330, BootloaderKind::SiLabsQxb};
const EscType kM8{Mcu::ATmega8, BootloaderKind::AtmelQxb};
const EscType kM8Sk{Mcu::ATmega8, BootloaderKind::AtmelSk};

const Row kRows[] = {
    {"FourWayC2", [] { return std::make_unique<FourWayRig>(imC2, kF330); }},
    {"FourWaySiLabsBootloader", [] { return std::make_unique<FourWayRig>(imSilQXB, kF330); }},
    {"FourWayAtmelBootloader", [] { return std::make_unique<FourWayRig>(imAtmQXB, kM8); }},
    {"FourWaySimonK", [] { return std::make_unique<FourWayRig>(imSK, kM8Sk); }},
    {"BootloaderSiLabsSerial", [] { return std::make_unique<BootloaderRig>(Mcu::F330, false); }},
    {"BootloaderAtmelSerial", [] { return std::make_unique<BootloaderRig>(Mcu::ATmega8, false); }},
    {"BootloaderSiLabsLinker", [] { return std::make_unique<BootloaderRig>(Mcu::F330, true); }},
    {"BootloaderAtmelLinker", [] { return std::make_unique<BootloaderRig>(Mcu::ATmega8, true); }},
    {"FlightController1Wire",
     [] { return std::make_unique<FlightControllerRig>(FcPassthroughs::OneWire, kF330); }},
    {"FlightController4Way",
     [] { return std::make_unique<FlightControllerRig>(FcPassthroughs::FourWay, kM8); }},
    {"SimonKLinkerM8", [] { return std::make_unique<SimonKRig>(Mcu::ATmega8); }},
    {"SimonKLinkerM168", [] { return std::make_unique<SimonKRig>(Mcu::ATmega168); }},
    {"C2Adapter", [] { return std::make_unique<C2Rig>(); }},
    {"AvrdudeIsp", [] { return std::make_unique<AvrdudeRig>(); }},
};

// The outcome of an operation that may end in an exception (a port failure ends it with SilentAbort, a
// refusal with OperationError): either way it is a failure the connection has reported.
template <typename Op>
bool Succeeds(Op op) {
  try {
    return op();
  } catch (const SilentAbort&) {
    return false;
  } catch (const OperationError&) {
    return false;
  }
}

// The settings block with a byte of the name changed: a write that every connection makes whole.
QByteArray Changed(QByteArray block, int seed) {
  block[0x60] = static_cast<char>('A' + seed % 26);
  return block;
}

// A firmware image of the connected ESC whose reset vector leads to the bootloader, with its settings block
// where SiLabs keeps it.
QByteArray Image(EscConnection& c, const QByteArray& flash, int seed) {
  const int size = c.GetUserFlashSize();
  QByteArray image(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) image[i] = static_cast<char>((i * 13 + seed) % 251);
  const bool atmel = c.DeviceKind() == EscConnection::DeviceType::Atmel;
  const QByteArray jump =
      atmel ? SafeFlashOrder::AtmelJump(c.GetFlashSize(), 0, size) : SafeFlashOrder::SiLabsJump();
  image.replace(0, jump.size(), jump);
  if (!atmel) image.replace(kEepSiLabsAddress, kEepBlockSize, flash.mid(kEepSiLabsAddress, kEepBlockSize));
  return image;
}

class ConnectionContract : public ::testing::TestWithParam<Row> {
 protected:
  std::unique_ptr<Rig> Connected() {
    std::unique_ptr<Rig> rig = GetParam().make();
    EXPECT_TRUE(rig->Connect());
    return rig;
  }
  ScriptedMessages messages;
};

TEST_P(ConnectionContract, IdentifiesTheEsc) {
  const std::unique_ptr<Rig> rig = Connected();
  EscConnection& c = rig->Connection();
  EXPECT_TRUE(c.EscConnected());
  EXPECT_NE(c.DeviceKind(), EscConnection::DeviceType::Unknown);
  EXPECT_NE(c.GetSignature(), 0u);
  EXPECT_GT(c.GetFlashSize(), 0);
  EXPECT_GT(c.GetUserFlashSize(), 0);
  EXPECT_LE(c.GetUserFlashSize(), c.GetFlashSize());
  EXPECT_EQ(c.Capabilities().settingsInEeprom, rig->Atmel());
}

TEST_P(ConnectionContract, ReadsAndWritesTheSettings) {
  const std::unique_ptr<Rig> rig = Connected();
  EscConnection& c = rig->Connection();
  QByteArray old;
  ASSERT_TRUE(c.ReadSettingsBlock(old));
  EXPECT_EQ(old, rig->SettingsInEsc());
  const QByteArray wanted = Changed(old, 1);
  ASSERT_TRUE(SettingsBlockWriter::Write(c, wanted, old, true));
  EXPECT_EQ(rig->SettingsInEsc(), wanted);
  QByteArray back;
  ASSERT_TRUE(c.ReadSettingsBlock(back));
  EXPECT_EQ(back, wanted);
}

// A reply that is lost, that carries one flipped bit, or that never comes is never taken as data: a read
// gives what the ESC holds, or fails.
TEST_P(ConnectionContract, ADamagedLostOrMissingReplyIsNeverTakenAsData) {
  for (const Fault fault : {Fault::FlipData, Fault::DropReply, Fault::StopAnswering}) {
    bool failedOnce = false;
    for (int n = 1; n <= 4; ++n) {
      SCOPED_TRACE(::testing::Message() << "fault " << int(fault) << " at frame " << n);
      const std::unique_ptr<Rig> rig = Connected();
      EscConnection& c = rig->Connection();
      const QByteArray held = rig->SettingsInEsc();
      rig->Inject(fault, n);
      QByteArray block;
      if (Succeeds([&] { return c.ReadSettingsBlock(block); })) {
        EXPECT_EQ(block, held);
      } else {
        failedOnce = true;
      }
      const QByteArray flashHeld = rig->FlashInEsc().left(512);
      rig->Inject(fault, n);
      QByteArray flash;
      if (c.CanReadFlash() && Succeeds([&] { return c.ReadFlash(flash, 0, 512); })) {
        EXPECT_EQ(flash, flashHeld);
      }
    }
    if (fault == Fault::StopAnswering) {
      EXPECT_TRUE(failedOnce) << "an ESC that stops answering fails the read";
    }
  }
}

// A write whose reply is lost or damaged either succeeds with the new block in the ESC or says it failed.
TEST_P(ConnectionContract, AWriteWithALostOrDamagedReplyIsTrueOnlyWhenTheEscHoldsTheNewSettings) {
  for (const Fault fault : {Fault::FlipData, Fault::DropReply}) {
    for (int n = 1; n <= 6; ++n) {
      SCOPED_TRACE(::testing::Message() << "fault " << int(fault) << " at frame " << n);
      const std::unique_ptr<Rig> rig = Connected();
      EscConnection& c = rig->Connection();
      QByteArray old;
      ASSERT_TRUE(c.ReadSettingsBlock(old));
      const QByteArray wanted = Changed(old, n);
      rig->Inject(fault, n);
      if (Succeeds([&] { return SettingsBlockWriter::Write(c, wanted, old, true); })) {
        EXPECT_EQ(rig->SettingsInEsc(), wanted);
      }
    }
  }
}

// A power cut after any single write of a settings write: the bootloader answers afterwards, and the ESC
// holds the old or the new settings, or the write said that it failed (the workflow then names the backup).
TEST_P(ConnectionContract, APowerCutAfterAnyWriteOfASettingsWriteLeavesABootloaderThatAnswers) {
  for (int cut = 1;; ++cut) {
    SCOPED_TRACE(::testing::Message() << "cut after write " << cut);
    ASSERT_LT(cut, 50);
    const std::unique_ptr<Rig> rig = Connected();
    EscConnection& c = rig->Connection();
    QByteArray old;
    ASSERT_TRUE(c.ReadSettingsBlock(old));
    const QByteArray wanted = Changed(old, cut);
    rig->Inject(Fault::PowerCut, cut);
    const bool ok = Succeeds([&] { return SettingsBlockWriter::Write(c, wanted, old, true); });
    const QByteArray now = rig->SettingsInEsc();
    ASSERT_TRUE(rig->PowerCycle()) << "no bootloader";
    if (ok && now == wanted && rig->SettingsInEsc() == wanted && cut > 1) {
      // The cut came after the last write (or never): the contract is walked through.
      ASSERT_TRUE(rig->Connect());
      break;
    }
    if (now != old && now != wanted) {
      EXPECT_FALSE(ok) << "a block that is neither old nor new is a failure";
    }
    ASSERT_TRUE(rig->Connect());
  }
}

// A power cut after any single write of a flash leaves a bootloader that answers, and a second flash
// restores the ESC.
TEST_P(ConnectionContract, APowerCutAfterAnyWriteOfAFlashLeavesABootloaderThatAnswers) {
  int writes = 0;
  {
    const std::unique_ptr<Rig> rig = Connected();
    const QByteArray image = Image(rig->Connection(), rig->FlashInEsc(), 5);
    rig->Inject(Fault::PowerCut, 100000);
    ASSERT_TRUE(SafeFlashOrder::Flash(rig->Connection(), image, {}, true, true));
    // Count the writes of a whole flash: a power cut after each one in turn.
    for (int cut = 1; cut < 2000; ++cut) {
      const std::unique_ptr<Rig> probe = Connected();
      probe->Inject(Fault::PowerCut, cut);
      const QByteArray img = Image(probe->Connection(), probe->FlashInEsc(), 5);
      const bool ok =
          Succeeds([&] { return SafeFlashOrder::Flash(probe->Connection(), img, {}, true, true); });
      SCOPED_TRACE(::testing::Message() << "cut after write " << cut);
      ASSERT_TRUE(probe->PowerCycle()) << "no bootloader";
      ASSERT_TRUE(probe->Connect());
      if (ok) {
        writes = cut;
        break;
      }
      ASSERT_TRUE(Succeeds([&] { return SafeFlashOrder::Flash(probe->Connection(), img, {}, true, true); }));
      EXPECT_EQ(probe->FlashInEsc().left(img.size()), img);
    }
  }
  EXPECT_GT(writes, 1);
}

// A flash or a settings write that a power cut ends is reported once, as a whole: the operations it is made
// of keep their own messages for it. A flash and a settings write into flash also say what the ESC holds now
// (one Atmel EEPROM write holds no more than its bytes: its message names the write that failed).
TEST_P(ConnectionContract, AFailedFlashOrSettingsWriteIsReportedOnceWithWhatTheEscHoldsNow) {
  struct Operation {
    const char* name;
    int cut;  // the write after which the power fails
    std::function<bool(EscConnection&, const QByteArray& flash)> run;
    std::function<QString(bool atmel)> head;  // how the message begins; "" when it names no state
  };
  const Operation operations[] = {
      {"flash", 3,
       [](EscConnection& c, const QByteArray& flash) {
         return SafeFlashOrder::Flash(c, Image(c, flash, 7), {}, true, true);
       },
       [](bool) { return QStringLiteral("Flashing ESC#1 failed:\n"); }},
      {"settings write", 1,
       [](EscConnection& c, const QByteArray&) {
         QByteArray old;
         return c.ReadSettingsBlock(old) && SettingsBlockWriter::Write(c, Changed(old, 3), old, true);
       },
       [](bool atmel) {
         return atmel ? QString() : QStringLiteral("Writing the settings of ESC#1 failed:\n");
       }},
  };
  const QStringList states = {
      QStringLiteral("Nothing was written to ESC#1."),
      QStringLiteral("The flash of ESC#1 is incomplete, but its bootloader is kept: it can be flashed again "
                     "through this interface."),
      QStringLiteral(
          "ESC#1 holds no firmware now: its flash was erased. It can be flashed again through the C2 "
          "interface."),
      QStringLiteral(
          "ESC#1 holds no firmware now: its flash was erased. It can be flashed again through the ISP "
          "interface."),
      QStringLiteral("The settings of ESC#1 are unchanged."),
      QStringLiteral("The previous settings of ESC#1 were written back."),
      QStringLiteral(
          "The settings of ESC#1 are erased or incomplete: the previous settings could not be written "
          "back."),
  };
  for (const Operation& operation : operations) {
    SCOPED_TRACE(operation.name);
    const std::unique_ptr<Rig> rig = Connected();
    const QByteArray flash = rig->FlashInEsc();
    rig->Inject(Fault::PowerCut, operation.cut);
    const int before = messages.Count();
    ASSERT_FALSE(Succeeds([&] { return operation.run(rig->Connection(), flash); }));
    ASSERT_EQ(messages.Count(), before + 1) << messages.Texts().join('|').toStdString();
    const QString shown = messages.Texts().last();
    const QString head = operation.head(rig->Atmel());
    if (head.isEmpty()) {
      EXPECT_TRUE(shown.startsWith(QLatin1String("Failed to write EEProm!\n"))) << shown.toStdString();
      continue;
    }
    EXPECT_TRUE(shown.startsWith(head)) << shown.toStdString();
    EXPECT_TRUE(std::any_of(states.begin(), states.end(), [&](const QString& state) {
      return shown.endsWith(QStringLiteral("\n\n") + state);
    })) << shown.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(EveryConnection, ConnectionContract, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
