/*
 * Holds an ATmega's flash, EEPROM, signature, fuses and lock bits in byte arrays and answers the
 * four-byte serial programming instructions and the paged reads and writes on them. A row of the
 * kChips table gives the sizes and factory fuses; the name lookup and the help text walk that same
 * table. Instruction, Read, Write and ChipErase do nothing without power, and byte addresses wrap
 * modulo the memory size.
 */
#include "EmulatedAvr.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace quorix::sim {

namespace {

// Each row in the struct's order: name, signature, flash size, page size, EEPROM size, low fuse,
// high fuse, and the extended fuse where the part has one.
const AvrChipType kChips[] = {
    {"m8", 0x1E9307, 8192, 64, 512, 0xE1, 0xD9, std::nullopt},
    {"m48", 0x1E9205, 4096, 64, 256, 0x62, 0xDF, 0xFF},
    {"m168", 0x1E9406, 16384, 128, 512, 0x62, 0xDF, 0xF9},
    {"m328p", 0x1E950F, 32768, 128, 1024, 0x62, 0xD9, 0xFF},
};

}  // namespace

std::optional<AvrChipType> AvrChipTypeOfName(const QString& name) {
  for (const AvrChipType& chip : kChips)
    if (name.compare(QLatin1String(chip.name), Qt::CaseInsensitive) == 0) return chip;
  return std::nullopt;
}

QString AvrChipTypeNames() {
  QStringList names;
  for (const AvrChipType& chip : kChips) names << QLatin1String(chip.name);
  return names.join(QLatin1String(", "));
}

// Memories start erased (0xFF); a part without an extended fuse keeps efuse_ at 0xFF, the value a
// read of it returns.
EmulatedAvr::EmulatedAvr(const AvrChipType& type)
    : type_(type),
      signature_(type.signature),
      flash_(type.flashSize, char(0xFF)),
      eeprom_(type.eepromSize, char(0xFF)),
      lfuse_(type.lowFuse),
      hfuse_(type.highFuse),
      efuse_(type.extendedFuse.value_or(0xFF)) {}

std::uint8_t EmulatedAvr::Instruction(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  if (!powered_) return 0x00;
  const int word = (b << 8) | c;
  switch (a) {
    case 0x30:  // read signature byte c (there are three)
      // c 0, 1 and 2 give the signature from its high byte down: for 0x1E9307, c 0 gives 0x1E and
      // c 2 gives 0x07; index 3 reads 0xFF.
      return (c & 3) == 3 ? 0xFF : std::uint8_t(signature_ >> (8 * (2 - (c & 3))));
    case 0x50:  // read low fuse (b 0x00) or extended fuse (b 0x08)
      return b == 0x08 ? (type_.extendedFuse ? efuse_ : 0xFF) : lfuse_;
    case 0x58:  // read lock bits (b 0x00) or high fuse (b 0x08)
      return b == 0x08 ? hfuse_ : lock_;
    case 0x20:  // read program memory, low byte of the word
    case 0x28:  // high byte
      // The address is a word here: word 0x10's high byte is byte 33, wrapping at the flash size.
      return std::uint8_t(flash_.at((2 * word + (a == 0x28 ? 1 : 0)) % flash_.size()));
    case 0xA0:  // read EEPROM byte
      return std::uint8_t(eeprom_.at(word % eeprom_.size()));
    case 0xC0:  // write EEPROM byte
      eeprom_[word % eeprom_.size()] = char(d);
      ++writes_;
      return d;
    case 0xF0:  // poll: ready at once
      return 0x00;
    case 0xAC:
      // b with its two low bits masked picks what the write goes to; d is shifted back out
      // whatever the target.
      switch (b & 0xFC) {
        case 0x80:
          ChipErase();
          break;
        case 0xA0:
          if (b == 0xA0) lfuse_ = d;
          if (b == 0xA8) hfuse_ = d;
          if (b == 0xA4 && type_.extendedFuse) efuse_ = d;
          ++writes_;
          break;
        case 0xE0:
          // Lock bits can only be programmed; an erase unprograms them.
          lock_ &= d;
          ++writes_;
          break;
        case 0xA4:
          if (type_.extendedFuse) efuse_ = d;
          ++writes_;
          break;
        case 0xA8:
          hfuse_ = d;
          ++writes_;
          break;
        default:
          break;
      }
      return d;
    default:
      return 0x00;
  }
}

QByteArray EmulatedAvr::Read(bool eeprom, int address, int count) const {
  // Unpowered, count zero bytes come back, matching the 0x00 that instructions answer.
  if (!powered_) return QByteArray(count, '\0');
  const QByteArray& memory = eeprom ? eeprom_ : flash_;
  QByteArray out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) out.append(memory.at((address + i) % memory.size()));
  return out;
}

void EmulatedAvr::Write(bool eeprom, int address, const QByteArray& data, bool erasesPage) {
  if (!powered_) return;
  QByteArray& memory = eeprom ? eeprom_ : flash_;
  // Erases page by page from the page holding `address` to the one holding the last byte: 64-byte
  // pages, address 100 and 40 bytes erase the pages at 64 and 128.
  if (!eeprom && erasesPage && !data.isEmpty()) {
    const int page = type_.pageSize;
    const int first = address / page * page;
    for (int p = first; p < address + data.size(); p += page)
      memory.replace(p % memory.size(), page, QByteArray(page, char(0xFF)));
  }
  for (int i = 0; i < data.size(); ++i) {
    const int at = (address + i) % memory.size();
    // Flash bits are only programmed (1 -> 0) by a write; the erase sets them again.
    memory[at] = eeprom ? data[i] : char(memory[at] & data[i]);
  }
  // A paged write counts once, whatever its length.
  ++writes_;
}

void EmulatedAvr::ChipErase() {
  if (!powered_) return;
  flash_.fill(char(0xFF));
  // The EEPROM is erased only while high fuse bit 3 (EESAVE) is 1, that is unprogrammed.
  if (hfuse_ & 0x08) eeprom_.fill(char(0xFF));
  lock_ = 0xFF;
  ++writes_;
}

void EmulatedAvr::Load(const QString& folder) {
  const auto load = [&folder](const char* name, QByteArray& memory) {
    QFile file(QDir(folder).filePath(QLatin1String(name)));
    // A missing or unreadable file, or one of another size than the memory, leaves that memory as
    // it is.
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = file.readAll();
    if (bytes.size() == memory.size()) memory = bytes;
  };
  load("flash.bin", flash_);
  load("eeprom.bin", eeprom_);
}

void EmulatedAvr::Save(const QString& folder) const {
  QDir().mkpath(folder);
  const auto save = [&folder](const char* name, const QByteArray& memory) {
    QFile file(QDir(folder).filePath(QLatin1String(name)));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(memory);
  };
  save("flash.bin", flash_);
  save("eeprom.bin", eeprom_);
}

}  // namespace quorix::sim
