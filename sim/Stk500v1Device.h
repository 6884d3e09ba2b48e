#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "EmulatedAvr.h"
#include "PtyPair.h"

namespace quorix::sim {

// Faults an emulated STK500 (version 1) device injects. Frame counts are 1-based and count every whole
// command taken in; write counts count the chip's writes (pages, fuses, lock, erase). 0 means "never".
struct Stk500v1Faults {
  int flipData = 0;             // one bit of this command's reply data flipped
  int dropReply = 0;            // this command is carried out, its reply lost
  int silentAfter = 0;          // after this command nothing answers until the power is cycled
  int powerLostAfterWrite = 0;  // the chip loses power right after this write
  // The chip loses power right after the first write of the N-th programming session (ENTER_PROGMODE to
  // LEAVE_PROGMODE) that writes: a cut inside each run of a programming tool that writes.
  int powerLostInSession = 0;
  bool targetSilent = false;    // ISP: no chip answers on the programming lines
  std::uint32_t signature = 0;  // the chip reports this signature instead of its own (0: its own)

  // "flip:N", "drop:N", "silent:N", "power:N", "power-session:N", "no-target", "signature:1E9406", comma
  // separated.
  static std::optional<Stk500v1Faults> Parse(const QString& text, QString* error);
};

struct Stk500v1Config {
  AvrChipType chip{};
  // An Arduino board's own serial bootloader (what avrdude -c arduino speaks): the chip is the board's,
  // pages erase as they are written, and fuses read as 0. Otherwise an ISP programmer (ArduinoISP, what
  // avrdude -c stk500v1 speaks) with the chip on its programming lines.
  bool bootloader = false;
  int paceBaud = 0;  // > 0: bytes take their time at this rate; < 0: at the rate the program set
  Stk500v1Faults faults;
  // When set: the chip's flash and EEPROM are read from this folder at the start and saved there when the
  // device stops ("flash.bin", "eeprom.bin", whole memories, as the simulated AVR keeps them).
  QString stateFolder;
};

// A device that speaks the STK500 protocol, version 1, as Atmel's application note on it describes: each
// command is a command byte, its parameters and Sync_CRC_EOP; the answer is Resp_STK_INSYNC, the data and
// Resp_STK_OK (Resp_STK_NOSYNC for a command that does not end in Sync_CRC_EOP). It serves a
// pseudo-terminal from a thread of its own.
class Stk500v1Device {
 public:
  explicit Stk500v1Device(Stk500v1Config config);
  ~Stk500v1Device();
  Stk500v1Device(const Stk500v1Device&) = delete;
  Stk500v1Device& operator=(const Stk500v1Device&) = delete;

  // Opens a pseudo-terminal (throws std::runtime_error when none can be had) and serves it.
  void Start();
  // Stops serving, then saves the memories in the state folder (when there is one).
  void Stop();
  QString PortPath() const { return pty_ ? pty_->SlavePath() : QString(); }

  // In-process: the bytes the program wrote; the replies to the commands they complete.
  QByteArray HandleBytes(const QByteArray& in);

  // Faults counted from now on.
  void InjectFaults(const Stk500v1Faults& faults);
  // Power off and on again; the chip keeps its memories.
  void PowerCycle();
  void PowerOff();
  // Runs `work` on the chip while the emulator is held still.
  void WithChip(const std::function<void(EmulatedAvr&)>& work);
  QByteArray Flash();
  QByteArray Eeprom();
  // The commands taken in since the start.
  int Frames();
  // The bytes that crossed the line both ways since the start.
  qint64 LineBytes();

 private:
  void Run();
  // Takes the complete commands at the front of input_ and appends the answers to `out`.
  void Receive(QByteArray& out);
  // The length of the command at the front of input_ (Sync_CRC_EOP included), 0 while it is incomplete.
  int CommandLength() const;
  QByteArray Answer(const QByteArray& command);
  bool ChipAnswers() const;
  void CountWrite(int writesBefore);
  void LoadState();
  void SaveState();

  Stk500v1Config config_;
  std::unique_ptr<PtyPair> pty_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  EmulatedAvr chip_;
  Stk500v1Faults faults_;
  QByteArray input_;
  int frames_ = 0;
  qint64 lineBytes_ = 0;       // commands since the start
  int faultFrames_ = 0;        // commands since the faults were injected
  int faultWrites_ = 0;        // chip writes since the faults were injected
  bool silent_ = false;        // nothing answers until the power is cycled
  int address_ = 0;            // the address of the last LOAD_ADDRESS, in the units it came
  bool sessionWrote_ = false;  // the programming session has written
  int writingSessions_ = 0;    // programming sessions that wrote since the faults were injected
};

}  // namespace quorix::sim
