#include "settings/SettingsServices.h"

#include "settings/EscLayoutList.h"
#include "settings/SettingsTranslator.h"

namespace quorix {

bool RevisionCheckDisabled = false;

namespace {

const EscLayoutLookup* g_layouts = nullptr;
const FirmwareLookup* g_firmware = nullptr;
const FirmwareLookup* g_defaultFirmware = nullptr;

// The firmware lookup before a catalogue exists: it knows no firmware.
class NoFirmware : public FirmwareLookup {
 public:
  int FindFirmware(int, int, int) const override { return -1; }
  std::optional<FirmwareDefaultValues> FirmwareDefaults(int) const override { return std::nullopt; }
};
SettingsTranslation* g_translator = nullptr;
McuFamilyKind g_family = McuFamilyKind::None;

}  // namespace

namespace SettingsServices {

// The process-wide layout list unless another lookup is installed.
const EscLayoutLookup& Layouts() {
  return g_layouts ? *g_layouts : ESCLayouts();
}

// The process-wide firmware catalogue unless another lookup is installed.
const FirmwareLookup& Firmware() {
  static const NoFirmware none;
  if (g_firmware) return *g_firmware;
  return g_defaultFirmware ? *g_defaultFirmware : none;
}

SettingsTranslation& Translator() {
  static SettingsTranslator standard;
  return g_translator ? *g_translator : standard;
}

void SetLayouts(const EscLayoutLookup* layouts) {
  g_layouts = layouts;
}
void SetFirmware(const FirmwareLookup* firmware) {
  g_firmware = firmware;
}
void SetDefaultFirmware(const FirmwareLookup* firmware) {
  g_defaultFirmware = firmware;
}
void SetTranslator(SettingsTranslation* translator) {
  g_translator = translator;
}

McuFamilyKind SelectedMcuFamily() {
  return g_family;
}
void SetSelectedMcuFamily(McuFamilyKind family) {
  g_family = family;
}

}  // namespace SettingsServices

}  // namespace quorix
