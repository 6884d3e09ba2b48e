#pragma once

#include <QByteArray>
#include <QSerialPort>
#include <QString>
#include <functional>
#include <memory>

namespace quorix {

// A port error as the port reports it to its error handler.
struct PortError {
  QSerialPort::SerialPortError kind = QSerialPort::NoError;
  QString portMessage;    // the port library's text
  qint64 systemCode = 0;  // the system's error number, 0 when unknown
  QString systemMessage;  // the system's text for it
};

// The serial port every protocol class owns: QSerialPort used through blocking calls bounded by total
// time-outs (a constant plus a multiplier per byte, as the owner sets them), orderly open and close with
// logging, and one central handling of port errors: a message, log lines, the port closed and the running
// operation ended with SilentAbort.
class SerialPort {
 public:
  // Total time-outs in milliseconds; a read or write of n bytes may take multiplier * n + constant.
  struct PortTimeouts {
    int readInterval = 0;
    int readMultiplier = 0;
    int readConstant = 50;
    int writeMultiplier = 0;
    int writeConstant = 50;
  };

  explicit SerialPort(const QString& displayName);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  const QString& DisplayName() const { return displayName_; }
  // The device name ("ttyUSB0") or a full path ("/dev/pts/3"), kept as given.
  const QString& PortName() const { return portName_; }
  void SetPortName(const QString& name);
  qint32 BaudRate() const { return baudRate_; }
  // False (and the rate unchanged) when the open port refuses the rate.
  bool SetBaudRate(qint32 baud);
  void SetFraming(QSerialPort::DataBits dataBits, QSerialPort::Parity parity, QSerialPort::StopBits stopBits);
  void SetFlowControl(QSerialPort::FlowControl flow);
  PortTimeouts& Timeouts() { return timeouts_; }
  const PortTimeouts& Timeouts() const { return timeouts_; }

  // Opens the port (true at once when it is open already); a failure is kept for ShowOpenError and shown
  // at once with showError.
  bool OpenPort(bool showError);
  // True when the port is closed afterwards.
  bool ClosePort();
  // Shows the error of the last failed open, if any.
  void ShowOpenError();
  bool Connected() const;

  void ClearBuffers(bool input, bool output);
  // Writes `data` within the write time-out; returns the number of bytes written.
  int Write(const QByteArray& data);
  // Reads up to `count` bytes within the read time-out.
  QByteArray Read(int count);

  // While set, errors are not shown in a box (they are still logged, the port closed and the operation
  // ended); OpenPort sets it for its own duration, the keep-alive for its probe.
  bool Opening() const { return opening_; }
  void SetOpening(bool opening) { opening_ = opening; }
  bool Closing() const { return closing_; }

  const QString& LastPortMessage() const { return lastPortMessage_; }
  qint64 LastSystemError() const { return lastSystemError_; }
  const QString& PendingOpenError() const { return pendingOpenError_; }
  // When set, every port error goes to it unchanged and nothing else happens.
  void SetUserErrorHandler(std::function<void(const PortError&)> handler) {
    userErrorHandler_ = std::move(handler);
  }

  // The central error handling (the port's own failures come here; public for owners and tests).
  void HandleError(const PortError& error);

 private:
  // Looks at the port's error after a call; real errors go to HandleError.
  void CheckError();
  PortError ErrorOf(QSerialPort::SerialPortError kind) const;
  // "/dev/null is not a serial port"
  QString NotASerialPortText() const;

  QString displayName_;
  QString portName_;
  qint32 baudRate_ = 38400;
  PortTimeouts timeouts_;
  std::unique_ptr<QSerialPort> port_;
  bool runningUnderWine_ = false;
  bool opening_ = false;
  bool closing_ = false;
  QString lastPortMessage_;
  qint64 lastSystemError_ = 0;
  QString pendingOpenError_;
  std::function<void(const PortError&)> userErrorHandler_;
};

}  // namespace quorix
