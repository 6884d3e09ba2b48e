/*
 * Makes a text-only tool button that takes its text, enabled state and triggering from a QAction;
 * the button is at least 96 pixels wide and has a fixed height.
 */
#include "app/ui/ActionButton.h"

#include <QToolButton>

namespace quorix {

QToolButton* ActionButton(QWidget* parent, const char* name, QAction* action) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QLatin1String(name));
  b->setDefaultAction(action);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  b->setMinimumWidth(96);
  b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  return b;
}

}  // namespace quorix
