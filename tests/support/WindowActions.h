#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>

#include "app/ui/MainWindow.h"

namespace quorix {

// Triggers one of the window's actions as the user would: the idle rules run first, the action must be
// there and enabled, and the events it posts are handled before this returns.
inline void TriggerAction(MainWindow& window, const char* name) {
  QAction* a = window.Action(QLatin1String(name));
  ASSERT_TRUE(a) << name;
  window.UpdateActions();
  ASSERT_TRUE(a->isEnabled()) << name;
  a->trigger();
  QApplication::processEvents();
}

}  // namespace quorix
