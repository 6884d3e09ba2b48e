#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "firmware/ResourceContainer.h"
#include "settings/SettingsServices.h"

namespace quorix {

// The firmware library: the hex library file of the selected MCU family (a resource file beside the
// program holding the ESC layout list, the firmware list and the firmware images) plus a folder of
// external firmware files, gathered into one catalogue of firmware images. The catalogue gives the
// settings decoder the defaults of a firmware release and the flash workflow its images.

// One firmware image of the catalogue.
class EscSettings;

struct FirmwareEntry {
  std::int32_t ResourceNumber = -1;   // n of the resource names; -1 for an external file
  std::int32_t LayoutIndex = 0;       // into the ESC layout list
  std::int32_t EscMode = 0;           // 0 MAIN, 1 TAIL, 2 MULTI
  std::int32_t FirmwareRevision = 0;  // main x 10 + sub
  std::uint8_t LayoutRevision = 0;
  std::uint8_t DefaultStartupPower = 0;
  std::uint8_t DefaultStartupMethod = 0;
  std::uint8_t DefaultSpoolupTime = 0;
  QString RevisionText;  // "14.4"
  QString LayoutName;
  QString LayoutDescription;  // from the layout list; not stored in the firmware list
  QString FileName;           // the path of an external file; for library entries the name in the list

  bool IsExternal() const { return ResourceNumber < 0; }
  // "Main", "Tail" or "Multi".
  QString ModeName() const;

  bool operator==(const FirmwareEntry&) const = default;

  // The entry a firmware image makes: what its decoded settings block says (the resource number and file
  // name are the caller's to set).
  static FirmwareEntry FromSettings(const EscSettings& settings);
};

enum class ImageKind { Firmware = 0, Eeprom = 1 };

// "QuorixSiLabsHex.rcc" / "QuorixAtmelHex.rcc".
QString HexLibraryFileName(McuFamilyKind family);
// "QuorixSiLabsHexResList" / "QuorixAtmelHexResList".
QString FirmwareListResourceName(McuFamilyKind family);
// "QUORIX_F330_" + n (SiLabs), "QUORIX_AVR_HEX_" + n or "QUORIX_AVR_EEP_" + n (Atmel).
QString FirmwareResourceName(McuFamilyKind family, int number, ImageKind kind);
// The optional resource holding the version text of a hex library file.
inline constexpr const char* kHexLibraryVersionResource = "QuorixHexLibVersion";

// The firmware list resource (little-endian): a 32-bit count, then per entry ResourceNumber, LayoutIndex,
// EscMode and FirmwareRevision (32 bits each), LayoutRevision, DefaultStartupPower, DefaultStartupMethod
// and DefaultSpoolupTime (a byte each), and RevisionText, LayoutName and FileName (a 32-bit length and
// that many bytes each). LayoutDescription is not stored.
QByteArray FirmwareListBytes(const std::vector<FirmwareEntry>& entries);

// Reads a firmware list entry by entry; OperationError when the data ends before what it announces.
class FirmwareListReader {
 public:
  explicit FirmwareListReader(const QByteArray& data);
  std::uint32_t Count() const { return count_; }
  bool AtEnd() const { return read_ >= count_; }
  FirmwareEntry Next();

 private:
  std::uint32_t U32();
  std::uint8_t U8();
  QString Text();
  void Need(qint64 bytes) const;

  const QByteArray& data_;
  qint64 pos_ = 0;
  std::uint32_t count_ = 0;
  std::uint32_t read_ = 0;
};

// Compares texts with runs of digits taken by their value and letters without regard to case: "ESC 2"
// before "ESC 10". Negative, 0 or positive.
int CompareNatural(QStringView a, QStringView b);
// The catalogue order: firmware revision descending, layout description in natural order, mode
// ascending, file name in plain order.
bool CatalogueLess(const FirmwareEntry& a, const FirmwareEntry& b);

// The MCU family whose hex library an image needs: the family of the MCU tag of its settings block, found
// where the decoder looks for it (a bare block, or a whole SiLabs flash image); None when there is none.
McuFamilyKind LibraryFamilyOfImage(const QByteArray& image);

// The hex library of one family and the catalogue built from it and the external folder.
class FirmwareLibrary : public FirmwareLookup {
 public:
  // The folder the library files are in: the program's folder unless set.
  void SetLibraryFolder(const QString& folder) { libraryFolder_ = folder; }
  // A file used instead of the library file of `family` in the library folder (empty: that one).
  void SetLibraryFile(McuFamilyKind family, const QString& fileName) { libraryFiles_[family] = fileName; }
  QString LibraryFile(McuFamilyKind family) const;
  // The folder of external firmware files of `family` (empty: none).
  void SetExternalFolder(McuFamilyKind family, const QString& folder) { externalFolders_[family] = folder; }
  QString ExternalFolder(McuFamilyKind family) const;

