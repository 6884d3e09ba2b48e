#pragma once

#include <QObject>

class QSocketNotifier;

namespace quorix {

// SIGINT and SIGTERM as a request to end that the program answers in its own time: the handler only notes
// the signal and wakes the event loop through a pipe, so the program can stop what it drives (motors
// first) before it ends. Installed for the life of the object; the previous handlers come back after it.
class StopSignals : public QObject {
  Q_OBJECT

 public:
  explicit StopSignals(QObject* parent = nullptr);
  ~StopSignals() override;
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // A signal came since the handlers were installed (also without an event loop).
  static bool Requested();
  // The signal that came last (0: none).
  static int Signal();

 signals:
  // Emitted from the event loop after a signal came.
  void requested(int signal);

 private:
  void Drain();

  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace quorix
