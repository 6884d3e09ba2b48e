#pragma once

#include <QString>

namespace quorix {

// What the flash workflow found comparing the ESC with the image, before anything is written: the texts
// the confirmation shows. The window shows them in its confirmation dialog, quorix-cli as a question
// through the messages; both get them from here.
struct FlashFindings {
  int escNumber = 0;
  QString brand;      // "SiLabs" or "Atmel"
  QString question;   // "Do You want to flash target ESC#1 : ..." (ends with "to:" or "with:")
  QString imageText;  // what the image is: layout, mode, revision (and name)
  QString fileNote;   // "(file name)", empty for a library image

  // The single findings (empty when there is none).
  QString stateNote;            // what the target memory holds when that is no firmware of ours
  QString mcu;                  // another MCU
  QString origin;               // an unknown or modified firmware on the ESC, or an image of another origin
  QString layout;               // another ESC layout
  QString mode;                 // another ESC mode
  QString revision;             // an older revision (asked) or the same one (a note)
  QString bootloader;           // what becomes of the ESC's bootloader
  bool revisionIsNote = false;  // the revision finding is the same-revision note

  // Composed as the dialog shows them.
  QString severe;    // red warnings; empty when none
  QString warnings;  // warnings; empty when none

  // A finding the user has to agree to (anything but the same-revision note and the bootloader kept).
  bool NeedsAgreement() const;
  // Everything above as one text for a Yes/No question: the warnings, the question and the image.
  QString Text() const;
};

}  // namespace quorix
