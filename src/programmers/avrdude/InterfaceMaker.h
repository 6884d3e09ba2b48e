#pragma once

#include <QString>

#include "programmers/avrdude/ArduinoBoards.h"
#include "programmers/avrdude/AvrdudeRunner.h"

namespace quorix {

// Makes an Arduino board into an interface of the suite: flashes the firmware of the kind chosen through
// the board's own serial bootloader with avrdude, then tells how to use the board. The program ships none
// of that firmware: the file is looked for in the data folder's "Interfaces/" folders, or the user picks
// one. Every question and message goes through the messages interface.
class InterfaceMaker {
 public:
  explicit InterfaceMaker(AvrdudeRunner& runner) : runner_(runner) {}

  // `file` empty: the firmware is looked for, and asked for when it is not found. False when the user
  // said no, or after the failure was shown.
  bool MakeArduino(const ArduinoBoard& board, InterfaceFirmware kind, const QString& port, int baud,
                   QString file = {});

  // What to do with the board afterwards ("" when nothing needs saying).
  static QString Instructions(InterfaceFirmware kind);

 private:
  AvrdudeRunner& runner_;
};

}  // namespace quorix