  // Unloads, then loads for `family`: the library file, its layout list and firmware list, "ESC.cfg" (or
  // "BESC.cfg") of the external folder, and the external firmware files. False, with an error box, when
  // the library file is missing or cannot be loaded (the catalogue then holds nothing). Throws
  // OperationError when the firmware list disagrees with the layout list or is damaged.
  bool Load(McuFamilyKind family);
  // Frees the catalogue and the library file.
  void Unload();
  bool IsLoaded() const { return container_.has_value(); }
  McuFamilyKind Family() const { return family_; }

  int Count() const { return static_cast<int>(entries_.size()); }
  const std::vector<FirmwareEntry>& Entries() const { return entries_; }
  std::optional<FirmwareEntry> Entry(int index) const;

  // The first entry with all three equal, or -1.
  int FindFirmware(int firmwareRevision, int layoutIndex, int escMode) const override;
  int FindFirmwareByLayoutRevision(int layoutRevision, int layoutIndex, int escMode) const;
  std::optional<FirmwareDefaultValues> FirmwareDefaults(int entryIndex) const override;

  // The image of an entry: from the library's resource, or from the external file (kind Firmware: its
  // ".hex" file, Eeprom: its ".eep" file). Empty when the index is beyond the catalogue or nothing can be
  // read (SiLabs entries have no EEPROM image).
  QByteArray FirmwareImage(int index, ImageKind kind) const;
  // A resource of the loaded library file; empty when there is none (or no library is loaded).
  QByteArray ResourceText(const QString& name) const;

  // The highest firmware revision (x 10) of the external files added by the last load; 0 when none.
  int HighestExternalRevision() const { return highestExternal_; }

  struct ScanCounts {
    int found = 0;
    int skipped = 0;
    int replaced = 0;
  };
  // What the last scan of the external folder found.
  const ScanCounts& LastScan() const { return lastScan_; }

 private:
  bool LoadContainer(const QString& fileName);
  void LoadFirmwareList();
  void ScanExternalFolder(const QString& folder);
  // What one external file gives: an entry, nothing (an empty image), or a file that is skipped.
  struct Scanned {
    enum class Outcome { Entry, Empty, Skipped } result;
    FirmwareEntry entry;
  };
  Scanned ExternalEntry(const QString& fileName) const;

  QString libraryFolder_;
  std::map<McuFamilyKind, QString> libraryFiles_;
  std::map<McuFamilyKind, QString> externalFolders_;

  McuFamilyKind family_ = McuFamilyKind::None;
  std::optional<ResourceContainer> container_;
  QString containerFile_;
  std::vector<FirmwareEntry> entries_;
  int highestExternal_ = 0;
  ScanCounts lastScan_;
};

// The default folder of external firmware files: "Quorix_HexFiles/SiLabs/" or "Quorix_HexFiles/Atmel/"
// below the data folder.
QString DefaultExternalHexFolder(McuFamilyKind family);

// The process-wide firmware library, which the settings decoder consults unless another lookup is installed.
FirmwareLibrary& SharedFirmwareLibrary();

// The operations of the process-wide library; LoadFirmwareLibrary loads the selected MCU family's.
bool LoadFirmwareLibrary();
void UnloadFirmwareLibrary();
int FindFirmware(int firmwareRevision, int layoutIndex, int escMode);
int FindFirmwareByLayoutRevision(int layoutRevision, int layoutIndex, int escMode);
std::optional<FirmwareEntry> FirmwareEntryAt(int index);
QByteArray GetFirmwareImage(int index, ImageKind kind);
int HighestExternalFirmwareRevision();

// A resource of a library file; empty when it has none by that name. Names are matched exactly against
// the file's own entries, so a name holding path characters finds nothing.
QByteArray ReadResourceText(const ResourceContainer& module, const QString& name);

}  // namespace quorix
