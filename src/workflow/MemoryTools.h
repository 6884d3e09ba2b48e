#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "workflow/ImageFile.h"

namespace quorix {

class EscSettings;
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
  std::optional<ImageMatch> eeprom;             // the file's ".eep" partner against the ESC's EEPROM
};
// The ".hex" files of `folder` and every folder below it, in a stable order.
QStringList HexFilesBelow(const QString& folder);
// Compares every file with the ESC's flash, best match first (files that cannot be read last). `progress`
// is told of each file done. With the ESC's EEPROM (Atmel), a file's ".eep" partner is compared with it.
std::vector<IdentifyRow> IdentifyAgainstFiles(const QByteArray& escFlash, const QStringList& files,
                                              const std::function<void(int done, int total)>& progress = {},
                                              const QByteArray& escEeprom = {});
// The "Type" of a row as the comparison list shows it: its SimonK type, then how its ".eep" partner
// matches the ESC's EEPROM.
QString IdentifyTypeText(const IdentifyRow& row);
// The sentence of an identification's outcome: the best match, or that none of the files matches.
QString IdentifySummary(const std::vector<IdentifyRow>& rows, const QString& folder);

// What a verification found in the flash.
enum class VerifyOutcome {
  Identical,              // the flash is the image
  OnlySettingsDiffer,     // the flash is the image with the ESC's own settings block
  OnlyBootloaderDiffers,  // equal below the bootloader area (the settings block taken as the ESC's)
  Differs,
};
// What a verification found in the EEPROM (Atmel).
enum class EepromOutcome {
  None,  // there was no EEPROM image to compare with
  Identical,
  OnlyParameters,  // differs, but image and ESC hold settings of the same MCU and mode
  Differs,
};

// What may differ in the flash while it still holds the image.
struct VerifyLeeway {
  bool settingsBlock = false;  // the settings block in flash (image and ESC of the same MCU and mode)
  bool bootloader = false;     // everything from the bootloader area on
};
// `escFlash` read over the image's length.
VerifyOutcome CompareForVerify(const QByteArray& escFlash, const QByteArray& image, VerifyLeeway leeway);

// What a verification compares the ESC with.
struct VerifyReference {
  VerifyReference() = default;
  explicit VerifyReference(QByteArray flashImage, QByteArray eepromImage = {})
      : flash(std::move(flashImage)), eeprom(std::move(eepromImage)) {}

  QByteArray flash;
  QByteArray eeprom;              // Atmel: the EEPROM image (empty: none)
  bool simonKBootloader = false;  // a SimonK image that carries its bootloader beyond the user area

  // A file the user chose. Atmel: a file named after a SimonK ESC type is a SimonK image (its bootloader
  // told by the tag beyond the user area); any other brings its ".eep" partner when there is one.
  // `streamKind` as ReadImageFile takes it.
  static VerifyReference OfFile(const QString& path, bool atmel,
                                std::optional<FileKind> streamKind = std::nullopt);
  // An entry of the firmware catalogue (Atmel: its flash and its EEPROM image).
  static VerifyReference OfEntry(int entry);
};

// What a verification read and found.
struct VerifyReport {
  VerifyOutcome flash = VerifyOutcome::Differs;
  EepromOutcome eeprom = EepromOutcome::None;
  QByteArray escFlash;   // over the image's length
  QByteArray escEeprom;  // over the EEPROM image's length
};

// One message of a verification's outcome, with the question that offers the viewer.
struct VerifyFinding {
  enum class Show {
    Memory,             // the ESC's flash, then its EEPROM when it was read
    FlashDifferences,   // the ESC's flash beside the image
    EepromDifferences,  // the ESC's EEPROM beside the image
  };
  QString text;
  bool failed = false;  // an error (else information)
  Show show = Show::Memory;
};
// The messages of a report: one for a success, one per memory that differs otherwise.
std::vector<VerifyFinding> VerifyFindings(const VerifyReport& report, bool atmel);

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
  // The ESC's EEPROM read whole; empty when the connection has none (OperationError when it cannot be
  // read).
  QByteArray ReadWholeEeprom();
  // The ESC's settings block read (into `block` when given) and decoded without messages (false when it
  // cannot be either).
  bool ReadEscSettings(EscSettings& settings, QByteArray* block = nullptr);
  // Reads the flash over the image's length (`knownFlash`, the ESC's flash read from 0, stands in for the
  // part it covers) and, with an EEPROM image, the EEPROM over its length, and compares them. `esc`: the
  // ESC's decoded settings (nullptr: unknown). OperationError when an image is empty or a read fails.
  VerifyReport Verify(const VerifyReference& reference, const EscSettings* esc,
                      const QByteArray& knownFlash = {});
  // The name of the ESC in the questions: "ESC#1".
  QString EscName() const;

 private:
  Target& target_;
};

}  // namespace quorix
