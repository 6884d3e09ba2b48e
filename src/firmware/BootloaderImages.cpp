/*
 * Names, reads and inspects the bootloader images held as Qt resources. The names come from four
 * nested lists, the text lookup accepts only those names, and the facts come from parsing the
 * Intel HEX twice: once into runs of bytes and once into a whole image.
 */
#include "firmware/BootloaderImages.h"

#include <zlib.h>

#include <QFile>

#include "base/Errors.h"
#include "base/IntelHex.h"

namespace quorix {

QStringList BootloaderImageNames() {
  QStringList names;
  // Four nested loops give 2 × 3 × 2 × 4 = 48 names in kind, MCU, clock and pin order.
  for (const char* kind : {"QUORIX", "SKBOOT"})
    for (const char* mcu : {"M8", "M168", "M168PA"})
      for (const char* mhz : {"8", "16"})
        for (const char* pin : {"PB0", "PB4", "PD2", "PD5"})
          names << QStringLiteral("%1_%2_%3_%4")
                       .arg(QLatin1String(kind), QLatin1String(mcu), QLatin1String(mhz), QLatin1String(pin));
  return names;
}

std::optional<QByteArray> BootloaderImageText(const QString& name) {
  const QString upper = name.toUpper();
  // The name is upper-cased before the check, so "quorix_m8_16_pd2" finds "QUORIX_M8_16_PD2".
  // Names outside the list never reach the resource path.
  if (!BootloaderImageNames().contains(upper)) return std::nullopt;
  QFile file(QStringLiteral(":/bootloaders/") + upper);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

BootloaderImageFacts BootloaderImageFactsOf(const QString& name, const QByteArray& text) {
  BootloaderImageFacts facts;
  facts.name = name;
  std::vector<HexRun> runs;
  QByteArray image;
  try {
    runs = HexTextToRuns(text);
    image = HexTextToImage(text);
  } catch (const SilentAbort&) {
    // A parse failure is turned into an OperationError that names the image.
    throw OperationError(QStringLiteral("the bootloader image %1 is not well-formed Intel HEX").arg(name));
  }
  // The records must form exactly one run. That run gives the load address and size, while
  // flashSize is the length of the whole decoded image.
  if (runs.size() != 1)
    throw OperationError(QStringLiteral("the bootloader image %1 is not one run of bytes").arg(name));
  facts.loadAddress = std::uint32_t(runs.front().address);
  facts.size = int(runs.front().bytes.size());
  facts.flashSize = int(image.size());
  facts.checksum = std::uint32_t(
      crc32(0, reinterpret_cast<const Bytef*>(image.constData()), static_cast<uInt>(image.size())));
  return facts;
}

}  // namespace quorix
