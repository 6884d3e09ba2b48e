// The bootloader connection against emulated SiLabs and Atmel ESCs: connect, identify, read, write, verify,
// erase, the settings block and flashing, over a pseudo-terminal and through the loopback.

#include <gtest/gtest.h>

#include "BootloaderFixture.h"
#include "base/Errors.h"
#include "comm/connection/SafeFlashOrder.h"
#include "comm/connection/SettingsBlockWriter.h"
#include "firmware/DemoFirmware.h"
#include "settings/EscSettings.h"

namespace {

struct Family {
  const char* name;
  Mcu mcu;
  EscConnection::DeviceType kind;
  std::uint32_t signature;
  int flashSize;
  int pageSize;
  int eepromSize;
  int userFlash;
};

const Family kFamilies[] = {
    {"F330", Mcu::F330, EscConnection::DeviceType::SiLabs, 0x0A, 8192, 512, 0, 7168},
    {"F390", Mcu::F390, EscConnection::DeviceType::SiLabs, 0x2B, 16384, 512, 0, 7168},
    {"EFM8BB1", Mcu::EFM8BB1, EscConnection::DeviceType::SiLabs, 0x30, 8192, 512, 0, 7168},
    {"m8", Mcu::ATmega8, EscConnection::DeviceType::Atmel, 0x1E9307, 8192, 64, 512, 7680},
    {"m168", Mcu::ATmega168, EscConnection::DeviceType::Atmel, 0x1E9406, 16384, 128, 512, 15872},
};

// A recognisable image of the user flash (never 0xFF, so that a missed write shows).
QByteArray Pattern(int size, int seed) {
  QByteArray out(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + seed) % 251);
  return out;
}

// A firmware image whose reset vector leads to the bootloader (which starts the firmware behind it), as
// Quorix images have it.
QByteArray FirmwareImage(const Family& f, int seed) {
  QByteArray image = Pattern(f.userFlash, seed);
  const QByteArray jump = f.kind == EscConnection::DeviceType::Atmel
                              ? SafeFlashOrder::AtmelJump(f.flashSize, 0, f.userFlash)
                              : SafeFlashOrder::SiLabsJump();
  image.replace(0, jump.size(), jump);
  return image;
}

class BootloaderConnectionTest : public BootloaderFixture {};

TEST_F(BootloaderConnectionTest, EachFamilyConnectsAndIsIdentifiedOverAPseudoTerminal) {
  for (const Family& f : kFamilies) {
    StartEsc(Config(f.mcu));
    ASSERT_TRUE(Connect()) << f.name << ": " << messages.Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(intf->DeviceKind(), f.kind) << f.name;
    EXPECT_EQ(intf->GetSignature(), f.signature) << f.name;
    EXPECT_EQ(intf->GetFlashSize(), f.flashSize) << f.name;
    EXPECT_EQ(intf->GetPageSize(), f.pageSize) << f.name;
    EXPECT_EQ(intf->GetEepromSize(), f.eepromSize) << f.name;
    EXPECT_EQ(intf->GetUserFlashSize(), f.userFlash) << f.name;
    EXPECT_TRUE(intf->CanReadFlash()) << f.name;
    EXPECT_EQ(intf->Bootloader().DeviceInfo().connection, QStringLiteral("1-Wire")) << f.name;
    EXPECT_TRUE(intf->KeepAliveCheck()) << f.name;  // answered with ERROR_COMMAND
    intf->ReleaseEsc();
    EXPECT_FALSE(intf->EscConnected()) << f.name;
  }
}

TEST_F(BootloaderConnectionTest, EachFamilyReadsWritesVerifiesAndErasesOverAPseudoTerminal) {
  for (const Family& f : kFamilies) {
    StartEsc(Config(f.mcu));
    ASSERT_TRUE(Connect()) << f.name;
    const int address = 4 * f.pageSize;
    const QByteArray data = Pattern(700, 3);
    ASSERT_TRUE(intf->ErasePage(address) && intf->ErasePage(address + f.pageSize)) << f.name;
    ASSERT_TRUE(intf->WriteFlash(data, address, true)) << f.name;
    QByteArray back;
    ASSERT_TRUE(intf->ReadFlash(back, address, int(data.size()))) << f.name;
    EXPECT_EQ(BootDiff(back, data), "equal") << f.name;
    EXPECT_EQ(BootDiff(esc->Flash().mid(address, data.size()), data), "equal") << f.name;
    ASSERT_TRUE(intf->ErasePage(address)) << f.name;
    EXPECT_EQ(esc->Flash().mid(address, f.pageSize), QByteArray(f.pageSize, char(0xFF))) << f.name;
    if (f.kind == EscConnection::DeviceType::Atmel) {
      const QByteArray bytes("\x11\x22\x33", 3);
      ASSERT_TRUE(intf->WriteEepromChanges(bytes, {}, true, 200)) << f.name;
      EXPECT_EQ(esc->Eeprom().mid(200, 3), bytes) << f.name;
      QByteArray eeprom;
      ASSERT_TRUE(intf->ReadEeprom(eeprom, 0, 512)) << f.name;
      EXPECT_EQ(eeprom, esc->Eeprom()) << f.name;
    }
    EXPECT_EQ(messages.Count(), 0) << f.name << ": " << messages.Texts().join(QLatin1Char('|')).toStdString();
  }
}

