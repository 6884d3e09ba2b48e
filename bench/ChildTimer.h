#pragma once

// Times a program run as a child process, from its start to its end, with its standard output discarded
// (or written to a file); for benchmarks that compare a quorix-cli command with a reference measured the same
// way.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace quorix::bench {

// Seconds the program took; throws std::runtime_error when it cannot start or fails (with what it wrote
// to its standard error, which is otherwise discarded).
inline double TimeChild(const QStringList& args, const char* outputFile = "/dev/null") {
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
  const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) throw std::runtime_error("cannot start " + bytes.front().toStdString());
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) throw std::runtime_error("lost " + bytes.front().toStdString());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  QFile errors(QString::fromLocal8Bit(errorFile));
  const QByteArray errorText = errors.open(QIODevice::ReadOnly) ? errors.readAll() : QByteArray();
  errors.remove();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(args.join(QLatin1Char(' ')).toStdString() + " failed:\n" +
                             errorText.toStdString());
  return seconds;
}

inline double MedianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace quorix::bench
