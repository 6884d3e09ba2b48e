#pragma once

#include <QString>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace quorix {

// The window's information entries: the version history and the manuals in the "?" menu, and the
// "Quorix info" menu. Their texts are the program's own; none of them downloads anything, and the update
// check says how the installed package is updated.
class InfoMenus {
 public:
  explicit InfoMenus(QWidget* window);

  // Adds the history and the manuals to `help` and the "Quorix info" menu to `bar`.
  void AddTo(QMenuBar* bar, QMenu* help);

  static QString HistoryText();
  static QString UpdateText();
  static QString InterfacesText();
  static QString MemoryToolsText();

 private:
  // An entry that shows `text`.
  QAction* Make(const char* name, const QString& caption, const QString& text);

  QWidget* window_;
};

}  // namespace quorix
