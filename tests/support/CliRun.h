#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QProcess>
#include <QStringList>
#include <csignal>
#include <optional>

namespace quorix {

// What a run of the quorix-cli program gave.
struct CliRun {
  int exitCode;
  QString out;
  QString err;
};

// How a run's process is set up beyond its arguments.
struct CliRunSetup {
  // The most bytes a file it writes may hold (RLIMIT_FSIZE, SIGXFSZ ignored): a write beyond fails with
  // "File too large", as on a full disk.
  std::optional<rlim_t> fileSizeLimit;
  // Standard output goes to this file rather than to the test ("" for the test).
  QString standardOutput;
};

// Runs `program` (a copy of quorix-cli, say); the test fails when it does not end.
inline CliRun RunCliProgram(const QString& program, const QStringList& args, int timeoutMs = 120000,
                            const CliRunSetup& setup = {}) {
  QProcess process;
  if (setup.fileSizeLimit)
    process.setChildProcessModifier([limit = *setup.fileSizeLimit] {
      const rlimit most{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &most);
      ::signal(SIGXFSZ, SIG_IGN);
    });
  if (!setup.standardOutput.isEmpty()) process.setStandardOutputFile(setup.standardOutput);
  process.start(program, args);
  EXPECT_TRUE(process.waitForFinished(timeoutMs)) << args.join(QLatin1Char(' ')).toStdString();
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
}

// Runs the quorix-cli program built beside the tests (QUORIX_CLI).
inline CliRun RunQuorixCli(const QStringList& args, int timeoutMs = 120000, const CliRunSetup& setup = {}) {
  return RunCliProgram(QStringLiteral(QUORIX_CLI), args, timeoutMs, setup);
}

}  // namespace quorix
