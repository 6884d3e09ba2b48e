/*
 * Emulates an ESC's flash, EEPROM and bootloader for the SiLabs and Atmel chips, with demo
 * firmware, a settings block and a bootloader laid out as on a real part. The constructor fills
 * the memory, and PowerOn then walks the reset path to decide whether the bootloader is entered.
 * Reads, writes and erases check the interface mode against the writable range and the lock byte.
 * The SK pointer persists between ResolveSkAddress calls, and PowerOn resets it.
 */
#include "SimEsc.h"

#include "comm/SerialInterfaceConst.h"
#include "firmware/DemoFirmware.h"

namespace {

constexpr int kSiLabsBootloaderStart = 0x1C00;
constexpr int kSiLabsBootloaderEnd = 0x2000;
constexpr int kSettingsAddress = 0x1A00;
constexpr std::uint8_t kErased = 0xFF;

// Deterministic "code" bytes for the demo firmware and bootloaders (never 0xFF).
QByteArray CodeBytes(int count, std::uint32_t seed) {
  QByteArray bytes(count, Qt::Uninitialized);
  // xorshift32 never leaves a zero state, so OR-ing in bit 0 keeps any seed, including 0,
  // producing varied bytes.
  std::uint32_t x = seed | 1u;
  for (int i = 0; i < count; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Taking the value modulo 0xFF gives 0..254, so no generated byte can be mistaken for erased
    // flash.
    bytes[i] = static_cast<char>(x % 0xFF);
  }
  return bytes;
}

void PutText(QByteArray& block, int offset, const char* text) {
  // Truncating or padding to exactly 16 bytes keeps the block's length unchanged by the replace.
  QByteArray field = QByteArray(text).leftJustified(16, ' ', true);
  block.replace(offset, 16, field);
}

const char* McuTag(TSimMcu mcu) {
  switch (mcu) {
    case TSimMcu::F330: return "#QUORIX#F330#";
    case TSimMcu::F390: return "#QUORIX#F390#";
    case TSimMcu::EFM8BB1: return "#QUORIX#EFM8B10#";
    case TSimMcu::ATmega8: return "#QUORIX#Am8A#";
    case TSimMcu::ATmega168: return "#QUORIX#Am168#";
  }
  return "";
}

// An AVR relative jump at word `from` to word `to` in a flash of `words` words.
std::uint16_t RelativeJump(int from, int to, int words) {
  // Takes the offset modulo the flash size so a backward jump wraps around. Example: from 0 to
  // word 0xF00 in 4096 words gives k=0xEFF and opcode 0xCEFF, which decodes as -257, and 1-257
  // wraps to 3840.
  const int k = ((to - from - 1) % words + words) % words;
  return static_cast<std::uint16_t>(0xC000 | (k & 0x0FFF));
}

}  // namespace

std::optional<TSimEscType> ParseSimEscType(const QString& name) {
  // Matching ignores surrounding whitespace and case. Unknown names yield nullopt.
  const QString n = name.trimmed().toLower();
  if (n == QLatin1String("f330")) return TSimEscType{TSimMcu::F330, TSimBootloader::SiLabsQxb};
  if (n == QLatin1String("f390")) return TSimEscType{TSimMcu::F390, TSimBootloader::SiLabsQxb};
  if (n == QLatin1String("efm8bb1")) return TSimEscType{TSimMcu::EFM8BB1, TSimBootloader::SiLabsQxb};
  if (n == QLatin1String("m8")) return TSimEscType{TSimMcu::ATmega8, TSimBootloader::AtmelQxb};
  if (n == QLatin1String("m168")) return TSimEscType{TSimMcu::ATmega168, TSimBootloader::AtmelQxb};
  if (n == QLatin1String("m8-sk")) return TSimEscType{TSimMcu::ATmega8, TSimBootloader::AtmelSk};
  if (n == QLatin1String("m168-sk")) return TSimEscType{TSimMcu::ATmega168, TSimBootloader::AtmelSk};
  return std::nullopt;
}

QString SimEscTypeNames() { return QStringLiteral("F330, F390, EFM8BB1, m8, m168, m8-sk, m168-sk"); }

