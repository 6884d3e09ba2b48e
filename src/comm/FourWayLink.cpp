/*
 * Implements the protocol layer of FourWayConnection: building one request frame, writing it,
 * checking the echo on a one-wire line, and reading and checking the reply, plus the keep-alive
 * timer bracketing and the frame logs. SendCommand is the entry point; it stores the request
 * fields that SendRequest, ReceiveReply and LogSentFrame then read, so those run only after it.
 * Each step raises the port's read or write time-outs for its own bytes and restores them on every
 * path, exceptions included. CheckOneWire sets oneWire_, which decides whether WriteBytes reads
 * its own bytes back.
 */
#include "comm/FourWayConnection.h"

#include <cmath>

#include "logging/Progress.h"
#include "logging/Log.h"
#include "base/EventLoop.h"

namespace quorix {

namespace {

// Upper-case hex padded with zeros, e.g. Hex(26, 4) gives "001A".
QString Hex(int value, int digits) { return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper(); }

// The frame's bytes as characters for the log line (control characters as dots).
QString RawText(const QByteArray& bytes) {
  QString text;
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    // Bytes from 0x80 up become the Unicode character of the same number.
    text += b < 0x20 || b == 0x7F ? QChar(u'.') : QChar(b);
  }
  return text;
}

// Chooses the activity kind passed to the handler: the erase and write commands count as writes,
// all others as reads.
bool IsWriteCommand(int command) {
  return command == cmd_DeviceEraseAll || command == cmd_DevicePageErase || command == cmd_DeviceWrite ||
         command == cmd_DeviceWriteEEprom;
}

}  // namespace

// avrInfo_ starts at AVRDevice(0), so AvrInfo() has a device to return before any identification.
// The timer's timeout runs KeepAliveTick.
FourWayConnection::FourWayConnection()
    : port_(QStringLiteral("4-way Interface")),
      keepAliveTimer_(std::make_unique<QTimer>()),
      avrInfo_(&AVRDevice(0)) {
  port_.SetPortName(QStringLiteral("COM1"));
  port_.SetBaudRate(kDefaultBaudRate);
  port_.SetFraming(QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::OneStop);
  port_.SetFlowControl(QSerialPort::NoFlowControl);
  keepAliveTimer_->setInterval(2000);
  QObject::connect(keepAliveTimer_.get(), &QTimer::timeout, [this] { KeepAliveTick(); });
  ResetState();
}

FourWayConnection::~FourWayConnection() {
  // The timer stops before the port closes, so no later tick sends on it.
  StopKeepAlive();
  port_.ClosePort();
}

// Rounds to the nearest millisecond, halves away from zero: 2.5 gives 3.
int FourWayConnection::Ms(double value) const { return int(std::lround(value)); }

void FourWayConnection::Activity(bool isWrite, bool active) {
  if (activityHandler_) activityHandler_(isWrite, active);
}

// ---- Keep-alive timer bracketing ----------------------------------------------------------------

void FourWayConnection::SuspendKeepAlive() {
  std::lock_guard lock(lock_);
  ++keepAliveNesting_;
  keepAliveTimer_->stop();
}

void FourWayConnection::ResumeKeepAlive() {
  std::lock_guard lock(lock_);
  // The counter never drops below zero. The timer restarts only at zero, and only while keep-alive
  // is wanted and the interface is connected; it keeps the interval set at the last start.
  if (keepAliveNesting_ > 0) --keepAliveNesting_;
  if (keepAliveNesting_ == 0 && keepAliveWanted_ && interfaceConnected_) keepAliveTimer_->start();
}

// Discards any open suspensions. The interval is taken from the mode at this moment, so a later
// mode change takes effect only at the next start.
void FourWayConnection::StartKeepAlive() {
  std::lock_guard lock(lock_);
  keepAliveWanted_ = true;
  keepAliveNesting_ = 0;
  keepAliveTimer_->setInterval(KeepAliveInterval());
  keepAliveTimer_->start();
}

void FourWayConnection::StopKeepAlive() {
  std::lock_guard lock(lock_);
  // Clearing the wish stops ResumeKeepAlive from restarting the timer.
  keepAliveWanted_ = false;
  keepAliveTimer_->stop();
}

