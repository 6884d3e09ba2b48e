/*
 * Drives a QSerialPort through blocking calls bounded by deadlines and routes failures through
 * HandleError. OpenPort and ClosePort set opening_ and closing_ around their work. ErrorOf reads
 * opening_ and the open state to reword the library's error, and HandleError reads both flags to
 * choose between a box and an early return. Without a user handler, an error past those early
 * returns is logged, closes the port and throws SilentAbort, unwinding the running call.
 */
#include "comm/transport/SerialPort.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "base/Errors.h"
#include "base/EventLoop.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "base/SystemInfo.h"
#include "logging/Log.h"

namespace quorix {

namespace {

QString DevicePath(const QString& portName) {
  return portName.startsWith(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
}

QString NotATerminalText() {
  return QStringLiteral("A serial port is a terminal device (ttyUSB0, ttyACM0, a pseudo-terminal...).");
}

// The port library passes the system's text of errno on.
bool IsSystemError(const QString& text, int code) {
  return text == QString::fromLocal8Bit(std::strerror(code));
}

// True when `path` names something that exists and is no terminal device at all (a regular file, a
// folder): opening it as a port would end in a terminal call that fails.
bool ExistsAsNonDevice(const QString& path) {
  struct stat info {};
  // A path that does not exist fails stat and gives false, which leaves the report to the real
  // open.
  return ::stat(path.toLocal8Bit().constData(), &info) == 0 && !S_ISCHR(info.st_mode);
}

}  // namespace

SerialPort::SerialPort(const QString& displayName)
    : displayName_(displayName),
      port_(std::make_unique<QSerialPort>()),
      runningUnderWine_(IsRunningUnderWine()) {}

SerialPort::~SerialPort() {
  closing_ = true;
  if (port_->isOpen()) port_->close();
}

void SerialPort::SetPortName(const QString& name) {
  portName_ = name;
}

bool SerialPort::SetBaudRate(qint32 baud) {
  // On a closed port the rate is only stored and applied at the next OpenPort; on an open port a
  // refused rate leaves baudRate_ unchanged and clears the port's error.
  if (port_->isOpen() && !port_->setBaudRate(baud)) {
    port_->clearError();
    return false;
  }
  baudRate_ = baud;
  return true;
}

void SerialPort::SetFraming(QSerialPort::DataBits dataBits, QSerialPort::Parity parity,
                            QSerialPort::StopBits stopBits) {
  port_->setDataBits(dataBits);
  port_->setParity(parity);
  port_->setStopBits(stopBits);
}

void SerialPort::SetFlowControl(QSerialPort::FlowControl flow) {
  port_->setFlowControl(flow);
}

bool SerialPort::Connected() const {
  return port_->isOpen();
}

bool SerialPort::OpenPort(bool showError) {
  closing_ = false;
  // Cleared before the early return, so even an already open port leaves no stale message or
  // closing_ flag.
  pendingOpenError_.clear();
  if (Connected()) return true;
  const bool logging = LogActive();
  if (logging) {
    LogBlue(displayName_ + QStringLiteral(" Open "));
    LogFuchsia(portName_);
    LogBlue(QStringLiteral(" @"));
    LogFuchsiaLn(QString::number(baudRate_));
    LogIndent();
  }
  // opening_ stays set through the attempt so ErrorOf can reword ENOTTY and HandleError shows no
  // box; OpenPort builds its own message below.
  opening_ = true;
  try {
    const QString path = DevicePath(portName_);
    port_->setPortName(path);
    port_->setBaudRate(baudRate_);
    if (ExistsAsNonDevice(path)) {
      // A file or folder: not worth an open that ends in "Inappropriate ioctl for device".
      PortError error;
      error.kind = QSerialPort::OpenError;
      error.portMessage = NotASerialPortText();
      error.systemCode = ENOTTY;
      error.systemMessage = NotATerminalText();
      HandleError(error);
    } else if (!port_->open(QIODevice::ReadWrite)) {
      HandleError(ErrorOf(port_->error()));
    } else {
      // Modem lines are not there on every device (pseudo-terminals): not an error.
      port_->setDataTerminalReady(false);
      port_->setRequestToSend(false);
      port_->clearError();
    }
  } catch (const SilentAbort&) {
  }
  opening_ = false;
  if (logging) {
    LogUnindent();
    LogResult(Connected());
  }
  if (!Connected()) {
    // Built on every failed open, so ShowOpenError can show it later when showError was false.
    pendingOpenError_ = FormatMessage(
        QStringLiteral(
            "Connection to %s at %s failed!\\n\\nError: \"%s\"\\n\\nPlease check usb/serial port settings!"),
        {displayName_, portName_, lastPortMessage_});
    if (showError) ShowOpenError();
  }
  return Connected();
}

bool SerialPort::ClosePort() {
  pendingOpenError_.clear();
  if (!Connected()) return true;
  const bool logging = LogActive();
  if (logging) {
    LogBlue(QStringLiteral("Close "));
    LogFuchsiaLn(portName_);
    LogIndent();
  }
  closing_ = true;
  port_->close();
  port_->clearError();
  closing_ = false;
  if (logging) {
    LogUnindent();
    LogResult(!Connected());
  }
  return !Connected();
}

void SerialPort::ShowOpenError() {
  if (!pendingOpenError_.isEmpty()) ErrorBox(pendingOpenError_);
}

void SerialPort::ClearBuffers(bool input, bool output) {
  if (!Connected()) return;
  QSerialPort::Directions directions;
  if (input) directions |= QSerialPort::Input;
  if (output) directions |= QSerialPort::Output;
  port_->clear(directions);
  CheckError();
}

int SerialPort::Write(const QByteArray& data) {
  if (!Connected() || data.isEmpty()) return 0;
  // One deadline for the whole buffer: multiplier 0, constant 50 and 10 bytes give now + 0 * 10 +
  // 50, so 50 ms in all.
  const qint64 deadline =
      MilliSeconds() + qint64(timeouts_.writeMultiplier) * data.size() + timeouts_.writeConstant;
  if (port_->write(data) < 0) {
    CheckError();
    return 0;
  }
  while (Connected() && port_->bytesToWrite() > 0) {
    const qint64 remaining = deadline - MilliSeconds();
    if (remaining <= 0) break;
    if (!port_->waitForBytesWritten(int(remaining))) CheckError();
  }
  if (!Connected()) return 0;
  const qint64 unwritten = port_->bytesToWrite();
  // Bytes still queued at the deadline are dropped rather than sent late; 10 bytes with 3
  // unwritten return 7.
  if (unwritten > 0) port_->clear(QSerialPort::Output);
  return int(data.size() - unwritten);
}

QByteArray SerialPort::Read(int count) {
  QByteArray out;
  if (!Connected() || count <= 0) return out;
  // Same rule as Write with count as the byte number: multiplier 0 and constant 50 bound the whole
  // read to 50 ms.
  const qint64 deadline = MilliSeconds() + qint64(timeouts_.readMultiplier) * count + timeouts_.readConstant;
  while (out.size() < count) {
    out += port_->read(count - out.size());
    if (out.size() >= count) break;
    const qint64 remaining = deadline - MilliSeconds();
    if (remaining <= 0) break;
    // A wait that ends without data may be a mere time-out, which CheckError clears; the loop then
    // retries until the deadline.
    if (!port_->waitForReadyRead(int(remaining))) {
      CheckError();
      if (!Connected()) break;
    }
  }
  return out;
}

void SerialPort::CheckError() {
  const QSerialPort::SerialPortError kind = port_->error();
  if (kind == QSerialPort::NoError) return;
  // Time-outs are expected in these bounded waits and unsupported operations are not treated as
  // failures, so both are cleared and ignored.
  if (kind == QSerialPort::TimeoutError || kind == QSerialPort::UnsupportedOperationError) {
    port_->clearError();
    return;
  }
  const PortError error = ErrorOf(kind);
  port_->clearError();
  HandleError(error);
}

QString SerialPort::NotASerialPortText() const {
  return QStringLiteral("%1 is not a serial port").arg(DevicePath(portName_));
}

PortError SerialPort::ErrorOf(QSerialPort::SerialPortError kind) const {
  PortError e;
  e.kind = kind;
  e.portMessage = port_->errorString();
  e.systemCode = kind;
  const QString path = DevicePath(portName_);
  // Only during an open that has not succeeded: /dev/null, for example, opens but refuses terminal
  // settings, and becomes "/dev/null is not a serial port".
  if (IsSystemError(e.portMessage, ENOTTY) && opening_ && !Connected()) {
    // A device that takes no terminal settings (/dev/null, a disk...).
    e.portMessage = NotASerialPortText();
    e.systemCode = ENOTTY;
    e.systemMessage = NotATerminalText();
    return e;
  }
  // Once open, a ResourceError, a vanished device node or any of these four system texts counts as
  // a disconnect.
  if (Connected() && (kind == QSerialPort::ResourceError || !QFileInfo::exists(path) ||
                      IsSystemError(e.portMessage, ENOTTY) || IsSystemError(e.portMessage, EIO) ||
                      IsSystemError(e.portMessage, ENXIO) || IsSystemError(e.portMessage, ENODEV))) {
    // The device went away under the open port: unplugged, or its power lost.
    e.systemMessage = QStringLiteral("(%1)").arg(e.portMessage);
    e.portMessage = QStringLiteral("The device was disconnected (unplugged or without power).");
    return e;
  }
  switch (kind) {
    case QSerialPort::DeviceNotFoundError:
      e.systemMessage = QStringLiteral("The port %1 does not exist.").arg(path);
      break;
    case QSerialPort::PermissionError:
      // An existing path this user cannot read and write means missing permission; otherwise the
      // failure is put down to another program holding the port.
      if (QFileInfo::exists(path) && ::access(path.toLocal8Bit().constData(), R_OK | W_OK) != 0)
        e.systemMessage =
            QStringLiteral(
                "You have no permission to use %1. On Debian add your user to the \"dialout\" group "
                "(sudo adduser $USER dialout), then log out and log in again.")
                .arg(path);
      else
        e.systemMessage = QStringLiteral("The port %1 is in use by another program.").arg(path);
      break;
    case QSerialPort::OpenError:
      e.systemMessage = QStringLiteral("The port is open already.");
      break;
    case QSerialPort::ResourceError:
      e.systemMessage = QStringLiteral("The device was removed or stopped answering.");
      break;
    default:
      e.systemMessage = QStringLiteral("The serial port reported an error.");
      break;
  }
  return e;
}

void SerialPort::HandleError(const PortError& error) {
  // Returning here also skips the SilentAbort, so Write, Read and OpenPort carry on after the
  // failure with what they have.
  if (userErrorHandler_) {
    userErrorHandler_(error);
    return;
  }
  lastPortMessage_ = error.portMessage;
  // The library text and the system text are joined by CR LF; an empty library message drops the
  // system text too.
  if (!lastPortMessage_.isEmpty()) lastPortMessage_ += QStringLiteral("\r\n") + error.systemMessage;
  lastSystemError_ = error.systemCode;
  // Under Wine an expired time-out is reported as an error; it is none.
  if (runningUnderWine_ && error.systemCode == 1460) return;
  if (closing_) return;
  // During an open the box is left to OpenPort; otherwise the wording says the port is being
  // closed only if it is still open.
  if (!opening_) {
    const QString format = Connected() ? QStringLiteral("%s Error - closing Port now...\\n\\n%s\\n%s")
                                       : QStringLiteral("%s Error.\\n\\n%s\\n%s");
    ErrorBox(FormatMessage(format, {portName_, error.portMessage, error.systemMessage}));
  }
  ResumeLogging();
  if (LogActive()) {
    LogAppend(LogDepth(), error.portMessage, LogColor::Red);
    LogNavy(QStringLiteral("Port Error: "));
    LogFuchsiaLn(portName_);
    LogIndent();
    LogNavy(QStringLiteral("Port Msg: "));
    LogRedLn(error.portMessage);
    LogNavy(QStringLiteral("Win Msg: "));
    LogRedLn(error.systemMessage);
    LogUnindent();
  }
  ClosePort();
  throw SilentAbort();
}

}  // namespace quorix
