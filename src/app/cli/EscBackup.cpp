#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "app/cli/EscSubcommands.h"
#include "base/Errors.h"
#include "comm/fourway/FourWayConnection.h"
#include "settings/EscSettings.h"
#include "workflow/SettingsBackup.h"
#include "workflow/Target.h"

namespace quorix::esccmd {

// Saves the settings of the connected ESC (decoded from `block`, read when empty) as a backup before a
// write; an ESC without settings that can be decoded (erased, unknown layout) gets none, with a note.
void SaveBackup(const CliArgs& args, Target& intf, QByteArray block, WriteGuard& guard) {
  if (block.isEmpty() && !intf.ReadSettingsBlock(block))
    throw OperationError(QStringLiteral("Reading the settings block failed (%1): nothing was written.")
                             .arg(intf.StatusText()));
  LoadLayoutLists(args, FamilyOf(intf));
  EscSettings q;
  q.AcceptUnlisted = true;
  if (!q.DecodeBlock(block, false, true) || q.Eep_Layout_Revision < 7) {
    Err(QStringLiteral(
            "Note: ESC#%1 holds no settings that can be read (erased or unknown): no backup was saved.\n")
            .arg(intf.EscNumber()));
    return;
  }
  guard.backup = SettingsBackup::Save(q, intf.EscNumber());
  Err(QStringLiteral("Settings of ESC#%1 saved in %2\n").arg(intf.EscNumber()).arg(guard.backup));
}

// Whether writing `count` bytes at `address` of the flash reaches the settings block.
bool ReachesSettings(const Target& intf, int address, int count) {
  if (intf.Capabilities().settingsInEeprom) return false;
  return address < FourWayConnection::kSettingsAddress + FourWayConnection::kSettingsSize &&
         address + count > FourWayConnection::kSettingsAddress;
}

}  // namespace quorix::esccmd
