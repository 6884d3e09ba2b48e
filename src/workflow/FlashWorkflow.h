#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include "settings/EscSettings.h"

namespace quorix {

class Target;

// Flashes the connected ESC through the target, as both front ends do. Before anything is written it
// compares what the ESC holds with what the image brings: an image for another MCU or MCU family is
// refused outright; another ESC layout, another ESC mode or an image without a settings block of ours
// are findings the user must agree to (a Yes/No question through the messages interface). After the
// flash the settings the ESC had are carried over onto the new firmware's settings (translated between
// revisions), unless the caller wants the image's defaults.
class FlashWorkflow {
 public:
  enum class Outcome { Flashed, Refused, Declined, Failed };

  struct Options {
    bool keepSettings = true;
    bool verify = true;
    // Called once, with the settings block read from the ESC, right before the first write.
    std::function<void(const QByteArray& escBlock)> beforeWrite;
  };

  explicit FlashWorkflow(Target& target) : target_(target) {}

  // Flashes `flashImage` (and, for Atmel ESCs, `eepromImage`) to the connected ESC. Without an EEPROM image
  // an Atmel image of the loaded catalogue gets the catalogue's.
  // `description` names the image (a file name, or empty). Refusals and failures have shown their
  // messages when this returns.
  Outcome Flash(const QByteArray& flashImage, const QByteArray& eepromImage, const QString& description,
                const Options& options);

  // The text of the last refusal, failure or result (also shown as a box).
  const QString& LastMessage() const { return lastMessage_; }
  // The ESC's settings as read before the flash (decoded), and the image's.
  const EscSettings& OldSettings() const { return old_; }
  const EscSettings& ImageSettings() const { return image_; }
  bool OldDecoded() const { return oldDecoded_; }
  bool ImageDecoded() const { return imageDecoded_; }
  // Whether the settings the ESC had were written onto the new firmware.
  bool SettingsCarried() const { return carried_; }

  // The EEPROM image the loaded firmware catalogue holds for an Atmel flash image (one of its entries'
  // flash images); empty when the catalogue has no such entry.
  static QByteArray CatalogueEeprom(const QByteArray& flashImage);

  // The finding for an image of another MCU (empty when the MCUs match or the image names none).
  static QString McuFinding(int escNumber, McuFamilyKind escFamily, int escMcuId, const EscSettings& image);

 private:
  Outcome Refuse(const QString& text);
  Outcome Fail(const QString& text);
  bool CarrySettings(const Options& options);

  Target& target_;
  EscSettings old_;
  EscSettings image_;
  bool oldDecoded_ = false;
  bool imageDecoded_ = false;
  bool carried_ = false;
  QString lastMessage_;
};

}  // namespace quorix
