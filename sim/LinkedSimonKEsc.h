#pragma once

#include <QString>
#include <memory>

#include "EmulatedArduinoLinker.h"
#include "EmulatedSimonKEsc.h"
#include "EmulatedUsbLinker.h"

namespace quorix::sim {

// An emulated ESC with the SimonK bootloader behind a linker of either kind, served on a pseudo-terminal
// from the moment it is made: an ArduinoUSBLinker running at `baud`, or an Afro/Turnigy USB linker.
class LinkedSimonKEsc {
 public:
  LinkedSimonKEsc(LinkerKind kind, SimonKEscConfig escConfig, int baud, bool pace = false)
      : esc_(std::move(escConfig)) {
    if (kind == LinkerKind::Afro) {
      afro_ = std::make_unique<EmulatedUsbLinker>(esc_, UsbLinkerConfig(baud, pace));
      afro_->Start();
      return;
    }
    ArduinoLinkerConfig config;
    config.startBaud = baud;
    config.pace = pace;
    config.wire = [this](const QByteArray& in) { return esc_.HandleBytes(in); };
    arduino_ = std::make_unique<EmulatedArduinoLinker>(std::move(config));
    arduino_->Start();
  }

  QString PortPath() const { return afro_ ? afro_->PortPath() : arduino_->PortPath(); }
  EmulatedSimonKEsc& Esc() { return esc_; }
  // The ArduinoUSBLinker (nullptr for the Afro kind).
  EmulatedArduinoLinker* Arduino() { return arduino_.get(); }

 private:
  EmulatedSimonKEsc esc_;
  std::unique_ptr<EmulatedUsbLinker> afro_;
  std::unique_ptr<EmulatedArduinoLinker> arduino_;
};

}  // namespace quorix::sim
