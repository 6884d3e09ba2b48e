#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "EmulatedEsc.h"
#include "PtyPair.h"

namespace quorix::sim {

// Faults an emulated 4-way board injects on request. Frame counts are 1-based and count every valid
// request the board received; 0 means "never".
struct FourWayFaults {
  int corruptReply = 0;         // the reply to this frame has a wrong checksum
  int dropReply = 0;            // this frame is carried out but its reply is lost
  int escLostAfter = 0;         // after this frame the selected ESC loses power (it answers again after the
                                // next cmd_DeviceInitFlash powers it up)
  int boardGoneAfter = 0;       // after this frame the board is unplugged (the line hangs up)
  int powerLostAfterWrite = 0;  // the ESC loses power right after this memory write or erase
  int corruptEcho = 0;          // on a one-wire line, the first echoed byte of this frame comes back altered
  int flipData = 0;             // the reply to this frame has one bit of its data flipped (its checksum is
                                // the one of the data sent: only the checksum tells)

  // "corrupt:N", "drop:N", "esc-lost:N", "gone:N", "power:N", "echo:N", "flip:N", several separated by
  // commas. Nullopt with `error` set for anything else.
  static std::optional<FourWayFaults> Parse(const QString& text, QString* error);
};

struct FourWayBoardConfig {
  // The name the board answers; a lower-case "m" at position 0 or 1 marks a multi-ESC board, and on a
  // board that cannot switch (protocol version 100 or lower) the first other character gives its mode:
  // "B" C2, "D" SiLabs bootloader, "2" Atmel bootloader, "3" SK bootloader.
  QString name = QStringLiteral("mQuorix 4way-if");
  // The board ends its name with the mark of an emulated board (off: it stands in for a real one).
  bool markEmulated = true;
  int protocolVersion = 108;
  std::uint8_t versionMain = 14;  // cmd_InterfaceGetVersion: two codes
  std::uint8_t versionSub = 21;
  std::vector<EscType> escs{EscType{}};  // one per channel, 1..8
  bool oneWire = false;                  // the line echoes every byte the program sends
  int paceBaud = 0;  // > 0: every byte takes its time on the wire at this baud rate; < 0: at the
                     // rate the program set on the line (38400 when it cannot be told)
  FourWayFaults faults;
  // > 0: the device information is laid out as this protocol version has it, whatever the board reports
  // (a board whose firmware announces the wrong version).
  int deviceInfoProtocol = 0;
};

// An emulated 4-way interface board. It serves either a pseudo-terminal from a thread of its own (Start) or
// a caller in the same thread that hands it the bytes (HandleBytes, for a LoopbackTransport); the same
// code answers both. Pacing at a baud rate applies to the pseudo-terminal only.
class FourWayBoard {
 public:
  explicit FourWayBoard(FourWayBoardConfig config);
  ~FourWayBoard();
  FourWayBoard(const FourWayBoard&) = delete;
  FourWayBoard& operator=(const FourWayBoard&) = delete;

  // Opens a pseudo-terminal (throws std::runtime_error when none can be had) and serves it.
  void Start();
  void Stop();
  // The port the program opens ("" before Start).
  QString PortPath() const { return pty_ ? pty_->SlavePath() : QString(); }

  // In-process: the bytes the program wrote, and what the board sends back (echo, replies) at once.
  QByteArray HandleBytes(const QByteArray& in);
  // The board was unplugged by the "gone" fault.
  bool HungUp() const { return hungUp_; }

  // The board's mode from its name (the mode it starts in; switchable boards start in mode 1).
  static int FixedModeOfName(const QString& name, bool* multiEsc = nullptr);

  // Runs `work` on the ESC of `channel` (1-based) while the board is held still.
  void WithEsc(int channel, const std::function<void(EmulatedEsc&)>& work);
  QByteArray Flash(int channel);
  QByteArray Eeprom(int channel);
  // Faults counted from now on (frame counts and write counts relative to this call).
  void InjectFaults(const FourWayFaults& faults);
  int CurrentMode();
  // The valid request frames received so far, as they came.
  QList<QByteArray> Requests();
  void ClearRequests();
  // Bytes that crossed the line in both directions (echo not counted).
  qint64 LineBytes();
  // Memory writes and erases carried out so far.
  int Writes();

 private:
  // Where the board's answers go: the pseudo-terminal or the in-process caller.
  class Output {
   public:
    virtual ~Output() = default;
    virtual void Echo(const QByteArray& bytes) = 0;
    virtual void Reply(const QByteArray& bytes) = 0;
    // The frame of `bytes` bytes has arrived as a paced line would have delivered it.
    virtual void AwaitFrame(int bytes) = 0;
    // The line goes dead after the last reply was read.
    virtual void HangUp() = 0;
  };
  class PtyOutput;
  class BufferOutput;

  void Run();
  // Takes bytes from the line: echoes them on a one-wire line (altered once when the echo fault is due)
  // and answers every whole frame. Under mutex_.
  void Receive(QByteArray chunk, Output& out);
  void HandleFrame(const QByteArray& frame, Output& out);
  QByteArray Execute(std::uint8_t cmd, int address, const QByteArray& params, std::uint8_t& ack);
  QByteArray DeviceInfo(const EmulatedEsc& esc) const;
  bool CountWrite(std::uint8_t ack);
  void Send(QByteArray data);
  int PaceBaud() const;
  EmulatedEsc* Selected();

  FourWayBoardConfig config_;
  std::unique_ptr<PtyPair> pty_;
  std::vector<EmulatedEsc> escs_;
  std::mutex mutex_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> hungUp_{false};

  // Board state (under mutex_).
  int mode_ = 1;
  bool multiEsc_ = false;
  int selected_ = -1;  // channel index of the ESC last initialised, -1: none
  QByteArray input_;   // bytes of a frame not complete yet
  int frames_ = 0;
  bool echoCorrupted_ = false;
  int writes_ = 0;
  qint64 lineBytes_ = 0;
  FourWayFaults faults_;
  QList<QByteArray> requests_;
  qint64 frameStartNs_ = 0;  // when the first byte of the frame being received came
};

}  // namespace quorix::sim
