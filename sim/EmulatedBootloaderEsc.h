#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "EmulatedEsc.h"
#include "PtyPair.h"
#include "comm/bootloader/BootloaderWireProtocol.h"

namespace quorix::sim {

// Faults an emulated bootloader ESC injects on request. Frame counts are 1-based and count every whole
// frame the bootloader took in (boot signatures, commands, buffer data); write counts count flash and
// EEPROM programming and erasing. 0 means "never".
struct BootloaderFaults {
  int corruptReply = 0;         // the reply to this frame comes back with one byte altered
  int dropReply = 0;            // this frame is carried out but its reply is lost
  int silentAfter = 0;          // after this frame the ESC answers nothing until its power is cycled
  int powerLostAfterWrite = 0;  // the ESC loses power right after this write or erase
  int corruptEcho = 0;          // on a one-wire line, the first echoed byte of this frame comes back altered
  int flipData = 0;             // the reply to this frame has one bit of its data flipped (its CRC is the one
                                // of the data sent: only the CRC tells)

  // "corrupt:N", "drop:N", "silent:N", "power:N", "echo:N", "flip:N", several separated by commas. Nullopt
  // with `error` set for anything else.
  static std::optional<BootloaderFaults> Parse(const QString& text, QString* error);
};

struct BootloaderEscConfig {
  EscType type;         // SiLabs or Atmel with the Quorix bootloader
  bool oneWire = true;  // TX and RX joined: the line echoes every byte the program sends
  int paceBaud = 0;     // > 0: bytes take their time at this baud rate; < 0: at the rate the
                        // program set on the line (19200 when it cannot be told)
  QString bootsign = QStringLiteral("Quorix");  // the signature the bootloader answers
  // The bootloader's info text: "471d" for SiLabs; Atmel "938" + a letter, above 'b' when it reads flash.
  QString infoText;
  int bootloaderVersion = kEmulatedBootloaderVersion;  // marks the ESC as emulated
  int listenWindowMs = 0;  // > 0: after power-up the bootloader waits this long for a signature, then
                           // runs the firmware (when the reset vector leads there); 0: it waits for ever
  BootloaderFaults faults;
};

// An ESC on its signal wire with the Quorix one-wire bootloader, as the wire description has it: after
// power-up the reset vector decides whether the bootloader runs (EmulatedEsc's memory model); the
// bootloader answers the boot signature with its boot information and then takes commands that set an
// address and a buffer and program, erase, read or verify flash and EEPROM at that address. It serves a
// pseudo-terminal from a thread of its own (Start) or an in-process caller (HandleBytes, for a
// LoopbackTransport).
class EmulatedBootloaderEsc {
 public:
  explicit EmulatedBootloaderEsc(BootloaderEscConfig config);
  ~EmulatedBootloaderEsc();
  EmulatedBootloaderEsc(const EmulatedBootloaderEsc&) = delete;
  EmulatedBootloaderEsc& operator=(const EmulatedBootloaderEsc&) = delete;

  // Opens a pseudo-terminal (throws std::runtime_error when none can be had) and serves it.
  void Start();
  void Stop();
  QString PortPath() const { return pty_ ? pty_->SlavePath() : QString(); }

  // In-process: the bytes the program wrote; what comes back (echo, replies) at once.
  QByteArray HandleBytes(const QByteArray& in);
  bool HungUp() const { return false; }
  // In-process, for a device that hands the wire on in pieces as they come (a flight controller's
  // passthrough): takes the bytes and gives what comes back, without taking the line for quiet; LineQuiet()
  // tells when it is.
  QByteArray ForwardBytes(const QByteArray& in);
  void LineQuiet();

  // Power off and on again: the reset vector decides whether the bootloader listens.
  bool PowerCycle();
  void PowerOff();
  bool InBootloader();
  // Runs `work` on the ESC's memory while the emulator is held still.
  void WithEsc(const std::function<void(EmulatedEsc&)>& work);
  QByteArray Flash();
  QByteArray Eeprom();
  // Faults counted from now on.
  void InjectFaults(const BootloaderFaults& faults);
  int Writes();
  int Frames();
  // Bytes that crossed the wire in both directions (the echo not counted).
  qint64 LineBytes();
  int BufferSize() const { return bufferSize_; }

 private:
  void Run();
  void Receive(const QByteArray& chunk, QByteArray& out);
  // The line went quiet: a lone run of zeros is a CMD_RUN frame.
  void Idle(QByteArray& out);
  bool Listening();
  void Process(QByteArray& out);
  bool TakeSignature(int zeros, QByteArray& out);
  void HandleFrame(const QByteArray& frame, QByteArray& out);
  void HandleBufferData(const QByteArray& data, QByteArray& out);
  QByteArray Execute(std::uint8_t code, std::uint8_t parameter, std::uint8_t& ack);
  void Reply(const QByteArray& data, std::uint8_t ack, bool withData, QByteArray& out);
  void CountWrite();
  int PaceBaud() const;
  void PacedWrite(const QByteArray& data);

  BootloaderEscConfig config_;
  EmulatedEsc esc_;
  int bufferSize_ = 512;
  std::unique_ptr<PtyPair> pty_;
  std::mutex mutex_;
  std::thread thread_;
  std::atomic<bool> stop_{false};

  // Under mutex_.
  QByteArray input_;
  bool signedIn_ = false;    // the bootloader answered a signature and takes commands
  bool appRunning_ = false;  // the firmware runs: nothing answers until the power is cycled
  bool silent_ = false;
  qint64 poweredNs_ = 0;
  int address_ = 0;
  QByteArray buffer_;
  int pendingData_ = -1;  // bytes of buffer data still to come after a CMD_SET_BUFFER header
  int frames_ = 0;
  int writes_ = 0;
  qint64 lineBytes_ = 0;
  bool echoCorrupted_ = false;
  BootloaderFaults faults_;
};

}  // namespace quorix::sim
