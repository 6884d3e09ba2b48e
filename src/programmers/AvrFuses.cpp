/*
 * Keeps the four fuse and lock bytes of an ATmega. SetDevice maps a signature to a family index
 * through kSignatures. That index picks from kFamilies the bit names of each byte and the factory
 * defaults, and it picks the boot size, brown-out and clock rules in the functions below. Named
 * bit access searches the family's name tables, while the boot, brown-out and clock helpers read
 * fixed bit fields whose byte depends on the family. Family 0 means no device: every name is empty
 * and the defaults are zero. LockOutRisks and UnprogramsLockBits compare these bytes with a second
 * object that holds the chip's current bytes.
 */
#include "programmers/AvrFuses.h"

#include "base/MessageBoxes.h"
#include "settings/AvrDevices.h"

namespace quorix {

namespace {

using Names = std::array<const char*, 8>;
// _ marks a bit without a function. The code tests for it by its first character being the
// terminator.
constexpr const char* _ = "";

// The bit names of each byte, bit 0 first, by layout.
constexpr Names kLowM8{"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "BODEN", "BODLEVEL"};
constexpr Names kHighM8{"BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "CKOPT", "SPIEN", "WDTON", "RSTDISBL"};
constexpr Names kLockM8{"LB1", "LB2", "BLB01", "BLB02", "BLB11", "BLB12", _, _};
constexpr Names kLowMx8{"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8"};
constexpr Names kHighMx8{"BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "EESAVE",
                         "WDTON",     "SPIEN",     "DWEN",      "RSTDISBL"};
constexpr Names kExtM48{"SELFPRGEN", _, _, _, _, _, _, _};
constexpr Names kLockM48{"LB1", "LB2", _, _, _, _, _, _};
constexpr Names kExtM88{"BOOTRST", "BOOTSZ0", "BOOTSZ1", _, _, _, _, _};
constexpr Names kHighM328{"BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN", "DWEN", "RSTDISBL"};
constexpr Names kExtM328{"BODLEVEL0", "BODLEVEL1", "BODLEVEL2", _, _, _, _, _};
constexpr Names kHighM640{"BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN", "JTAGEN", "OCDEN"};
// kNone serves family 0 throughout and family 1 as its extended byte.
constexpr Names kNone{_, _, _, _, _, _, _, _};

struct FamilyLayout {
  std::array<const Names*, 4> names;  // low, high, extended, lock
  std::array<std::uint8_t, 3> defaults;
};

// Index = family 0..8. Families 7 and 8 share the layout of 6; they differ in the boot addresses.
const FamilyLayout kFamilies[] = {
    {{&kNone, &kNone, &kNone, &kNone}, {0, 0, 0}},
    {{&kLowM8, &kHighM8, &kNone, &kLockM8}, {0xE1, 0xD9, 0x00}},
    {{&kLowMx8, &kHighMx8, &kExtM48, &kLockM48}, {0x62, 0xDF, 0xFF}},
    {{&kLowMx8, &kHighMx8, &kExtM88, &kLockM8}, {0x62, 0xDF, 0xF9}},
    {{&kLowMx8, &kHighMx8, &kExtM88, &kLockM8}, {0x62, 0xDF, 0xF9}},
    {{&kLowMx8, &kHighM328, &kExtM328, &kLockM8}, {0x62, 0xD9, 0xFF}},
    {{&kLowMx8, &kHighM640, &kExtM328, &kLockM8}, {0x42, 0x99, 0xFF}},
    {{&kLowMx8, &kHighM640, &kExtM328, &kLockM8}, {0x42, 0x99, 0xFF}},
    {{&kLowMx8, &kHighM640, &kExtM328, &kLockM8}, {0x42, 0x99, 0xFF}},
};

struct FamilyOfSignature {
  std::uint32_t signature;
  int family;
};
// A signature not in this list maps to family 0 through FamilyOf.
constexpr FamilyOfSignature kSignatures[] = {
    {0x1E9307, 1}, {0x1E9205, 2}, {0x1E920A, 2}, {0x1E930A, 3}, {0x1E930F, 3}, {0x1E9406, 4}, {0x1E940B, 4},
    {0x1E950F, 5}, {0x1E9514, 5}, {0x1E9608, 6}, {0x1E9703, 7}, {0x1E9704, 7}, {0x1E9801, 8}, {0x1E9802, 8},
};

// The largest boot section of a family in bytes (BOOTSZ 0); 0 without one.
int LargestBootSize(int family) {
  // Families 0 and 2 have no boot section and get 0, which BootSize and SetBootSize treat as none.
  switch (family) {
    case 1:
    case 3:
    case 4:
      return 2048;
    case 5:
      return 4096;
    case 6:
    case 7:
    case 8:
      return 8192;
    default:
      return 0;
  }
}

}  // namespace

// This is a linear search; the first entry with that signature decides.
int AvrFuses::FamilyOf(std::uint32_t signature) {
  for (const FamilyOfSignature& s : kSignatures)
    if (s.signature == signature) return s.family;
  return 0;
}

void AvrFuses::Clear() {
  signature_ = 0;
  row_ = 0;
  family_ = 0;
  bytes_ = {0, 0, 0, 0xFF};
}

void AvrFuses::SetDevice(std::uint32_t signature) {
  // The same device with a known family keeps its bytes. Anything else is first cleared, so a
  // failed lookup leaves the device forgotten.
  if (signature == signature_ && family_ != 0) return;
  Clear();
  const int family = FamilyOf(signature);
  if (family == 0)
    AbortWithMessage(QStringLiteral("Unsupported Device: %1[0x%2]")
                         .arg(AVRDevice(FindAVRBySignature(signature)).DeviceName(),
                              QString::number(signature, 16).toUpper().rightJustified(6, QLatin1Char('0'))));
  signature_ = signature;
  family_ = family;
  // Even an unsupported signature is looked up for the error text, and the 6-digit uppercase hex
  // is padded with zeros.
  row_ = FindAVRBySignature(signature);
  ResetToDefaults();
}

void AvrFuses::ResetToDefaults() {
  // The lock byte is reset to 0xFF (no lock bit programmed) for every family. Family 0 leaves the
  // fuses at 0.
  bytes_ = {0, 0, 0, 0xFF};
  const FamilyLayout& f = kFamilies[family_];
  bytes_[Low] = f.defaults[0];
  bytes_[High] = f.defaults[1];
  bytes_[Extended] = f.defaults[2];
}

void AvrFuses::Assign(const AvrFuses& other) {
  // SetDevice loads the defaults of the other's device, and the copy below then overwrites all
  // four bytes.
  if (other.family_ == 0) {
    Clear();
  } else {
    SetDevice(other.signature_);
  }
  bytes_ = other.bytes_;
}

std::uint32_t AvrFuses::Value() const {
  // For example, the bytes 0x01, 0x02, 0x03, 0x04 (low to lock) give 0x04030201. SetValue splits a
  // value back the same way.
  return std::uint32_t(bytes_[Low]) | std::uint32_t(bytes_[High]) << 8 |
         std::uint32_t(bytes_[Extended]) << 16 | std::uint32_t(bytes_[LockByte]) << 24;
}

void AvrFuses::SetValue(std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes_[i] = std::uint8_t(value >> (8 * i));
}

QString AvrFuses::BitName(Byte b, int bit) const {
  return QLatin1String((*kFamilies[family_].names[b])[bit]);
}

bool AvrFuses::Find(const QString& name, int& byte, int& bit) const {
  // Bytes are searched 0..3 and bits 0..7, so the first match wins. An empty name matches the
  // first unnamed bit but still returns false. When nothing matches, byte and bit are left at 4
  // and 8, so callers must check the result.
  for (byte = 0; byte < 4; ++byte)
    for (bit = 0; bit < 8; ++bit)
      if (name == QLatin1String((*kFamilies[family_].names[byte])[bit])) return !name.isEmpty();
  return false;
}

bool AvrFuses::HasBit(const QString& name) const {
  int byte = 0;
  int bit = 0;
  return Find(name, byte, bit);
}

bool AvrFuses::GetBit(const QString& name) const {
  int byte = 0;
  int bit = 0;
  if (!Find(name, byte, bit)) AbortWithMessage(QStringLiteral("Requested Bit \"%1\" not found!").arg(name));
  return (bytes_[byte] >> bit) & 1;
}

bool AvrFuses::SetBit(const QString& name, bool value) {
  int byte = 0;
  int bit = 0;
  if (!Find(name, byte, bit)) return false;
  // The other bits of the byte keep their value.
  bytes_[byte] = value ? std::uint8_t(bytes_[byte] | (1 << bit)) : std::uint8_t(bytes_[byte] & ~(1 << bit));
  return true;
}

void AvrFuses::SetUnusedBits(bool value) {
  for (int byte = 0; byte < 4; ++byte) {
    // Family 1 has no extended byte, so that byte is left untouched.
    if (byte == Extended && !HasExtendedFuse()) continue;
    for (int bit = 0; bit < 8; ++bit) {
      // Named bits are skipped; only bits whose name is empty change.
      if (*(*kFamilies[family_].names[byte])[bit]) continue;
      bytes_[byte] =
          value ? std::uint8_t(bytes_[byte] | (1 << bit)) : std::uint8_t(bytes_[byte] & ~(1 << bit));
    }
  }
}

bool AvrFuses::IsCritical(const QString& name) {
  static const char* const kCritical[] = {"SPIEN", "RSTDISBL", "DWEN", "JTAGEN", "OCDEN"};
  for (const char* critical : kCritical)
    if (name == QLatin1String(critical)) return true;
  return false;
}

int AvrFuses::BootszByte() const {
  // Families 3 and 4 keep BOOTSZ in the extended byte; every other family keeps it in the high
  // byte, at bits 1 and 2.
  return family_ == 3 || family_ == 4 ? Extended : High;
}

int AvrFuses::BootSize() const {
  const int largest = LargestBootSize(family_);
  if (largest == 0) return 0;
  // BOOTSZ in bits 1..2 halves the largest size per step. For example, with the bits at 2 in
  // family 5, 4096 >> 2 gives 1024.
  return largest >> ((bytes_[BootszByte()] >> 1) & 3);
}

void AvrFuses::SetBootSize(int bytes) {
  const int largest = LargestBootSize(family_);
  // This tries BOOTSZ 0..3 for a size that equals largest >> bootsz. For example, 2048 in family 6
  // matches bootsz 2, which writes 0x04 into bits 1..2. A family without a boot section finds no
  // match.
  for (int bootsz = 0; largest != 0 && bootsz < 4; ++bootsz) {
    if ((largest >> bootsz) != bytes) continue;
    std::uint8_t& b = bytes_[BootszByte()];
    b = std::uint8_t((b & ~0x06) | (bootsz << 1));
    return;
  }
  AbortWithMessage(
      QStringLiteral("Bootloader size cannot be set (%1 bytes) for %2").arg(bytes).arg(DeviceName()));
}

int AvrFuses::BodLevel() const {
  // Family 1 has one bit, 1 for 2.7 V and 0 for 4.0 V. Family 0 is always unknown.
  if (family_ == 1) return GetBit(QStringLiteral("BODLEVEL")) ? 27 : 40;
  if (family_ < 2) return 255;
  // Families 2..4 hold the level in the high byte and families 5..8 in the extended byte, both in
  // bits 0..2.
  const int byte = family_ >= 5 ? Extended : High;
  switch (bytes_[byte] & 7) {
    case 7:
      return 0;
    case 6:
      return 18;
    case 5:
      return 27;
    case 4:
      return 43;
    default:
      return 255;
  }
}

void AvrFuses::SetBodLevel(int tenths) {
  // Family 1 only takes 2.7 V (bit set to 1) or 4.0 V (bit cleared); any other level there ends
  // with the message below.
  if (family_ == 1 && (tenths == 27 || tenths == 40)) {
    SetBit(QStringLiteral("BODLEVEL"), tenths == 27);
    return;
  }
  if (family_ >= 2) {
    const int byte = family_ >= 5 ? Extended : High;
    // Each pair is a level in tenths and its bit code, the inverse of BodLevel; for example, 18
    // writes 6 into bits 0..2.
    const int codes[][2] = {{0, 7}, {18, 6}, {27, 5}, {43, 4}};
    for (const auto& code : codes) {
      if (code[0] != tenths) continue;
      bytes_[byte] = std::uint8_t((bytes_[byte] & ~7) | code[1]);
      return;
    }
  }
  AbortWithMessage(QStringLiteral("BODLEVEL cannot be set to (%1 V) for %2")
                       .arg(QString::number(tenths / 10.0))
                       .arg(DeviceName()));
}

bool AvrFuses::BodEnabled() const {
  // A BODEN bit, where the family has one, decides on its own: programmed (0) means enabled.
  // Otherwise any known nonzero level counts as enabled.
  if (HasBit(QStringLiteral("BODEN"))) return !GetBit(QStringLiteral("BODEN"));
  const int level = BodLevel();
  return level != 0 && level != 255;
}

int AvrFuses::ClockClass() const {
  // Only CKSEL (the low four bits) decides. For example, CKSEL 2 gives class 6 in families 2..8,
  // and class 6 in family 1 as well.
  const int cksel = bytes_[Low] & 0x0F;
  if (family_ == 1) {
    if (cksel == 0) return 7;
    if (cksel <= 4) return 6;
    if (cksel <= 8) return 4;
    if (cksel == 9) return 3;
    return 1;
  }
  if (family_ >= 2) {
    switch (cksel) {
      case 0:
        return 7;
      case 2:
        return 6;
      case 3:
        return 5;
      case 4:
      case 5:
        return 3;
      case 6:
      case 7:
        return 2;
      default:
        return 1;
    }
  }
  return 0;
}

QStringList AvrFuses::LockOutRisks(const AvrFuses& current) const {
  QStringList risks;
  // A bit counts as programmed only where the family has it and it reads 0.
  const auto programmed = [](const AvrFuses& f, const char* name) {
    return f.HasBit(QLatin1String(name)) && !f.GetBit(QLatin1String(name));
  };
  if (programmed(*this, "RSTDISBL") && !programmed(current, "RSTDISBL"))
    risks << QStringLiteral(
        "RSTDISBL programmed: the reset pin becomes a port pin, and the chip can no longer be programmed "
        "over ISP (only with a high-voltage programmer).");
  // This warns when SPIEN reads 1 here unless the chip already has SPIEN at 1.
  if (HasBit(QStringLiteral("SPIEN")) && GetBit(QStringLiteral("SPIEN")) &&
      !(current.HasBit(QStringLiteral("SPIEN")) && current.GetBit(QStringLiteral("SPIEN"))))
    risks << QStringLiteral(
        "SPIEN unprogrammed: serial programming is switched off, and the chip can no longer be programmed "
        "over ISP (only with a high-voltage programmer).");
  if (programmed(*this, "DWEN") && !programmed(current, "DWEN"))
    risks << QStringLiteral(
        "DWEN programmed: debugWIRE takes the reset pin, and ISP no longer reaches the chip until a "
        "debugger switches debugWIRE off.");
  const int clock = ClockClass();
  // A chip of another family counts as class 0, that is, unknown.
  const int before = current.family_ == family_ ? current.ClockClass() : 0;
  const bool internal = clock == 5 || clock == 6;
  const bool wasInternal = before == 5 || before == 6;
  // This warns only when the new class is not internal, the class and the CKSEL/SUT bits (low six)
  // both change, and the chip came from internal RC or goes to an external clock, external RC or
  // low-frequency crystal. For example, CKSEL 2 going to 0 in family 5 gives class 6 to 7 and the
  // warning for an external clock signal.
  if (!internal && clock != before && ((bytes_[Low] & 0x3F) != (current.bytes_[Low] & 0x3F)) &&
      (wasInternal || clock == 7 || clock == 4 || clock == 3)) {
    // Indexed by class. Classes 5 and 6 are internal and never reach this table, so their entries
    // are empty.
    static const char* const kSources[] = {"an unknown clock source",
                                           "a crystal or resonator",
                                           "a full-swing crystal",
                                           "a low-frequency crystal",
                                           "an external RC oscillator",
                                           "",
                                           "",
                                           "an external clock signal"};
    risks << QStringLiteral(
                 "CKSEL/SUT: after the next reset the chip runs from %1; a board without it leaves the chip "
                 "silent, also to ISP.")
                 .arg(QLatin1String(kSources[clock]));
  }
  return risks;
}

bool AvrFuses::UnprogramsLockBits(const AvrFuses& current) const {
  // A lock bit programmed (0) on the chip and unprogrammed (1) here.
  int named = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (!BitName(LockByte, bit).isEmpty()) named |= 1 << bit;
  // For example, with only LB1 and LB2 named, the mask is 0x03; a chip lock byte of 0xFC against
  // 0xFF here gives 0x03, so the result is true. The mask also drops the high bits that ~ sets
  // after promotion to int.
  return (~current.bytes_[LockByte] & bytes_[LockByte] & named) != 0;
}

int AvrFuses::FlashSize() const {
  // The size comes from the device row that SetDevice found. After Clear the row is 0.
  return AVRDevice(row_).FlashSize;
}

int AvrFuses::EEPromSize() const {
  return AVRDevice(row_).EEPromSize;
}

int AvrFuses::PageSize() const {
  return AVRDevice(row_).PageSize;
}

QString AvrFuses::DeviceName() const {
  return AVRDevice(row_).DeviceName();
}

}  // namespace quorix
