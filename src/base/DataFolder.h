#pragma once

#include <QString>

namespace quorix {

// Where the programs keep their data and find what ships with them. All three programs share one place:
// - chosen with SetDataFolder (--data-dir DIR): everything below DIR, the settings in DIR/Settings/;
// - portable use: when the program's folder holds the marker file "QuorixSuite.portable", everything below
//   the program's folder, as in the old single-folder layout;
// - otherwise the XDG folders: data below $XDG_DATA_HOME/QuorixSuite/ (~/.local/share/QuorixSuite/),
//   settings in $XDG_CONFIG_HOME/QuorixSuite/ (~/.config/QuorixSuite/).

inline constexpr const char* kPortableMarkerFile = "QuorixSuite.portable";

// The data folder (below it "Quorix_HexFiles", "Interfaces", ...), with a trailing separator; created when
// missing.
QString DataFolder();
// Chooses the data folder (empty: back to the default).
void SetDataFolder(const QString& folder);
// The folder of the configuration files, with a trailing separator; created when missing.
QString SettingsFolder();
// The list of extra serial ports: SettingsFolder() + "ExtraPorts.cfg".
QString ExtraPortsFileName();

// A file that ships with the programs (the hex library files, the programmer list): beside the program
// (the build tree, or a portable folder) or, installed, in <prefix>/share/quorixsuite/ next to
// <prefix>/bin/. The first that exists; the one beside the program when none does.
QString ShippedFileName(const QString& name);

}  // namespace quorix