TEST_F(BootloaderConnectionTest, EachFamilyFlashesAndErasesThroughTheLoopback) {
  for (const Family& f : kFamilies) {
    StartLoopbackEsc(Config(f.mcu));
    ASSERT_TRUE(Connect()) << f.name;
    const bool atmel = f.kind == EscConnection::DeviceType::Atmel;
    QByteArray settings;
    ASSERT_TRUE(intf->ReadSettingsBlock(settings)) << f.name;
    QByteArray image = FirmwareImage(f, 11);
    if (!atmel) image.replace(BootloaderConnection::kSettingsAddress, settings.size(), settings);
    ASSERT_TRUE(SafeFlashOrder::Flash(*intf, image, {}, true, true))
        << f.name << ": " << messages.Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(BootDiff(esc->Flash().left(f.userFlash), image), "equal") << f.name;
    // Atmel: the failed marker went into the EEPROM and the EEPROM image (the old EEPROM) put it back.
    if (atmel) {
      EXPECT_EQ(esc->Eeprom().left(112), settings) << f.name;
    }
    EXPECT_TRUE(esc->PowerCycle()) << f.name;  // the image's reset vector leads to the bootloader
    intf->ReleaseEsc();
    ASSERT_TRUE(Connect()) << f.name;
    ASSERT_TRUE(intf->EraseAll(true, false)) << f.name;
    EXPECT_TRUE(esc->PowerCycle()) << f.name;
    EXPECT_EQ(messages.Count(), 0) << f.name << ": " << messages.Texts().join(QLatin1Char('|')).toStdString();
  }
}

TEST_F(BootloaderConnectionTest, TheSettingsBlockIsReadAndWrittenWhereTheFamilyKeepsIt) {
  for (const Family& f : kFamilies) {
    StartLoopbackEsc(Config(f.mcu));
    ASSERT_TRUE(Connect()) << f.name;
    QByteArray old;
    ASSERT_TRUE(intf->ReadSettingsBlock(old)) << f.name;
    ASSERT_EQ(old.size(), 112) << f.name;
    QByteArray changed = old;
    changed[40] = char(changed[40] ^ 0x5A);
    ASSERT_TRUE(SettingsBlockWriter::Write(*intf, changed, old, true)) << f.name;
    const bool atmel = f.kind == EscConnection::DeviceType::Atmel;
    EXPECT_EQ(atmel ? esc->Eeprom().left(112) : esc->Flash().mid(0x1A00, 112), changed) << f.name;
  }
}

TEST_F(BootloaderConnectionTest, EdgeCasesOfTheConnection) {
  // An Atmel bootloader "938b" cannot read flash, "938c" can, and one whose info text is shorter cannot.
  for (const auto& [text, canRead] :
       {std::pair{"938b", false}, std::pair{"938c", true}, std::pair{"938", false}}) {
    BootloaderEscConfig config = Config(Mcu::ATmega8);
    config.infoText = QString::fromLatin1(text);
    StartLoopbackEsc(config);
    ASSERT_TRUE(Connect()) << text;
    EXPECT_EQ(intf->CanReadFlash(), canRead) << text;
    QByteArray data;
    if (!canRead) {
      EXPECT_THROW(intf->ReadFlash(data, 0, 16), OperationError) << text;
    }
  }
  // SiLabs: no EEPROM commands, no EEPROM image.
  StartLoopbackEsc(Config(Mcu::F330));
  ASSERT_TRUE(Connect());
  QByteArray data;
  EXPECT_THROW(intf->ReadEeprom(data, 0, 16), OperationError);
  const int before = esc->Writes();
  try {
    SafeFlashOrder::Flash(*intf, QByteArray(7168, 'x'), QByteArray(16, 'y'), true, true);
    ADD_FAILURE() << "no exception";
  } catch (const OperationError& e) {
    EXPECT_EQ(e.Text(), QStringLiteral("EEprom not vaild for SiLabs"));
  }
  EXPECT_EQ(esc->Writes(), before);
}

