/*
 * Derives the enabled state of the main window's actions, and the visibility of the expert tool
 * bar, from one WindowState snapshot; the caller applies the resulting map by object name. Most
 * rules rest on two flags, ready and connected. Each entry is created the first time it is set, so
 * an action the rules never name gets no entry.
 */
#include "app/ui/ActionRules.h"

namespace quorix {

ActionStates ComputeActionStates(const WindowState& s) {
  ActionStates a;
  const auto set = [&a](const char* name, bool enabled) { a[QLatin1String(name)].enabled = enabled; };
  // Connected holds with exactly one ESC selected, or outside multiple-ESC mode when the interface
  // is connected; two selected ESCs in multiple mode give false even with the interface connected.
  const bool connected = s.selectedEscCount == 1 || (!s.multipleEscMode && s.interfaceConnected);
  const InterfaceRow& row = InterfaceOf(s.selectedInterface);
  // Ready needs a named adapter when the row's traits mark a C2 adapter, and otherwise any
  // interface but None.
  const bool ready = row.traits.c2Adapter ? s.toolstickNamed : row.id != InterfaceId::None;
  for (const char* name :
       {"actVerifyFlashMemory", "actReadSetup", "actFlashQuorix", "actFlashOther", "actConnect"})
    set(name, ready);
  set("actWriteSetup", ready && s.editedHasLayout && !s.editedIsFlashFailed && s.selectedEscCount >= 1);
  for (const char* name : {"actEraseChip", "actReadMem", "actWriteMem", "actFlashAnyFile"})
    set(name, ready && connected);
  for (const char* name : {"actDeviceErasePage", "actDeviceEraseMultiplePages"})
    set(name, ready && connected && row.family == McuFamilyKind::SiLabs);
  set("actEditFuses", ready && row.traits.isp);
  // The C2 target actions need a C2 row with a connected target, and the Atmel identify action
  // needs the opposite, so with ready true exactly one of the two groups is enabled.
  const bool c2 = row.traits.c2 && s.targetConnected && connected;
  for (const char* name : {"actTargetRestart", "actRestartESC", "actTargetKeepReset"}) set(name, c2);
  set("actIdentifyFlashMemoryAtmel", !c2 && ready);
  set("actMergeMotorDir", s.multipleEscMode && s.setupPageActive);
  set("actMergeThrottle", s.multipleEscMode && s.setupPageActive);
  for (const char* name : {"actDesignSimple", "actSelectValBackColor", "actShowSuccessMsg",
                           "actSaveSetupToIniFile", "actReadSetupFromIniFile", "actAtmSaveSetupAsEEpromFile",
                           "actSaveSetupToHexFile", "actReadSetupFromHexFile"})
    set(name, s.setupPageActive);
  set("actCheckMultiESC", s.multipleEscMode);
  set("actLogStayOnTop", s.logWindowOpen);
  // This is the only visibility rule; every other entry keeps its default visible of true.
  a[QStringLiteral("tbsExpertTools")].visible = s.expertMode;
  return a;
}

}  // namespace quorix
