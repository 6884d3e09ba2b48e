#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

namespace quorix {

// What a run of the quorix-cli program gave.
struct CliRun {
  int exitCode;
  QString out;
  QString err;
};

// Runs the quorix-cli program built beside the tests (QUORIX_CLI); the test fails when it does not end.
inline CliRun RunQuorixCli(const QStringList& args, int timeoutMs = 120000) {
  QProcess process;
  process.start(QStringLiteral(QUORIX_CLI), args);
  EXPECT_TRUE(process.waitForFinished(timeoutMs)) << args.join(QLatin1Char(' ')).toStdString();
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
}

}  // namespace quorix
