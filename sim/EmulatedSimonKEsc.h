#pragma once

#include <QByteArray>
#include <functional>
#include <mutex>

#include "AvrIspDevice.h"
#include "EmulatedEsc.h"
#include "Stk500v2Device.h"

namespace quorix::sim {

struct SimonKEscConfig {
  SimonKEscConfig() = default;
  explicit SimonKEscConfig(Mcu m) : mcu(m) {}

  Mcu mcu = Mcu::ATmega8;
  // The bootloader's chip erase clears only the lower half of the application area.
  bool halfErase = false;
  Stk500v2Faults faults;
};

// An Atmel ESC (ATmega8 or ATmega168) with the SimonK bootloader in the top 1024 bytes of its flash: after
// power-up the reset vector decides whether the bootloader runs (EmulatedEsc's memory model); the
// bootloader speaks the STK500v2 message format on the signal wire and takes the ISP-style commands, and
// writes nothing into itself. In-process and thread-safe: a linker emulator hands it the bytes.
class EmulatedSimonKEsc {
 public:
  explicit EmulatedSimonKEsc(SimonKEscConfig config);
  EmulatedSimonKEsc(const EmulatedSimonKEsc&) = delete;
  EmulatedSimonKEsc& operator=(const EmulatedSimonKEsc&) = delete;

  // The bytes that reached the signal wire; the bootloader's answers.
  QByteArray HandleBytes(const QByteArray& in);
  bool HungUp() const { return false; }
  // The line went quiet: a message begun is dropped.
  void Idle();

  // Power off and on again: the reset vector decides whether the bootloader listens.
  bool PowerCycle();
  void PowerOff();
  bool InBootloader();
  void WithEsc(const std::function<void(EmulatedEsc&)>& work);
  QByteArray Flash();
  QByteArray Eeprom();
  // Faults counted from now on.
  void InjectFaults(const Stk500v2Faults& faults);
  int Writes();
  int Messages();
  // Bytes that crossed the signal wire in both directions.
  qint64 WireBytes();

 private:
  bool Listening() const;

  std::mutex mutex_;
  EmulatedEsc esc_;
  AvrIspDevice device_;
  Stk500v2MessageLayer layer_;
  Stk500v2Faults faults_;
  qint64 wireBytes_ = 0;
};

}  // namespace quorix::sim
