#pragma once

class QAction;
class QToolButton;
class QWidget;

namespace quorix {

// A button of the window's bars: shows its action's caption under a fixed width, named `name`.
QToolButton* ActionButton(QWidget* parent, const char* name, QAction* action);

}  // namespace quorix
