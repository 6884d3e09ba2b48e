#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace quorix {

class Target;

// The text of an address field as a number: hexadecimal after "0x" or "$", else decimal; nullopt when it
// is not one ("Invalid hex-number").
std::optional<int> ParseMemoryAddress(const QString& text);
// The hex bytes of the expert page: upper case and trimmed, a single character with a leading "0", each pair
// one byte, a trailing unpaired character ignored; nullopt for any character other than 0-9 and A-F
// ("Invalid HEX String").
std::optional<QByteArray> ParseHexBytes(const QString& text);

// How an image compares with the ESC's flash: over the image's length, a position counts when the bytes
// differ, or when they are equal and not 0xFF; it matches when equal and not 0xFF (erased flash says
// nothing). An ESC flash shorter than the image differs beyond its end.
struct ImageMatch {
  double percent = 0;  // 0 when nothing matches, 100 when every counted position does, else two decimals
  int diff = 0;        // counted - matched
  int counted = 0;
};
ImageMatch CompareWithEsc(const QByteArray& escFlash, const QByteArray& image);

// One file of an identification.
struct IdentifyRow {
  QString file;
  ImageMatch match;
  std::optional<ImageMatch> withoutBootloader;  // a SimonK image below 100 %, its bootloader part cut off
  QString type;                                 // "name\" (SimonK w.Bootl.)", "name\" (SimonK)", else ""
  QString problem;                              // why the file could not be read ("" when it was)
};
// The ".hex" files of `folder` and every folder below it, in a stable order.
QStringList HexFilesBelow(const QString& folder);
// Compares every file with the ESC's flash, best match first (files that cannot be read last). `progress`
// is told of each file done.
std::vector<IdentifyRow> IdentifyAgainstFiles(const QByteArray& escFlash, const QStringList& files,
                                              const std::function<void(int done, int total)>& progress = {});
// The sentence of an identification's outcome: the best match, or that none of the files matches.
QString IdentifySummary(const std::vector<IdentifyRow>& rows, const QString& folder);

// What a verification found.
enum class VerifyOutcome {
  Identical,              // the flash is the image
  OnlySettingsDiffer,     // the flash is the image with the ESC's own settings block
  OnlyBootloaderDiffers,  // equal below the bootloader area (the settings block taken as the ESC's)
  Differs,
};
// `escFlash` read over the image's length; `siLabs`: the settings block lives in the flash.
VerifyOutcome CompareForVerify(const QByteArray& escFlash, const QByteArray& image, bool siLabs);
QString VerifyOutcomeText(VerifyOutcome outcome);

// The memory tools of the expert page and the CLI, on whatever the selected connection is: they ask the
// connection's capabilities and sizes, never the kind of interface. Nothing is written or erased at or past
// the user flash size, where the bootloader lives.
class MemoryTools {
 public:
  explicit MemoryTools(Target& target);

  // The pages first..last in the order they are erased (descending when last < first). OperationError for a
  // page that reaches the bootloader's region, or when the connection cannot erase a page.
  std::vector<int> ErasePageOrder(int first, int last) const;
  // Erases them; the result is that of the last erase (the first failure stops).
  bool ErasePages(int first, int last);
  // Writes `bytes` at `address` in flash or EEPROM. With `persist`: the pages touched (EEPROM: the whole
  // EEPROM) are read, the bytes laid in, and written back whole, so that no other byte changes.
  bool WriteBytes(const QByteArray& bytes, int address, bool persist, bool eeprom);
  // The ESC's flash below the bootloader, read whole (OperationError when it cannot be read).
  QByteArray ReadUserFlash();
  // Reads the flash over the image's length and compares it (OperationError when it cannot be read).
  VerifyOutcome Verify(const QByteArray& image, QByteArray* escFlash = nullptr);
  // The name of the ESC in the questions: "ESC#1".
  QString EscName() const;

 private:
  Target& target_;
};

}  // namespace quorix
