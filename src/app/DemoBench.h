#pragma once

#include <QString>
#include <memory>

#include "workflow/InterfaceCatalogue.h"

namespace quorix::sim {
class FourWayBoard;
class SimulatedAvr;
}  // namespace quorix::sim

namespace quorix {

// The bench of `QuorixSuite --demo`: an emulated 4-way board with four ESCs on a pseudo-terminal, served
// from a thread of the program until the bench is destroyed. ESC 4 runs in MULTI mode while the others
// run MAIN, so the multiple-ESC check has something to report. `--demo avr` instead: one ATmega8 ESC
// running our QUORIX bootloader as machine code on the simulated AVR, its EEPROM holding a settings block,
// reached through the bootloader on its signal wire.
class DemoBench {
 public:
  enum class Family { SiLabs, Atmel, Avr };

  // Throws std::runtime_error when no pseudo-terminal can be had.
  explicit DemoBench(Family family);
  ~DemoBench();
  DemoBench(const DemoBench&) = delete;
  DemoBench& operator=(const DemoBench&) = delete;

  QString PortPath() const;
  // What the port box shows after the port's name.
  QString Description() const;
  // The interface the bench is read with: [D] for SiLabs, [2] for Atmel, [1] for the simulated AVR.
  InterfaceId Interface() const;
  // The 4-way board (not for Family::Avr).
  sim::FourWayBoard& Board() { return *board_; }

 private:
  Family family_;
  std::unique_ptr<sim::FourWayBoard> board_;
  std::unique_ptr<sim::SimulatedAvr> avr_;
};

}  // namespace quorix