TEST_F(BootloaderConnectionTest, AnEscThatDoesNotAnswerGetsTheMessageOfTheLine) {
  BootloaderEscConfig config = Config(Mcu::F330);
  StartLoopbackEsc(config);
  esc->PowerOff();
  EXPECT_TRUE(intf->ConnectInterface(false));
  EXPECT_FALSE(intf->ConnectEsc(true));
  ASSERT_EQ(messages.Count(), 1);
  EXPECT_EQ(
      messages.Texts()[0],
      QStringLiteral("Connection to ESC failed!\nPlease check usb/serial Port- and power-connections to the "
                     "Interface!"));
}

TEST_F(BootloaderConnectionTest, ABootloaderListensOnlyInItsPowerUpWindow) {
  BootloaderEscConfig config = Config(Mcu::F330);
  config.listenWindowMs = 30;
  StartLoopbackEsc(config);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_FALSE(Connect());  // the firmware runs now
  EXPECT_TRUE(esc->PowerCycle());
  EXPECT_TRUE(Connect());
}

// A buffer header the bootloader refuses (here: longer than its buffer) ends SetBuffer before the data go
// out, which the bootloader would take for commands: with the full wait of a fresh connection and with the
// shorter one the timed answers of the line allow, over a pseudo-terminal paced at the baud rate.
TEST_F(BootloaderConnectionTest, ARefusedBufferHeaderKeepsTheDataBack) {
  for (const int baud : {19200, 38400})
    for (const bool timed : {false, true}) {
      SCOPED_TRACE(std::to_string(baud) + (timed ? " timed" : " fresh"));
      BootloaderEscConfig config = Config(Mcu::F330);
      config.paceBaud = baud;
      StartEsc(config);
      intf->SetBaudRate(baud);
      ASSERT_TRUE(Connect());
      BootloaderProtocol& boot = intf->Bootloader();
      const int full = int(std::lround(4 * boot.ByteTimeAllowance())) + 50;
      if (timed) {
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(boot.SetAddress(0x200));
      }
      if (timed) {
        EXPECT_LT(boot.BufferHeaderWindow(), full);
      } else {
        EXPECT_EQ(boot.BufferHeaderWindow(), full);
      }
      const int frames = esc->Frames();
      const QByteArray flash = esc->Flash();
      EXPECT_FALSE(boot.SetBuffer(QByteArray(esc->BufferSize() + 1, '\x02')));
      EXPECT_EQ(boot.LastAck(), ERROR_BOUNDS);
      EXPECT_EQ(esc->Frames(), frames + 1) << "the data went out after the refusal";
      EXPECT_TRUE(boot.SetAddress(0));  // the bootloader still takes commands
      EXPECT_EQ(esc->Flash(), flash);
    }
}

struct LineCase {
  const char* name;
  bool otherRate;  // the ESC is connected again at another baud rate
  bool kept;       // the buffer header's window stays the one the line's answers allowed
};

// How quickly answers come is the line's: an ESC connected again on the same line and rate (as the ESCs
// behind a flight controller are, one after the other) is not given the full wait of a fresh line again;
// another rate starts afresh.
TEST_F(BootloaderConnectionTest, AnEscConnectedAgainOnTheSameLineKeepsItsTimedWindow) {
  const LineCase cases[] = {{"same line and rate", false, true}, {"another rate", true, false}};
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    BootloaderEscConfig config = Config(Mcu::F330);
    config.paceBaud = -1;  // at the rate the program set
    StartEsc(config);
    intf->SetBaudRate(38400);
    ASSERT_TRUE(Connect());
    BootloaderProtocol& boot = intf->Bootloader();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(boot.SetAddress(0x200));
    const int timed = boot.BufferHeaderWindow();
    EXPECT_LT(timed, int(std::lround(4 * boot.ByteTimeAllowance())) + 50);
    intf->DisconnectEsc();
    ASSERT_TRUE(esc->PowerCycle());
    if (c.otherRate) intf->SetBaudRate(19200);
    ASSERT_TRUE(intf->ConnectEsc(false));
    const int full = int(std::lround(4 * boot.ByteTimeAllowance())) + 50;
    EXPECT_EQ(boot.BufferHeaderWindow(), c.kept ? timed : full);
  }
}

}  // namespace
