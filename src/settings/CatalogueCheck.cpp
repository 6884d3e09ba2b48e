/*
 * Compares each setting byte shown on the settings page with the range the parameter catalogue
 * describes for it. The out-of-range settings become text lines for a warning box or a yes/no
 * question. ValuesOutsideCatalogue relies on AllowedValuesIfOutside, both for the check and for
 * the range text.
 */
#include "settings/CatalogueCheck.h"

#include "base/MessageBoxes.h"
#include "settings/ParameterCatalogue.h"

namespace quorix {

namespace {

QString OutsideText(const QStringList& lines) {
  return QStringLiteral("These settings hold values that the ESC's firmware does not offer:\n") +
         lines.join(QLatin1Char('\n'));
}

}  // namespace

std::optional<QString> AllowedValuesIfOutside(const EscSettings& q, EepParam param) {
  // The name parameter is never checked.
  if (param == EepParam::Eep_Name || !ParameterCatalogue::IsShownOnPage(q, param)) return std::nullopt;
  const std::optional<ParameterCatalogue::ParamView> view = ParameterCatalogue::DescribeParam(q, param);
  if (!view || (view->Value >= view->Min && view->Value <= view->Max)) return std::nullopt;
  // Adjacent bounds read as alternatives and others as a range: 0 and 1 give "0 or 1", while 1 and
  // 3 give "1 to 3".
  return QStringLiteral("%1 %2 %3")
      .arg(view->Min)
      .arg(view->Max == view->Min + 1 ? QStringLiteral("or") : QStringLiteral("to"))
      .arg(view->Max);
}

QStringList ValuesOutsideCatalogue(const EscSettings& q, const EscSettings* before) {
  QStringList lines;
  for (const EepParam param : ParameterCatalogue::SettingsPageOrder()) {
    const std::optional<QString> allowed = AllowedValuesIfOutside(q, param);
    if (!allowed) continue;
    const int value = *q.ParamByte(param);
    // A `before` that lacks the byte does not drop the line.
    if (before && before->ParamByte(param) && *before->ParamByte(param) == value) continue;
    lines << QStringLiteral("%1=%2 (%3: %4)")
                 .arg(EepParamName(param))
                 .arg(value)
                 .arg(ParameterCatalogue::DescribeParam(q, param)->Caption.trimmed(), *allowed);
  }
  return lines;
}

void WarnValuesOutsideCatalogue(const EscSettings& q) {
  const QStringList lines = ValuesOutsideCatalogue(q);
  if (!lines.isEmpty())
    MessageBox(OutsideText(lines) + QStringLiteral("\n\nAn ESC is written with them only when you agree."),
               MsgKind::Warning, MsgButtons::OK);
}

bool ConfirmValuesOutsideCatalogue(const QStringList& lines) {
  if (lines.isEmpty()) return true;
  return MessageBox(OutsideText(lines) + QStringLiteral("\n\nWrite them to the ESC anyway?"),
                    MsgKind::Confirmation, MsgButtons::YesNo) == MsgResult::Yes;
}

}  // namespace quorix
