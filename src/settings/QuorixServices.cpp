/*
 * Holds the process-wide hooks the settings code consults: installed layout, firmware and
 * translator objects, the selected MCU family and the revision-check flag. Each accessor returns
 * the installed object, or a built-in default when none is installed. The setters store the
 * pointer without owning it, so an installed object must outlive its use. Passing nullptr goes
 * back to the default.
 */
#include "settings/QuorixServices.h"

#include "firmware/HexRes.h"
#include "settings/QuorixESCs.h"
#include "settings/QuorixTranslators.h"

bool RevisionCheckDisabled = false;

namespace {

const IEscLayoutLookup* g_layouts = nullptr;
const IFirmwareLookup* g_firmware = nullptr;
ISettingsTranslator* g_translator = nullptr;
TMcuFamily g_family = TMcuFamily::None;

}  // namespace

namespace QuorixServices {

// The process-wide layout list unless another lookup is installed.
const IEscLayoutLookup& Layouts() { return g_layouts ? *g_layouts : ESCLayouts(); }

// The process-wide firmware catalogue unless another lookup is installed.
const IFirmwareLookup& Firmware() { return g_firmware ? *g_firmware : FirmwareLibrary(); }

ISettingsTranslator& Translator() {
  // The default translator is constructed on the first call, even when another translator is
  // installed.
  static TQuorixTranslator standard;
  return g_translator ? *g_translator : standard;
}

void SetLayouts(const IEscLayoutLookup* layouts) { g_layouts = layouts; }
void SetFirmware(const IFirmwareLookup* firmware) { g_firmware = firmware; }
void SetTranslator(ISettingsTranslator* translator) { g_translator = translator; }

TMcuFamily SelectedMcuFamily() { return g_family; }
void SetSelectedMcuFamily(TMcuFamily family) { g_family = family; }

}  // namespace QuorixServices
