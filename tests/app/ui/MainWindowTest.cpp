/*
 * Opens the main window on its own temporary data folder and drives its two log actions by object
 * name. Switching the log on must create and show the log window against the right edge of the
 * screen, start logging and enable stay-on-top. Switching it off again must end logging, drop the
 * form and disable stay-on-top. Pictures of both windows are kept after one log line has been
 * written.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTemporaryDir>

#include "app/ui/MainWindow.h"
#include "base/DataFolder.h"
#include "base/SystemInfo.h"
#include "logging/Log.h"
#include "logging/ui/LogWindow.h"
#include "support/KeepPicture.h"

using namespace quorix;

namespace {

TEST(MainWindow, EnableLogOpensAndClosesTheLogWindow) {
  // Its own data folder: the window keeps its state there.
  QTemporaryDir data;
  SetDataFolder(data.path());
  MainWindow window;
  window.show();
  // Looks an action up among the window's children; a missing one records a failure naming it and
  // comes back null, so the ASSERT below ends the test before any use.
  const auto action = [&window](const char* name) {
    auto* found = window.findChild<QAction*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  };
  QAction* actLogOn = action("actLogOn");
  QAction* actLogStayOnTop = action("actLogStayOnTop");
  ASSERT_TRUE(actLogOn && actLogStayOnTop);
  EXPECT_EQ(window.windowTitle(), ProductName());
  EXPECT_FALSE(actLogStayOnTop->isEnabled());
  actLogOn->trigger();
  ASSERT_NE(window.LogHost()->Form(), nullptr);
  LogWindow* form = window.LogHost()->Form();
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(LogActive());
  EXPECT_TRUE(actLogOn->isChecked());
  EXPECT_TRUE(actLogStayOnTop->isEnabled());
  EXPECT_TRUE(form->menuBar()->isVisible());
  LogNavy(QStringLiteral("Connecting "));
  LogResult(true);
  LogEndLine();
  // Lets queued paint and layout events run so the written line and the window positions are
  // settled before the pictures.
  QApplication::processEvents();
  KeepPicture(&window, QStringLiteral("MainWindow"));
  KeepPicture(form, QStringLiteral("LogWindowOfMain"));
  // At the right edge of the screen.
  const QRect screen = form->screen()->availableGeometry();
  EXPECT_EQ(form->frameGeometry().right(), screen.right());

  actLogStayOnTop->trigger();
  EXPECT_TRUE(form->StayOnTop());
  // The same checkable action, triggered a second time, switches logging off.
  actLogOn->trigger();
  EXPECT_FALSE(LogActive());
  EXPECT_FALSE(LogWindowOpen());
  EXPECT_EQ(window.LogHost()->Form(), nullptr);
  EXPECT_FALSE(actLogStayOnTop->isEnabled());
}

}  // namespace
