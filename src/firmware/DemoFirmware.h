#pragma once

#include <QByteArray>
#include <QString>

#include "settings/EscSettings.h"

namespace quorix {

// Demonstration images: the hex library files that ship with the program hold these instead of motor
// firmware. Each is a whole flash image whose settings block is that of a real release (so the settings
// decode, the defaults work and the flash workflow can run against an emulated ESC), but whose code area
// is a text pattern that starts with kDemoImageSignature. Flashed to a real ESC it would leave the ESC
// unable to drive its motor, so flashing one is refused unless the target is emulated.

inline constexpr char kDemoImageSignature[] = "QUORIX DEMONSTRATION IMAGE - NOT MOTOR FIRMWARE";
// A SiLabs image ends with its settings block (kEepSiLabsImageMinSize bytes, below the bootloader area);
// an Atmel flash image leaves room for the largest bootloader of an ATmega8.
inline constexpr int kDemoAtmelFlashSize = 0x1800;

// One release of one ESC design in one mode.
struct DemoRelease {
  QString layoutName;  // as in the settings block
  QString mcuTag;      // e.g. "#QUORIX#F330#"; decides the MCU family
  EscModeKind mode = EscModeKind::Main;
  int mainRevision = 14;
  int subRevision = 4;
  int layoutRevision = 20;
  // The release's defaults of the three settings the firmware catalogue carries.
  int startupPower = 11;
  int startupMethod = 1;
  int spoolupTime = 9;
};

// The 112-byte settings block of the release: its identity and the built-in defaults of its revision.
QByteArray DemoSettingsBlock(const DemoRelease& release);
// The flash image: the pattern, and for SiLabs the settings block at 0x1A00.
QByteArray DemoFlashImage(const DemoRelease& release);
// The EEPROM image of an Atmel release: the settings block at address 0.
QByteArray DemoEepromImage(const DemoRelease& release);

bool IsDemonstrationImage(const QByteArray& flashImage);
// The text (line breaks as the two characters \n) that refuses flashing a demonstration image to a target
// that is not emulated; empty when the flash may go on.
QString DemonstrationFlashRefusal(const QByteArray& flashImage, bool emulatedTarget);
// Shows the refusal in an error box and aborts silently (SilentAbort) when there is one.
void CheckDemonstrationFlash(const QByteArray& flashImage, bool emulatedTarget);

}  // namespace quorix
