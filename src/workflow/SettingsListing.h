#pragma once

#include <QString>
#include <vector>

namespace quorix {

class EscSettings;

// One setting as the settings page shows it.
struct SettingRow {
  QString identifier;  // "Eep_Pgm_Beep_Strength"
  QString caption;
  QString value;  // the byte as a decimal number; the name itself for Eep_Name
  QString valueText;
  QString hint;
};

// The settings of `q` that the settings page shows, in its order.
std::vector<SettingRow> SettingsListing(const EscSettings& q);

}  // namespace quorix
