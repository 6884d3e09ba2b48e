#pragma once

#include <QString>
#include <map>

#include "workflow/InterfaceCatalogue.h"

namespace quorix {

// What the enabling rules of the main window look at.
struct WindowState {
  InterfaceId selectedInterface = InterfaceId::None;
  bool toolstickNamed = false;  // the adapter box names an adapter (for a C2 adapter of its own)
  int selectedEscCount = 0;
  bool multipleEscMode = false;
  bool interfaceConnected = false;
  bool targetConnected = false;
  bool editedHasLayout = false;
  bool editedIsFlashFailed = false;
  bool setupPageActive = true;
  bool expertMode = false;
  bool logWindowOpen = false;
  int autoCheckForUpdates = 24;
};

// The enabled (and for check items, checked) state of the actions, by object name.
struct ActionState {
  bool enabled = true;
  bool visible = true;
};
using ActionStates = std::map<QString, ActionState>;

// The enabling rules of the idle pass: one function from the window's state to every action's state.
// "Ready" and "Connected" come first; the actions the rules do not name are not listed.
ActionStates ComputeActionStates(const WindowState& state);

}  // namespace quorix
