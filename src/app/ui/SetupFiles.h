#pragma once

#include <QString>
#include <functional>

#include "workflow/SettingsFileEditor.h"

namespace quorix {

class EscSession;
class FlashActions;
class Target;

// The settings page as a file editor: the edited settings saved to, and read from, setup (.ini), EEPROM
// (.eep) and firmware image (.hex) files, and a file dropped on the window opened by its kind (a .hex file
// is flashed when an interface is connected). The image a .hex or .eep was opened from is kept for saving
// the settings into it. Settings read from a file are also those of the current ESC while no ESC (no
// interface, for an image) is connected.
class SetupFiles {
 public:
  // `refresh` shows the settings read on the page.
  SetupFiles(EscSession& session, Target& target, FlashActions& flash, std::function<void()> refresh);

  // actSaveSetupToIniFile, actAtmSaveSetupAsEEpromFile, actSaveSetupToHexFile.
  void SaveToIniFile();
  void SaveToEepFile();
  void SaveToHexFile();
  // actReadSetupFromIniFile and actReadSetupFromHexFile: an empty name asks for the file.
  void ReadFromIniFile(const QString& fileName);
  void ReadFromHexFile(const QString& fileName);
  // One file dropped on the window (or named on the command line), after a confirmation.
  void OpenDroppedFile(const QString& fileName);

 private:
  EscSession& session_;
  Target& target_;
  FlashActions& flash_;
  std::function<void()> refresh_;
  SettingsFileEditor fileEditor_;
};

}  // namespace quorix
