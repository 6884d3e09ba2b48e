#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "settings/EscSettings.h"
#include "workflow/FlashChecks.h"
#include "workflow/FlashFindings.h"
#include "workflow/IspFlashPlan.h"

namespace quorix {

class Target;

// A firmware image to flash: the flash image and, for Atmel ESCs, the EEPROM image (either may be absent:
// an EEPROM image alone overwrites the EEPROM only).
struct FlashImage {
  QByteArray flash;
  QByteArray eeprom;
  QString description;  // the file name; empty for an image of the firmware catalogue
  QString fileName;     // the path of the file it came from (empty for the catalogue)
  bool fromLibrary = false;

  bool EepromOnly() const { return flash.isEmpty() && !eeprom.isEmpty(); }
  // The image of a firmware catalogue entry (empty images when there is no such entry).
  static FlashImage OfEntry(int entryIndex);
  // The image of a file: SiLabs a HEX file; Atmel an ".eep" file alone (EEPROM only) or a flash file with
  // the ".eep" file beside it. Without that partner `requireEeprom` shows "Missing corresponding EEProm
  // file: " + path and gives nullopt; otherwise the flash file is taken alone.
  static std::optional<FlashImage> OfFile(const QString& path, bool atmel, bool requireEeprom);
};

// Flashes the connected ESC through the target, as both front ends do. It gathers what is known (the ESC,
// the images, the ESC's settings block, read once), runs the checks (FlashChecks) that compare what the ESC
// holds with what the image brings: an image for another MCU or MCU family, a SiLabs image too old for the
// bootloader, or an EEPROM image alone over firmware of ours is refused outright; another ESC layout, mode,
// an older revision, an unknown firmware on the ESC or an image without a settings block of ours are
// findings (FlashFindings) the user must agree to. Then it writes. After the flash the settings are read
// back once, checked against the image's, and the settings the ESC had are carried over onto the new
// firmware (translated between revisions).
class FlashWorkflow {
 public:
  enum class Outcome { Flashed, Refused, Declined, Failed };

  struct Options {
    bool keepSettings = true;
    // Ask "Do You want to write current setting to ESC#n ?" before the settings are carried over.
    bool askToKeep = false;
    bool verify = true;
    // The flash state check found the ESC's memory locked.
    bool locked = false;
    // An information box with the result after a successful flash.
    bool showSuccess = false;
    // The settings to carry over instead of those read from the ESC (the ones it had before a flash
    // that failed); nullptr: the ESC's own.
    const EscSettings* restore = nullptr;
    // The ESC's settings block as the caller has just read it, with nothing written to the ESC since;
    // nullopt: the flash reads it.
    std::optional<QByteArray> escBlock;
    // Called once, with the settings block read from the ESC, right before the first write.
    std::function<void(const QByteArray& escBlock)> beforeWrite;
    // Shows the findings and returns whether the user agrees. Empty: a Yes/No question through the messages
    // when a finding needs agreement, none otherwise.
    std::function<bool(const FlashFindings&)> confirm;
    // Over ISP: the confirmation with the bootloader and fuse panels, asked again while the answer is not
    // usable; empty: `confirm`, and the image is written as it is with the fuses unchanged.
    std::function<IspAnswer(const FlashFindings&, const IspOffer&)> confirmIsp;
    // Over ISP: the second confirmation for fuses that can lock the programmer out; empty: a question.
    std::function<bool(const QStringList& consequences)> acceptLockOut;
  };

  explicit FlashWorkflow(Target& target) : target_(target) {}

  Outcome Flash(const FlashImage& image, const Options& options);
  // Flashes `flashImage` (and, for Atmel ESCs, `eepromImage`) to the connected ESC. Without an EEPROM image
  // an Atmel image of the loaded catalogue gets the catalogue's. `description` names the image (a file name,
  // or empty). Refusals and failures have shown their messages when this returns.
  Outcome Flash(const QByteArray& flashImage, const QByteArray& eepromImage, const QString& description,
                const Options& options);

  // The text of the last refusal, failure or result (also shown as a box).
  const QString& LastMessage() const { return lastMessage_; }
  // The findings of the last flash (empty before the comparison).
  const FlashFindings& Findings() const { return findings_; }
  // The ESC's settings as read before the flash (decoded), and whether they and the image's decoded.
  const EscSettings& OldSettings() const { return facts_.old; }
  bool OldDecoded() const { return facts_.oldDecoded; }
  bool ImageDecoded() const { return facts_.imageDecoded; }
  // Whether the settings the ESC had were written onto the new firmware.
  bool SettingsCarried() const { return carried_; }
  // The time the writing took (flash and EEPROM, without the questions), in seconds.
  double Seconds() const { return seconds_; }
  // The image was refused as a demonstration image for an ESC that is not emulated (a wrong input).
  bool DemonstrationRefused() const { return demonstrationRefused_; }
  // After a failed write: the ESC's bootloader answered again (it can be flashed again).
  bool BootloaderAnswers() const { return bootloaderAnswers_; }
  // Over ISP: the bootloader image written with the firmware ("Quorix_m8_16_PD2"; empty: none), and the
  // fuse bytes written (0: not written).
  const QString& BootloaderWritten() const { return bootloaderWritten_; }
  const AvrFuseWrite& FusesWritten() const { return fusesWritten_; }

  // The EEPROM image the loaded firmware catalogue holds for an Atmel flash image (one of its entries'
  // flash images); empty when the catalogue has no such entry.
  static QByteArray CatalogueEeprom(const QByteArray& flashImage);

  // The finding for an image of another MCU (empty when the MCUs match or the image names none).
  static QString McuFinding(int escNumber, McuFamilyKind escFamily, int escMcuId, const EscSettings& image);

  // The SiLabs bootloader's area starts here: an image is written below it only.
  static constexpr int kBootloaderImageLimit = 7168;
  // The oldest SiLabs firmware a bootloader can take (x 10).
  static constexpr int kOldestBootloaderRevision = 132;

 private:
  // What is known before anything is written, into facts_; an outcome when the flash ends there.
  std::optional<Outcome> Gather(const FlashImage& given, const Options& options);
  // The outcome of a check that ends the flash.
  Outcome End(const FlashVerdict& verdict);
  // Asks for the findings; false when the user declines.
  bool Confirm(const Options& options);
  // Writes the images, reads the settings back and carries the old ones over.
  Outcome Write(const Options& options);
  Outcome Refuse(const QString& text);
  Outcome Decline();
  Outcome Fail(const QString& text);
  Outcome FailedWrite();
  // Over ISP: the fuses read, the panels offered and answered until the answer is usable, the image
  // merged with the bootloader chosen; then Write.
  Outcome FlashOverIsp(const Options& options);
  // The full-size image of the bootloader `name`: the external file when the user takes it, else the
  // resource; an outcome when the flash ends there.
  std::optional<Outcome> LoadBootloader(const QString& name, QByteArray& image);
  // `back` is the block read back after the flash, `flashed` its settings.
  bool CarrySettings(const Options& options, const QByteArray& back, EscSettings flashed);

  Target& target_;
  FlashFacts facts_;
  bool carried_ = false;
  bool bootloaderAnswers_ = false;
  bool demonstrationRefused_ = false;
  std::optional<AvrFuseWrite> ispFuses_;
  AvrFuseWrite fusesWritten_;
  QString bootloaderWritten_;
  double seconds_ = 0;
  FlashFindings findings_;
  QString lastMessage_;
};

}  // namespace quorix
