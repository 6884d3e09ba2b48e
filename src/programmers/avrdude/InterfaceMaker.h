#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "programmers/avrdude/ArduinoBoards.h"
#include "programmers/avrdude/AvrdudeRunner.h"

namespace quorix {

// Makes an Arduino board or an ATmega programming box into an interface of the suite. An Arduino board is
// flashed with the firmware of the kind chosen through its own serial bootloader with avrdude; a box
// through the one-wire bootloader it carries (which names the box and the firmware variant), or over ISP
// with a programmer. Afterwards the user is told how to use the board. The program ships none of that
// firmware: the file is looked for in the data folder's "Interfaces/" folders, or the user picks one.
// Every question and message goes through the messages interface.
class InterfaceMaker {
 public:
  // Picks one of the firmware variants a folder holds for a board; none when the user cancelled.
  using VariantChooser =
      std::function<std::optional<QString>(const QString& board, const QStringList& variants)>;

  explicit InterfaceMaker(AvrdudeRunner& runner) : runner_(runner) {}

  // When several files match the firmware pattern, asks which variant to take; without a chooser the first
  // file in name order is taken.
  void SetVariantChooser(VariantChooser chooser) { chooseVariant_ = std::move(chooser); }

  // `file` empty: the firmware is looked for, and asked for when it is not found. False when the user
  // said no, or after the failure was shown.
  bool MakeArduino(const ArduinoBoard& board, InterfaceFirmware kind, const QString& port, int baud,
                   QString file = {});

  // Flashes the box of `kind` (0..5) through its own bootloader on `port` at `baud`: connects (waiting for
  // the box to be powered up), checks that it names itself as a box of the kind, and writes the firmware of
  // the variant it names. `name` is the box's button text.
  bool MakeBox(const QString& name, int kind, const QString& port, int baud, QString file = {});
  // Flashes the box of `kind` over ISP with the runner's programmer: the whole chip, the file carrying the
  // box's bootloader as well.
  bool MakeBoxOverIsp(const QString& name, int kind, QString file = {});

  // What to do with the board afterwards ("" when nothing needs saying).
  static QString Instructions(InterfaceFirmware kind);

 private:
  // The firmware file: `file` when given, else the one the folder holds for the pattern (the variant
  // chosen when several match), else the one the user picks; "" after the failure was shown.
  QString FirmwareFile(const QString& name, const QString& folder, const QString& pattern, QString file);
  bool Confirm(const QString& name, const QString& port, const QString& file);

  AvrdudeRunner& runner_;
  VariantChooser chooseVariant_;
};

}  // namespace quorix
