/*
 * Carries 4-way frames over a Transport. SendCommand stores the request, writes it through
 * SendRequest and WriteBytes, then reads the reply with ReceiveReply, which leaves status_,
 * replyCommand_, replyAddress_ and replyParams_ for callers to inspect. A QTimer sends
 * cmd_InterfaceTestAlive as a keep-alive. A KeepAliveHold stops that timer for the length of any
 * other exchange, and the timer restarts only when the last hold ends and the connected callback
 * agrees. On a one-wire line each written byte comes back, so WriteBytes reads that echo off
 * before the reply; CheckOneWire decides this mode. Every time-out is scaled by
 * byteTimeAllowance_.
 */
#include "comm/fourway/FourWayLink.h"

#include <cmath>
#include <optional>

#include "base/Bits.h"
#include "base/EventLoop.h"
#include "base/ScopeGuard.h"
#include "comm/connection/ActivityLamp.h"
#include "comm/fourway/FourWayFrameCodec.h"
#include "logging/Log.h"
#include "logging/LogSection.h"
#include "logging/Progress.h"

namespace quorix {

namespace {

bool IsWriteCommand(int command) {
  return command == cmd_DeviceEraseAll || command == cmd_DevicePageErase || command == cmd_DeviceWrite ||
         command == cmd_DeviceWriteEEprom;
}

// "1234[$04D2]"
QString NumberAndHex(int value, int digits) {
  return QStringLiteral("%1[$%2]").arg(value).arg(HexDigits(value, digits));
}

}  // namespace

// The lambda captures this; the destructor stops the timer, so no tick runs after the link is
// gone. The 2000 ms interval holds until StartKeepAlive sets another.
FourWayLink::FourWayLink(std::unique_ptr<Transport> transport)
    : transport_(std::move(transport)), keepAliveTimer_(std::make_unique<QTimer>()) {
  keepAliveTimer_->setInterval(2000);
  QObject::connect(keepAliveTimer_.get(), &QTimer::timeout, [this] { KeepAliveTick(); });
  Reset();
}

FourWayLink::~FourWayLink() {
  StopKeepAlive();
}

void FourWayLink::Reset() {
  cancelRequested_ = false;
  status_ = 0;
  oneWire_ = false;
  protocolVersion_ = 0;
  requestCommand_ = 0;
  requestAddress_ = 0;
  requestParams_.clear();
  replyCommand_ = 0;
  replyAddress_ = 0;
  replyParams_.clear();
  // Milliseconds allowed per byte: at 38400 baud, 200000 / 38400 ≈ 5.21. The max(1, …) keeps a
  // baud rate of 0 from dividing by zero.
  byteTimeAllowance_ = 200000.0 / std::max(1, transport_->BaudRate());
}

void FourWayLink::SetBaudRate(int baud) {
  transport_->SetBaudRate(baud);
  byteTimeAllowance_ = 200000.0 / std::max(1, baud);
}

// Rounds to the nearest millisecond: 5.21 gives 5, 5.5 gives 6.
int FourWayLink::Ms(double value) const {
  return int(std::lround(value));
}

// ---- Keep-alive ---------------------------------------------------------------------------------

FourWayLink::KeepAliveHold::KeepAliveHold(FourWayLink& link) : link_(link) {
  std::lock_guard lock(link_.lock_);
  // Holds nest: the timer stays stopped until the outermost hold ends.
  ++link_.keepAliveNesting_;
  link_.keepAliveTimer_->stop();
}

FourWayLink::KeepAliveHold::~KeepAliveHold() {
  std::lock_guard lock(link_.lock_);
  // The guard matters because StartKeepAlive resets the count to 0 while a hold may still be
  // alive.
  if (link_.keepAliveNesting_ > 0) --link_.keepAliveNesting_;
  if (link_.keepAliveNesting_ == 0 && link_.keepAliveWanted_ && link_.keepAliveConnected_ &&
      link_.keepAliveConnected_())
    link_.keepAliveTimer_->start();
}

void FourWayLink::SetKeepAliveHandlers(std::function<bool()> connected, std::function<void()> failed) {
  keepAliveConnected_ = std::move(connected);
  keepAliveFailed_ = std::move(failed);
}

void FourWayLink::StartKeepAlive(int intervalMs) {
  std::lock_guard lock(lock_);
  keepAliveWanted_ = true;
  keepAliveNesting_ = 0;
  keepAliveTimer_->setInterval(intervalMs);
  keepAliveTimer_->start();
}

void FourWayLink::StopKeepAlive() {
  std::lock_guard lock(lock_);
  keepAliveWanted_ = false;
  keepAliveTimer_->stop();
}

void FourWayLink::KeepAliveTick() {
  bool ok = false;
  {
    std::unique_lock lock(lock_);
    // Below log level 4 each tick is kept out of the log, so the periodic traffic does not flood
    // it.
    const bool quiet = LogActive() && LogLevel() < 4;
    if (quiet) SuspendLogging();
    const ScopeGuard resumeLogging([quiet] {
      if (quiet) ResumeLogging();
    });
    // No tick when the timer was stopped (a hold is active) or the connected callback is missing
    // or says no.
    if (!keepAliveTimer_->isActive() || !(keepAliveConnected_ && keepAliveConnected_())) return;
    keepAliveTimer_->stop();
    // This tick stops the timer itself. SendCommand makes no KeepAliveHold for
    // cmd_InterfaceTestAlive, so lock_ is not taken again here.
    keepAliveNesting_ = 0;
    // Transport errors stay quiet during a tick, and any exception counts as a failed tick.
    transport_->SetQuietErrors(true);
    const ScopeGuard loud([this] { transport_->SetQuietErrors(false); });
    try {
      ok = SendCommand(cmd_InterfaceTestAlive);
    } catch (...) {
      ok = false;
    }
  }
  // The timer is restarted only after a good reply. After a failure it stays stopped, and the
  // failure handler runs outside the lock.
  if (ok) {
    std::lock_guard again(lock_);
    keepAliveNesting_ = 0;
    if (keepAliveWanted_) keepAliveTimer_->start();
  } else if (keepAliveFailed_) {
    keepAliveFailed_();
  }
}

// ---- SendCommand --------------------------------------------------------------------------------

bool FourWayLink::SendCommand(int command, const QByteArray& params, std::uint16_t address,
                              bool waitForPowerUp) {
  // The request is kept in members because SendRequest, HeaderTimeout, ReceiveReply's logging and
  // LogSentFrame read it from there.
  requestCommand_ = command;
  requestParams_ = params;
  requestAddress_ = address;
  std::optional<KeepAliveHold> hold;
  if (command != cmd_InterfaceTestAlive) hold.emplace(*this);
  LogSection section(CommandNameOfIndex(command), LogColor::Navy);
  bool ok = false;
  {
    const ActivityLamp lamp(activityHandler_, IsWriteCommand(command));
    ok = SendRequest() && ReceiveReply(waitForPowerUp);
  }
  // Success needs both a reply with status OK and a reply naming the same command. A mismatch is
  // logged as a CMD_ID failure.
  const bool sameCommand = replyCommand_ == command;
  if (section.Logging()) {
    if (ok && !sameCommand) section.Append(QStringLiteral("CMD_ID match failed"), LogColor::Red);
    section.Append(StatusText(), ok && sameCommand ? LogColor::Green : LogColor::Red);
  }
  return ok && sameCommand;
}

bool FourWayLink::SendRequest() {
  // Commands from kFirstNewProtocolCmd up are not sent to a board whose protocol version is below
  // kProtocolEepromAndModes.
  if (requestCommand_ >= kFirstNewProtocolCmd && protocolVersion_ < kProtocolEepromAndModes) {
    if (LogActive()) {
      LogBlue(QStringLiteral("CMD = "));
      LogGreen(CommandNameOfIndex(requestCommand_));
      LogRed(QStringLiteral("Not supported for Protocal Rev. "));
      LogBlueLn(QString::number(protocolVersion_));
    }
    return false;
  }
  const QByteArray frame = FourWayFrameCodec::Request(requestCommand_, requestAddress_, requestParams_);
  const qint64 start = MilliSeconds();
  const bool ok = WriteBytes(frame);
  if (LogActive()) LogSentFrame(frame, MilliSeconds() - start);
  return ok;
}

bool FourWayLink::WriteBytes(const QByteArray& data) {
  // The status is preset so that every early return leaves a write error.
  status_ = FourWayAck::ComWriteError;
  if (data.isEmpty() || !transport_->Connected()) return false;
  // For example, 10 bytes at 38400 baud give 52 + 150 = 202 ms.
  const int timeout = std::max(1, Ms(data.size() * byteTimeAllowance_) + 150);
  if (transport_->Write(data, timeout) < data.size()) return false;
  if (!oneWire_) return true;
  // On a one-wire line the written bytes must come back unchanged before the reply can be read. On
  // a mismatch up to 512 more bytes are read away for the log, and the status becomes
  // ComEchoError.
  const QByteArray echo = transport_->Read(int(data.size()), timeout);
  if (echo == data) return true;
  const QByteArray more = transport_->Read(512, timeout);
  status_ = FourWayAck::ComEchoError;
  if (LogActive()) {
    LogGreen(QStringLiteral("->"));
    LogHexDump(data, false);
    LogBlue(QStringLiteral("<-"));
    LogHexDump(echo + more, false);
  }
  return false;
}

QByteArray FourWayLink::ReadHeaderWaitingForPowerUp(int timeout) {
  cancelRequested_ = false;
  // The window tells the user how long the wait is: the text and the wait come from one constant.
  const ProgressScope window(
      ShowInfo(QStringLiteral("Please connect ESC in the next %1 seconds and power up (cycle power)")
                   .arg(kPowerUpWaitMs / 1000),
               true, [this] { cancelRequested_ = true; }));
  QByteArray header;
  const qint64 start = MilliSeconds();
  bool cancelSent = false;
  while (header.isEmpty() && MilliSeconds() - start < kPowerUpWaitMs) {
    // One byte at a time with kBaseTimeout, pumping events between reads so the window stays
    // responsive.
    header = transport_->Read(1, kBaseTimeout);
    if (!header.isEmpty()) break;
    ProcessMessages();
    if (cancelRequested_ && !cancelSent) {
      transport_->Write(QByteArray(1, static_cast<char>(0xFF)), kBaseTimeout);
      cancelSent = true;
    }
  }
  // The remaining four header bytes follow under the normal header time-out.
  if (!header.isEmpty()) header += transport_->Read(4, timeout);
  return header;
}

int FourWayLink::HeaderTimeout() const {
  // Erase all: 5000 ms. Writes: 16 ms per parameter byte plus 1550, so 256 bytes give 5646 ms.
  // Otherwise five byte times plus 550, at least kBaseTimeout; at 38400 baud that is 26 + 550 =
  // 576 ms.
  if (requestCommand_ == cmd_DeviceEraseAll) return 5000;
  if (requestCommand_ == cmd_DeviceWrite || requestCommand_ == cmd_DeviceWriteEEprom)
    return std::max(kBaseTimeout, 16 * int(requestParams_.size()) + 1550);
  return std::max(kBaseTimeout, Ms(5 * byteTimeAllowance_) + 550);
}

bool FourWayLink::ReceiveReply(bool waitForPowerUp, const QByteArray& start) {
  replyCommand_ = 0;
  replyAddress_ = 0;
  replyParams_.clear();
  const int headerTimeout = HeaderTimeout();
  const qint64 started = MilliSeconds();
  // start holds header bytes already read, as ListenForEcho passes them, so only the missing ones
  // are read. It is not used while waiting for power-up.
  const qsizetype missing = FourWayFrameCodec::kHeaderSize - start.size();
  const QByteArray header =
      waitForPowerUp ? ReadHeaderWaitingForPowerUp(headerTimeout)
                     : start + (missing > 0 ? transport_->Read(int(missing), headerTimeout) : QByteArray());
  QByteArray received = header;
  bool ok = false;
  // Anything that is not a reply header, whether short, with the wrong start byte or an
  // out-of-range code, counts as a time-out.
  if (!FourWayFrameCodec::IsReplyHeader(header)) {
    status_ = FourWayAck::ComTimeoutError;
  } else {
    replyCommand_ = FourWayFrameCodec::Command(header);
    replyAddress_ = FourWayFrameCodec::Address(header);
    const int rest = FourWayFrameCodec::RestSize(header);
    // For example, 259 bytes at 38400 baud give 1349 + 350 = 1699 ms.
    const int timeout = Ms(rest * byteTimeAllowance_) + 350;
    QByteArray data = transport_->Read(rest, timeout);
    // When the first read brings nothing, events are pumped for 100 ms before the loop reads
    // again. The loop stops at the full size or at the first empty read.
    if (data.isEmpty() && rest > 0) WaitPumping(100);
    while (data.size() < rest) {
      const QByteArray more = transport_->Read(rest - int(data.size()), timeout);
      if (more.isEmpty()) break;
      if (LogActive()) LogRedLn(QStringLiteral("Repeated Read: ") + QString::number(more.size()));
      data += more;
    }
    received += data;
    if (data.size() == rest) {
      status_ = FourWayFrameCodec::DecodeRest(header, data, replyParams_);
      ok = status_ == FourWayAck::OK;
    } else {
      replyParams_ = data;
    }
  }
  if (LogActive()) LogReceivedFrame(received, MilliSeconds() - started);
  return ok;
}

// ---- Frame logs ---------------------------------------------------------------------------------

void FourWayLink::LogSentFrame(const QByteArray& frame, qint64 elapsedMs) const {
  // The parameters lie between the five-byte header and the two CRC bytes.
  const QByteArray params = frame.mid(5, frame.size() - 7);
  LogMaroon(QStringLiteral(">"));
  LogHexDump(frame, false);
  LogIndent();
  LogRed(QString::number(frame.size()));
  LogBlue(QStringLiteral(" Bytes = "));
  LogMaroon(QStringLiteral("\""));
  LogBlackLn(FourWayFrameCodec::RawText(frame) + QLatin1Char('"'));
  LogBlue(QStringLiteral("ESC = "));
  LogGreenLn(CommandName(static_cast<std::uint8_t>(frame[0])));
  LogBlue(QStringLiteral("CMD = "));
  LogGreenLn(CommandName(static_cast<std::uint8_t>(frame[1])));
  LogBlue(QStringLiteral("ADDRESS = "));
  LogGreenLn(NumberAndHex(requestAddress_, 4));
  LogBlue(QStringLiteral("PARAM_LEN = "));
  LogGreenLn(NumberAndHex(FourWayFrameCodec::ParamCount(frame), 2));
  LogBlue(QStringLiteral("PARAM = "));
  LogHexDump(params, false);
  LogBlue(QStringLiteral("CRC = "));
  LogGreenLn(NumberAndHex(FourWayFrameCodec::TrailingCrc(frame), 4));
  LogBlack(QStringLiteral("Time elapsed (ms): "));
  LogBlueLn(QString::number(elapsedMs));
  LogUnindent();
}

void FourWayLink::LogReceivedFrame(const QByteArray& received, qint64 elapsedMs) const {
  // Below log level 2 only the first 16 bytes are shown.
  const bool full = LogLevel() >= 2;
  LogMaroon(QStringLiteral("<"));
  LogHexDump(full ? received : received.left(16), false);
  LogIndent();
  LogRed(QString::number(received.size()));
  LogBlue(QStringLiteral(" Bytes = "));
  LogMaroon(QStringLiteral("\""));
  LogBlackLn(FourWayFrameCodec::RawText(full ? received : received.left(16)) + QLatin1Char('"'));
  if (!received.isEmpty()) {
    LogBlue(QStringLiteral("ESC = "));
    LogGreenLn(CommandName(static_cast<std::uint8_t>(received[0])));
  }
  if (received.size() >= FourWayFrameCodec::kHeaderSize) {
    LogBlue(QStringLiteral("CMD = "));
    LogGreenLn(CommandName(static_cast<std::uint8_t>(received[1])));
    LogBlue(QStringLiteral("ADDRESS = "));
    LogGreenLn(NumberAndHex(replyAddress_, 4));
    LogBlue(QStringLiteral("PARAM_LEN = "));
    LogGreenLn(NumberAndHex(FourWayFrameCodec::ParamCount(received), 2));
    LogBlue(QStringLiteral("PARAM = "));
    LogHexDump(full ? replyParams_ : replyParams_.left(16), false);
  }
  LogBlue(QStringLiteral("ACK = "));
  LogFuchsiaLn(StatusText());
  // The CRC is shown only when there are at least 7 bytes, a header plus two CRC bytes.
  if (received.size() >= 7) {
    LogBlue(QStringLiteral("CRC = "));
    LogGreenLn(NumberAndHex(FourWayFrameCodec::TrailingCrc(received), 4));
  }
  LogBlack(QStringLiteral("Time elapsed (ms): "));
  LogBlueLn(QString::number(elapsedMs));
  LogUnindent();
}

// ---- CheckOneWire -------------------------------------------------------------------------------

bool FourWayLink::CheckOneWire() {
  if (!transport_->Connected()) return false;
  LogSection section(QStringLiteral("Check 1-Wire Connection:"), LogColor::Navy);
  // Buffers are cleared before and after the probe, so stale bytes cannot be mistaken for an echo
  // or a reply, and later exchanges start on a quiet line.
  transport_->ClearBuffers();
  oneWire_ = true;
  const QByteArray probe(4, static_cast<char>(0xFF));
  bool echoed = false;
  {
    LogSection listen(QStringLiteral("send_InterfaceListen"), LogColor::Navy);
    {
      const ActivityLamp lamp(activityHandler_, false);
      echoed = ListenForEcho(probe);
    }
    if (echoed)
      listen.Close(true);
    else
      listen.Append(StatusText(), LogColor::Red);
  }
  if (section.Logging()) LogHexDump(probe, false);
  transport_->ClearBuffers();
  oneWire_ = echoed;
  if (section.Logging())
    section.Append(echoed ? QStringLiteral("1-Wire") : QStringLiteral("2-Wire"), LogColor::Green);
  return echoed;
}

// The probe goes out with a request behind it that the board answers at once. On a line that echoes, the
// probe comes back first; on one that does not, the first byte is the start of the board's reply. Either
// way the first byte decides, and a time-out is waited out only when nothing comes back at all. The reply
// is read whole in both cases, so that the line is quiet afterwards.
bool FourWayLink::ListenForEcho(const QByteArray& probe) {
  // The hold keeps a keep-alive tick from writing in the middle of the probe.
  const KeepAliveHold hold(*this);
  requestCommand_ = cmd_InterfaceTestAlive;
  requestAddress_ = 0;
  requestParams_.clear();
  const QByteArray sent =
      probe + FourWayFrameCodec::Request(requestCommand_, requestAddress_, requestParams_);
  status_ = FourWayAck::ComWriteError;
  const int timeout = std::max(1, Ms(sent.size() * byteTimeAllowance_) + 150);
  if (transport_->Write(sent, timeout) < sent.size()) return false;
  // Twice the time-out for the first byte: an adapter may be slow to pass on the echo.
  QByteArray received = transport_->Read(1, 2 * timeout);
  // A first byte equal to the probe's first byte is taken as the start of an echo; anything else
  // is taken as the start of the board's reply.
  const bool echoStart = !received.isEmpty() && received[0] == probe[0];
  if (echoStart) received += transport_->Read(int(sent.size()) - 1, timeout);
  if (received == sent) {
    // The echo alone proves one-wire. The reply is read only to empty the line, and its result is
    // not used.
    ReceiveReply(false);
    return true;
  }
  // No echo: what came is the start of the reply, which is read whole. Anything else (a damaged echo,
  // noise) is read away with the time-out; when nothing came at all, there is nothing to wait for.
  bool replied = false;
  if (!echoStart && !received.isEmpty()) {
    ReceiveReply(false, received);
    // replied holds only when a whole reply arrived. A header that is not a reply gives
    // ComTimeoutError, and a short rest leaves the ComWriteError set before the write; a CRC error
    // still counts as replied.
    replied = status_ != FourWayAck::ComTimeoutError && status_ != FourWayAck::ComWriteError;
  }
  if (!replied && !received.isEmpty()) received += transport_->Read(512, timeout);
  // Every path without a full echo ends as ComEchoError, which means two-wire here, even after a
  // good reply.
  status_ = FourWayAck::ComEchoError;
  if (LogActive()) {
    LogGreen(QStringLiteral("->"));
    LogHexDump(sent, false);
    LogBlue(QStringLiteral("<-"));
    LogHexDump(received, false);
  }
  return false;
}

}  // namespace quorix
