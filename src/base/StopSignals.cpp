/*
 * Turns SIGINT and SIGTERM into a Qt signal using the self-pipe pattern. The handler records the
 * signal number and writes one byte to a nonblocking pipe, and a QSocketNotifier on the read end
 * calls Drain in the event loop, which emits requested. The signal number lives in file statics,
 * so Requested() and Signal() work without an event loop. Only one StopSignals should exist at a
 * time, since the pipe and the saved handlers are shared statics.
 */
#include "base/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

namespace quorix {

namespace {

volatile std::sig_atomic_t lastSignal = 0;
int wakeFds[2] = {-1, -1};
struct sigaction previousInt {};
struct sigaction previousTerm {};

// Only async-signal-safe work is done here: a sig_atomic_t store and write(). The byte's value
// carries no meaning.
extern "C" void NoteSignal(int signal) {
  lastSignal = signal;
  if (wakeFds[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFds[1], &byte, 1);
  }
}

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
  lastSignal = 0;
  // If pipe() fails, the handlers are still installed, so Requested() works but no Qt signal is
  // emitted.
  if (::pipe(wakeFds) == 0) {
    // Nonblocking ends keep the handler from blocking when the pipe is full, and let Drain's read
    // loop stop once the pipe is empty.
    for (const int fd : wakeFds) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    notifier_ = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::Drain);
  }
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART makes system calls interrupted by the signal resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &previousInt);
  ::sigaction(SIGTERM, &action, &previousTerm);
}

StopSignals::~StopSignals() {
  ::sigaction(SIGINT, &previousInt, nullptr);
  ::sigaction(SIGTERM, &previousTerm, nullptr);
  delete notifier_;
  for (int& fd : wakeFds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

bool StopSignals::Requested() {
  return lastSignal != 0;
}

int StopSignals::Signal() {
  return lastSignal;
}

void StopSignals::Drain() {
  char buffer[16];
  // The pipe is read until empty, so several signals that arrived close together collapse into one
  // emission carrying the last signal.
  while (::read(wakeFds[0], buffer, sizeof buffer) > 0) {
  }
  emit requested(lastSignal);
}

}  // namespace quorix
