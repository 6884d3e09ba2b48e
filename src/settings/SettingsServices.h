#pragma once

#include <QString>
#include <optional>

namespace quorix {

class EscSettings;

// The outside knowledge the settings block consults: the ESC layout list, the firmware catalogue, the
// translator between firmware revisions and the application's selections. Each is a small interface with a
// process-wide default that tests (or another owner) can replace.

// What the decoder needs from one entry of the ESC layout list.
struct EscLayoutFacts {
  QString Name;
  QString Description;
  int DampedMinRevision = 0;
  int BecSteps = 0;
};

class EscLayoutLookup {
 public:
  virtual ~EscLayoutLookup() = default;
  // Case-insensitive exact match; the index, or 0 or less when not found.
  virtual int FindLayout(const QString& name) const = 0;
  virtual std::optional<EscLayoutFacts> LayoutFacts(int index) const = 0;
};

// What the decoder needs from one entry of the firmware catalogue.
struct FirmwareDefaultValues {
  int StartupPower = 11;
  int StartupMethod = 1;
  int SpoolupTime = 9;
};

class FirmwareLookup {
 public:
  virtual ~FirmwareLookup() = default;
  // The entry for (firmware revision x 10, layout index, ESC mode), or -1.
  virtual int FindFirmware(int firmwareRevision, int layoutIndex, int escMode) const = 0;
  virtual std::optional<FirmwareDefaultValues> FirmwareDefaults(int entryIndex) const = 0;
};

class SettingsTranslation {
 public:
  virtual ~SettingsTranslation() = default;
  // Carries source's parameters onto destination (whose identity stays); false with `message` set when
  // it cannot.
  virtual bool Translate(const EscSettings& source, EscSettings& destination, bool showMessages,
                         bool includeThrottle, bool includeDirection, bool copyName, QString& message) = 0;
};

enum class McuFamilyKind { None = 0, SiLabs = 1, Atmel = 2 };

namespace SettingsServices {

const EscLayoutLookup& Layouts();
const FirmwareLookup& Firmware();
SettingsTranslation& Translator();

// Install (not owned) or, with nullptr, go back to the process-wide defaults.
void SetLayouts(const EscLayoutLookup* layouts);
void SetFirmware(const FirmwareLookup* firmware);
void SetTranslator(SettingsTranslation* translator);
// The process-wide firmware catalogue registers itself here when it is first used (it lives in a layer
// above this one); until then the default firmware lookup finds nothing.
void SetDefaultFirmware(const FirmwareLookup* firmware);

// The MCU family of the interface currently selected in the application.
McuFamilyKind SelectedMcuFamily();
void SetSelectedMcuFamily(McuFamilyKind family);

}  // namespace SettingsServices

// While set, every decode accepts unlisted layouts and newer revisions ("Disable Quorix Revision check").
extern bool RevisionCheckDisabled;

}  // namespace quorix
