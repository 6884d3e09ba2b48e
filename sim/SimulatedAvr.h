#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "PtyPair.h"

struct avr_t;

namespace quorix::sim {

// An ATmega8 or ATmega168(PA) running real machine code on the simavr library, its signal pin bridged to a
// pseudo-terminal as a one-wire serial line at bit level: every byte the program writes becomes pin levels
// at the simulated cycles a UART at the line's baud rate would give them, and the levels the AVR drives on
// the pin are read back into bytes. With a joined TX/RX line the program also hears its own bytes (the
// echo); behind a linker it does not. Simulated time never runs ahead of real time.
struct SimulatedAvrConfig {
  QString mcu;            // "m8", "m168" or "m168pa"
  int mhz = 16;           // 8 or 16
  char signalPort = 'D';  // B, C or D
  int signalBit = 2;      // 0..7
  QByteArray flash;       // the flash image (shorter: 0xFF behind it)
  QByteArray eeprom;      // the EEPROM image (shorter: 0xFF behind it)
  int bootBytes = 0;      // size of the boot section that the reset starts; 0: from the flash image
  bool echo = true;       // joined TX/RX: the program hears its own bytes
  int wireBaud = 0;       // > 0: the pin's bit rate, whatever the port's (a linker between); 0: the port's
  QString stateFolder;    // when set: flash and EEPROM are kept there across runs
  int powerCutAfter = 0;  // > 0: the power goes after this many flash page changes (the state as it then is)
};

class SimulatedAvr {
 public:
  // Throws std::runtime_error for an unknown MCU or when no pseudo-terminal can be had.
  explicit SimulatedAvr(SimulatedAvrConfig config);
  ~SimulatedAvr();
  SimulatedAvr(const SimulatedAvr&) = delete;
  SimulatedAvr& operator=(const SimulatedAvr&) = delete;

  // The simavr core names of the MCUs, or nothing for a name this harness does not know.
  static std::optional<QString> CoreName(const QString& mcu);
  // The size of the boot section an image holds: 1024 when it has code in the second-last 512 bytes,
  // else 512.
  static int BootBytesOf(const QByteArray& flash);

  void Start();
  void Stop();
  QString PortPath() const { return pty_.SlavePath(); }
  // The run ended by itself: the power was cut (powerCutAfter) or the core stopped.
  bool Ended() const { return ended_; }
  QString EndReason() const;

  // Called from the simulation thread with a line to report: "toggle PB1" when the application drives
  // an output other than the signal pin up and down, the reason when the run ends by itself.
  void SetReporter(std::function<void(const QString&)> report) { report_ = std::move(report); }

  // Bytes that crossed the line so far, both ways (the echo not counted).
  qint64 LineBytes() const { return lineBytes_; }
  // Flash page changes (erase or write) so far.
  int PageChanges() const { return pageChanges_; }
  // Simulated MHz reached so far (cycles over the real time the run took: at most the clock, as simulated
  // time is held back), and the MHz the harness could give (cycles over the time it did not wait).
  double SimulatedMhz() const;
  double CapacityMhz() const;

  // The memories as the simulation last saw them (flash at its last page change, EEPROM within 64K cycles).
  QByteArray Flash();
  QByteArray Eeprom();

 private:
  void Run();
  void LoadState();
  // The EEPROM as it is now (the simulation thread only).
  QByteArray CurrentEeprom();
  void SaveFlash();
  void SaveEeprom();

  SimulatedAvrConfig config_;
  PtyPair pty_;
  avr_t* avr_ = nullptr;
  std::function<void(const QString&)> report_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  QString endReason_;
  std::mutex mutex_;

  // The memories as last seen: written by the simulation thread under mutex_, read under it elsewhere.
  QByteArray flashShadow_;
  QByteArray eepromShadow_;
  std::atomic<int> pageChanges_{0};
  std::atomic<qint64> lineBytes_{0};
  std::atomic<qint64> elapsedNs_{0};
  std::atomic<qint64> waitedNs_{0};
  std::atomic<std::uint64_t> cycles_{0};
};

}  // namespace quorix::sim
