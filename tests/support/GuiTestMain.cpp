#include <gtest/gtest.h>

#include <QApplication>

// The main of the test programs that show widgets: a QApplication, offscreen unless a platform is set.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("QuorixSuite"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
