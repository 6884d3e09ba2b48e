/*
 * Builds and holds the memory of one emulated ESC: a SiLabs or ATmega chip image with demo
 * firmware, a demo settings block and a bootloader at the top of flash. Every memory call takes
 * the interface mode it arrives in (C2 or a bootloader mode), and that mode decides how far it may
 * reach, whether the lock byte applies and how bytes are programmed. PowerOn walks the reset
 * vector through the current flash to decide whether bootloader commands are answered, so erasing
 * or rewriting the first bytes can cut off the bootloader. The SK mode keeps one address pointer
 * that ResolveSkAddress sets and AdvanceSkAddress moves on.
 */
#include "EmulatedEsc.h"

#include "comm/fourway/FourWayProtocol.h"
#include "firmware/DemoFirmware.h"

namespace quorix::sim {

namespace {

constexpr int kSiLabsBootloaderStart = 0x1C00;
constexpr int kSettingsAddress = 0x1A00;
constexpr std::uint8_t kErased = 0xFF;

// Deterministic "code" bytes for the demo firmware and bootloaders (never 0xFF).
QByteArray CodeBytes(int count, std::uint32_t seed) {
  QByteArray bytes(count, Qt::Uninitialized);
  std::uint32_t x = seed | 1u;
  for (int i = 0; i < count; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The remainder of division by 0xFF lies in 0..254, so no byte reads as erased; a state of 255
    // gives 0.
    bytes[i] = static_cast<char>(x % 0xFF);
  }
  return bytes;
}

void PutText(QByteArray& block, int offset, const char* text) {
  // Pads with spaces or cuts to exactly 16 bytes, so the replace never changes the block's length.
  QByteArray field = QByteArray(text).leftJustified(16, ' ', true);
  block.replace(offset, 16, field);
}

const char* McuTag(Mcu mcu) {
  switch (mcu) {
    case Mcu::F330:
      return "#QUORIX#F330#";
    case Mcu::F390:
      return "#QUORIX#F390#";
    case Mcu::EFM8BB1:
      return "#QUORIX#EFM8B10#";
    case Mcu::ATmega8:
      return "#QUORIX#Am8A#";
    case Mcu::ATmega168:
      return "#QUORIX#Am168#";
  }
  // Reached only for a value outside the listed cases; the tag is then empty.
  return "";
}

// An AVR relative jump at word `from` to word `to` in a flash of `words` words.
std::uint16_t RelativeJump(int from, int to, int words) {
  // Reduces the offset modulo the flash so a forward target can be reached by wrapping backwards.
  // Example: words 4096, from 0, to 3840 gives k = 3839 = 0xEFF, opcode 0xCEFF; read as signed
  // this is -257, and (0 + 1 - 257) mod 4096 = 3840.
  const int k = ((to - from - 1) % words + words) % words;
  return static_cast<std::uint16_t>(0xC000 | (k & 0x0FFF));
}

}  // namespace

std::optional<EscType> ParseSimEscType(const QString& name) {
  // Trimmed and lowercased first, so " F330 " and "M168-SK" match; any other name gives nullopt.
  const QString n = name.trimmed().toLower();
  if (n == QLatin1String("f330")) return EscType{Mcu::F330, BootloaderKind::SiLabsQxb};
  if (n == QLatin1String("f390")) return EscType{Mcu::F390, BootloaderKind::SiLabsQxb};
  if (n == QLatin1String("efm8bb1")) return EscType{Mcu::EFM8BB1, BootloaderKind::SiLabsQxb};
  if (n == QLatin1String("m8")) return EscType{Mcu::ATmega8, BootloaderKind::AtmelQxb};
  if (n == QLatin1String("m168")) return EscType{Mcu::ATmega168, BootloaderKind::AtmelQxb};
  if (n == QLatin1String("m8-sk")) return EscType{Mcu::ATmega8, BootloaderKind::AtmelSk};
  if (n == QLatin1String("m168-sk")) return EscType{Mcu::ATmega168, BootloaderKind::AtmelSk};
  return std::nullopt;
}

QString EmulatedEscTypeNames() {
  return QStringLiteral("F330, F390, EFM8BB1, m8, m168, m8-sk, m168-sk");
}

QByteArray EmulatedEsc::DemoSettingsBlock(EscType type) {
  // A MAIN 14.4 release of a design of the demonstration library of the ESC's family, so that the layout
  // lists know it, with the defaults of its revision.
  const bool atmel = type.mcu == Mcu::ATmega8 || type.mcu == Mcu::ATmega168;
  DemoRelease release;
  release.layoutName = atmel ? QStringLiteral("Kestrel_8") : QStringLiteral("QX_12A");
  release.mcuTag = QString::fromLatin1(McuTag(type.mcu));
  QByteArray block = quorix::DemoSettingsBlock(release);
  // Overwrites the 16 bytes at offset 96 with the ESC's name.
  PutText(block, 96, "Emulated (demo)");
  return block;
}

EmulatedEsc::EmulatedEsc(EscType type) : type_(type) {
  if (IsAtmel()) {
    // Atmel flash and EEPROM live in the EmulatedAvr; the chip name given here is one
    // AvrChipTypeOfName is expected to know, since its result is dereferenced unchecked.
    avr_.emplace(*AvrChipTypeOfName(QLatin1String(type.mcu == Mcu::ATmega8 ? "m8" : "m168")));
    // The bootloader kind is corrected before BootloaderStart is called below, because that start
    // depends on it.
    if (type_.bootloader == BootloaderKind::SiLabsQxb) type_.bootloader = BootloaderKind::AtmelQxb;
    const int words = FlashSize() / 2;
    const int boot = BootloaderStart();
    // The firmware's reset vector leads to the bootloader, which starts the firmware behind it.
    QByteArray code = CodeBytes(0x1400, std::uint32_t(type.mcu) + 7);
    // An 8 KiB flash gets a wrapping relative jump; a larger flash gets the absolute JMP (opcode
    // word 0x940C, then the target word address) that BootloaderReachable follows.
    if (FlashSize() == 8192) {
      const std::uint16_t jump = RelativeJump(0, boot / 2, words);
      code[0] = static_cast<char>(jump & 0xFF);
      code[1] = static_cast<char>(jump >> 8);
    } else {
      code.replace(0, 4, QByteArray("\x0C\x94", 2) + char((boot / 2) & 0xFF) + char((boot / 2) >> 8));
    }
    Flash().replace(0, code.size(), code);
    // Fills from the bootloader start to the end of flash, 512 bytes for the Quorix kind or 1024
    // for SK.
    Flash().replace(boot, FlashSize() - boot, CodeBytes(FlashSize() - boot, 99));
    // On Atmel the settings live in the first 112 bytes of EEPROM, not in flash.
    Eeprom().replace(0, 112, DemoSettingsBlock(type_));
  } else {
    // The F390 gets 16 KiB, the others 8 KiB, all erased to 0xFF before anything is placed.
    flash_ = QByteArray(type.mcu == Mcu::F390 ? 16384 : 8192, static_cast<char>(kErased));
    type_.bootloader = BootloaderKind::SiLabsQxb;
    // The code ends at 0x1800, below the settings at 0x1A00; the bytes between stay erased.
    QByteArray code = CodeBytes(0x1800, std::uint32_t(type.mcu) + 3);
    code.replace(0, 3, QByteArray("\x02\x1C\x00", 3));  // LJMP to the bootloader
    flash_.replace(0, code.size(), code);
    flash_.replace(kSettingsAddress, 112, DemoSettingsBlock(type_));
    // 0x1FF bytes from 0x1C00 end just before 0x1DFF, the F330 lock byte; the F390 and EFM8BB1
    // lock bytes lie higher and stay erased too.
    flash_.replace(kSiLabsBootloaderStart, 0x1FF, CodeBytes(0x1FF, 42));  // the lock byte stays erased
  }
}

bool EmulatedEsc::IsAtmel() const {
  return type_.mcu == Mcu::ATmega8 || type_.mcu == Mcu::ATmega168;
}

int EmulatedEsc::PageSize() const {
  // SiLabs pages are 512 bytes; Atmel pages come from the chip.
  return avr_ ? avr_->PageSize() : 512;
}

int EmulatedEsc::BootloaderStart() const {
  switch (type_.bootloader) {
    case BootloaderKind::SiLabsQxb:
      return kSiLabsBootloaderStart;
    case BootloaderKind::AtmelQxb:
      // On an 8192-byte flash this is 7680, and 7168 for the SK kind below.
      return FlashSize() - 512;
    case BootloaderKind::AtmelSk:
      return FlashSize() - 1024;
  }
  // Reached only for an unlisted kind; no bootloader lies in flash then.
  return FlashSize();
}

int EmulatedEsc::BootloaderMode() const {
  switch (type_.bootloader) {
    case BootloaderKind::SiLabsQxb:
      return imSilQXB;
    case BootloaderKind::AtmelQxb:
      return imAtmQXB;
    case BootloaderKind::AtmelSk:
      return imSK;
  }
  return imSilQXB;
}

std::uint8_t EmulatedEsc::DeviceId() const {
  switch (type_.mcu) {
    case Mcu::F330:
      return 0x0A;
    case Mcu::F390:
      return 0x2B;
    case Mcu::EFM8BB1:
      return 0x30;
    default:
      return 0;
  }
}

std::uint8_t EmulatedEsc::DerivativeId() const {
  switch (type_.mcu) {
    case Mcu::F330:
      return 0x60;
    case Mcu::F390:
      return 0xD0;
    case Mcu::EFM8BB1:
      return 0x01;
    default:
      return 0;
  }
}

std::uint16_t EmulatedEsc::ShortId() const {
  // Keeps the low 16 bits of the AVR signature.
  if (avr_) return std::uint16_t(avr_->Signature() & 0xFFFF);  // the signature without the maker's byte
  switch (type_.mcu) {
    case Mcu::F330:
      return 0xF330;
    case Mcu::F390:
      return 0xF390;
    case Mcu::EFM8BB1:
      return 0xE8B1;
    default:
      return 0;
  }
}

std::uint32_t EmulatedEsc::Signature() const {
  return avr_ ? avr_->Signature() : ShortId();
}

int EmulatedEsc::LockByteAddress() const {
  switch (type_.mcu) {
    case Mcu::F330:
      return 0x1DFF;
    case Mcu::F390:
      return 0x3FFF;
    case Mcu::EFM8BB1:
      return 0x1FFF;
    default:
      return -1;
  }
}

bool EmulatedEsc::Locked() const {
  const int lock = LockByteAddress();
  // Atmel has no lock byte (-1), so it is never locked; on SiLabs any programmed bit in that byte
  // locks.
  return lock >= 0 && static_cast<std::uint8_t>(Flash()[lock]) != kErased;
}

bool EmulatedEsc::PowerOn() {
  powered_ = true;
  // Reachability is decided once per power-up; later flash changes do not change it until the next
  // PowerOn.
  inBootloader_ = BootloaderReachable();
  // Power-up resets the SK address pointer to 0.
  skPointer_ = 0;
  return inBootloader_;
}

bool EmulatedEsc::BootloaderReachable() const {
  const int boot = BootloaderStart();
  // An erased first bootloader byte counts as no bootloader, whatever the reset vector does.
  if (static_cast<std::uint8_t>(Flash()[boot]) == kErased) return false;  // no bootloader at all
  // Addresses wrap, so an operand read past the end comes from the start of flash.
  const auto byte = [this](int a) { return static_cast<std::uint8_t>(Flash()[a % FlashSize()]); };
  if (!IsAtmel()) {
    int pc = 0;
    // The step limit stops the walk on jump loops, such as a jump to itself.
    for (int steps = 0; steps < 2 * FlashSize(); ++steps) {
      if (pc == boot) return true;
      // On SiLabs, running past the end through erased bytes fails rather than wrapping.
      if (pc >= FlashSize()) return false;
      const std::uint8_t op = byte(pc);
      if (op == kErased) {
        ++pc;  // MOV R7,A: runs on
      } else if (op == 0x02) {
        // Example: the fresh image starts 02 1C 00, so pc becomes 0x1C00 and the walk succeeds at
        // once.
        pc = byte(pc + 1) << 8 | byte(pc + 2);  // LJMP
      } else {
        return false;  // application code runs
      }
    }
    return false;
  }
  // The Atmel walk counts in 16-bit words; the bootloader start is compared as a word address.
  const int words = FlashSize() / 2;
  // Words are little-endian: the low byte at the even address.
  const auto word = [&](int w) { return std::uint16_t(byte(2 * w) | byte(2 * w + 1) << 8); };
  int pc = 0;
  for (int steps = 0; steps < 2 * words; ++steps) {
    if (pc == boot / 2) return true;
    const std::uint16_t op = word(pc);
    if (op == 0xFFFF) {
      // Unlike the SiLabs walk, erased Atmel flash wraps from the last word to word 0.
      pc = (pc + 1) % words;  // erased flash runs on
    } else if ((op & 0xF000) == 0xC000) {
      int k = op & 0x0FFF;  // RJMP
      // Sign-extends the 12-bit offset, so 0xEFF becomes -257.
      if (k & 0x800) k -= 0x1000;
      pc = ((pc + 1 + k) % words + words) % words;
    } else if (op == 0x940C) {
      // The target is the word after the opcode, read as a word address.
      pc = word(pc + 1) % words;  // JMP
    } else {
      // Any other instruction counts as application code taking over.
      return false;
    }
  }
  return false;
}

int EmulatedEsc::WritableEnd(int mode) const {
  // C2 reaches the whole flash, bootloader included; every bootloader mode stops below the
  // bootloader.
  return mode == imC2 ? FlashSize() : BootloaderStart();
}

std::uint8_t EmulatedEsc::ReadFlash(int mode, int address, int count, QByteArray& out) const {
  // Reads are bounded only by the flash, so bootloader modes may read the bootloader itself.
  if (address < 0 || address + count > FlashSize()) return SimAck::CommandFailed;
  // A locked chip still answers C2 reads with OK, but with zeros of the requested length.
  if (mode == imC2 && Locked()) {
    out = QByteArray(count, '\0');
    return SimAck::OK;
  }
  out = Flash().mid(address, count);
  return SimAck::OK;
}

std::uint8_t EmulatedEsc::WriteFlash(int mode, int address, const QByteArray& data) {
  // Checked against WritableEnd, so a bootloader mode cannot write into its own bootloader.
  if (address < 0 || address + data.size() > WritableEnd(mode)) return SimAck::CommandFailed;
  if (mode == imC2 && Locked()) return SimAck::OK;  // a locked chip ignores programming
  // Example on SiLabs: a cell of 0xFF written with 0x3C becomes 0x3C, but writing 0xFF over 0x3C
  // leaves 0x3C; only an erase sets bits again.
  for (int i = 0; i < data.size(); ++i) {
    char& cell = Flash()[address + i];
    // SiLabs flash programs bits to 0 only; the Atmel bootloaders erase and write whole pages.
    cell = IsAtmel() ? data[i] : static_cast<char>(cell & data[i]);
  }
  return SimAck::OK;
}

std::uint8_t EmulatedEsc::ReadEeprom(int mode, int address, int count, QByteArray& out) const {
  // SiLabs ESCs have no EEPROM and refuse the command whatever the mode.
  if (!IsAtmel()) return SimAck::InvalidCommand;
  if (address < 0 || address + count > EepromSize()) return SimAck::CommandFailed;
  out = Eeprom().mid(address, count);
  return SimAck::OK;
}

std::uint8_t EmulatedEsc::WriteEeprom(int mode, int address, const QByteArray& data) {
  if (!IsAtmel()) return SimAck::InvalidCommand;
  if (address < 0 || address + data.size() > EepromSize()) return SimAck::CommandFailed;
  Eeprom().replace(address, data.size(), data);
  return SimAck::OK;
}

std::uint8_t EmulatedEsc::ErasePage(int mode, int page) {
  // Only C2 and the SiLabs bootloader know page erase; the Atmel modes are refused.
  if (mode != imC2 && mode != imSilQXB) return SimAck::InvalidCommand;
  const int address = page * PageSize();
  // Example in SiLabs bootloader mode: page 14 starts at 0x1C00 and ends past WritableEnd, so it
  // fails; in C2 it may be erased if unlocked.
  if (address + PageSize() > WritableEnd(mode)) return SimAck::CommandFailed;
  if (mode == imC2 && Locked()) return SimAck::CommandFailed;
  // Sets the whole page to 0xFF.
  Flash().replace(address, PageSize(), QByteArray(PageSize(), static_cast<char>(kErased)));
  return SimAck::OK;
}

std::uint8_t EmulatedEsc::EraseAll(int mode) {
  if (mode == imC2) {
    // C2 mass erase ignores the lock and erases the lock byte too, so the chip is unlocked
    // afterwards.
    Flash().fill(static_cast<char>(kErased));
    return SimAck::OK;
  }
  if (mode == imSK) {
    // This SK bootloader clears everything below itself, EEPROM included.
    Flash().replace(0, BootloaderStart(), QByteArray(BootloaderStart(), static_cast<char>(kErased)));
    Eeprom().fill(static_cast<char>(kErased));
    return SimAck::OK;
  }
  // Every other bootloader mode has no full erase.
  return SimAck::InvalidCommand;
}

int EmulatedEsc::ResolveSkAddress(int wireAddress, bool flash) {
  // Example: a flash word address 0x0100 sets the pointer to byte 0x200; 0xFFFF keeps the pointer
  // where the last access left it.
  if (wireAddress != 0xFFFF) skPointer_ = flash ? wireAddress * 2 : wireAddress;
  return skPointer_;
}

}  // namespace quorix::sim
