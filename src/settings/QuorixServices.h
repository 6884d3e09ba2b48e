#pragma once

#include <QString>
#include <optional>

class TQuorix;

// The outside knowledge the settings block consults: the ESC layout list, the firmware catalogue, the
// translator between firmware revisions and the application's selections. Each is a small interface with a
// process-wide default that tests (or another owner) can replace.

// What the decoder needs from one entry of the ESC layout list.
struct TLayoutFacts {
  QString Name;
  QString Description;
  int DampedMinRevision = 0;
  int BecSteps = 0;
};

class IEscLayoutLookup {
 public:
  virtual ~IEscLayoutLookup() = default;
  // Case-insensitive exact match; the index, or 0 or less when not found.
  virtual int FindLayout(const QString& name) const = 0;
  virtual std::optional<TLayoutFacts> LayoutFacts(int index) const = 0;
};

// What the decoder needs from one entry of the firmware catalogue.
struct TFirmwareDefaults {
  int StartupPower = 11;
  int StartupMethod = 1;
  int SpoolupTime = 9;
};

class IFirmwareLookup {
 public:
  virtual ~IFirmwareLookup() = default;
  // The entry for (firmware revision x 10, layout index, ESC mode), or -1.
  virtual int FindFirmware(int firmwareRevision, int layoutIndex, int escMode) const = 0;
  virtual std::optional<TFirmwareDefaults> FirmwareDefaults(int entryIndex) const = 0;
};

class ISettingsTranslator {
 public:
  virtual ~ISettingsTranslator() = default;
  // Carries source's parameters onto destination (whose identity stays); false with `message` set when
  // it cannot.
  virtual bool Translate(const TQuorix& source, TQuorix& destination, bool showMessages, bool includeThrottle,
                         bool includeDirection, bool copyName, QString& message) = 0;
};

enum class TMcuFamily { None = 0, SiLabs = 1, Atmel = 2 };

namespace QuorixServices {

const IEscLayoutLookup& Layouts();
const IFirmwareLookup& Firmware();
ISettingsTranslator& Translator();

// Install (not owned) or, with nullptr, go back to the empty lookups.
void SetLayouts(const IEscLayoutLookup* layouts);
void SetFirmware(const IFirmwareLookup* firmware);
void SetTranslator(ISettingsTranslator* translator);

// The MCU family of the interface currently selected in the application.
TMcuFamily SelectedMcuFamily();
void SetSelectedMcuFamily(TMcuFamily family);

}  // namespace QuorixServices

// While set, every decode accepts unlisted layouts and newer revisions ("Disable Quorix Revision check").
extern bool RevisionCheckDisabled;
