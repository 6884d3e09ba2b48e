#pragma once

#include <QString>
#include <memory>

#include "workflow/InterfaceCatalogue.h"

namespace quorix::sim {
class FourWayBoard;
class EmulatedSimonKEsc;
class EmulatedUsbLinker;
}  // namespace quorix::sim

namespace quorix {

// The bench of `QuorixSuite --demo`: an emulated 4-way board with four ESCs on a pseudo-terminal, served
// from a thread of the program until the bench is destroyed. ESC 4 runs in MULTI mode while the others
// run MAIN, so the multiple-ESC check has something to report. The SimonK bench is one ATmega8 ESC with the
// SimonK bootloader behind an emulated Afro/Turnigy USB linker.
class DemoBench {
 public:
  enum class Family { SiLabs, Atmel, SimonK };

  // Throws std::runtime_error when no pseudo-terminal can be had.
  explicit DemoBench(Family family);
  ~DemoBench();
  DemoBench(const DemoBench&) = delete;
  DemoBench& operator=(const DemoBench&) = delete;

  QString PortPath() const;
  // What the port box shows after the port's name.
  QString Description() const;
  // The interface the bench is read with: [D] for SiLabs, [2] for Atmel, [5] for SimonK.
  InterfaceId Interface() const;
  sim::FourWayBoard& Board() { return *board_; }

 private:
  Family family_;
  std::unique_ptr<sim::FourWayBoard> board_;
  std::unique_ptr<sim::EmulatedSimonKEsc> simonK_;
  std::unique_ptr<sim::EmulatedUsbLinker> linker_;
};

}  // namespace quorix
