#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

namespace quorix {

// The fuse and lock bytes of an ATmega, with the names of their bits by fuse layout family and the rules
// that read and set the boot size, the brown-out level and the clock source. A bit is "programmed" when
// it is 0.
class AvrFuses {
 public:
  enum Byte { Low = 0, High = 1, Extended = 2, LockByte = 3 };

  // Takes the device of `signature` when it is not the current one: family, device row and the factory
  // fuses. A signature without a fuse layout ends the operation: "Unsupported Device: ..."
  // (AbortWithMessage).
  void SetDevice(std::uint32_t signature);
  // The family of a signature (0: none).
  static int FamilyOf(std::uint32_t signature);
  // Clears the bytes, the lock byte to 0xFF, then the device's factory fuses.
  void ResetToDefaults();
  void Assign(const AvrFuses& other);
  // Forgets the device.
  void Clear();

  std::uint32_t Signature() const { return signature_; }
  int DeviceRow() const { return row_; }
  int Family() const { return family_; }
  bool HasExtendedFuse() const { return family_ >= 2; }

  std::uint8_t Get(Byte b) const { return bytes_[b]; }
  void Set(Byte b, std::uint8_t value) { bytes_[b] = value; }
  // The four bytes as one value: low the least significant, lock the most.
  std::uint32_t Value() const;
  void SetValue(std::uint32_t value);

  // The bit's name in this family ("" when the bit has no function).
  QString BitName(Byte b, int bit) const;
  bool HasBit(const QString& name) const;
  // The first bit of that name (true = 1, unprogrammed). A name the family does not have ends the
  // operation: "Requested Bit "<name>" not found!".
  bool GetBit(const QString& name) const;
  // Sets or clears the first bit of that name; false when there is none.
  bool SetBit(const QString& name, bool value);
  // Every bit without a name takes `value` (the extended byte only where it exists).
  void SetUnusedBits(bool value);
  // Critical bits: those that can lock the programmer out.
  static bool IsCritical(const QString& name);

  // The boot section in bytes by BOOTSZ (0 for a family without one).
  int BootSize() const;
  // Ends the operation with "Bootloader size cannot be set (...)" for a size the family does not have.
  void SetBootSize(int bytes);
  // The brown-out level in tenths of a volt; 0 disabled, 255 unknown.
  int BodLevel() const;
  // Ends the operation with "BODLEVEL cannot be set to (...)" for a level the family does not have.
  void SetBodLevel(int tenths);
  bool BodEnabled() const;
  // 7 external clock, 6 internal RC, 5 internal 128 kHz, 4 external RC, 3 low-frequency crystal, 2 full
  // swing, 1 crystal, 0 unknown.
  int ClockClass() const;

  // What writing these fuses over `current` (the chip's) can do that locks the programmer out: one
  // sentence naming the consequence per setting that is new (empty when nothing can).
  QStringList LockOutRisks(const AvrFuses& current) const;
  // The lock bits `current` has programmed that these unprogram (only a chip erase can).
  bool UnprogramsLockBits(const AvrFuses& current) const;

  int FlashSize() const;
  int EEPromSize() const;
  int PageSize() const;
  QString DeviceName() const;

  bool operator==(const AvrFuses& other) const {
    return signature_ == other.signature_ && bytes_ == other.bytes_;
  }

 private:
  // The byte and bit of the first bit of that name; false when there is none.
  bool Find(const QString& name, int& byte, int& bit) const;
  int BootszByte() const;

  std::uint32_t signature_ = 0;
  int row_ = 0;
  int family_ = 0;
  std::array<std::uint8_t, 4> bytes_{0, 0, 0, 0xFF};
};

}  // namespace quorix
