#pragma once

#include <QByteArray>
#include <QString>

namespace quorix {

// The byte pipe under a link: a serial port, a USB linker, or in tests a loopback into an emulator. Reads
// and writes are bounded by the time-out the caller gives. A failure of the line itself (an unplugged
// adapter) is handled by the transport: it is reported, the line closed and the running operation ended
// with SilentAbort.
class Transport {
 public:
  virtual ~Transport() = default;

  // The port the transport opens ("ttyUSB0", "/dev/pts/3", ...).
  virtual QString Name() const = 0;
  virtual void SetName(const QString& name) = 0;
  virtual int BaudRate() const = 0;
  virtual void SetBaudRate(int baud) = 0;

  // True at once when open already; a failure is shown with showError.
  virtual bool Open(bool showError) = 0;
  // True when the line is closed afterwards.
  virtual bool Close() = 0;
  virtual bool Connected() const = 0;

  // Writes `data` within `timeoutMs`; returns the number of bytes written.
  virtual int Write(const QByteArray& data, int timeoutMs) = 0;
  // Reads up to `count` bytes within `timeoutMs` (fewer, or none, when no more come in time).
  virtual QByteArray Read(int count, int timeoutMs) = 0;
  // Discards what was received and not read yet, and what was written and not sent yet.
  virtual void ClearBuffers() = 0;
  // While set, a line failure is not shown in a box (it is still logged, the line closed and the operation
  // ended); for probes whose failure the caller reports itself.
  virtual void SetQuietErrors(bool quiet) = 0;
};

}  // namespace quorix
