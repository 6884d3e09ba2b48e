// The AVR bootloader images the program carries: each a full flash image with the bootloader at the top.

#include <gtest/gtest.h>

#include <QFile>

#include "base/IntelHex.h"
#include "firmware/BootloaderImages.h"

using namespace quorix;

namespace {

struct Place {
  const char* kind;
  int size;
};

struct Mcu {
  const char* name;
  int flashSize;
};

const Place kKinds[] = {{"QUORIX", 512}, {"SKBOOT", 1024}};
const Mcu kMcus[] = {{"M8", 8192}, {"M168", 16384}, {"M168PA", 16384}};

TEST(BootloaderImages, EachIsAFullFlashImageWithTheBootloaderInItsPlace) {
  int seen = 0;
  for (const Place& kind : kKinds)
    for (const Mcu& mcu : kMcus)
      for (const char* mhz : {"8", "16"})
        for (const char* pin : {"PB0", "PB4", "PD2", "PD5"}) {
          const QString name = QStringLiteral("%1_%2_%3_%4")
                                   .arg(QLatin1String(kind.kind), QLatin1String(mcu.name), QLatin1String(mhz),
                                        QLatin1String(pin));
          SCOPED_TRACE(name.toStdString());
          const std::optional<QByteArray> text = BootloaderImageText(name);
          ASSERT_TRUE(text.has_value());
          const BootloaderImageFacts facts = BootloaderImageFactsOf(name, *text);
          EXPECT_EQ(facts.size, kind.size);
          EXPECT_EQ(facts.flashSize, mcu.flashSize);
          EXPECT_EQ(facts.loadAddress, std::uint32_t(mcu.flashSize - kind.size));
          const QByteArray image = HexTextToImage(*text);
          ASSERT_EQ(image.size(), mcu.flashSize);
          EXPECT_EQ(image.left(int(facts.loadAddress)), QByteArray(int(facts.loadAddress), '\xFF'));
          // The reset lands on code, not on erased flash.
          EXPECT_NE(image.mid(int(facts.loadAddress), 2), QByteArray(2, '\xFF'));
          ++seen;
        }
  EXPECT_EQ(BootloaderImageNames().size(), seen);
}

TEST(BootloaderImages, ImagesDifferByPinClockAndMcuAndNamesIgnoreCase) {
  // The same kind for another pin, clock or MCU is other code: a build that ignored one of them would
  // give equal images.
  const auto image = [](const char* name) { return BootloaderImageText(QLatin1String(name)).value(); };
  const char* kindNames[] = {"QUORIX", "SKBOOT"};
  for (const char* kind : kindNames) {
    const QString base = QStringLiteral("%1_M8_16_PD2").arg(QLatin1String(kind));
    const QByteArray reference = image(base.toLatin1().constData());
    for (const char* other : {"_M8_16_PB0", "_M8_8_PD2", "_M168_16_PD2"})
      EXPECT_NE(image((QLatin1String(kind) + QLatin1String(other)).toLatin1().constData()), reference)
          << kind << other;
  }
  EXPECT_EQ(BootloaderImageText(QStringLiteral("quorix_m168pa_8_pb4")),
            BootloaderImageText(QStringLiteral("QUORIX_M168PA_8_PB4")));
  for (const char* unknown : {"QUORIX_M8_12_PD2", "QUORIX_M8_16_PC3", "", "../QUORIX_M8_16_PD2"})
    EXPECT_FALSE(BootloaderImageText(QLatin1String(unknown)).has_value()) << unknown;
}

TEST(BootloaderImages, TheImagesCheckedInAreTheOnesTheProgramCarries) {
  // Without avr-gcc the build carries the checked-in images; with it, those it built from the sources:
  // both must be the same, or the checked-in ones are stale.
  for (const QString& name : BootloaderImageNames()) {
    QFile file(QStringLiteral(QUORIX_AVR_CHECKED_IN) + QLatin1Char('/') + name + QStringLiteral(".hex"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    EXPECT_EQ(file.readAll(), BootloaderImageText(name).value()) << name.toStdString();
  }
}

}  // namespace
