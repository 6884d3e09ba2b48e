#include "workflow/SetupActions.h"

#include "workflow/ConnectRead.h"
#include "workflow/SetupWriter.h"

namespace quorix {

SetupActions::SetupActions(ConnectRead& flow, InterfaceSwitch switchTo)
    : flow_(flow), switchTo_(std::move(switchTo)) {}

bool SetupActions::ConnectOrDisconnect() {
  if (flow_.GetTarget().IsInterfaceConnected()) return flow_.DisconnectAll();
  return Connect();
}

bool SetupActions::Connect() {
  if (flow_.ConnectAll()) return true;
  if (SwitchToMatchingInterface(true)) return flow_.ConnectAll();
  return false;
}

bool SetupActions::ReadSetup() {
  bool ok = flow_.ReadSetup(true);
  if (!ok && SwitchToMatchingInterface(true)) ok = flow_.ReadSetup(true);
  flow_.Session().Refresh();
  return ok;
}

bool SetupActions::WriteSetup(SetupWriter& writer) {
  bool ok = writer.WriteSetup();
  // Another interface only helps when no ESC answered in this one.
  if (!ok && !writer.EscReached() && SwitchToMatchingInterface(false)) ok = writer.WriteSetup();
  flow_.Session().Refresh();
  return ok;
}

bool SetupActions::SwitchToMatchingInterface(bool ask) {
  const std::optional<InterfaceMatch> match = flow_.FindInterfaceMatch();
  if (!match || ((ask || match->alwaysAsk) && !match->AskToSwitch())) return false;
  const bool switched = switchTo_ ? switchTo_(match->id) : flow_.SelectInterface(match->id);
  const Target& target = flow_.GetTarget();
  if (!switched || target.SelectedInterface() != match->id) return false;
  // The controller was restarted on the way: it is given its time before it is spoken to again.
  if (target.Selected().traits.flightController && !target.IsTargetConnected())
    flow_.WaitForFlightController();
  return true;
}

}  // namespace quorix
