#pragma once

// A bootloader image running on the simulated AVR as an ESC would: its memories in a folder, so that it can
// lose its power and come back.

#include <QStringList>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "SimulatedAvr.h"
#include "base/IntelHex.h"
#include "firmware/BootloaderImages.h"

namespace quorix {

// One variant of a bootloader on its MCU.
struct Variant {
  const char* image;  // the resource name
  const char* mcu;    // for the simulator
  int mhz;
  const char* pin;
  const char* device;  // as quorix-cli esc info names it
  const char* app;     // the stand-in application for the MCU
};

// A simulated ESC: the AVR with its memories in a folder, so that it can lose its power and come back.
class SimulatedEsc {
 public:
  SimulatedEsc(const Variant& v, const QString& state) : variant_(v), state_(state) {}
  ~SimulatedEsc() { PowerOff(); }

  void PowerOn(int powerCutAfter = 0) {
    PowerOff();
    sim::SimulatedAvrConfig config;
    config.mcu = QLatin1String(variant_.mcu);
    config.mhz = variant_.mhz;
    config.signalPort = variant_.pin[1];
    config.signalBit = variant_.pin[2] - '0';
    config.flash = HexTextToImage(BootloaderImageText(QLatin1String(variant_.image)).value());
    config.stateFolder = state_;
    config.powerCutAfter = powerCutAfter;
    config.echo = echo_;
    config.wireBaud = echo_ ? 0 : 19200;  // behind a linker the pin keeps its rate
    avr_ = std::make_unique<sim::SimulatedAvr>(config);
    {
      std::lock_guard lock(mutex_);
      reports_.clear();
    }
    avr_->SetReporter([this](const QString& line) {
      std::lock_guard lock(mutex_);
      reports_ << line;
    });
    avr_->Start();
  }
  void PowerOff() {
    if (avr_) avr_->Stop();
    avr_.reset();
  }
  void SetEcho(bool echo) { echo_ = echo; }
  QString Port() const { return avr_->PortPath(); }
  sim::SimulatedAvr& Avr() { return *avr_; }

  // Waits (up to a minute, however slow the machine) until the simulator reports `line`.
  bool WaitFor(const QString& line) {
    for (int i = 0; i < 600; ++i) {
      {
        std::lock_guard lock(mutex_);
        if (reports_.contains(line)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  Variant variant_;
  QString state_;
  bool echo_ = true;
  std::unique_ptr<sim::SimulatedAvr> avr_;
  std::mutex mutex_;
  QStringList reports_;
};

}  // namespace quorix
