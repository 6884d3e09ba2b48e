#pragma once

#include <QByteArray>
#include <QString>
#include <span>
#include <utility>

#include "settings/EscSettings.h"
#include "workflow/FlashFindings.h"
#include "workflow/InterfaceCatalogue.h"

namespace quorix {

// What a flash knows before anything is written: the ESC and its connection, the images as they will be
// written, and the ESC's settings block, read once.
struct FlashFacts {
  int escNumber = 0;
  QString esc;  // "ESC#n"
  McuFamilyKind family = McuFamilyKind::None;
  bool atmel = false;
  InterfaceTraits traits;
  int deviceId = 0;
  bool emulated = false;
  int userFlashSize = 0;
  int eepromSize = 0;
  // The flash state check found the ESC's memory locked.
  bool locked = false;

  // The images; the checks cut the flash image to what is written (the SimonK bootloader part, the SiLabs
  // bootloader's area).
  QByteArray flash;
  QByteArray eeprom;
  bool eepromOnly = false;
  bool fromLibrary = false;
  QString description;  // the file name, empty for the catalogue
  QString baseName;     // the file's base name in lower case, empty for the catalogue

  // What the ESC holds and what the image brings, decoded when they are settings blocks of ours.
  QByteArray escBlock;
  EscSettings old;
  bool oldDecoded = false;
  EscSettings image;
  bool imageDecoded = false;
  // An Atmel image without settings of ours named as a SimonK ESC type (with the SimonK bootloader at its
  // end, which is not written).
  bool simonK = false;
  bool simonKBootloader = false;

  // The target as the question names it: "Erased ESC", the ESC's settings, ... and a detail below it.
  QString targetText;
  QString detail;
};

// A check's verdict: the flash goes on, or it ends here, refused (with the reason, before "Nothing was
// written") or declined by the user in a question of the check's own.
struct FlashVerdict {
  enum class Kind { Go, Refused, Declined };
  Kind kind = Kind::Go;
  QString text;                // the refusal
  bool demonstration = false;  // refused as a demonstration image for an ESC that is not emulated

  static FlashVerdict Go() { return {}; }
  static FlashVerdict Refuse(QString why) { return {Kind::Refused, std::move(why)}; }
  static FlashVerdict Decline() { return {Kind::Declined, {}}; }
};

// The checks a flash runs before its confirmation, in their order; each adds its finding to the findings
// or ends the flash. Then the fit of the images to the target's memory, checked after the confirmation.
class FlashChecks {
 public:
  using Check = FlashVerdict (*)(FlashFacts&, FlashFindings&);

  // From what the image is (SimonK) through the refusals, the target, the findings the user must agree to
  // and the questions of their own, to the findings composed as the confirmation shows them.
  static std::span<const Check> BeforeConfirmation();
  // Pads the Atmel images to the memory they fill (as the traits ask) and refuses an image too big for it.
  static FlashVerdict FitToTarget(FlashFacts& facts);

  // Texts and decoding shared with the flash workflow.
  static QString EscName(int escNumber);
  // The finding of an image for another MCU than the ESC's.
  static QString McuMismatch(const QString& esc, int escMcuId, int fileMcuId);
  // Decodes a block or image quietly; false when it holds no settings block of ours.
  static bool Decode(const QByteArray& data, EscSettings& q, bool lookupFirmware = false);
  // An erased block: nothing but 0x00 and 0xFF bytes.
  static bool IsBlank(const QByteArray& block);
  static QString LayoutText(const EscSettings& q);
  // An image without the erased bytes at its end.
  static QByteArray Trimmed(QByteArray image);
};

}  // namespace quorix
