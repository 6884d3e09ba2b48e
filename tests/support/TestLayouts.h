#pragma once

#include <QList>

#include "settings/SettingsServices.h"

namespace quorix {

// A small ESC layout list for tests; index 0 is the placeholder that never matches. XP_7A runs damped from
// layout revision 14, Plain_12A never, Bec_18A has two BEC steps, Damped_6A runs damped from revision 7.
class TestLayouts : public EscLayoutLookup {
 public:
  TestLayouts() {
    entries_ = {{QStringLiteral("placeholder"), {}, 0, 0},
                {QStringLiteral("XP_7A"), QStringLiteral("Test XP 7A"), 14, 0},
                {QStringLiteral("Plain_12A"), QStringLiteral("Test plain 12A"), 255, 0},
                {QStringLiteral("Bec_18A"), QStringLiteral("Test 18A with BEC"), 255, 2},
                {QStringLiteral("Damped_6A"), QStringLiteral("Test damped 6A"), 7, 0}};
  }
  int FindLayout(const QString& name) const override {
    for (int i = 0; i < entries_.size(); ++i)
      if (entries_[i].Name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return 0;
  }
  std::optional<EscLayoutFacts> LayoutFacts(int index) const override {
    if (index <= 0 || index >= entries_.size()) return std::nullopt;
    return entries_[index];
  }

 private:
  QList<EscLayoutFacts> entries_;
};

}  // namespace quorix
