#pragma once

#include <QByteArray>
#include <QString>

#include "base/CliArgs.h"
#include "settings/SettingsServices.h"
#include "workflow/InterfaceCatalogue.h"

namespace quorix {

class ConnectRead;
class EscConnection;
class Target;

// The parts of quorix-cli's esc command. EscCommands.cpp holds its option table, checks the command line,
// connects the board (or adapter) and the ESC and hands the sub-command to the files named below.
namespace esccmd {

// What a command that writes leaves behind for the user: the copy of the ESC's settings saved before it.
struct WriteGuard {
  QString backup;  // the copy's path, "" when none was saved

  // How to get the settings back, for the message of a failure ("" without a copy).
  QString WriteBackHint(const CliArgs& args, const QString& letter, int escNumber) const {
    if (backup.isEmpty()) return {};
    return QStringLiteral(
               "The settings ESC#%1 had before are saved in %2\n"
               "To write them back: quorix-cli esc write-settings \"%2\" --port %3 --interface %4 --esc %1")
        .arg(escNumber)
        .arg(backup, args.Value(QStringLiteral("port")), letter);
  }
};

// The --interface letter of an interface, and the MCU family of the connected ESC (EscCommands.cpp).
QString LetterOf(InterfaceId id);
McuFamilyKind FamilyOf(const Target& target);

// The backup of the ESC's settings before a write, and whether a write reaches them (EscBackup.cpp).
void SaveBackup(const CliArgs& args, Target& intf, QByteArray block, WriteGuard& guard);
bool ReachesSettings(const Target& intf, int address, int count);

// info, read-settings and write-settings (EscSettingsCommands.cpp).
int Info(const CliArgs& args, const EscConnection& intf);
int ReadSettings(const CliArgs& args, ConnectRead& flow);
int WriteSettings(const CliArgs& args, ConnectRead& flow, const QString& file, int escNumber, bool all,
                  WriteGuard& guard);

// The memory tools write-flash, write-eeprom, erase-pages, verify and identify (EscMemoryCommands.cpp).
int WriteFlash(const CliArgs& args, Target& intf, const QString& addressText, const QString& file,
               WriteGuard& guard);
int WriteEeprom(const CliArgs& args, Target& intf, const QString& addressText, const QString& file,
                WriteGuard& guard);
int ErasePages(const CliArgs& args, Target& intf, const QString& firstText, const QString& lastText,
               WriteGuard& guard);
int Verify(const CliArgs& args, Target& intf, const QString& file);
int Identify(const CliArgs& args, Target& intf, const QString& folder);

// flash, with the ISP options --bootloader, --pin, --fuses and --i-know (EscFlashCommands.cpp).
int Flash(const CliArgs& args, Target& intf, const QString& file, WriteGuard& guard);

}  // namespace esccmd
}  // namespace quorix