bool FourWayConnection::KeepAliveRunning() const { return keepAliveTimer_->isActive(); }

int FourWayConnection::KeepAliveInterval() const { return mode_ == imSK ? 2000 : 1000; }

// ---- SendCommand --------------------------------------------------------------------------------

bool FourWayConnection::SendCommand(int command, const QByteArray& params, std::uint16_t address) {
  errorText_.clear();
  requestCommand_ = command;
  requestParams_ = params;
  requestAddress_ = address;
  const bool keepAlive = command == cmd_InterfaceTestAlive;
  if (!keepAlive) SuspendKeepAlive();
  const bool logging = LogActive();
  if (logging) {
    LogNavyLn(CommandNameOfIndex(command));
    LogIndent();
  }
  const bool isWrite = IsWriteCommand(command);
  Activity(isWrite, true);
  bool ok = false;
  try {
    ok = SendRequest() && ReceiveReply();
  } catch (...) {
    Activity(isWrite, false);
    if (logging) LogUnindent();
    if (!keepAlive) ResumeKeepAlive();
    throw;
  }
  Activity(isWrite, false);
  // When the send failed, replyCommand_ still holds the previous reply, but ok is false, so the
  // result is false either way. A reply to another command returns false even with status 0.
  const bool sameCommand = replyCommand_ == command;
  if (logging) {
    LogUnindent();
    if (ok && !sameCommand) LogAppend(LogDepth(), QStringLiteral("CMD_ID match failed"), LogColor::Red);
    LogAppend(LogDepth(), StatusText(), ok && sameCommand ? LogColor::Green : LogColor::Red);
  }
  if (!keepAlive) ResumeKeepAlive();
  return ok && sameCommand;
}

bool FourWayConnection::SendRequest() {
  // Newer commands are refused before anything is written when the board's protocol revision is
  // too old; status_ is not set on this path.
  if (requestCommand_ >= kFirstNewProtocolCmd && protocolVersion_ < kProtocolEepromAndModes) {
    if (LogActive()) {
      LogBlue(QStringLiteral("CMD = "));
      LogGreen(CommandNameOfIndex(requestCommand_));
      LogRed(QStringLiteral("Not supported for Protocal Rev. "));
      LogBlueLn(QString::number(protocolVersion_));
    }
    return false;
  }
  // Empty parameters go out as one zero byte, so the length byte is at least 1.
  QByteArray params = requestParams_.isEmpty() ? QByteArray(1, '\0') : requestParams_;
  QByteArray frame;
  // Frame: escape, command code, address high and low, length, parameters, then the CRC over all
  // of these, high byte first; one parameter byte makes an 8-byte frame.
  frame.append(static_cast<char>(kLocalEscape));
  frame.append(static_cast<char>(CommandCode(requestCommand_)));
  frame.append(static_cast<char>(requestAddress_ >> 8));
  frame.append(static_cast<char>(requestAddress_ & 0xFF));
  // Only the low eight bits are sent, so 256 parameter bytes go out with length 0.
  frame.append(static_cast<char>(params.size() & 0xFF));
  frame.append(params);
  const std::uint16_t crc = FourWayCrc(frame);
  frame.append(static_cast<char>(crc >> 8));
  frame.append(static_cast<char>(crc & 0xFF));
  const qint64 start = MilliSeconds();
  const bool ok = WriteBytes(frame);
  if (LogActive()) LogSentFrame(frame, MilliSeconds() - start);
  return ok;
}

