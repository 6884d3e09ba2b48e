/*
 * Stores named motor and gear setups and the setup each ESC last used, in two INI files under the
 * store's folder. Every read opens the file afresh through IniFile::OpenReadable and keeps nothing
 * in memory. Every write goes through Update, which opens the file, applies a change and then
 * writes the whole file back. The six setup fields are mapped to INI keys once, in kSetupKeys,
 * which both LoadSetup and StoreSetup walk.
 */
#include "settings/MotorSetupStore.h"

#include <optional>
#include <stdexcept>

#include "base/DataFolder.h"
#include "base/Errors.h"
#include "settings/IniFile.h"

namespace quorix {

namespace {

using MotorGearSetup = ParameterCatalogue::MotorGearSetup;

// Pairs an INI key with a pointer to an int member of MotorGearSetup, so one loop can read or
// write any field through setup.*field.
struct SetupKey {
  const char* key;
  int MotorGearSetup::*field;
};
// The order here is the key order a newly created section gets, because IniFile appends missing
// keys.
constexpr SetupKey kSetupKeys[] = {
    {"LipoCells", &MotorGearSetup::LipoCells},
    {"KV", &MotorGearSetup::KV},
    {"Pole", &MotorGearSetup::Poles},
    {"Teeth", &MotorGearSetup::PinionTeeth},
    {"MainGearTeeth", &MotorGearSetup::MainGearTeeth},
    {"KVCompensation", &MotorGearSetup::KVCompensation},
};
constexpr const char* kMotorSetupKey = "MotorSetup";

// Runs the changes on the file and writes it; false when a name is unusable or the file cannot be read or
// written (an unreadable file is not overwritten).
template <typename Change>
bool Update(const QString& fileName, Change change) {
  // The file is opened before `change` runs, so a file that exists but cannot be read fails here
  // and is never replaced by a file holding only the new keys.
  std::optional<IniFile> ini = IniFile::OpenReadable(fileName);
  if (!ini) return false;
  try {
    change(*ini);
    ini->UpdateFile();
  } catch (const std::invalid_argument&) {
    // A bad section or key name throws before UpdateFile is reached, so nothing is written.
    return false;
  } catch (const OperationError&) {
    return false;
  }
  return true;
}

}  // namespace

MotorSetupStore::MotorSetupStore(const QString& folder)
    : folder_(folder.isEmpty() ? SettingsFolder() : folder) {}

QStringList MotorSetupStore::SetupNames() const {
  const std::optional<IniFile> ini = IniFile::OpenReadable(SetupsFileName());
  if (!ini) return {};
  QStringList names = ini->Sections();
  // Drops the nameless section that holds the lines before the first header, so it is not offered
  // as a setup name.
  names.removeAll(QString());
  return names;
}

bool MotorSetupStore::LoadSetup(const QString& name, MotorGearSetup& setup) const {
  const std::optional<IniFile> ini = IniFile::OpenReadable(SetupsFileName());
  if (!ini || name.trimmed().isEmpty() || !ini->SectionExists(name)) return false;
  for (const SetupKey& k : kSetupKeys)
    setup.*k.field = ini->ReadInteger(name, QLatin1String(k.key), setup.*k.field);
  return true;
}

bool MotorSetupStore::StoreSetup(const QString& name, const MotorGearSetup& setup) const {
  return Update(SetupsFileName(), [&](IniFile& ini) {
    for (const SetupKey& k : kSetupKeys) ini.WriteInteger(name, QLatin1String(k.key), setup.*k.field);
  });
}

QString MotorSetupStore::SetupNameForEsc(const QString& escName, const QString& listText) const {
  QString key = escName.trimmed();
  if (key.isEmpty()) key = listText.trimmed();
  // IniFile finds sections whatever their case, so this fallback name also finds a section written
  // as kUnnamedEsc.
  if (key.isEmpty()) key = QStringLiteral("unknown");
  const std::optional<IniFile> ini = IniFile::OpenReadable(EscSetupsFileName());
  if (!ini || !ini->SectionExists(key)) return key;
  return ini->ReadString(key, QLatin1String(kMotorSetupKey), QLatin1String(kUnnamedEsc));
}

bool MotorSetupStore::StoreSetupForEsc(const QString& escName, const QString& setupName) const {
  // Trims the name before using it, so " ESC1 " and "ESC1" share one section.
  const QString section = escName.trimmed().isEmpty() ? QLatin1String(kUnnamedEsc) : escName.trimmed();
  return Update(EscSetupsFileName(),
                [&](IniFile& ini) { ini.WriteString(section, QLatin1String(kMotorSetupKey), setupName); });
}

}  // namespace quorix