QByteArray TSimEsc::DemoSettingsBlock(TSimEscType type) {
  // A MAIN 14.4 release of a design of the demonstration library of the ESC's family, so that the layout
  // lists know it, with the defaults of its revision.
  const bool atmel = type.mcu == TSimMcu::ATmega8 || type.mcu == TSimMcu::ATmega168;
  TDemoRelease release;
  release.layoutName = atmel ? QStringLiteral("Kestrel_8") : QStringLiteral("QX_12A");
  release.mcuTag = QString::fromLatin1(McuTag(type.mcu));
  QByteArray block = ::DemoSettingsBlock(release);
  // Overwrites 16 bytes at offset 96 with a marker text.
  PutText(block, 96, "Emulated (demo)");
  return block;
}

TSimEsc::TSimEsc(TSimEscType type) : type_(type) {
  switch (type.mcu) {
    case TSimMcu::F330:
    case TSimMcu::EFM8BB1:
    case TSimMcu::ATmega8: flash_ = QByteArray(8192, static_cast<char>(kErased)); break;
    case TSimMcu::F390:
    case TSimMcu::ATmega168: flash_ = QByteArray(16384, static_cast<char>(kErased)); break;
  }
  if (IsAtmel()) {
    // An Atmel chip cannot hold the SiLabs bootloader, so that choice is swapped for the Atmel QXB
    // one.
    if (type_.bootloader == TSimBootloader::SiLabsQxb) type_.bootloader = TSimBootloader::AtmelQxb;
    eeprom_ = QByteArray(512, static_cast<char>(kErased));
    const int words = FlashSize() / 2;
    const int boot = BootloaderStart();
    // The firmware's reset vector leads to the bootloader, which starts the firmware behind it.
    QByteArray code = CodeBytes(0x1400, std::uint32_t(type.mcu) + 7);
    // 8 KB parts reach the bootloader with a wrapping RJMP. The 16 KB part uses an absolute JMP,
    // stored little-endian as 0x940C followed by the word address, e.g. 0x1F00 for a 512-byte
    // bootloader.
    if (FlashSize() == 8192) {
      const std::uint16_t jump = RelativeJump(0, boot / 2, words);
      code[0] = static_cast<char>(jump & 0xFF);
      code[1] = static_cast<char>(jump >> 8);
    } else {
      code.replace(0, 4, QByteArray("\x0C\x94", 2) + char((boot / 2) & 0xFF) + char((boot / 2) >> 8));
    }
    flash_.replace(0, code.size(), code);
    // Fills from the bootloader start to the end of flash, so BootloaderReachable finds a
    // non-erased first byte.
    flash_.replace(boot, FlashSize() - boot, CodeBytes(FlashSize() - boot, 99));
    eeprom_.replace(0, 112, DemoSettingsBlock(type_));
  } else {
    type_.bootloader = TSimBootloader::SiLabsQxb;
    QByteArray code = CodeBytes(0x1800, std::uint32_t(type.mcu) + 3);
    // The target is big-endian 0x1C00, which equals kSiLabsBootloaderStart.
    code.replace(0, 3, QByteArray("\x02\x1C\x00", 3));  // LJMP to the bootloader
    flash_.replace(0, code.size(), code);
    // 0x1A00 lies above the 0x1800 bytes of code, so the settings overwrite only erased flash.
    flash_.replace(kSettingsAddress, 112, DemoSettingsBlock(type_));
    flash_.replace(kSiLabsBootloaderStart, 0x1FF, CodeBytes(0x1FF, 42));  // the lock byte stays erased
  }
}

bool TSimEsc::IsAtmel() const { return type_.mcu == TSimMcu::ATmega8 || type_.mcu == TSimMcu::ATmega168; }

int TSimEsc::PageSize() const {
  if (type_.mcu == TSimMcu::ATmega8) return 64;
  if (type_.mcu == TSimMcu::ATmega168) return 128;
  // Covers all three SiLabs parts.
  return 512;
}

int TSimEsc::BootloaderStart() const {
  switch (type_.bootloader) {
    case TSimBootloader::SiLabsQxb: return kSiLabsBootloaderStart;
    case TSimBootloader::AtmelQxb: return FlashSize() - 512;
    case TSimBootloader::AtmelSk: return FlashSize() - 1024;
  }
  return FlashSize();
}

