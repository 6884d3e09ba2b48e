#pragma once

#include <QHash>
#include <QString>

#include "app/ui/ActionRules.h"
#include "workflow/InterfaceCatalogue.h"

class QAction;
class QActionGroup;
class QWidget;

namespace quorix {

// The main window's actions, found by their object names: made with their captions, hints and shortcuts
// (one checkable action per interface of the catalogue, in one exclusive group), enabled by the action
// rules on each idle pass, and all held disabled while a connection works.
class WindowActions {
 public:
  // The actions belong to `window`.
  explicit WindowActions(QWidget* window);

  QAction* Action(const QString& name) const { return actions_.value(name); }
  QActionGroup* InterfaceGroup() const { return interfaceGroup_; }

  // Enables the actions as the rules say for `state` (the interfaces this program can use; none of the
  // actions not offered yet) and gives the rules back for the controls that follow them.
  ActionStates Apply(const WindowState& state);
  // Checks the action of the selected interface only.
  void CheckInterface(InterfaceId selected);
  // The actions of one MCU family ("actAtm...") are shown for that family only.
  void ShowFamilyActions(McuFamilyKind family);

  // Holds every action disabled; true for the first of nested holds.
  bool Hold();
  // Ends a hold; true when the last one ended and each action is enabled as it was before.
  bool Release();
  bool Held() const { return holds_ > 0; }

 private:
  QAction* Make(const char* name, const QString& caption, const QString& hint = {}, bool checkable = false,
                bool checked = false);
  void MakeActions();

  QWidget* window_;
  QHash<QString, QAction*> actions_;
  QActionGroup* interfaceGroup_ = nullptr;
  int holds_ = 0;
  QHash<QAction*, bool> enabledBeforeHold_;
};

}  // namespace quorix
