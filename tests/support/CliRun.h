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

// Runs `program` (a copy of quorix-cli, say); the test fails when it does not end.
inline CliRun RunCliProgram(const QString& program, const QStringList& args, int timeoutMs = 120000) {
  QProcess process;
  process.start(program, args);
  EXPECT_TRUE(process.waitForFinished(timeoutMs)) << args.join(QLatin1Char(' ')).toStdString();
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
}

// Runs the quorix-cli program built beside the tests (QUORIX_CLI).
inline CliRun RunQuorixCli(const QStringList& args, int timeoutMs = 120000) {
  return RunCliProgram(QStringLiteral(QUORIX_CLI), args, timeoutMs);
}

}  // namespace quorix
