#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "settings/SettingsServices.h"

namespace quorix {

// The ESC layout list: every ESC hardware design the firmware knows, found by the layout name stored in
// the settings block, with its description and the hardware facts the program needs. It comes from the
// hex library's layout resource (binary) and from an optional "ESC.cfg"/"BESC.cfg" (text) in the folder
// of external hex files. Also the table of SimonK ESC types.

// Strings of a layout entry hold at most this many characters (one length byte in the resource).
inline constexpr int kLayoutTextMaxLength = 255;

struct EscLayout {
  QString Name;  // as in the settings block, without '#'; compared case-insensitively
  std::uint8_t Reserved = 0;
  std::uint8_t DampedMinRevision = 0;  // lowest layout revision that runs damped mode on this hardware
  std::uint8_t BecSteps = 0;           // highest Eep_Pgm_BEC_Voltage_High; 0 = no switchable BEC
  QString Description;
  std::uint8_t ClockMHz = 0;     // 0, 8 or 16: the MCU clock of Atmel ESCs
  bool OwnHardwareData = false;  // fuses and bootloader pins below apply (else the SimonK table's)
  QString BootloaderPin1;
  QString BootloaderPin2;
  std::uint8_t FuseLow = 0;
  std::uint8_t FuseHigh = 0;
  std::uint8_t FuseExtended = 0;

  bool operator==(const EscLayout&) const = default;
};

// The binary resource format (little-endian): a 32-bit count, then per entry the name (length byte and
// bytes), Reserved, DampedMinRevision, BecSteps, the description, ClockMHz, OwnHardwareData, the two pins
// and the three fuse bytes. Throws OperationError when the data ends before what it announces.
std::vector<EscLayout> ParseLayoutResource(const QByteArray& data);
// The resource bytes of `entries` (texts as Latin-1, cut to kLayoutTextMaxLength bytes).
QByteArray LayoutResourceBytes(const std::vector<EscLayout>& entries);

// One line of the text format ("name;reserved;damped min rev;BEC steps;description;clock MHz;own
// hardware data;pin 1;pin 2;fuse low;fuse high;fuse ext", "//" starts a comment). Nothing when the line
// is not taken (a field missing, or a clock other than 0, 8 and 16); throws OperationError for a
// malformed number or boolean word.
std::optional<EscLayout> ParseLayoutLine(const QString& line);

class EscLayoutList : public EscLayoutLookup {
 public:
  void Clear() { entries_.clear(); }
  int Count() const { return static_cast<int>(entries_.size()); }
  const std::vector<EscLayout>& Entries() const { return entries_; }

  // Case-insensitive exact match over the whole list: the index, or 0 when not found. Entry 0 is a
  // placeholder, so its name counts as not found.
  int FindLayout(const QString& name) const override;
  std::optional<EscLayoutFacts> LayoutFacts(int index) const override;
  std::optional<EscLayout> Entry(int index) const;

  // Replaces the entry of the same name in place, or appends (after a placeholder when the list is
  // empty, so that the first entry can be found). Returns the entry's index.
  int AddOrReplace(const EscLayout& entry);

  // Replaces the list with the entries of a layout resource. When the data is damaged the list is left
  // empty and OperationError says why.
  void ReadResource(const QByteArray& data, const QString& resourceName);
  // Adds or replaces the entries of text-format lines; returns the number of lines taken. A malformed
  // number ends the reading with OperationError naming `sourceName` and the line; the lines before it
  // stay in the list.
  int ReadText(const QByteArray& text, const QString& sourceName);
  // ReadText of a file; OperationError when it cannot be read.
  int ReadTextFile(const QString& fileName);

 private:
  std::vector<EscLayout> entries_;
};

// The process-wide layout list, which the settings decoder consults unless another lookup is installed.
EscLayoutList& ESCLayouts();

int FindLayout(const QString& name);
std::optional<EscLayout> LayoutEntry(int index);

// "ESCLayoutsAtm" for Atmel, otherwise "ESCLayoutsSil".
QString LayoutResourceName(McuFamilyKind family);
// Clears the process-wide list and reads a layout resource into it (empty data: the hex library has no
// such resource). False, with an error box, when the data is damaged.
bool LoadLayoutResource(const QByteArray& data, const QString& resourceName);
// Adds or replaces entries from a text file. False when the file does not exist; false with an error box
// when it cannot be read or a line holds a malformed number.
bool LoadLayoutTextFile(const QString& fileName);
// The text file of a folder of external hex files: "ESC.cfg", or "BESC.cfg" when that does not exist.
QString ExternalLayoutFile(const QString& folder);

// One SimonK ESC type: the pin offered first for its bootloader and the fuses of its ATmega8.
struct SimonKLayout {
  const char* Name;
  const char* Pin;  // empty for the unknown ESC
  std::uint8_t FuseLow;
  std::uint8_t FuseHigh;
  std::uint8_t FuseExtended;
  const char* Description;
};

inline constexpr int kSimonKLayoutCount = 33;

// The SimonK ESC types; entry 0 ("na") stands for an unknown ESC.
const std::array<SimonKLayout, kSimonKLayoutCount>& SimonKLayouts();
// The index of the SimonK type named `name` (letter case ignored), or -1.
int FindSimonKLayout(const QString& name);

}  // namespace quorix
