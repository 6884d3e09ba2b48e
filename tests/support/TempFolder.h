#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace quorix {

// A temporary folder for a test's files, removed with the test.
class TempFolder {
 protected:
  QString Path(const QString& name) const { return dir.filePath(name); }
  // Writes `data` as the file `name` in the folder; returns its path.
  QString WriteFile(const QString& name, const QByteArray& data) const {
    QFile f(Path(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
    f.write(data);
    return Path(name);
  }
  QByteArray ReadFile(const QString& path) const {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
  }

  QTemporaryDir dir;
};

}  // namespace quorix