int TSimEsc::BootloaderMode() const {
  switch (type_.bootloader) {
    case TSimBootloader::SiLabsQxb: return imSilQXB;
    case TSimBootloader::AtmelQxb: return imAtmQXB;
    case TSimBootloader::AtmelSk: return imSK;
  }
  return imSilQXB;
}

std::uint8_t TSimEsc::DeviceId() const {
  switch (type_.mcu) {
    case TSimMcu::F330: return 0x0A;
    case TSimMcu::F390: return 0x2B;
    case TSimMcu::EFM8BB1: return 0x30;
    default: return 0;
  }
}

std::uint8_t TSimEsc::DerivativeId() const {
  switch (type_.mcu) {
    case TSimMcu::F330: return 0x60;
    case TSimMcu::F390: return 0xD0;
    case TSimMcu::EFM8BB1: return 0x01;
    default: return 0;
  }
}

std::uint16_t TSimEsc::ShortId() const {
  switch (type_.mcu) {
    case TSimMcu::F330: return 0xF330;
    case TSimMcu::F390: return 0xF390;
    case TSimMcu::EFM8BB1: return 0xE8B1;
    case TSimMcu::ATmega8: return 0x9307;
    case TSimMcu::ATmega168: return 0x9406;
  }
  return 0;
}

// Atmel parts get the 0x1E prefix, e.g. ATmega8 gives 0x1E9307. SiLabs parts return the bare short
// id.
std::uint32_t TSimEsc::Signature() const { return IsAtmel() ? 0x1E0000u | ShortId() : ShortId(); }

int TSimEsc::LockByteAddress() const {
  switch (type_.mcu) {
    case TSimMcu::F330: return 0x1DFF;
    case TSimMcu::F390: return 0x3FFF;
    case TSimMcu::EFM8BB1: return 0x1FFF;
    // Atmel parts have no lock byte here, so Locked() is always false for them.
    default: return -1;
  }
}

bool TSimEsc::Locked() const {
  const int lock = LockByteAddress();
  // Any programmed value locks the chip. Only an erased 0xFF leaves it open.
  return lock >= 0 && static_cast<std::uint8_t>(flash_[lock]) != kErased;
}

bool TSimEsc::PowerOn() {
  powered_ = true;
  // Entry depends on the current flash, so erasing or rewriting the firmware changes the result on
  // the next power-on.
  inBootloader_ = BootloaderReachable();
  skPointer_ = 0;
  return inBootloader_;
}

bool TSimEsc::BootloaderReachable() const {
  const int boot = BootloaderStart();
  if (static_cast<std::uint8_t>(flash_[boot]) == kErased) return false;  // no bootloader at all
  const auto byte = [this](int a) { return static_cast<std::uint8_t>(flash_[a % FlashSize()]); };
  if (!IsAtmel()) {
    int pc = 0;
    // The step limit ends jump loops that never reach the bootloader.
    for (int steps = 0; steps < 2 * FlashSize(); ++steps) {
      if (pc == boot) return true;
      // Erased bytes past the end of flash mean execution falls off without reaching the
      // bootloader.
      if (pc >= FlashSize()) return false;
      const std::uint8_t op = byte(pc);
      if (op == kErased) {
        ++pc;  // MOV R7,A: runs on
      } else if (op == 0x02) {
        // The target is big-endian. Operand reads wrap modulo the flash size through byte().
        pc = byte(pc + 1) << 8 | byte(pc + 2);  // LJMP
      } else {
        return false;  // application code runs
      }
    }
    return false;
  }
  const int words = FlashSize() / 2;
  const auto word = [&](int w) { return std::uint16_t(byte(2 * w) | byte(2 * w + 1) << 8); };
  int pc = 0;
  // The Atmel path works in words. Erased words wrap at the end of flash, so fully erased firmware
  // still runs into a bootloader placed at the top.
  for (int steps = 0; steps < 2 * words; ++steps) {
    if (pc == boot / 2) return true;
    const std::uint16_t op = word(pc);
    if (op == 0xFFFF) {
      pc = (pc + 1) % words;  // erased flash runs on
    } else if ((op & 0xF000) == 0xC000) {
      int k = op & 0x0FFF;  // RJMP
      // Sign-extends the 12-bit offset, so 0xEFF becomes -257.
      if (k & 0x800) k -= 0x1000;
      pc = ((pc + 1 + k) % words + words) % words;
    } else if (op == 0x940C) {
      pc = word(pc + 1) % words;  // JMP
    } else {
      return false;
    }
  }
  return false;
}

