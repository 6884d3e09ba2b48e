#pragma once

// Small firmware folders for the firmware library tests: an ESC.cfg and images made by the demonstration
// image generator with the releases a test asks for.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include "base/IntelHex.h"
#include "firmware/DemoFirmware.h"

using namespace quorix;

namespace fixtures {

inline constexpr char kF330[] = "#QUORIX#F330#";
inline constexpr char kAm8[] = "#QUORIX#Am8A#";

// The layouts every folder lists: Alpha_12A runs damped from layout 14, Beta_30A has 2 BEC steps.
inline constexpr char kLayouts[] =
    "// test layouts\r\n"
    "Alpha_12A;0;14;0;ESC 2;0;no;;;00;00;00\r\n"
    "Beta_30A;0;255;2;ESC 10;0;no;;;00;00;00\r\n";

inline DemoRelease Release(const char* layout, const char* tag, EscModeKind mode, int main, int sub,
                           int layoutRevision = 20, int startupPower = 11) {
  DemoRelease r;
  r.layoutName = QString::fromLatin1(layout);
  r.mcuTag = QString::fromLatin1(tag);
  r.mode = mode;
  r.mainRevision = main;
  r.subRevision = sub;
  r.layoutRevision = layoutRevision;
  r.startupPower = startupPower;
  return r;
}

inline void WriteFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  ASSERT_EQ(file.write(data), data.size());
}

inline QByteArray ReadFile(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

// Writes `release` below `folder` as `name` + ".hex" (and ".eep" for Atmel), `name` may hold sub-folders.
inline void WriteRelease(const QString& folder, const QString& name, const DemoRelease& release) {
  const QString base = QDir(folder).filePath(name);
  QDir().mkpath(QFileInfo(base).path());
  ASSERT_TRUE(WriteHexFile(DemoFlashImage(release), 0, base + QStringLiteral(".hex"), true));
  if (McuIdentityOfTag(release.mcuTag)->family == McuFamilyKind::Atmel) {
    ASSERT_TRUE(WriteHexFile(DemoEepromImage(release), 0, base + QStringLiteral(".eep"), true));
  }
}

}  // namespace fixtures
