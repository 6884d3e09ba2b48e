#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include "settings/SettingsServices.h"

namespace quorix {

class EscSettings;
class IniFile;

// One ESC's settings kept outside the ESC: a readable setup file (INI, .ini) that loads into any ESC of the
// same layout, and an EEPROM file (Intel HEX, .eep) of the settings block. The file names are asked for
// through the messages interface; a file that cannot be read or written throws OperationError.

// "Quorix_<name>_<yymmdd>": the ESC's name without the characters a file name cannot hold, or, when that
// leaves nothing, the settings' description treated the same way.
QString ProposedSetupFileName(const EscSettings& q, const QDate& date);

// Asks for a file name and writes the settings into that setup file (other entries of an existing file are
// kept). Settings without a layout end in AbortWithMessage; layout revisions below 7 are refused with an
// error box. False when refused or cancelled.
bool SaveToIniFile(const EscSettings& q);
// Writes the entries of a setup file for `q` into `ini` (its other entries stay), dated `created`.
void WriteSetupEntries(const EscSettings& q, IniFile& ini, const QDateTime& created);

// Loads a setup file (an empty name asks for one; cancelling changes nothing). True when its layout was
// found; otherwise the object is left reset. An unknown MCU tag ends in an error box and SilentAbort.
bool LoadFromIniFile(EscSettings& q, const QString& fileName = {});

// The MCU family a setup file's MCU tag names (the layout list to load before LoadFromIniFile); None when
// the tag is unknown or the file cannot be read.
McuFamilyKind SetupFileMcuFamily(const QString& fileName);

// Asks for a file name and writes a fresh settings block as Intel HEX (start 0, blank runs left out).
// Settings without a layout or below layout revision 7 end in AbortWithMessage. False when cancelled.
bool SaveToEepFile(const EscSettings& q);
// Ends the operation with its message unless `q` can be saved as an image (.eep or .hex): settings of a
// known layout, of layout revision 7 (version 2.0) or later.
void CheckSavableAsImage(const EscSettings& q);

}  // namespace quorix
