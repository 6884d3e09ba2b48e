/*
 * Keeps program settings in an INI file and reads from an IniFile held in memory. Each write
 * changes that copy, joins `unsaved_` and triggers Save. Save reads the file again, applies every
 * unsaved change to it, writes it and takes it as the new copy. A Batch holds off saving until the
 * outermost batch ends. A file that was unreadable at construction is never written.
 */
#include "settings/ConfigStore.h"

#include "base/DataFolder.h"
#include "base/Errors.h"
#include "base/SystemInfo.h"
#include "logging/Log.h"

namespace quorix {

// The store starts with an empty IniFile and takes the file only when it opens as readable.
ConfigStore::ConfigStore(const QString& fileName) : ini_(QString()) {
  if (std::optional<IniFile> ini = IniFile::OpenReadable(fileName))
    ini_ = std::move(*ini);
  else
    unreadable_ = true;  // the defaults apply, and the file is left as it is
}

QString ConfigStore::ProgramFileName() {
  return SettingsFileName(ProductName() + QStringLiteral(".cfg"));
}

QString ConfigStore::SettingsFileName(const QString& name) {
  return SettingsFolder() + name;
}

QString ConfigStore::ReadString(const QString& section, const QString& key,
                                const QString& defaultValue) const {
  return ini_.ReadString(section, key, defaultValue);
}

int ConfigStore::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
  return ini_.ReadInteger(section, key, defaultValue);
}

bool ConfigStore::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
  return ini_.ReadBool(section, key, defaultValue);
}

bool ConfigStore::ValueExists(const QString& section, const QString& key) const {
  return ini_.ValueExists(section, key);
}

bool ConfigStore::WriteString(const QString& section, const QString& key, const QString& value) {
  // The lambdas capture by value, so a replay in a later Save still has the section, key and
  // value.
  return Write([=](IniFile& ini) { ini.WriteString(section, key, value); });
}

bool ConfigStore::WriteInteger(const QString& section, const QString& key, int value) {
  return Write([=](IniFile& ini) { ini.WriteInteger(section, key, value); });
}

bool ConfigStore::WriteBool(const QString& section, const QString& key, bool value) {
  return Write([=](IniFile& ini) { ini.WriteBool(section, key, value, IniFile::BoolStyle::Words); });
}

QString ConfigStore::ReadString(const QString& key, const QString& defaultValue) const {
  // The overloads without a section use `kDefaultSection`.
  return ReadString(QLatin1String(kDefaultSection), key, defaultValue);
}
int ConfigStore::ReadInteger(const QString& key, int defaultValue) const {
  return ReadInteger(QLatin1String(kDefaultSection), key, defaultValue);
}
bool ConfigStore::ReadBool(const QString& key, bool defaultValue) const {
  return ReadBool(QLatin1String(kDefaultSection), key, defaultValue);
}
bool ConfigStore::WriteString(const QString& key, const QString& value) {
  return WriteString(QLatin1String(kDefaultSection), key, value);
}
bool ConfigStore::WriteInteger(const QString& key, int value) {
  return WriteInteger(QLatin1String(kDefaultSection), key, value);
}
bool ConfigStore::WriteBool(const QString& key, bool value) {
  return WriteBool(QLatin1String(kDefaultSection), key, value);
}

ConfigStore::Batch::Batch(ConfigStore& store) : store_(store) {
  ++store_.batchDepth_;
}

ConfigStore::Batch::~Batch() {
  // Only the outermost batch saves, and only when something changed. For example, nested batches
  // move the depth 2→1 without saving, then 1→0 and save.
  if (--store_.batchDepth_ > 0 || store_.unsaved_.empty()) return;
  store_.Save();
}

bool ConfigStore::Write(std::function<void(IniFile&)> change) {
  change(ini_);
  // A change stays recorded until a Save succeeds, so a deferred or failed save replays it next
  // time.
  unsaved_.push_back(std::move(change));
  return Save();
}

bool ConfigStore::Save() {
  // Inside a batch a write reports success even though the file is written only later.
  if (batchDepth_ > 0) return true;
  if (unreadable_) return false;
  try {
    // The writes are made again on the file as it is now, which another store may have saved since
    // this one read it; a file that cannot be read now is left as it is.
    IniFile current(ini_.FileName());
    for (const auto& change : unsaved_) change(current);
    current.UpdateFile();
    // Taking the merged file as the copy lets reads see what another store saved.
    ini_ = std::move(current);
    // The record is cleared only after UpdateFile succeeded.
    unsaved_.clear();
    return true;
  } catch (const OperationError& e) {
    // The program goes on without its stored state; the log says why, once.
    if (!saveFailed_ && LogActive()) LogRedLn(e.Text());
    // Later failures log nothing, and their changes stay in `unsaved_`.
    saveFailed_ = true;
    return false;
  }
}

}  // namespace quorix
