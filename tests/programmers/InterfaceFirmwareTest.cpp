// The firmware file rules of the interface making: the variants several files of a pattern differ in and
// the narrowed pattern, the boxes' variants and patterns, and the product search address.

#include <gtest/gtest.h>

#include <QUrlQuery>

#include "programmers/avrdude/ArduinoBoards.h"
#include "programmers/avrdude/AtmegaBoxes.h"

using namespace quorix;

namespace {

// Each case gives a glob and some file paths. FirmwareVariants is expected to return the distinct
// texts matched by the first star where the files differ there, and otherwise by the last star.
// NarrowPattern writes the first variant into that star. In the first case the first star matches
// "_B" and "_D23", even across letter case, so the last star stays open. In the second case the
// first star is empty for both files, so "v1" and "v2" come from the last star.
TEST(InterfaceFirmware, VariantsAreWhereTheFilesDiffer) {
  const struct {
    const char* name;
    QString pattern;
    QStringList files;
    QStringList variants;
    // When a case has no variants, the expected value is the pattern unchanged.
    QString narrowed;  // for the first variant
  } cases[] = {
      {"the first star differs",
       "Arduino_m328P*_16_*.hex",
       {"/f/Arduino_m328P_B_16_v1.hex", "/f/arduino_m328p_D23_16_v1.hex", "/f/Arduino_m328P_B_16_v2.hex"},
       {"_B", "_D23"},
       "Arduino_m328P_B_16_*.hex"},
      {"only the last star differs",
       "Arduino_m328P*_16_*.hex",
       {"/f/Arduino_m328P_16_v1.hex", "/f/Arduino_m328P_16_v2.hex"},
       {"v1", "v2"},
       "Arduino_m328P*_16_v1.hex"},
      {"an empty variant is one", "RBBX*.hex", {"/f/RBBX.hex", "/f/RBBX_M8A.hex"}, {"", "_M8A"}, "RBBX.hex"},
      {"one file has no variants", "RBBX*.hex", {"/f/RBBX_1.hex"}, {}, "RBBX*.hex"},
      {"files that do not differ", "RBBX*.hex", {"/a/RBBX_1.hex", "/b/RBBX_1.hex"}, {}, "RBBX*.hex"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirmwareVariants(c.pattern, c.files), c.variants);
    // value(0) gives an empty QString on an empty list. So the same empty variant must yield
    // "RBBX.hex" in the third case but the unchanged pattern in the last two. NarrowPattern's
    // result therefore depends on the files, not only on the variant.
    EXPECT_EQ(NarrowPattern(c.pattern, c.files, c.variants.value(0)), c.narrowed);
  }
}

// BoxVariant takes the variant out of a box's identification text for a kind (0 to 5), and
// BoxFirmwarePattern builds the glob from it. Letter case and surrounding words are tolerated:
// kind 5 turns "tdlx_T160" into "T160", and kind 1 turns "Box RBBX v2 16" into "16". An
// identification of another kind gives no variant: kind 4 reads "RBBX_M8A" as "". An empty variant
// leaves no separator, as in "TAQX*.hex".
TEST(InterfaceFirmware, BoxesNameTheirVariantAndFile) {
  const struct {
    int kind;
    const char* identification;
    const char* variant;
    const char* pattern;
  } cases[] = {
      {1, "RBBX_M8A", "M8A", "RBBX_M8A*.hex"},
      {1, "RBBX", "", "RBBX*.hex"},
      {1, "Box RBBX v2 16", "16", "RBBX_16*.hex"},
      {2, "TDLX-2", "2", "TDLX_LURD_2*.hex"},
      {3, "TDLX-2", "2", "TDLX_2*.hex"},
      {0, "ATMEGA8_16MHZ", "16MHZ", "ATMEGA8_16MHZ*.hex"},
      {4, "TAQX.", "", "TAQX*.hex"},
      {5, "tdlx_T160", "T160", "TDLX_T160*.hex"},
      {4, "RBBX_M8A", "", "TAQX*.hex"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identification);
    // The variant returned here feeds the pattern check, so a wrong variant fails both
    // expectations.
    const QString variant = BoxVariant(QLatin1String(c.identification), c.kind);
    EXPECT_EQ(variant, QLatin1String(c.variant));
    EXPECT_EQ(BoxFirmwarePattern(c.kind, variant), QLatin1String(c.pattern));
  }
  QStringList prefixes, names;
  // Kind 2 differs only in its prefix: "TDLX_LURD_" already ends in "_", so variant "2" gives
  // "TDLX_LURD_2*.hex". Kind 3 adds the underscore itself and gives "TDLX_2*.hex".
  for (int kind = 0; kind <= 5; ++kind) {
    prefixes << BoxFirmwarePrefix(kind);
    names << BoxIdentification(kind);
  }
  EXPECT_EQ(prefixes, QStringList({"ATMEGA8", "RBBX", "TDLX_LURD_", "TDLX", "TAQX", "TDLX"}));
  EXPECT_EQ(names, QStringList({"ATMEGA8", "RBBX", "TDLX", "TDLX", "TAQX", "TDLX"}));
}

// The second name holds '&', '=', '#', '+', '/' and '?'. Left unencoded, these would split the
// query into more items or start a fragment, and both are checked.
TEST(InterfaceFirmware, TheProductSearchKeepsTheNameInItsValue) {
  for (const QString& product :
       {QStringLiteral("RBBX ESC programming box"), QStringLiteral("a&b=c #d+e/f?")}) {
    const QUrl url = ProductSearchUrl(product);
    SCOPED_TRACE(url.toString().toStdString());
    EXPECT_EQ(url.scheme(), QLatin1String("https"));
    EXPECT_TRUE(url.fragment().isEmpty());
    const QUrlQuery query(url);
    ASSERT_EQ(query.queryItems().size(), 1);
    EXPECT_EQ(query.queryItems().first().first, QLatin1String("q"));
    // mid(2) drops the leading "q=", and the fully encoded rest must decode to exactly the name
    // given.
    EXPECT_EQ(QUrl::fromPercentEncoding(url.query(QUrl::FullyEncoded).mid(2).toLatin1()), product);
  }
}

}  // namespace