bool FourWayConnection::WriteBytes(const QByteArray& data) {
  // Any early return leaves ComWriteError; success does not change status_, which ReceiveReply
  // sets later.
  status_ = FourWayAck::ComWriteError;
  if (data.isEmpty() || !port_.Connected()) return false;
  SerialPort::PortTimeouts& t = port_.Timeouts();
  const int savedWrite = t.writeConstant;
  const int savedRead = t.readConstant;
  // About one byte time per byte plus 150 ms: with byteTimeAllowance_ 0.5 a 10-byte frame gets 155
  // ms.
  const int timeout = std::max(1, Ms(data.size() * byteTimeAllowance_) + 150);
  t.writeConstant = timeout;
  t.readConstant = timeout;
  const auto restore = [&] {
    t.writeConstant = savedWrite;
    t.readConstant = savedRead;
  };
  try {
    if (port_.Write(data) < data.size()) {
      restore();
      return false;
    }
    // With TX and RX joined, every sent byte comes back first and must match; on a mismatch up to
    // 512 more bytes are drained for the log and the status becomes ComEchoError.
    if (oneWire_) {
      const QByteArray echo = port_.Read(int(data.size()));
      if (echo != data) {
        const QByteArray more = port_.Read(512);
        status_ = FourWayAck::ComEchoError;
        if (LogActive()) {
          LogGreen(QStringLiteral("->"));
          LogHexDump(data, false);
          LogBlue(QStringLiteral("<-"));
          LogHexDump(echo + more, false);
        }
        restore();
        return false;
      }
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return true;
}

QByteArray FourWayConnection::ReadHeaderWaitingForPowerUp() {
  // Polls for the first header byte with a 50 ms read time-out for up to 25 s, pumping messages
  // between polls so the dialog's cancel callback can run.
  cancelRequested_ = false;
  const ProgressScope window(ShowInfo(QStringLiteral("Please connect ESC in the next 15 seconds and power up (cycle power)"),
                                       true, [this] { cancelRequested_ = true; }));
  SerialPort::PortTimeouts& t = port_.Timeouts();
  const int saved = t.readConstant;
  t.readConstant = 50;
  QByteArray header;
  const qint64 start = MilliSeconds();
  bool cancelSent = false;
  try {
    while (header.isEmpty() && MilliSeconds() - start < 25000) {
      header = port_.Read(1);
      if (!header.isEmpty()) break;
      ProcessMessages();
      // Cancel sends one 0xFF byte, once, and keeps waiting for the board's reply.
      if (cancelRequested_ && !cancelSent) {
        port_.Write(QByteArray(1, static_cast<char>(0xFF)));
        cancelSent = true;
      }
    }
    t.readConstant = saved;
    // The other four header bytes are read with the restored time-out; a short header fails
    // validation in ReceiveReply.
    if (!header.isEmpty()) header += port_.Read(4);
  } catch (...) {
    t.readConstant = saved;
    throw;
  }
  return header;
}

bool FourWayConnection::ReceiveReply() {
  replyCommand_ = 0;
  replyAddress_ = 0;
  replyParams_.clear();
  SerialPort::PortTimeouts& t = port_.Timeouts();
  const int saved = t.readConstant;
  // Erase-all gets a fixed 5000 ms, even below the saved value; writes get 16 ms per parameter
  // byte plus 1550, so 256 bytes allow 5646 ms; other commands get five byte times plus 550 ms.
  if (requestCommand_ == cmd_DeviceEraseAll)
    t.readConstant = 5000;
  else if (requestCommand_ == cmd_DeviceWrite || requestCommand_ == cmd_DeviceWriteEEprom)
    t.readConstant = std::max(saved, 16 * int(requestParams_.size()) + 1550);
  else
    t.readConstant = std::max(saved, Ms(5 * byteTimeAllowance_) + 550);

  bool ok = false;
  try {
    const qint64 start = MilliSeconds();
    // Only an init-flash on a single-ESC board outside C2 mode waits for the ESC to be powered up.
    const bool powerUpWait = requestCommand_ == cmd_DeviceInitFlash && mode_ != imC2 && !multiEsc_;
    const QByteArray header = powerUpWait ? ReadHeaderWaitingForPowerUp() : port_.Read(5);
    QByteArray received = header;
    const bool valid = header.size() == 5 && static_cast<std::uint8_t>(header[0]) == kRemoteEscape &&
                       static_cast<std::uint8_t>(header[1]) >= kFirstReplyCode &&
                       static_cast<std::uint8_t>(header[1]) <= kLastReplyCode;
    if (!valid) {
      // A short or malformed header counts as a time-out.
      status_ = FourWayAck::ComTimeoutError;
    } else {
      // Removing the code offset gives the command index that SendCommand compares with the
      // request.
      replyCommand_ = static_cast<std::uint8_t>(header[1]) - kCmdCodeOffset;
      replyAddress_ = static_cast<std::uint16_t>(static_cast<std::uint8_t>(header[2]) << 8 |
                                                 static_cast<std::uint8_t>(header[3]));
      const int length = static_cast<std::uint8_t>(header[4]);
      const bool readReply = replyCommand_ == cmd_DeviceRead || replyCommand_ == cmd_DeviceReadEEprom;
      // The rest is parameters, status and two CRC bytes: length 4 gives 7. A read reply with
      // length 0 carries 256 parameter bytes, so 259.
      const int rest = readReply && length == 0 ? 259 : length + 3;
      t.readConstant = Ms(rest * byteTimeAllowance_) + 350;
      QByteArray data = port_.Read(rest);
      // When nothing has arrived yet, it waits 100 ms while pumping messages before reading again.
      if (data.isEmpty() && rest > 0) WaitPumping(100);
      // Keeps reading until the rest is complete or one read returns nothing.
      while (data.size() < rest) {
        const QByteArray more = port_.Read(rest - int(data.size()));
        if (more.isEmpty()) break;
        if (LogActive()) LogRedLn(QStringLiteral("Repeated Read: ") + QString::number(more.size()));
        data += more;
      }
      received += data;
      if (data.size() == rest) {
        const std::uint16_t crc = static_cast<std::uint16_t>(static_cast<std::uint8_t>(data[rest - 2]) << 8 |
                                                             static_cast<std::uint8_t>(data[rest - 1]));
        // The status is the byte before the CRC. The CRC covers header, parameters and status; a
        // mismatch replaces the status with LocalCrcError, and only status OK succeeds.
        status_ = static_cast<std::uint8_t>(data[rest - 3]);
        replyParams_ = data.left(rest - 3);
        if (FourWayCrc(header + data.left(rest - 2)) != crc) {
          status_ = FourWayAck::LocalCrcError;
        } else {
          ok = status_ == FourWayAck::OK;
        }
      } else {
        // The partial bytes are kept for the log; status_ is not set on this path.
        replyParams_ = data;
      }
    }
    if (LogActive()) LogReceivedFrame(received, MilliSeconds() - start);
  } catch (...) {
    t.readConstant = saved;
    throw;
  }
  t.readConstant = saved;
  return ok;
}

// ---- Frame logs ---------------------------------------------------------------------------------

void FourWayConnection::LogSentFrame(const QByteArray& frame, qint64 elapsedMs) const {
  const int length = static_cast<std::uint8_t>(frame[4]);
  // The parameters lie between the 5-byte header and the 2 CRC bytes.
  const QByteArray params = frame.mid(5, frame.size() - 7);
  const int crc = static_cast<std::uint8_t>(frame[frame.size() - 2]) << 8 | static_cast<std::uint8_t>(frame[frame.size() - 1]);
  LogMaroon(QStringLiteral(">"));
  LogHexDump(frame, false);
  LogIndent();
  LogRed(QString::number(frame.size()));
  LogBlue(QStringLiteral(" Bytes = "));
  LogMaroon(QStringLiteral("\""));
  LogBlackLn(RawText(frame) + QLatin1Char('"'));
  LogBlue(QStringLiteral("ESC = "));
  LogGreenLn(CommandName(static_cast<std::uint8_t>(frame[0])));
  LogBlue(QStringLiteral("CMD = "));
  LogGreenLn(CommandName(static_cast<std::uint8_t>(frame[1])));
  LogBlue(QStringLiteral("ADRESS = "));
  LogGreenLn(QStringLiteral("%1[$%2]").arg(requestAddress_).arg(Hex(requestAddress_, 4)));
  LogBlue(QStringLiteral("PARAM_LEN = "));
  LogGreenLn(QStringLiteral("%1[$%2]").arg(length).arg(Hex(length, 2)));
  LogBlue(QStringLiteral("PARAM = "));
  LogHexDump(params, false);
  LogBlue(QStringLiteral("CRC = "));
  LogGreenLn(QStringLiteral("%1[$%2]").arg(crc).arg(Hex(crc, 4)));
  LogBlack(QStringLiteral("Time elapsed (ms): "));
  LogBlueLn(QString::number(elapsedMs));
  LogUnindent();
}

void FourWayConnection::LogReceivedFrame(const QByteArray& received, qint64 elapsedMs) const {
  // Below log level 2 only the first 16 bytes are dumped.
  const bool full = LogLevel() >= 2;
  LogMaroon(QStringLiteral("<"));
  LogHexDump(full ? received : received.left(16), false);
  LogIndent();
  LogRed(QString::number(received.size()));
  LogBlue(QStringLiteral(" Bytes = "));
  LogMaroon(QStringLiteral("\""));
  LogBlackLn(RawText(full ? received : received.left(16)) + QLatin1Char('"'));
  // Fields are logged only as far as the bytes reach: escape with one byte, command, address and
  // parameters with five, CRC with seven. Address and parameters come from the parsed reply
  // fields, not the raw bytes.
  if (!received.isEmpty()) {
    LogBlue(QStringLiteral("ESC = "));
    LogGreenLn(CommandName(static_cast<std::uint8_t>(received[0])));
  }
  if (received.size() >= 5) {
    const int length = static_cast<std::uint8_t>(received[4]);
    LogBlue(QStringLiteral("CMD = "));
    LogGreenLn(CommandName(static_cast<std::uint8_t>(received[1])));
    LogBlue(QStringLiteral("ADRESS = "));
    LogGreenLn(QStringLiteral("%1[$%2]").arg(replyAddress_).arg(Hex(replyAddress_, 4)));
    LogBlue(QStringLiteral("PARAM_LEN = "));
    LogGreenLn(QStringLiteral("%1[$%2]").arg(length).arg(Hex(length, 2)));
    LogBlue(QStringLiteral("PARAM = "));
    LogHexDump(full ? replyParams_ : replyParams_.left(16), false);
  }
  LogBlue(QStringLiteral("ACK = "));
  LogFuchsiaLn(StatusText());
  if (received.size() >= 7) {
    const int crc = static_cast<std::uint8_t>(received[received.size() - 2]) << 8 |
                    static_cast<std::uint8_t>(received[received.size() - 1]);
    LogBlue(QStringLiteral("CRC = "));
    LogGreenLn(QStringLiteral("%1[$%2]").arg(crc).arg(Hex(crc, 4)));
  }
  LogBlack(QStringLiteral("Time elapsed (ms): "));
  LogBlueLn(QString::number(elapsedMs));
  LogUnindent();
}

// ---- CheckOneWire -------------------------------------------------------------------------------

bool FourWayConnection::CheckOneWire() {
  if (!port_.Connected()) return false;
  const bool logging = LogActive();
  if (logging) {
    LogNavyLn(QStringLiteral("Check 1-Wire Connection:"));
    LogIndent();
  }
  // Assumes one-wire and sends four 0xFF bytes; an exact echo proves the lines are joined, while a
  // time-out, a mismatch or a failed write means two-wire. Clearing the buffers before and after
  // keeps stray or echoed bytes out of the next reply.
  port_.ClearBuffers(true, true);
  oneWire_ = true;
  const QByteArray probe(4, static_cast<char>(0xFF));
  if (logging) {
    LogNavyLn(QStringLiteral("send_InterfaceListen"));
    LogIndent();
  }
  Activity(false, true);
  const bool echoed = WriteBytes(probe);
  Activity(false, false);
  if (logging) {
    LogUnindent();
    if (echoed)
      LogAppend(LogDepth(), QStringLiteral("OK"), LogColor::Green);
    else
      LogAppend(LogDepth(), StatusText(), LogColor::Red);
    LogHexDump(probe, false);
  }
  port_.ClearBuffers(true, true);
  oneWire_ = echoed;
  if (logging) {
    LogUnindent();
    LogAppend(LogDepth(), echoed ? QStringLiteral("1-Wire") : QStringLiteral("2-Wire"), LogColor::Green);
  }
  return echoed;
}

}  // namespace quorix
