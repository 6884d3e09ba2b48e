#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <span>

namespace quorix {

// An ESC programming box (or a bare ATmega8 board) rebuilt as an interface of the suite: a button of the
// "Make interfaces" page. The box's own bootloader answers the boot signature "BOOT" with an
// identification text that names the box and, in its trailing letters and digits, the firmware variant.
struct AtmegaBox {
  const char* button;   // "RBBX Box", as the page shows it
  int kind;             // 0 ATMEGA8, 1 RBBX, 2 TDLX (asks for the keyboard layout: 2 or 3), 4 TAQX, 5 TTT
  const char* product;  // what the box picture looks up on the web
};

// The six box buttons in the page's order.
std::span<const AtmegaBox> AtmegaBoxes();

// The firmware file prefix of a box kind (0..5): "ATMEGA8", "RBBX", "TDLX_LURD_", "TDLX", "TAQX", "TDLX".
QString BoxFirmwarePrefix(int kind);
// The text the box's identification must contain: "ATMEGA8", "RBBX", "TDLX", "TDLX", "TAQX", "TDLX".
QString BoxIdentification(int kind);
// The firmware variant an identification names: the letters and digits that end the text after the
// expected name ("RBBX_M8A" gives "M8A"; "RBBX" alone gives "").
QString BoxVariant(const QString& identification, int kind);
// The file name pattern of a box's firmware: prefix, "_" unless the prefix ends with one, variant, "*.hex"
// ("RBBX_M8A*.hex", "TDLX_LURD_2*.hex"); prefix + "*.hex" without a variant.
QString BoxFirmwarePattern(int kind, const QString& variant);
// The folder the firmware is looked for in: "Interfaces/Atmega4w-if/" for the ATmega8 board,
// "Interfaces/ModBoxes4w-if/" for the boxes, in the data folder.
QString BoxFirmwareFolder(int kind);
// The web search for a product name, its words passed as the query's value.
QUrl ProductSearchUrl(const QString& product);

}  // namespace quorix
