#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "settings/IniFile.h"

namespace quorix {

// The program's configuration store: an INI file in the settings folder, "QuorixSuite.cfg" for the
// window. Values without a section go to "Diverse". Booleans are written as "TRUE"/"FALSE" and read from
// TRUE, YES, Y / FALSE, NO, N (or a number). Every write goes to the file at once (inside a Batch, once
// when the batch ends), made on the file as it is then: two stores on one file (the window's and a
// dialog's) keep each other's values. A missing file or key reads as the default given. A file that
// cannot be written leaves the value in memory and is reported by the write's result, so that the
// program keeps running on a read-only settings folder; a file that exists but cannot be read gives the
// defaults and is never overwritten.
class ConfigStore {
 public:
  static constexpr const char* kDefaultSection = "Diverse";

  explicit ConfigStore(const QString& fileName);

  // SettingsFolder() + the program's name + ".cfg".
  static QString ProgramFileName();
  // SettingsFolder() + name.
  static QString SettingsFileName(const QString& name);

  const QString& FileName() const { return ini_.FileName(); }

  QString ReadString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
  int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
  bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;
  bool ValueExists(const QString& section, const QString& key) const;

  bool WriteString(const QString& section, const QString& key, const QString& value);
  bool WriteInteger(const QString& section, const QString& key, int value);
  bool WriteBool(const QString& section, const QString& key, bool value);

  // While a Batch lives, writes change the values in memory only and report success; the file is written
  // once when the outermost batch ends, if anything was written. For a group of values stored together,
  // such as the window's state on closing: one file write and one flush to disk in place of one per key.
  class Batch {
   public:
    explicit Batch(ConfigStore& store);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    ConfigStore& store_;
  };

  // The same in the default section.
  QString ReadString(const QString& key, const QString& defaultValue = {}) const;
  int ReadInteger(const QString& key, int defaultValue) const;
  bool ReadBool(const QString& key, bool defaultValue) const;
  bool WriteString(const QString& key, const QString& value);
  bool WriteInteger(const QString& key, int value);
  bool WriteBool(const QString& key, bool value);

 private:
  // Makes `change` on the values in memory and saves it.
  bool Write(std::function<void(IniFile&)> change);
  bool Save();

  IniFile ini_;
  // The writes made since the file was last saved.
  std::vector<std::function<void(IniFile&)>> unsaved_;
  int batchDepth_ = 0;
  bool unreadable_ = false;
  bool saveFailed_ = false;
};

}  // namespace quorix
