/*
 * Builds the settings page rows in the catalogue's page order. Parameters the page hides for q, or
 * that have no description, are skipped. The value column holds the byte in decimal, or the name
 * text for Eep_Name.
 */
#include "workflow/SettingsListing.h"

#include "settings/EscSettings.h"
#include "settings/ParameterCatalogue.h"

namespace quorix {

std::vector<SettingRow> SettingsListing(const EscSettings& q) {
  std::vector<SettingRow> rows;
  for (const EepParam param : ParameterCatalogue::SettingsPageOrder()) {
    if (!ParameterCatalogue::IsShownOnPage(q, param)) continue;
    const std::optional<ParameterCatalogue::ParamView> view = ParameterCatalogue::DescribeParam(q, param);
    if (!view) continue;
    rows.push_back({EepParamName(param), view->Caption,
                    param == EepParam::Eep_Name ? q.Name : QString::number(view->Value), view->ValueText,
                    view->Hint});
  }
  return rows;
}

}  // namespace quorix
