/*
 * Creates the main window's named QActions, each parented to the window and kept in a map keyed by
 * object name, plus an exclusive-optional group of interface actions built from the interface
 * catalogue. Apply enables actions by the rules of ComputeActionStates while keeping the
 * not-offered actions disabled. ShowFamilyActions shows actions whose names start with ACTATM only
 * for the Atmel family. Hold and Release form a nesting counter: the outermost Hold records each
 * action's enabled state and disables everything, and the matching Release puts those states back.
 */
#include "app/ui/WindowActions.h"

#include <QAction>
#include <QActionGroup>
#include <QSet>
#include <QWidget>

#include "base/MessageFormat.h"

namespace quorix {

namespace {

// What later versions do: listed in the menus, not offered yet.
const QSet<QString>& NotOfferedYet() {
  // A function-local static, built once on the first call and shared by Apply.
  static const QSet<QString> names{QStringLiteral("actEditFuses"), QStringLiteral("actAtmEditFuses")};
  return names;
}

}  // namespace

WindowActions::WindowActions(QWidget* window) : window_(window) {
  MakeActions();
}

QAction* WindowActions::Make(const char* name, const QString& caption, const QString& hint, bool checkable,
                             bool checked) {
  // The window owns the action and deletes it with itself.
  auto* a = new QAction(ConvertLineBreaks(caption), window_);
  a->setObjectName(QLatin1String(name));
  if (!hint.isEmpty()) {
    a->setToolTip(ConvertLineBreaks(hint));
    // Each CRLF pair in the converted hint becomes a space, so the status tip stays on one line
    // while the tool tip keeps its line breaks.
    a->setStatusTip(ConvertLineBreaks(hint).replace(QLatin1String("\r\n"), QLatin1String(" ")));
  }
  a->setCheckable(checkable);
  a->setChecked(checked);
  // Action lookups by name go through this map.
  actions_.insert(a->objectName(), a);
  return a;
}

void WindowActions::MakeActions() {
  // The same hint serves actRestartESC and actTargetRestart.
  const QString restartHint = QStringLiteral("Starts ESC normal operation w/o dis- and reconnecting Lipo.");
  Make("actConnect", QStringLiteral("Connect"),
       QStringLiteral("Connect or disconnect Interface/Traget/ESC here"), true);
  Make("actReadSetup", QStringLiteral("Read Setup"), QStringLiteral("Get/Load Setup values from ESC."))
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  Make("actWriteSetup", QStringLiteral("Write Setup"),
       QStringLiteral("Write/save the current setup values to ESC."));
  Make(
      "actFlashQuorix", QStringLiteral("Flash Quorix"),
      QStringLiteral("Flash current ESC with Quorix Hex file either choosen from build-in ressources or from "
                     "file system..."));
  Make("actFlashOther", QStringLiteral("Flash Other"),
       QStringLiteral("Flash the target with Quorix or any other external Hex file"));
  Make("actRestartESC", QStringLiteral("Restart ESC"), restartHint);
  Make("actFlashAnyFile", QStringLiteral("Flash any File"),
       QStringLiteral("Flash the target with any other Flash or EEprom Hex file"));
  Make("actReadMem", QStringLiteral("Read Memory"));
  Make("actWriteMem", QStringLiteral("Write Memory"));
  Make("actShowHexFile", QStringLiteral("Show hex File"),
       QStringLiteral("Open a firmware hex File and view content in binary form."));
  Make("actShowBinaryFile", QStringLiteral("Show binary File"));
  Make("actEraseChip", QStringLiteral("Erase Chip"));
  Make("actDeviceErasePage", QStringLiteral("Erase Page"));
  Make("actDeviceEraseMultiplePages", QStringLiteral("Erase Flash Pages"));
  Make("actTargetRestart", QStringLiteral("Restart Target"), restartHint);
  Make("actTargetKeepReset", QStringLiteral("Keep Reset Target"));
  Make("actVerifyFlashMemory", QStringLiteral("Verify flash memory"));
  Make("actIdentifyFlashMemoryAtmel", QStringLiteral("Identify ESC"));
  Make("actEditFuses", QStringLiteral("Edit ATmega Fuses"),
       QStringLiteral("Show Fuse Editor Dialog for ATmega\\nusing AVRDude  ISP interface"));
  Make("actAtmEditFuses", QStringLiteral("Edit ATmaga Fuses"));
  Make("actCheckMultiESC", QStringLiteral("Check"));
  // Copy and paste start hidden; the settings page's buttons follow their visibility.
  Make("actCopyQuorix", QStringLiteral("Copy"),
       QStringLiteral("Copy current Quorix paramter values to clipboard"))
      ->setVisible(false);
  Make("actPasteQuorix", QStringLiteral("Paste"),
       QStringLiteral("Paste Quorix paramter values from clipboard"))
      ->setVisible(false);
  // The last two arguments make both sync actions checkable; the motor direction starts unchecked
  // and the throttle starts checked.
  Make("actMergeMotorDir", QStringLiteral("Sync motor direction to Multiple ESC"), {}, true, false);
  Make("actMergeThrottle", QStringLiteral("Sync Min/Center/Max throttle to Multiple ESC"), {}, true, true);
  Make("actSaveSetupToIniFile", QStringLiteral("Save setup to ini file"))->setShortcut(QKeySequence::Save);
  Make("actReadSetupFromIniFile", QStringLiteral("Read Setup from ini file"))
      ->setShortcut(QKeySequence::Open);
  Make("actAtmSaveSetupAsEEpromFile", QStringLiteral("Save Setup as EEprom File"));
  Make("actSaveSetupToHexFile", QStringLiteral("Save Setup into Hex File"),
       QStringLiteral("Save the settings into the firmware image they were read from, as a new hex file"));
  Make("actReadSetupFromHexFile", QStringLiteral("Read Setup From Hex File"));
  Make("actDesignSimple", QStringLiteral("Design simple"), {}, true);
  Make("actSelectValBackColor", QStringLiteral("Select Value Background Colour"));
  Make("actShowSuccessMsg", QStringLiteral("Show Success Infos"), {}, true, true);
  Make("actExpertMode", QStringLiteral("Expert Mode"), {}, true);
  Make("actQuorixRevisionCheckDisabled", QStringLiteral("Disable Quorix Revision check"), {}, true);
  Make("actLogOn", QStringLiteral("Enable log"), {}, true)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  Make("actLogStayOnTop", QStringLiteral("Log stay on top"), {}, true);
  Make("actScreenshot", QStringLiteral("Save Screenshot"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  Make("actShowAbout", QStringLiteral("About..."));
  Make("actSetupArduinoUSBLinker", QStringLiteral("Setup ArduinoUSBLinker"),
       QStringLiteral("Read and write the signal pin, bit time and baud rate of the ArduinoUSBLinker on the "
                      "selected port"));
  Make("actCheckForUpdate", QStringLiteral("Check for QuorixSuite update"));
  Make("actCheckForUpdateEnabled", QStringLiteral("Daily check for QuorixSuite updates"), {}, true, true);
  Make("actExit", QStringLiteral("Exit"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  Make("actHelpOnControl", QStringLiteral("Help on this control"))->setShortcut(QKeySequence::HelpContents);
  interfaceGroup_ = new QActionGroup(window_);
  // ExclusiveOptional allows at most one checked interface action, and also none.
  interfaceGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (const InterfaceRow& row : InterfaceCatalogue()) {
    // The None row gets no action.
    if (row.id == InterfaceId::None) continue;
    QAction* a = Make(row.action, QLatin1String(row.label) + QLatin1Char(' ') + QLatin1String(row.caption),
                      row.UnavailableText(), true);
    // The stored form of the id is kept so CheckInterface can map an action back to its interface.
    a->setData(StoredInterface(row.id));
    // Whether the program has the interface's connection never changes while it runs.
    a->setEnabled(row.available());
    interfaceGroup_->addAction(a);
  }
}

ActionStates WindowActions::Apply(const WindowState& state) {
  const ActionStates states = ComputeActionStates(state);
  for (const auto& [name, rule] : states) {
    // Rules whose name has no action are skipped.
    if (QAction* a = Action(name)) a->setEnabled(rule.enabled && !NotOfferedYet().contains(name));
  }
  // The not-offered actions are disabled even when ComputeActionStates has no rule for them.
  for (const QString& name : NotOfferedYet()) Action(name)->setEnabled(false);
  return states;
}

void WindowActions::CheckInterface(InterfaceId selected) {
  // Every interface action is set explicitly, so the one checked before is unchecked as well.
  for (QAction* a : interfaceGroup_->actions())
    a->setChecked(InterfaceFromStored(a->data().toInt()) == selected);
}

void WindowActions::ShowFamilyActions(McuFamilyKind family) {
  for (QAction* a : std::as_const(actions_)) {
    const QString upper = a->objectName().toUpper();
    // Names containing SILABS or _SIL_ are skipped, so the interface actions keep their visibility
    // for every family.
    if (upper.contains(QLatin1String("SILABS")) || upper.contains(QLatin1String("_SIL_")))
      continue;  // the interface actions stay listed
    // Actions without the ACTATM prefix keep their visibility.
    if (upper.startsWith(QLatin1String("ACTATM"))) a->setVisible(family == McuFamilyKind::Atmel);
  }
}

bool WindowActions::Hold() {
  // Post-increment: only the outermost Hold records and disables; nested Holds return false and
  // change nothing.
  if (holds_++ > 0) return false;
  // Clearing drops the record of an earlier hold before the new one is taken.
  enabledBeforeHold_.clear();
  for (QAction* a : std::as_const(actions_)) {
    // The state is recorded before disabling, so Release can restore it.
    enabledBeforeHold_.insert(a, a->isEnabled());
    a->setEnabled(false);
  }
  return true;
}

bool WindowActions::Release() {
  // Only the Release that brings the count back to zero restores the actions and returns true;
  // e.g. Hold, Hold, Release returns false, and the next Release returns true.
  if (--holds_ > 0) return false;
  for (auto it = enabledBeforeHold_.cbegin(); it != enabledBeforeHold_.cend(); ++it)
    it.key()->setEnabled(it.value());
  return true;
}

}  // namespace quorix
