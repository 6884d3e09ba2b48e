/*
 * Checks the device table that holds AVR rows and SiLabs rows behind them. One test renders chosen
 * rows as text, checks the count of 120, and checks that indices outside 0..119 fall back to row
 * 0, "Unknown". Another checks that every signature from 0x1E0000 up carries its low 16 bits as
 * its short id. The last feeds names, signatures and short ids to the lookups, where 0 means that
 * no row matched.
 */
#include <gtest/gtest.h>

#include "settings/AvrDevices.h"

using namespace quorix;

namespace {

// Renders one row as one line. ShortId is padded to four lowercase hex digits and Signature to
// six, so signature 0x000A60 prints as "000a60", and the four boot sizes are joined by commas into
// the ninth field.
std::string Geometry(const AvrDevice& d) {
  return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 boot %9")
      .arg(d.DeviceName())
      .arg(d.ShortId, 4, 16, QLatin1Char('0'))
      .arg(d.Signature, 6, 16, QLatin1Char('0'))
      .arg(d.FlashSize)
      .arg(d.EEPromSize)
      .arg(d.SRAMSize)
      .arg(d.DataStart)
      .arg(d.PageSize)
      .arg(QStringLiteral("%1,%2,%3,%4")
               .arg(d.BootSizes[0])
               .arg(d.BootSizes[1])
               .arg(d.BootSizes[2])
               .arg(d.BootSizes[3]))
      .toStdString();
}

TEST(AVRDeviceTable, RowsOfTheEscMcusAndTheirNeighbours) {
  struct {
    int row;
    const char* geometry;
  } cases[] = {
      {0, "Unknown 0000 000000 0 0 0 0 0 boot 0,0,0,0"},
      {2, "ATtiny13A 9007 1e9007 1024 64 64 96 32 boot 0,0,0,0"},
      {13, "ATtiny48 9209 1e9209 4096 64 256 256 64 boot 0,0,0,0"},
      {22, "ATmega8 9307 1e9307 8192 512 1024 96 64 boot 4,8,16,32"},
      {24, "ATmega8535 9308 1e9308 8192 512 512 96 64 boot 2,4,8,16"},
      {25, "ATmega88 930a 1e930a 8192 512 1024 256 64 boot 4,8,16,32"},
      {48, "ATmega168 9406 1e9406 16384 512 1024 256 128 boot 2,4,8,16"},
      {53, "ATmega168PA 940b 1e940b 16384 512 1024 256 128 boot 2,4,8,16"},
      {70, "ATmega406 9507 1e9507 40960 512 2048 256 128 boot 4,8,16,32"},
      {75, "ATmega328P 950f 1e950f 32768 1024 2048 256 128 boot 4,8,16,32"},
      {79, "ATmega3250P 956e 1e956e 32768 1024 2048 256 128 boot 4,8,16,32"},
      {93, "ATmega640 9608 1e9608 65536 4096 8192 512 256 boot 4,8,16,32"},
      {105, "ATmega1284P 9705 1e9705 131072 4096 16384 256 256 boot 4,8,16,32"},
      {110, "ATmega2561 9802 1e9802 262144 4096 8192 512 256 boot 4,8,16,32"},
      {111, "EFM8BB10F8G_x e8b1 003001 8192 0 256 0 512 boot 0,0,0,0"},
      {114, "C8051F330 f330 000a60 8192 0 768 0 512 boot 0,0,0,0"},
      {119, "C8051F863-GM/IM f863 0030e3 8192 0 256 0 512 boot 0,0,0,0"},
  };
  // AVRDevice takes a row index, and the expected text pins every field of that row.
  for (const auto& c : cases) EXPECT_EQ(Geometry(AVRDevice(c.row)), c.geometry) << "row " << c.row;
  EXPECT_EQ(AVRDeviceTable().size(), 120u);
  // The indices just outside the 120 rows, -1 and 120, both give row 0.
  EXPECT_EQ(Geometry(AVRDevice(-1)), Geometry(AVRDevice(0)));
  EXPECT_EQ(Geometry(AVRDevice(120)), Geometry(AVRDevice(0)));
}

TEST(AVRDeviceTable, AvrShortIdsAreTheLowSignatureBytes) {
  for (const AvrDevice& d : AVRDeviceTable()) {
    // Row 0 and the SiLabs rows lie below 0x1E0000 and have short ids of their own, such as e8b1
    // for signature 003001 in row 111.
    if (d.Signature < 0x1E0000) continue;
    // For 0x1E9307 the short id is 0x1E9307 & 0xFFFF = 0x9307, and the top byte is 0x1E.
    EXPECT_EQ(d.ShortId, d.Signature & 0xFFFF) << d.Name;
    EXPECT_EQ(d.Signature >> 16, 0x1Eu) << d.Name;
  }
}

TEST(AVRDeviceTable, LookupsTakeTheFirstMatchingRow) {
  struct {
    const char* name;
    int row;
  } byName[] = {
      {"m8", 22},         {"ATMEGA8", 22},
      {"atmega8a", 23},   {"M168", 48},
      {"m48p", 14},       {"ATmega3250P", 74},
      {"C8051F330", 114}, {"c8051f853-gm/im", 117},
      {"m", 0},           {"", 0},
      {"x8", 0},          {"m8x", 0},
      {"mega8", 0},       {"ATmega9", 0},
  };
  // Names match regardless of case and only as a whole. "m" stands for "ATMEGA" only as a prefix,
  // so "m8" finds ATmega8 in row 22, while "mega8", "m8x" and "m" alone give 0.
  for (const auto& c : byName) EXPECT_EQ(FindAVRByName(QString::fromLatin1(c.name)), c.row) << c.name;

  // The "m" prefix is replaced and the name uppercased. A name without that prefix comes back
  // unchanged.
  EXPECT_EQ(NormalizedAVRName(QStringLiteral("m168p")), QStringLiteral("ATMEGA168P"));
  EXPECT_EQ(NormalizedAVRName(QStringLiteral("mega8")), QStringLiteral("mega8"));
  EXPECT_EQ(AVRSignatureOfName(QStringLiteral("m168")), 0x1E9406u);
  EXPECT_EQ(AVRSignatureOfName(QStringLiteral("C8051F390")), 0x002BD0u);
  EXPECT_EQ(AVRSignatureOfName(QStringLiteral("ATmega999")), 0u);

  struct {
    std::uint32_t value;
    int bySignature;
    int byShortId;
  } byId[] = {
      {0x1E9307, 22, 0}, {0x9307, 0, 22},  {0x1E920A, 14, 0}, {0x1E956E, 79, 0},  {0x000A60, 114, 0},
      {0xF330, 0, 114},  {0xE8B2, 0, 112}, {0x1E1234, 0, 0},  {0x003201, 112, 0},
  };
  // Each value is tried both ways. 0x1E9307 matches only as a signature and 0x9307 only as a short
  // id, both giving row 22, while 0x1E1234 matches neither.
  for (const auto& c : byId) {
    EXPECT_EQ(FindAVRBySignature(c.value), c.bySignature) << std::hex << c.value;
    EXPECT_EQ(FindAVRByShortId(c.value), c.byShortId) << std::hex << c.value;
  }
}

}  // namespace
