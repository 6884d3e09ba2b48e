/*
 * Routes the settings page's file commands to a SettingsFileEditor. Saving hands it the session's
 * edited settings. Reading fills a local EscSettings, copies it into the edited settings and,
 * while nothing is connected, into the current ESC's slot too, then calls the refresh callback so
 * the page shows the result. A dropped file is dispatched by its upper-cased suffix to a read or
 * to FlashActions, with a yes/no question wherever the user's answer decides.
 */
#include "app/ui/SetupFiles.h"

#include <QFileInfo>

#include "app/ui/FlashActions.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "firmware/FirmwareLibrary.h"
#include "workflow/ConnectRead.h"
#include "workflow/EscSession.h"
#include "workflow/Target.h"

namespace quorix {

// The editor gets a callback that runs ConnectRead::LoadLibraryOf for whatever family it passes.
SetupFiles::SetupFiles(EscSession& session, Target& target, FlashActions& flash,
                       std::function<void()> refresh)
    : session_(session),
      target_(target),
      flash_(flash),
      refresh_(std::move(refresh)),
      fileEditor_([](McuFamilyKind family) { ConnectRead::LoadLibraryOf(family); }) {}

void SetupFiles::SaveToIniFile() {
  fileEditor_.SaveToIniFile(session_.EditedSettings());
}

void SetupFiles::SaveToEepFile() {
  fileEditor_.SaveToEepFile(session_.EditedSettings());
}

void SetupFiles::SaveToHexFile() {
  fileEditor_.SaveToHexFile(session_.EditedSettings());
}

// An empty fileName asks for a name; a cancelled question (empty answer) or a failed open returns
// with the edited settings untouched.
void SetupFiles::ReadFromIniFile(const QString& fileName) {
  EscSettings loaded;
  QString name = fileName;
  if (name.isEmpty()) {
    name = Messages().AskOpenFileName(SettingsFileEditor::SetupOpenQuestion());
    if (name.isEmpty()) return;
  }
  if (!fileEditor_.OpenSetupFile(name, loaded)) return;
  loaded.CopyTo(session_.EditedSettings());
  // With a target connected, the slot keeps what was read from the ESC; without one, the slot
  // takes the file's settings as well.
  if (!target_.IsTargetConnected()) loaded.CopyTo(session_.Slot(session_.CurrentEsc()).settings);
  refresh_();
}

void SetupFiles::ReadFromHexFile(const QString& fileName) {
  // The open question names the Atmel folder only for that family; any other selected family falls
  // back to SiLabs.
  const bool atmel = target_.SelectedFamily() == McuFamilyKind::Atmel;
  QString name = fileName;
  if (name.isEmpty()) {
    const McuFamilyKind family = atmel ? McuFamilyKind::Atmel : McuFamilyKind::SiLabs;
    name = Messages().AskOpenFileName(
        SettingsFileEditor::HexOpenQuestion(family, DefaultExternalHexFolder(family)));
    if (name.isEmpty()) return;
  }
  EscSettings loaded;
  if (!fileEditor_.OpenImageFile(name, loaded)) return;
  loaded.CopyTo(session_.EditedSettings());
  // Unlike the ini read, this tests the interface connection rather than the target connection.
  if (!target_.IsInterfaceConnected()) loaded.CopyTo(session_.Slot(session_.CurrentEsc()).settings);
  refresh_();
}

void SetupFiles::OpenDroppedFile(const QString& fileName) {
  const QFileInfo info(fileName);
  if (!info.isFile()) return;
  // The suffix is upper-cased, so "a.ini" and "A.INI" take the same branch.
  const QString ext = info.suffix().toUpper();
  if (ext == QLatin1String("INI")) {
    if (MessageBox(FormatMessage(QStringLiteral("Import settings from file \"%s\"?"), {fileName}),
                   MsgKind::Confirmation, MsgButtons::YesNo) == MsgResult::Yes)
      ReadFromIniFile(fileName);
  } else if (ext == QLatin1String("HEX") && target_.IsInterfaceConnected()) {
    flash_.FlashFile(fileName);
  } else if (ext == QLatin1String("HEX") || ext == QLatin1String("EEP")) {
    // Without a connected interface the settings page edits the file's settings; No offers the flash.
    const int answer =
        MessageBox(FormatMessage(QStringLiteral("Read setup from hex file \"%s\"?"), {fileName}),
                   MsgKind::Confirmation, MsgButtons::YesNo);
    // For a .eep file, answering No does nothing.
    if (answer == MsgResult::Yes)
      ReadFromHexFile(fileName);
    else if (ext == QLatin1String("HEX"))
      flash_.FlashFile(fileName);
  }
}

}  // namespace quorix
