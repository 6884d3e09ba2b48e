#pragma once

#include <QString>
#include <memory>

#include "workflow/InterfaceCatalogue.h"

namespace quorix::sim {
class EmulatedFlightController;
class FourWayBoard;
class EmulatedSimonKEsc;
class EmulatedUsbLinker;
class SimulatedAvr;
class Stk500v1Device;
}  // namespace quorix::sim

namespace quorix {

// The bench of `QuorixSuite --demo`: an emulated 4-way board with four ESCs on a pseudo-terminal, served
// from a thread of the program until the bench is destroyed. ESC 4 runs in MULTI mode while the others
// run MAIN, so the multiple-ESC check has something to report. `--demo fc`: an emulated flight controller
// with four such SiLabs ESCs behind its passthroughs instead of the board. The SimonK bench is one ATmega8
// ESC with the SimonK bootloader behind an emulated Afro/Turnigy USB linker. `--demo c2` is a C2 adapter:
// the emulated adapter library, a SiLabs ESC with a demonstration image on it, and the adapter listed as an
// attached Toolstick. `--demo avr`: one ATmega8 ESC running our QUORIX bootloader as machine code on the
// simulated AVR, its EEPROM holding a settings block, reached through the bootloader on its signal wire.
class DemoBench {
 public:
  // `--demo isp`: an ArduinoISP with an ATmega8 ESC behind it.
  enum class Family { SiLabs, Atmel, FlightController, SimonK, C2, Avr, Isp };
  // The serial number of the emulated C2 adapter.
  static constexpr const char* kC2Serial = "EC30000001";

  // Throws std::runtime_error when no pseudo-terminal can be had.
  explicit DemoBench(Family family);
  ~DemoBench();
  DemoBench(const DemoBench&) = delete;
  DemoBench& operator=(const DemoBench&) = delete;

  QString PortPath() const;
  // What the port box shows after the port's name.
  QString Description() const;
  // The interface the bench is read with: [D] for SiLabs, [2] for Atmel, [E] for the flight controller,
  // [5] for SimonK, [A] for the C2 adapter, [1] for the simulated AVR, [X] for the ISP programmer.
  InterfaceId Interface() const;
  // The ISP programmer the bench is reached with ("" without one).
  QString IspProgrammer() const;
  // The emulated ISP programmer with its chip (nullptr for the other benches).
  sim::Stk500v1Device* IspDevice() const { return isp_.get(); }
  // The 4-way board (the one behind the flight controller's 4-way passthrough with `fc`); not for SimonK, C2
  // or the AVR.
  sim::FourWayBoard& Board();
  // The flight controller of `fc` (nullptr for the others).
  sim::EmulatedFlightController* FlightController() { return fc_.get(); }

 private:
  Family family_;
  std::unique_ptr<sim::FourWayBoard> board_;
  std::unique_ptr<sim::EmulatedFlightController> fc_;
  std::unique_ptr<sim::EmulatedSimonKEsc> simonK_;
  std::unique_ptr<sim::EmulatedUsbLinker> linker_;
  void* c2Library_ = nullptr;  // the emulated adapter library, held loaded with its chip
  std::unique_ptr<sim::SimulatedAvr> avr_;
  std::unique_ptr<sim::Stk500v1Device> isp_;
};

}  // namespace quorix
