#pragma once

#include <QColor>
#include <QStringList>

#include "settings/ConfigStore.h"
#include "workflow/InterfaceCatalogue.h"
#include "workflow/SavedFolders.h"

class QWidget;

namespace quorix {

class WindowActions;

// What the main window keeps between runs in the program's configuration file (its section
// frmQuorixSuiteMain): the selected interface, the geometry, the checked options, the daily update check and
// the background colour of the setup values for each MCU family; and the folders the file dialogs of the
// selected family start in (SavedDirs.cfg). Read when the window opens, written once when it closes (the
// interface and the colours also when they change).
class WindowStateStore {
 public:
  // The section of the configuration store that holds the window's values.
  static constexpr const char* kSection = "frmQuorixSuiteMain";
  // The actions whose checked state is kept.
  static const QStringList& StoredActions();

  WindowStateStore();

  // The geometry, the checked actions (not the log's, which follow the log window) and the colours.
  void Restore(QWidget& window, const WindowActions& actions);
  // Whether the stored action `name` was checked.
  bool WasChecked(const QString& name) const;
  // Everything, the first time only; `selected` none keeps the interface stored.
  void Save(const QWidget& window, const WindowActions& actions, InterfaceId selected);

  InterfaceId Interface() const;
  void WriteInterface(InterfaceId id);
  // The ISP programmer chosen ("AVRDudeProgrammer"; empty stored reads as "usbasp").
  QString AvrdudeProgrammer() const;
  void WriteAvrdudeProgrammer(const QString& id);

  // The background of the setup values of `family` (Atmel's, or SiLabs' for the others).
  QColor ValueBackground(McuFamilyKind family) const;
  void SetValueBackground(McuFamilyKind family, const QColor& colour);

  const SavedFolders& Folders() const { return savedFolders_; }
  SavedFolders& Folders() { return savedFolders_; }
  // Before the MCU family changes: writes the folders of the old family and reads those of the new one.
  void SwitchFolders(McuFamilyKind family);

 private:
  QColor& Background(McuFamilyKind family);

  ConfigStore config_;
  SavedFolders savedFolders_;
  QColor siLabsBackgroundColor_{255, 255, 128};
  QColor avrBackgroundColor_{176, 216, 255};
  bool saved_ = false;
};

}  // namespace quorix
