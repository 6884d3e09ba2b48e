/*
 * Identifies SiLabs MCUs from a flat table of rows keyed by family id and derivative id, each row
 * holding a name and memory figures that InfoOf turns into a SiLabsDevice. Lookups by id scan the
 * table and fall back to the family's default row. Lookups by name take the family from a name
 * prefix, then the derivative from a memory and package fragment, the C8051F85x package letters,
 * or an exact table name. McuName looks ids above kHighestSiLabsMcuId up in the AVR device table
 * and any other id in the family names.
 */
#include "settings/SiLabsDevices.h"

#include <QStringList>
#include <array>

#include "settings/AvrDevices.h"

namespace quorix {

namespace {

// Marks a family's catch-all row. It is never handed out as a derivative id, because InfoOf puts
// the id asked for in its place.
constexpr int kFamilyDefault = -1;  // the row for every derivative a family does not list

// One device: the ids a C2 connection reports plus the memory figures copied into SiLabsDevice.
// SiLabsDeviceInfo does not depend on where a family's default row stands among its rows.
struct SiLabsRow {
  int family;
  int derivative;
  const char* name;
  int flashSize;
  int topAddress;
  int lockByteAddress;
};

constexpr std::array kSiLabsRows = {
    SiLabsRow{0x08, 0x38, "C8051F316", 16384, 15871, 15871},
    SiLabsRow{0x08, 0x39, "C8051F317", 16384, 0, 15871},
    SiLabsRow{0x08, 0x50, "C8051F310", 16384, 15871, 15871},
    SiLabsRow{0x08, 0x51, "C8051F311", 16384, 15871, 15871},
    SiLabsRow{0x08, 0x52, "C8051F312", 8192, 8191, 8191},
    SiLabsRow{0x08, 0x53, "C8051F313", 8192, 8191, 8191},
    SiLabsRow{0x08, 0x7B, "C8051F314", 8192, 8191, 8191},
    SiLabsRow{0x08, 0x7C, "C8051F315", 8192, 8191, 8191},
    SiLabsRow{0x08, kFamilyDefault, "C8051F31x", 16384, 15871, 15871},

    SiLabsRow{0x0A, 0x2C, "C8051F332", 4096, 4095, 4095},
    SiLabsRow{0x0A, 0x2D, "C8051F333", 4096, 4095, 4095},
    SiLabsRow{0x0A, 0x2E, "C8051F334", 2048, 2047, 2047},
    SiLabsRow{0x0A, 0x2F, "C8051F335", 2048, 2047, 2047},
    SiLabsRow{0x0A, 0x60, "C8051F330", 8192, 7679, 7679},
    SiLabsRow{0x0A, 0x61, "C8051F331", 8192, 7679, 7679},
    SiLabsRow{0x0A, kFamilyDefault, "C8051F33x", 8192, 7679, 7679},

    SiLabsRow{0x2B, 0xD0, "C8051F390", 16384, 16383, 16383},
    SiLabsRow{0x2B, 0xD1, "C8051F391", 16384, 16383, 16383},
    SiLabsRow{0x2B, 0xD2, "C8051F392", 16384, 16383, 16383},
    SiLabsRow{0x2B, 0xD3, "C8051F393", 16384, 16383, 16383},
    SiLabsRow{0x2B, 0xD4, "C8051F394", 8192, 8191, 8191},
    SiLabsRow{0x2B, 0xD5, "C8051F395", 8192, 0, 8191},
    SiLabsRow{0x2B, 0xD6, "C8051F396", 8192, 8191, 8191},
    SiLabsRow{0x2B, 0xD7, "C8051F397", 8192, 8191, 8191},
    SiLabsRow{0x2B, 0xD8, "C8051F398", 4096, 4095, 4095},
    SiLabsRow{0x2B, 0xD9, "C8051F399", 4096, 4095, 4095},
    SiLabsRow{0x2B, kFamilyDefault, "C8051F39x", 16384, 16383, 16383},

    SiLabsRow{0x30, 0x01, "EFM8BB10F8G_QSOP24", 8192, 8192, 0},
    SiLabsRow{0x30, 0x02, "EFM8BB10F8G_QFN20", 8192, 8192, 0},
    SiLabsRow{0x30, 0x03, "EFM8BB10F8G_SOIC16", 8192, 8192, 0},
    SiLabsRow{0x30, 0x05, "EFM8BB10F4G_QFN20", 4096, 4096, 0},
    SiLabsRow{0x30, 0x08, "EFM8BB10F2G_QFN20", 2048, 2048, 0},
    SiLabsRow{0x30, 0xD0, "C8051F850-GU/IU", 8192, 8191, 8191},
    SiLabsRow{0x30, 0xD1, "C8051F851-GU/IU", 4096, 4095, 4095},
    SiLabsRow{0x30, 0xD2, "C8051F852-GU/IU", 2048, 2047, 2047},
    SiLabsRow{0x30, 0xD3, "C8051F853-GU/IU", 8192, 8191, 8191},
    SiLabsRow{0x30, 0xD4, "C8051F854-GU/IU", 4096, 4095, 4095},
    SiLabsRow{0x30, 0xD5, "C8051F855-GU/IU", 2048, 2047, 2047},
    SiLabsRow{0x30, 0xE0, "C8051F860-GS/IS", 8192, 8191, 8191},
    SiLabsRow{0x30, 0xE1, "C8051F861-GS/IS", 4096, 4095, 4095},
    SiLabsRow{0x30, 0xE2, "C8051F862-GS/IS", 2048, 2047, 2047},
    SiLabsRow{0x30, 0xE3, "C8051F863-GS/IS", 8192, 8191, 8191},
    SiLabsRow{0x30, 0xE4, "C8051F864-GS/IS", 4096, 4095, 4095},
    SiLabsRow{0x30, 0xE5, "C8051F865-GS/IS", 2048, 2047, 2047},
    SiLabsRow{0x30, 0xF0, "C8051F850-GM/IM", 8192, 8191, 8191},
    SiLabsRow{0x30, 0xF1, "C8051F851-GM/IM", 4096, 4095, 4095},
    SiLabsRow{0x30, 0xF2, "C8051F852-GM/IM", 2048, 2047, 2047},
    SiLabsRow{0x30, 0xF3, "C8051F853-GM/IM", 8192, 8191, 8191},
    SiLabsRow{0x30, 0xF4, "C8051F854-GM/IM", 4096, 4095, 4095},
    SiLabsRow{0x30, 0xF5, "C8051F855-GM/IM", 2048, 2047, 2047},
    SiLabsRow{0x30, kFamilyDefault, "C8051F8xx", 8192, 8191, 8191},

    SiLabsRow{0x32, 0x01, "EFM8BB22F16G_QFN28", 16384, 16384, 0},
    SiLabsRow{0x32, 0x02, "EFM8BB21F16G_QSOP24", 16384, 16384, 0},
    SiLabsRow{0x32, kFamilyDefault, "EFM8BB21F16G_QFN20", 16384, 16384, 0},
};

// Above this an McuId is an Atmel signature (0x1E....).
constexpr int kHighestSiLabsMcuId = 0x1E8FFF;

struct FamilyName {
  int family;
  const char* name;
};

constexpr std::array kFamilyNames = {
    FamilyName{0x08, "C8051F31x"},     FamilyName{0x0A, "C8051F33x"},
    FamilyName{0x2B, "C8051F39x/37x"}, FamilyName{0x30, "C8051F85x/86x or EFM8BB10Fx"},
    FamilyName{0x32, "EFM8BB21Fx"},
};

struct NamePart {
  const char* part;
  int id;
};

// Family ids by the start of a name.
constexpr std::array kFamilyPrefixes = {
    NamePart{"C8051F31", 0x08},  NamePart{"C8051F33", 0x0A},  NamePart{"C8051F39", 0x2B},
    NamePart{"C8051F37", 0x2B},  NamePart{"C8051F8", 0x30},   NamePart{"EFM8BB10F", 0x30},
    NamePart{"EFM8BB21F", 0x32}, NamePart{"EFM8BB22F", 0x32},
};

// Derivative ids of the EFM8 parts by the memory and package part of their names.
constexpr std::array kEfm8Bb1Parts = {
    NamePart{"8G_QSOP24", 0x01}, NamePart{"8G_QFN20", 0x02}, NamePart{"8G_SOIC16", 0x03},
    NamePart{"4G_QFN20", 0x05},  NamePart{"2G_QFN20", 0x08},
};
// The QFN20 id 0x03 has no row of its own, so SiLabsDeviceInfo(0x32, 0x03) falls to the family
// default row, which carries the QFN20 name.
constexpr std::array kEfm8Bb2Parts = {
    NamePart{"16G_QFN28", 0x01},
    NamePart{"16G_QSOP24", 0x02},
    NamePart{"16G_QFN20", 0x03},
};

// Every row gets the same page size, and the derivative id is the caller's, so a default row
// reports the derivative asked for rather than kFamilyDefault.
SiLabsDevice InfoOf(const SiLabsRow& row, int derivativeId) {
  return {QString::fromLatin1(row.name),
          row.family,
          derivativeId,
          kSiLabsPageSize,
          row.flashSize,
          row.topAddress,
          row.lockByteAddress};
}

template <std::size_t N>
int IdByContainedPart(const QString& upperName, const std::array<NamePart, N>& parts) {
  // The first entry in array order whose text appears anywhere in the name wins; the result is 0
  // when none does.
  for (const NamePart& p : parts)
    if (upperName.contains(QLatin1String(p.part))) return p.id;
  return 0;
}

// C8051F85x parts come in two packages of their own ids: "-GU"/"-IU" and "-GM"/"-IM".
int F85xDerivativeId(const QString& upperName) {
  static const QLatin1String prefix("C8051F85");
  // The prefix must be followed by at least one character, and that digit picks the part. For
  // example, "C8051F853-GM" gives 3 and then, with "GM", 0xF3. A digit above 5 or a non-digit
  // gives 0.
  if (!upperName.startsWith(prefix) || upperName.size() <= prefix.size()) return 0;
  const int part = upperName[prefix.size()].digitValue();
  if (part < 0 || part > 5) return 0;
  // The GU/IU test runs first, so a name holding both letter pairs gets the 0xD0 range.
  if (upperName.contains(QLatin1String("GU")) || upperName.contains(QLatin1String("IU"))) return 0xD0 + part;
  if (upperName.contains(QLatin1String("GM")) || upperName.contains(QLatin1String("IM"))) return 0xF0 + part;
  return 0;
}

}  // namespace

// An exact (family, derivative) match returns at once. The family's default row is remembered
// during the scan and used only when no exact row exists. For example, (0x0A, 0x99) gives
// C8051F33x with 8192 bytes of flash and derivative 0x99.
SiLabsDevice SiLabsDeviceInfo(int familyId, int derivativeId) {
  const SiLabsRow* familyDefault = nullptr;
  for (const SiLabsRow& row : kSiLabsRows) {
    if (row.family != familyId) continue;
    if (row.derivative == derivativeId) return InfoOf(row, derivativeId);
    if (row.derivative == kFamilyDefault) familyDefault = &row;
  }
  if (familyDefault) return InfoOf(*familyDefault, derivativeId);
  // A family not in the table gives a default-constructed device with only the name set.
  SiLabsDevice unknown;
  unknown.Name = QStringLiteral("UNKNOWN");
  return unknown;
}

int SiLabsFamilyId(const QString& name) {
  // The first prefix in kFamilyPrefixes order decides. "C8051F8" covers both the 85x and the 86x
  // parts, and C8051F37 shares id 0x2B with C8051F39.
  const QString upper = name.trimmed().toUpper();
  for (const NamePart& p : kFamilyPrefixes)
    if (upper.startsWith(QLatin1String(p.part))) return p.id;
  return 0;
}

int SiLabsDerivativeId(const QString& name) {
  const QString upper = name.trimmed().toUpper();
  const int family = SiLabsFamilyId(upper);
  if (family == 0) return 0;
  // EFM8BB10F names are decided only by their memory and package fragment, so a name lacking one
  // gives 0 even though its family is known.
  if (upper.startsWith(QLatin1String("EFM8BB10F"))) return IdByContainedPart(upper, kEfm8Bb1Parts);
  if (family == 0x32) return IdByContainedPart(upper, kEfm8Bb2Parts);
  // Only C8051F85x names reach the package test. F86x names fall through to the exact-name match
  // below, e.g. "C8051F862-GS/IS" gives 0xE2.
  if (const int f85x = F85xDerivativeId(upper)) return f85x;
  // The whole trimmed, upper-cased name must equal a row name, e.g. "c8051f310 " gives 0x50.
  // Default rows are skipped, so kFamilyDefault is never returned.
  for (const SiLabsRow& row : kSiLabsRows)
    if (row.family == family && row.derivative != kFamilyDefault && upper == QLatin1String(row.name))
      return row.derivative;
  return 0;
}

QString McuName(int mcuId) {
  // Only ids above the SiLabs range are tried as Atmel signatures. A signature the AVR table does
  // not hold falls through to the family names and then to "Unknown Device".
  if (mcuId > kHighestSiLabsMcuId) {
    const std::span<const AvrDevice> table = AVRDeviceTable();
    QStringList names;
    // Starts at the row FindAVRBySignature returns and walks forward while rows share the
    // signature, so adjacent rows of one signature are joined with slashes.
    for (std::size_t i = static_cast<std::size_t>(FindAVRBySignature(static_cast<std::uint32_t>(mcuId)));
         i > 0 && i < table.size() && table[i].Signature == static_cast<std::uint32_t>(mcuId); ++i) {
      // The table lists a few names twice; name each device once.
      if (!names.contains(table[i].DeviceName())) names << table[i].DeviceName();
    }
    if (!names.isEmpty()) return names.join(QLatin1Char('/'));
  }
  // Family ids map to group names, e.g. 0x0A gives "C8051F33x".
  for (const FamilyName& f : kFamilyNames)
    if (f.family == mcuId) return QString::fromLatin1(f.name);
  return QStringLiteral("Unknown Device");
}

}  // namespace quorix
