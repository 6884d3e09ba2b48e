#pragma once

// Times a program run as a child process, from its start to its end, with its standard output discarded
// (or written to a file); for benchmarks that compare a quorix-cli command with a reference measured the same
// way.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace quorix::bench {

// What one run of a child process took.
struct ChildRun {
  double seconds = 0;
  long peakKiB = 0;  // the largest resident set of the child
};

// Runs a program (found on PATH when the name has no folder) with its standard output going to
// `outputFile`, and waits for it; throws std::runtime_error when it cannot start or fails (with what it
// wrote to its standard error, which is otherwise discarded).
inline ChildRun RunChild(const QStringList& args, const char* outputFile = "/dev/null") {
  char errorFile[] = "/tmp/quorix-bench-XXXXXX";
  const int errorFd = mkstemp(errorFile);
  if (errorFd < 0) throw std::runtime_error("no temporary file");
  ::close(errorFd);
  std::vector<QByteArray> bytes;
  for (const QString& a : args) bytes.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& b : bytes) argv.push_back(b.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile, O_WRONLY | O_TRUNC, 0644);
  const auto begin = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) throw std::runtime_error("cannot start " + bytes.front().toStdString());
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("lost " + bytes.front().toStdString());
  ChildRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  run.peakKiB = usage.ru_maxrss;
  QFile errors(QString::fromLocal8Bit(errorFile));
  const QByteArray errorText = errors.open(QIODevice::ReadOnly) ? errors.readAll() : QByteArray();
  errors.remove();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(args.join(QLatin1Char(' ')).toStdString() + " failed:\n" +
                             errorText.toStdString());
  return run;
}

// Seconds the program took (as RunChild).
inline double TimeChild(const QStringList& args, const char* outputFile = "/dev/null") {
  return RunChild(args, outputFile).seconds;
}

inline double MedianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Median figures of paired runs of ours and a reference.
struct Paired {
  double ours = 0;       // seconds
  double reference = 0;  // seconds
  double ratio = 0;      // median of the per-pair ratios ours / reference
  long oursPeakKiB = 0;
  long referencePeakKiB = 0;
};

// One warm-up run of each, then `runs` pairs; the order within a pair alternates. `between` runs after
// every pair.
inline Paired RunPaired(int runs, const QStringList& ours, const QStringList& reference,
                        const std::function<void()>& between = {}) {
  RunChild(ours);
  RunChild(reference);
  std::vector<double> oursTimes, referenceTimes, ratios;
  Paired p;
  for (int i = 0; i < runs; ++i) {
    ChildRun a, b;
    if (i % 2 == 0) {
      a = RunChild(ours);
      b = RunChild(reference);
    } else {
      b = RunChild(reference);
      a = RunChild(ours);
    }
    if (between) between();
    oursTimes.push_back(a.seconds);
    referenceTimes.push_back(b.seconds);
    ratios.push_back(a.seconds / b.seconds);
    p.oursPeakKiB = std::max(p.oursPeakKiB, a.peakKiB);
    p.referencePeakKiB = std::max(p.referencePeakKiB, b.peakKiB);
  }
  p.ours = MedianOf(oursTimes);
  p.reference = MedianOf(referenceTimes);
  p.ratio = MedianOf(ratios);
  return p;
}

}  // namespace quorix::bench
