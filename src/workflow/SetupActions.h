#pragma once

#include <functional>

#include "workflow/InterfaceCatalogue.h"

namespace quorix {

class ConnectRead;
class SetupWriter;

// Connect, Read Setup and Write Setup as the front end's actions run them: an action that failed runs once
// more when the ESC answers in another interface than the one selected and the interface was switched to
// that one (after the question where the action asks it). The switch is the front end's: the window's own
// selection moves its saved folders, tabs and port box with the interface; without one, the connect-and-
// read workflow's SelectInterface.
class SetupActions {
 public:
  // Selects interface `id`; true when it is the one selected afterwards.
  using InterfaceSwitch = std::function<bool(InterfaceId id)>;

  explicit SetupActions(ConnectRead& flow, InterfaceSwitch switchTo = {});

  // actConnect: disconnects a connected interface, else connects.
  bool ConnectOrDisconnect();
  bool Connect();
  // actReadSetup; the settings page is refreshed afterwards.
  bool ReadSetup();
  // actWriteSetup through `writer`: once more only when no ESC answered. The settings page is refreshed
  // afterwards.
  bool WriteSetup(SetupWriter& writer);

  // When the current ESC answers in another interface: asks (with `ask`) and switches to it; true when
  // that interface is selected now.
  bool SwitchToMatchingInterface(bool ask);

 private:
  ConnectRead& flow_;
  InterfaceSwitch switchTo_;
};

}  // namespace quorix
