#pragma once

#include <QString>

namespace quorix {

// The data folder: the folder below which the program keeps "Settings", "Interfaces" and the other folders
// of its data. The program's own folder when it is writable (portable use), otherwise the user's data
// location; SetDataFolder (--data-dir) chooses another.

// The folder, with a trailing separator; created when missing.
QString DataFolder();
// Chooses the data folder (empty: back to the default).
void SetDataFolder(const QString& folder);
// DataFolder() + "Settings/", created when missing.
QString SettingsFolder();
// The list of extra serial ports: SettingsFolder() + "ExtraPorts.cfg".
QString ExtraPortsFileName();

}  // namespace quorix
