#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "comm/connection/EscConnection.h"
#include "comm/fourway/FourWayProtocol.h"
#include "comm/transport/Transport.h"

namespace quorix {

// The 4-way link over a transport: sends one request frame and receives its reply (SendCommand) with
// time-outs from the baud rate, the echo of one-wire lines and the frame logs, and keeps the board awake
// with a probe every interval while no other command is under way.
class FourWayLink {
 public:
  static constexpr int kBaseTimeout = 50;  // ms, for reads and writes outside an exchange
  // How long a board without several ESCs waits for its ESC to be powered up; the waiting window says so.
  static constexpr int kPowerUpWaitMs = 15000;

  explicit FourWayLink(std::unique_ptr<Transport> transport);
  ~FourWayLink();
  FourWayLink(const FourWayLink&) = delete;
  FourWayLink& operator=(const FourWayLink&) = delete;

  Transport& Line() { return *transport_; }
  const Transport& Line() const { return *transport_; }

  // Sends one request and receives its reply: true only for a valid reply with status 0 to the same
  // command. With waitForPowerUp the reply may take until the ESC is powered up (a prompt says so and
  // lets the user cancel).
  bool SendCommand(int command, const QByteArray& params = {}, std::uint16_t address = 0,
                   bool waitForPowerUp = false);
  // Detects whether the line echoes what is sent (TX and RX joined): four 0xFF bytes go out followed by a
  // cmd_InterfaceTestAlive request, whose reply shows a line without echo as soon as it starts.
  bool CheckOneWire();

  // Forgets everything learnt from the board.
  void Reset();
  void SetBaudRate(int baud);
  // The interface mode whose texts the status codes get.
  void SetMode(int mode) { mode_ = mode; }
  void SetProtocolVersion(int version) { protocolVersion_ = version; }

  std::uint8_t Status() const { return status_; }
  QString StatusText() const { return quorix::StatusText(mode_, status_); }
  int ProtocolVersion() const { return protocolVersion_; }
  bool OneWire() const { return oneWire_; }
  int ReplyCommand() const { return replyCommand_; }
  std::uint16_t ReplyAddress() const { return replyAddress_; }
  const QByteArray& ReplyParams() const { return replyParams_; }
  // Milliseconds one byte may take on the line (twice its time at the baud rate).
  double ByteTimeAllowance() const { return byteTimeAllowance_; }

  // ---- Activity lamps ------------------------------------------------------------------------------------
  void SetActivityHandler(EscConnection::ActivityHandler handler) { activityHandler_ = std::move(handler); }
  const EscConnection::ActivityHandler& ActivityHandler() const { return activityHandler_; }

  // ---- Keep-alive ----------------------------------------------------------------------------------------
  // `connected` tells whether a probe is due at all; `failed` hears of a probe that got no good answer.
  void SetKeepAliveHandlers(std::function<bool()> connected, std::function<void()> failed);
  void StartKeepAlive(int intervalMs);
  void StopKeepAlive();
  void SetKeepAliveInterval(int intervalMs) { keepAliveTimer_->setInterval(intervalMs); }
  bool KeepAliveRunning() const { return keepAliveTimer_->isActive(); }
  // The timer's work (public so that a test can run a tick at the moment it chooses).
  void KeepAliveTick();

  // Holds the keep-alive off for the life of the scope (nested holds count).
  class KeepAliveHold {
   public:
    explicit KeepAliveHold(FourWayLink& link);
    ~KeepAliveHold();
    KeepAliveHold(const KeepAliveHold&) = delete;
    KeepAliveHold& operator=(const KeepAliveHold&) = delete;

   private:
    FourWayLink& link_;
  };

 private:
  bool SendRequest();
  bool WriteBytes(const QByteArray& data);
  // `start`: the first bytes of the reply when they have been read already.
  bool ReceiveReply(bool waitForPowerUp, const QByteArray& start = {});
  bool ListenForEcho(const QByteArray& probe);
  int HeaderTimeout() const;
  QByteArray ReadHeaderWaitingForPowerUp(int timeout);
  void LogSentFrame(const QByteArray& frame, qint64 elapsedMs) const;
  void LogReceivedFrame(const QByteArray& received, qint64 elapsedMs) const;
  int Ms(double value) const;

  std::unique_ptr<Transport> transport_;
  EscConnection::ActivityHandler activityHandler_;

  double byteTimeAllowance_ = 0;
  int mode_ = imC2;
  bool oneWire_ = false;
  int protocolVersion_ = 0;
  int requestCommand_ = 0;
  std::uint16_t requestAddress_ = 0;
  QByteArray requestParams_;
  int replyCommand_ = 0;
  std::uint16_t replyAddress_ = 0;
  QByteArray replyParams_;
  std::uint8_t status_ = 0;
  bool cancelRequested_ = false;

  std::unique_ptr<QTimer> keepAliveTimer_;
  std::recursive_mutex lock_;
  int keepAliveNesting_ = 0;
  bool keepAliveWanted_ = false;
  std::function<bool()> keepAliveConnected_;
  std::function<void()> keepAliveFailed_;
};

}  // namespace quorix
