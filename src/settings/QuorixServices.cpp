#include "settings/QuorixServices.h"

#include "logging/amMisc.h"

bool RevisionCheckDisabled = false;

namespace {

class TNoLayouts : public IEscLayoutLookup {
 public:
  int FindLayout(const QString&) const override { return 0; }
  std::optional<TLayoutFacts> LayoutFacts(int) const override { return std::nullopt; }
};

class TNoFirmware : public IFirmwareLookup {
 public:
  int FindFirmware(int, int, int) const override { return -1; }
  std::optional<TFirmwareDefaults> FirmwareDefaults(int) const override { return std::nullopt; }
};

class TNoTranslator : public ISettingsTranslator {
 public:
  bool Translate(const TQuorix&, TQuorix&, bool showMessages, bool, bool, bool, QString& message) override {
    message = ConvertLineBreaks(
        QStringLiteral("Unable to translate parameters!\\nReason: no translation between revisions is available."));
    if (showMessages) ErrorBox(message);
    return false;
  }
};

const IEscLayoutLookup* g_layouts = nullptr;
const IFirmwareLookup* g_firmware = nullptr;
ISettingsTranslator* g_translator = nullptr;
TMcuFamily g_family = TMcuFamily::None;

}  // namespace

namespace QuorixServices {

const IEscLayoutLookup& Layouts() {
  static const TNoLayouts none;
  return g_layouts ? *g_layouts : none;
}

const IFirmwareLookup& Firmware() {
  static const TNoFirmware none;
  return g_firmware ? *g_firmware : none;
}

ISettingsTranslator& Translator() {
  static TNoTranslator none;
  return g_translator ? *g_translator : none;
}

void SetLayouts(const IEscLayoutLookup* layouts) { g_layouts = layouts; }
void SetFirmware(const IFirmwareLookup* firmware) { g_firmware = firmware; }
void SetTranslator(ISettingsTranslator* translator) { g_translator = translator; }

TMcuFamily SelectedMcuFamily() { return g_family; }
void SetSelectedMcuFamily(TMcuFamily family) { g_family = family; }

}  // namespace QuorixServices
