/*
 * Turns STK500v2 command bodies into answer bodies by acting on an EmulatedAvr. Answer picks the
 * handler from the first byte. CMD_LOAD_ADDRESS sets address_, and each program or read command
 * starts there and moves it on past the bytes it handled. Page-mode flash bytes collect in
 * pageBuffer_ until a block asks for the page to be written. Every write or erase bumps writes_
 * and calls onWrite_. In bootloader mode, only signature instructions reach the chip and flash
 * writes must stay below bootloaderStart_.
 */
#include "AvrIspDevice.h"

#include "programmers/stk500v2/Stk500v2Protocol.h"

namespace quorix::sim {

using namespace quorix::stk500v2;

namespace {

// A new page buffer is filled with this, so bytes of a page no block loaded are programmed as
// erased flash.
constexpr char kErased = static_cast<char>(0xFF);
// Command bodies of the programming commands: command, size (2), mode, delay, cmd1..cmd3, poll1, poll2,
// then the data.
constexpr int kProgramHeader = 10;
// Bit 0 of the mode byte selects page mode; bit 7 asks for the buffered page to be written.
constexpr std::uint8_t kPageMode = 0x01;
constexpr std::uint8_t kWritePage = 0x80;

// Every answer echoes the command as its id, followed by the status byte.
QByteArray Status(std::uint8_t command, std::uint8_t status) {
  return QByteArray(1, char(command)) + char(status);
}

// Bytes past the end read as zero, so a short body yields zero fields instead of reading beyond
// it.
std::uint8_t At(const QByteArray& body, int i) {
  return i < body.size() ? static_cast<std::uint8_t>(body[i]) : 0;
}

// The byte count is big-endian in bytes 1 and 2: 0x01 0x00 gives 256.
int SizeOf(const QByteArray& body) {
  return At(body, 1) << 8 | At(body, 2);
}

}  // namespace

AvrIspDevice::AvrIspDevice(EmulatedAvr& avr, AvrIspConfig config, int bootloaderStart)
    : avr_(avr), config_(std::move(config)), bootloaderStart_(bootloaderStart) {}

AvrIspDevice::AvrIspDevice(EmulatedEsc& esc, AvrIspConfig config)
    : AvrIspDevice(esc.Avr(), std::move(config), esc.BootloaderStart()) {}

void AvrIspDevice::Reset() {
  address_ = 0;
  pageBuffer_.clear();
}

QByteArray AvrIspDevice::Answer(const QByteArray& body) {
  const std::uint8_t command = At(body, 0);
  switch (command) {
    case CMD_SIGN_ON: {
      QByteArray answer = Status(command, STATUS_CMD_OK);
      answer.append(static_cast<char>(config_.signOn.size()));
      return answer + config_.signOn;
    }
    case CMD_GET_PARAMETER: {
      std::uint8_t value = 0;
      switch (At(body, 1)) {
        case PARAM_HW_VER:
          value = 2;
          break;
        case PARAM_SW_MAJOR:
          value = 2;
          break;
        case PARAM_SW_MINOR:
          value = 10;
          break;
        case PARAM_VTARGET:
          value = 50;  // 5.0 V
          break;
        default:
          break;
      }
      return Status(command, STATUS_CMD_OK) + char(value);
    }
    case CMD_SET_PARAMETER:
    case CMD_ENTER_PROGMODE_ISP:
    case CMD_LEAVE_PROGMODE_ISP:
      return Status(command, STATUS_CMD_OK);
    case CMD_LOAD_ADDRESS:
      if (body.size() < 5) return Status(command, STATUS_CMD_FAILED);
      // Big-endian over bytes 1 to 4 with the top byte dropped: 0x80 0x01 0x23 0x45 loads
      // 0x012345.
      address_ = (std::uint32_t(At(body, 1)) << 24 | At(body, 2) << 16 | At(body, 3) << 8 | At(body, 4)) &
                 0x00FFFFFF;  // bit 31 asks for the extended address byte
      return Status(command, STATUS_CMD_OK);
    case CMD_PROGRAM_FLASH_ISP:
      return ProgramFlash(body);
    case CMD_PROGRAM_EEPROM_ISP:
      return ProgramEeprom(body);
    case CMD_READ_FLASH_ISP:
      return ReadMemory(body, true);
    case CMD_READ_EEPROM_ISP:
      return ReadMemory(body, false);
    case CMD_CHIP_ERASE_ISP:
      return ChipErase();
    case CMD_READ_SIGNATURE_ISP: {
      const std::optional<std::uint8_t> value = SpiInstruction(body.mid(2, 4));
      if (!value || body.size() < 6) return Status(command, STATUS_CMD_FAILED);
      // The read byte sits between two OK statuses.
      return Status(command, STATUS_CMD_OK) + char(*value) + char(STATUS_CMD_OK);
    }
    case CMD_SPI_MULTI:
      return SpiMulti(body);
    case CMD_READ_FUSE_ISP:
    case CMD_READ_LOCK_ISP:
    case CMD_PROGRAM_FUSE_ISP:
    case CMD_PROGRAM_LOCK_ISP:
      // Only a programmer on the ISP pins takes fuse and lock commands; a bootloader answers them
      // as unknown.
      if (!config_.bootloader) return FuseOrLock(body);
      [[fallthrough]];
    default:
      return Status(command, STATUS_CMD_UNKNOWN);
  }
}

std::optional<std::uint8_t> AvrIspDevice::SpiInstruction(const QByteArray& instruction) {
  if (instruction.size() != 4) return std::nullopt;
  // A bootloader reads the signature row and nothing else of what the ISP pins reach.
  if (config_.bootloader && At(instruction, 0) != ISP_READ_SIGNATURE) return std::nullopt;
  return avr_.Instruction(At(instruction, 0), At(instruction, 1), At(instruction, 2), At(instruction, 3));
}

QByteArray AvrIspDevice::FuseOrLock(const QByteArray& body) {
  // Reads: command, return address, the instruction; programs: command, the instruction.
  const std::uint8_t command = At(body, 0);
  const bool read = command == CMD_READ_FUSE_ISP || command == CMD_READ_LOCK_ISP;
  const QByteArray instruction = body.mid(read ? 2 : 1, 4);
  if (instruction.size() != 4) return Status(command, STATUS_CMD_FAILED);
  const std::uint8_t value = *SpiInstruction(instruction);
  if (!read) return Status(command, STATUS_CMD_OK) + char(STATUS_CMD_OK);
  return Status(command, STATUS_CMD_OK) + char(value) + char(STATUS_CMD_OK);
}

QByteArray AvrIspDevice::SpiMulti(const QByteArray& body) {
  // Layout: byte count to send, byte count to return, index of the first returned byte, then the
  // bytes to send.
  const int numTx = At(body, 1);
  const int numRx = At(body, 2);
  const int rxStart = At(body, 3);
  const QByteArray tx = body.mid(4, numTx);
  if (tx.size() != numTx) return Status(CMD_SPI_MULTI, STATUS_CMD_FAILED);
  // What comes back on MISO: the previous byte (zero), then each byte one place late, the last byte of a
  // four-byte instruction carrying its answer.
  QByteArray miso(numTx, '\0');
  // Sending 0x30 0x00 0x01 0x00 shifts back 00 30 00 01 before byte 3 is replaced by the chip's
  // answer.
  for (int i = 1; i < numTx; ++i) miso[i] = tx[i - 1];
  if (numTx == 4) {
    if (const std::optional<std::uint8_t> value = SpiInstruction(tx)) miso[3] = static_cast<char>(*value);
  }
  // Returned bytes are a window from rxStart, zero-padded past the end; numTx 4, rxStart 3, numRx
  // 1 returns just the answer byte.
  QByteArray rx = miso.mid(rxStart, numRx);
  rx = rx.leftJustified(numRx, '\0');
  return Status(CMD_SPI_MULTI, STATUS_CMD_OK) + rx + char(STATUS_CMD_OK);
}

int AvrIspDevice::WritableEnd() const {
  // Flash at or above this is out of reach for block writes.
  return config_.bootloader ? bootloaderStart_ : int(avr_.Flash().size());
}

void AvrIspDevice::CountWrite() {
  ++writes_;
  if (onWrite_) onWrite_();
}

QByteArray AvrIspDevice::ProgramFlash(const QByteArray& body) {
  const int n = SizeOf(body);
  const QByteArray data = body.mid(kProgramHeader);
  if (n == 0 || data.size() != n) return Status(CMD_PROGRAM_FLASH_ISP, STATUS_CMD_FAILED);
  // address_ counts flash words, so word 0x100 is byte 0x200.
  const int start = int(address_) * 2;
  // The whole block must fit below WritableEnd, else nothing is written.
  if (start + n > WritableEnd()) return Status(CMD_PROGRAM_FLASH_ISP, STATUS_CMD_FAILED);
  const int page = avr_.PageSize();
  const std::uint8_t mode = At(body, 3);
  if (config_.bootloader || !(mode & kPageMode)) {
    // A bootloader erases the pages a block touches and writes it at once; a programmer in word mode
    // programs each byte as it comes.
    avr_.Write(false, start, data, config_.bootloader);
    CountWrite();
  } else {
    // The bytes fill the page buffer; the page is programmed when the block asks for it.
    if (pageBuffer_.isEmpty()) pageBuffer_ = QByteArray(page, kErased);
    // Each byte lands at its offset within the page: with 128-byte pages, byte 0x205 goes to index
    // 5.
    for (int i = 0; i < n; ++i) pageBuffer_[(start + i) % page] = data[i];
    if (mode & kWritePage) {
      // The page base comes from the block's last byte: start 0x280 with 128 bytes gives (0x280 +
      // 127) / 128 * 128 = 0x280.
      avr_.Write(false, (start + n - 1) / page * page, pageBuffer_);
      pageBuffer_.clear();
      CountWrite();
    }
  }
  // Moves the word address on by half the byte count, so the next block follows on.
  address_ += n / 2;
  return Status(CMD_PROGRAM_FLASH_ISP, STATUS_CMD_OK);
}

QByteArray AvrIspDevice::ProgramEeprom(const QByteArray& body) {
  const int n = SizeOf(body);
  const QByteArray data = body.mid(kProgramHeader);
  // EEPROM is byte-addressed and the block must lie wholly inside it.
  if (n == 0 || data.size() != n || int(address_) + n > avr_.Eeprom().size())
    return Status(CMD_PROGRAM_EEPROM_ISP, STATUS_CMD_FAILED);
  avr_.Write(true, int(address_), data);
  address_ += n;
  CountWrite();
  return Status(CMD_PROGRAM_EEPROM_ISP, STATUS_CMD_OK);
}

QByteArray AvrIspDevice::ReadMemory(const QByteArray& body, bool flash) {
  const std::uint8_t command = At(body, 0);
  const int n = SizeOf(body);
  // A flash read starts at twice the word address, an EEPROM read at the address itself.
  const int start = flash ? int(address_) * 2 : int(address_);
  const QByteArray& memory = flash ? avr_.Flash() : avr_.Eeprom();
  if (n == 0 || start + n > memory.size()) return Status(command, STATUS_CMD_FAILED);
  // Moves on like the program commands do: n / 2 words for flash, n bytes for EEPROM.
  address_ += flash ? n / 2 : n;
  return Status(command, STATUS_CMD_OK) + avr_.Read(!flash, start, n) + char(STATUS_CMD_OK);
}

QByteArray AvrIspDevice::ChipErase() {
  if (config_.bootloader) {
    // The bootloader's own erase: what lies below it (or the lower half of that), and the EEPROM.
    const int end = config_.halfErase ? WritableEnd() / 2 : WritableEnd();
    avr_.Flash().replace(0, end, QByteArray(end, kErased));
    avr_.Eeprom().fill(kErased);
  } else {
    avr_.ChipErase();
  }
  // Clearing the page buffer keeps bytes loaded before the erase out of the next page written.
  pageBuffer_.clear();
  CountWrite();
  return Status(CMD_CHIP_ERASE_ISP, STATUS_CMD_OK);
}

}  // namespace quorix::sim