// Only C2 may touch the bootloader area. Bootloader modes stop at its first byte, which keeps the
// bootloader intact.
int TSimEsc::WritableEnd(int mode) const { return mode == imC2 ? FlashSize() : BootloaderStart(); }

std::uint8_t TSimEsc::ReadFlash(int mode, int address, int count, QByteArray& out) const {
  if (address < 0 || address + count > FlashSize()) return SimAck::CommandFailed;
  if (mode == imC2 && Locked()) {
    // A locked chip read through C2 returns zeros instead of its contents.
    out = QByteArray(count, '\0');
    return SimAck::OK;
  }
  out = flash_.mid(address, count);
  return SimAck::OK;
}

std::uint8_t TSimEsc::WriteFlash(int mode, int address, const QByteArray& data) {
  if (address < 0 || address + data.size() > WritableEnd(mode)) return SimAck::CommandFailed;
  // Returns OK while writing nothing, unlike ErasePage, which fails when locked.
  if (mode == imC2 && Locked()) return SimAck::OK;  // a locked chip ignores programming
  for (int i = 0; i < data.size(); ++i) {
    char& cell = flash_[address + i];
    // SiLabs flash programs bits to 0 only; the Atmel bootloaders erase and write whole pages.
    cell = IsAtmel() ? data[i] : static_cast<char>(cell & data[i]);
  }
  return SimAck::OK;
}

std::uint8_t TSimEsc::ReadEeprom(int mode, int address, int count, QByteArray& out) const {
  // The SiLabs parts here have no EEPROM.
  if (!IsAtmel()) return SimAck::InvalidCommand;
  if (address < 0 || address + count > EepromSize()) return SimAck::CommandFailed;
  out = eeprom_.mid(address, count);
  return SimAck::OK;
}

std::uint8_t TSimEsc::WriteEeprom(int mode, int address, const QByteArray& data) {
  if (!IsAtmel()) return SimAck::InvalidCommand;
  if (address < 0 || address + data.size() > EepromSize()) return SimAck::CommandFailed;
  eeprom_.replace(address, data.size(), data);
  return SimAck::OK;
}

std::uint8_t TSimEsc::ErasePage(int mode, int page) {
  if (mode != imC2 && mode != imSilQXB) return SimAck::InvalidCommand;
  const int address = page * PageSize();
  // Example for SiLabs QXB: page 13 (0x1A00, the settings page) is accepted, while page 14 starts
  // at 0x1C00 and fails.
  if (address + PageSize() > WritableEnd(mode)) return SimAck::CommandFailed;
  if (mode == imC2 && Locked()) return SimAck::CommandFailed;
  flash_.replace(address, PageSize(), QByteArray(PageSize(), static_cast<char>(kErased)));
  return SimAck::OK;
}

std::uint8_t TSimEsc::EraseAll(int mode) {
  if (mode == imC2) {
    // Also erases the lock byte, which unlocks the chip. EEPROM is left untouched.
    flash_.fill(static_cast<char>(kErased));
    return SimAck::OK;
  }
  if (mode == imSK) {
    // This SK bootloader clears everything below itself, EEPROM included.
    flash_.replace(0, BootloaderStart(), QByteArray(BootloaderStart(), static_cast<char>(kErased)));
    eeprom_.fill(static_cast<char>(kErased));
    return SimAck::OK;
  }
  return SimAck::InvalidCommand;
}

int TSimEsc::ResolveSkAddress(int wireAddress, bool flash) {
  // 0xFFFF keeps the stored pointer. Flash addresses arrive in words and are stored in bytes, e.g.
  // 0x0100 becomes 0x200.
  if (wireAddress != 0xFFFF) skPointer_ = flash ? wireAddress * 2 : wireAddress;
  return skPointer_;
}
