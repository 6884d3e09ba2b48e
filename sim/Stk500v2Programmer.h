#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "AvrIspDevice.h"
#include "EmulatedAvr.h"
#include "PtyPair.h"
#include "Stk500v2Device.h"

namespace quorix::sim {

struct Stk500v2ProgrammerConfig {
  AvrChipType chip{};
  int paceBaud = 0;  // > 0: bytes take their time at this rate; < 0: at the rate the program set
  Stk500v2Faults faults;
  // When set: the chip's flash and EEPROM are read from this folder at the start and saved there when the
  // programmer stops (the form quorix-sim avr --state reads).
  QString stateFolder;
};

// An ISP programmer that speaks the STK500 version 2 message format on a serial port (what avrdude
// -c stk500v2 speaks), with an ATmega on its programming lines: every serial programming instruction, the
// fuse and lock commands and the chip erase reach the chip. Serves a pseudo-terminal from a thread of its
// own.
class Stk500v2Programmer {
 public:
  explicit Stk500v2Programmer(Stk500v2ProgrammerConfig config);
  ~Stk500v2Programmer();
  Stk500v2Programmer(const Stk500v2Programmer&) = delete;
  Stk500v2Programmer& operator=(const Stk500v2Programmer&) = delete;

  // Opens a pseudo-terminal (throws std::runtime_error when none can be had) and serves it.
  void Start();
  // Stops serving, then saves the memories in the state folder (when there is one).
  void Stop();
  QString PortPath() const { return pty_ ? pty_->SlavePath() : QString(); }

  // Runs `work` on the chip while the programmer is held still.
  void WithChip(const std::function<void(EmulatedAvr&)>& work);
  QByteArray Flash();
  // The bytes that crossed the line both ways since the start.
  qint64 LineBytes();

 private:
  void Run();

  Stk500v2ProgrammerConfig config_;
  std::unique_ptr<PtyPair> pty_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  EmulatedAvr chip_;
  AvrIspDevice isp_;
  Stk500v2MessageLayer layer_;
  qint64 lineBytes_ = 0;
};

}  // namespace quorix::sim
