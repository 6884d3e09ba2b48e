#pragma once

#include <QString>
#include <QStringList>

#include "settings/ParameterCatalogue.h"

namespace quorix {

// The motor and gear setups of the governor calculator, kept in two INI files of the settings folder:
// "MotorGovSetup.txt" holds one section per setup name with the six inputs, "ESCMotorSetup.cfg" one section
// per ESC name with the key "MotorSetup", the setup that ESC last used. A file that is missing or cannot be
// read is an empty one; every write replaces the file as a whole (never half-written).
class MotorSetupStore {
 public:
  static constexpr const char* kSetupsFile = "MotorGovSetup.txt";
  static constexpr const char* kEscSetupsFile = "ESCMotorSetup.cfg";
  // The section of an ESC without a name.
  static constexpr const char* kUnnamedEsc = "UNKNOWN";

  // The files in `folder` (ending in a separator); empty: the settings folder.
  explicit MotorSetupStore(const QString& folder = {});

  QString SetupsFileName() const { return folder_ + QLatin1String(kSetupsFile); }
  QString EscSetupsFileName() const { return folder_ + QLatin1String(kEscSetupsFile); }

  // The setup names, in file order.
  QStringList SetupNames() const;
  // Loads the named setup into `setup`; keys the section lacks keep the values given. False when there is
  // no such setup.
  bool LoadSetup(const QString& name, ParameterCatalogue::MotorGearSetup& setup) const;
  // Stores the six inputs under `name`. False when the name cannot be a section name (empty, "]" in it) or
  // the file cannot be written.
  bool StoreSetup(const QString& name, const ParameterCatalogue::MotorGearSetup& setup) const;

  // The setup to show for the ESC named `escName` (trimmed): the name, else `listText`, else "unknown" is
  // looked up in the ESC file; without such a section the looked-up name itself is the setup name, a
  // section without the key gives "UNKNOWN".
  QString SetupNameForEsc(const QString& escName, const QString& listText) const;
  // Remembers `setupName` as the setup of the ESC named `escName` (its section: the trimmed name, or
  // "UNKNOWN" when empty). False when the names cannot be written or the file cannot be written.
  bool StoreSetupForEsc(const QString& escName, const QString& setupName) const;

 private:
  QString folder_;
};

}  // namespace quorix
