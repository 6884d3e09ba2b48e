/*
 * Builds an Atmel ESC from three parts: an EmulatedEsc memory model, an AvrIspDevice that carries
 * out ISP-style commands on it, and an STK500v2 message layer that frames the wire bytes and hands
 * each message body to the device. All three are guarded by one mutex that every public method
 * takes. A write hook installed by the constructor cuts power when the device's write count
 * reaches the injected fault.
 */
#include "EmulatedSimonKEsc.h"

namespace quorix::sim {

namespace {

// The ISP device is set up as a bootloader with its own sign-on string, taking the half-erase
// behaviour from the ESC config.
AvrIspConfig SimonKBootloader(const SimonKEscConfig& config) {
  AvrIspConfig c;
  c.signOn = QByteArrayLiteral("STK500_2 (emulated)");
  c.bootloader = true;
  c.halfErase = config.halfErase;
  return c;
}

}  // namespace

EmulatedSimonKEsc::EmulatedSimonKEsc(SimonKEscConfig config)
    : esc_(EscType{config.mcu, BootloaderKind::AtmelSk}),
      device_(esc_, SimonKBootloader(config)),
      layer_([this](const QByteArray& body) { return device_.Answer(body); }) {
  // InjectFaults rebases the counts on the current message and write counters, which are both zero
  // here.
  InjectFaults(config.faults);
  device_.SetOnWrite([this] {
    // faults_ holds the rebased, absolute write number, so it is compared directly with the
    // device's running write count.
    if (device_.Writes() == faults_.powerLostAfterWrite) esc_.PowerOff();
  });
}

bool EmulatedSimonKEsc::Listening() const {
  // Bytes are dropped unless the ESC is powered, running its bootloader and the message layer has
  // not gone silent under a fault.
  return esc_.Powered() && esc_.InBootloader() && !layer_.Silent();
}

QByteArray EmulatedSimonKEsc::HandleBytes(const QByteArray& in) {
  std::lock_guard lock(mutex_);
  QByteArray out;
  if (Listening()) layer_.Receive(in, out);
  // Power lost in the middle: what the bootloader had to say is lost with it.
  if (!esc_.Powered()) out.clear();
  // Bytes are counted even when nothing listened: the input still crossed the wire, with an empty
  // answer.
  wireBytes_ += in.size() + out.size();
  return out;
}

void EmulatedSimonKEsc::Idle() {
  std::lock_guard lock(mutex_);
  layer_.Idle();
}

bool EmulatedSimonKEsc::PowerCycle() {
  std::lock_guard lock(mutex_);
  esc_.PowerOff();
  const bool boot = esc_.PowerOn();
  // The layer and device are reset so that a half-received message or device state does not
  // survive the power cycle; the return value is PowerOn's verdict on whether the bootloader runs.
  layer_.Reset();
  device_.Reset();
  return boot;
}

void EmulatedSimonKEsc::PowerOff() {
  std::lock_guard lock(mutex_);
  esc_.PowerOff();
}

bool EmulatedSimonKEsc::InBootloader() {
  std::lock_guard lock(mutex_);
  return esc_.InBootloader();
}

void EmulatedSimonKEsc::WithEsc(const std::function<void(EmulatedEsc&)>& work) {
  std::lock_guard lock(mutex_);
  work(esc_);
}

QByteArray EmulatedSimonKEsc::Flash() {
  std::lock_guard lock(mutex_);
  return esc_.Flash();
}

QByteArray EmulatedSimonKEsc::Eeprom() {
  std::lock_guard lock(mutex_);
  return esc_.Eeprom();
}

void EmulatedSimonKEsc::InjectFaults(const Stk500v2Faults& faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults.From(layer_.Messages(), device_.Writes());
  layer_.SetFaults(faults_);
}

int EmulatedSimonKEsc::Writes() {
  std::lock_guard lock(mutex_);
  return device_.Writes();
}

qint64 EmulatedSimonKEsc::WireBytes() {
  std::lock_guard lock(mutex_);
  return wireBytes_;
}

int EmulatedSimonKEsc::Messages() {
  std::lock_guard lock(mutex_);
  return layer_.Messages();
}

}  // namespace quorix::sim
